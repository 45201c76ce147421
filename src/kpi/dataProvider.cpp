/*
 * Keeps two process-wide hooks, the custom KPI scan and the message box, and the provider code
 * that uses them. Each hook sits in a function-local static that its setter fills and that is
 * empty until then. Both are tested before the call, so without them there are no custom KPIs and
 * messages are only logged. The custom KPI step turns the exceptions it expects into a returned
 * text, which leaves the caller free to go on.
 */
#include "kpi/dataProvider.h"

#include "common/exceptions.h"
#include "common/log.h"
#include "db/dbi.h"
#include "kpi/kpiDescriptions.h"

#include <QFileInfo>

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

void dataProvider::reconnect()
{
    throw dbException("the data provider cannot reconnect");
}

QString systemName(const dataProvider& dp)
{
    const ProviderProperties& p = dp.dbProperties;
    if (p.sid && !p.sid->isEmpty() && *p.sid != QLatin1String("???"))
        return *p.sid;
    if ((driverCapabilities(p.dbi.toStdString()).usesFile || p.dbi == QLatin1String("TRC")) && p.tenant && !p.tenant->isEmpty())
        return QFileInfo(*p.tenant).fileName();
    return p.dbi;
}

std::optional<QString> addCustomKpis(KpiList& hostKPIs, KpiList& srvcKPIs, StyleTable& table)
{
    std::optional<QString> variablesError;
    try {
        try {
            if (const CustomKpiScan& custom = customKpiScan())
                custom(hostKPIs, srvcKPIs, table);
        } catch (const vrsException& e) {
            // only the files with bad variables are missing: the rest is complete
            log(QStringLiteral("[e] custom kpis variables: %1").arg(e.what()), 2);
            // Kept instead of returned at once, so that the groups below are still clarified for
            // the KPIs that did load.
            variablesError = QString::fromStdString(e.what());
        }
        clarifyGroups(table.host);
        clarifyGroups(table.service);
    } catch (const customKPIException& e) {
        log("[e] error loading custom kpis", 2);
        log("[e] fix or delete the problemmatic yaml for proper connect", 2);
        return QString::fromStdString(e.what());
    }
    return variablesError;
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
