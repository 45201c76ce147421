#include "kpi/dataProvider.h"

#include "common/log.h"

namespace {
CustomKpiScan& scanHook()
{
    static CustomKpiScan scan;
    return scan;
}
ProviderMessageBox& boxHook()
{
    static ProviderMessageBox box;
    return box;
}
} // namespace

void setCustomKpiScan(CustomKpiScan scan)
{
    scanHook() = std::move(scan);
}

const CustomKpiScan& customKpiScan()
{
    return scanHook();
}

void setProviderMessageBox(ProviderMessageBox box)
{
    boxHook() = std::move(box);
}

void providerMessageBox(QWidget* parent, const QString& title, const QString& text)
{
    log(QStringLiteral("[%1] %2").arg(title, text), 2);
    if (boxHook())
        boxHook()(parent, title, text);
}
