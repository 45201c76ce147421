/*
 * Shows the time zone delta and timestamp shift of each provider in a table and writes them back
 * on OK. The constructor makes one row per provider in vector order and apply walks the same
 * order, so the row number is the only link between a cell and its provider. Each value is parsed
 * on its own: one that parseSeconds rejects is logged and the old property stays, while the others
 * are still stored. The vector is held by reference and must outlive the dialog.
 */
#include "chart/tzDialog.h"

#include "common/format.h"
#include "common/log.h"
#include "common/settings.h"
#include "kpi/dataProvider.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QTableWidgetItem* secondsItem(std::optional<int64_t> v)
{
    auto* item = new QTableWidgetItem(QString::fromStdString(secondsToTime(v.value_or(0))));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

} // namespace

tzDialog::tzDialog(QWidget* parent, std::vector<dataProvider*>& dps, const QString& helpSite)
    : QDialog(parent), providers(dps)
{
    setWindowTitle(QStringLiteral("Adjust data provider time zones"));
    setWindowIcon(QIcon(resourcePathQ(QStringLiteral("ico"), QStringLiteral("favicon.png"))));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(500, 300);

    table = new QTableWidget(int(providers.size()), 3, this);
    table->setHorizontalHeaderLabels({"Data Provider", "Time Zone Delta", "Timestamps Shift"});
    for (int r = 0; r < int(providers.size()); ++r) {
        const ProviderProperties& p = providers[size_t(r)]->dbProperties;
        auto* name = new QTableWidgetItem(p.dbi + QStringLiteral(": ") + p.tenant.value_or(QString()));
        // Only the name is locked; the two value cells stay editable.
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        table->setItem(r, 0, name);
        table->setItem(r, 1, secondsItem(p.timeZoneDelta));
        table->setItem(r, 2, secondsItem(p.timestampShift));
    }
    table->resizeColumnsToContents();

    auto* help = new QLabel(
        QStringLiteral("Timestamps Shift: number of seconds to be added to compensate incorrect timestamps.<br/>"
                       "Time Zone Delta: difference between local and dataprovider timezones.<br/><br/>"
                       "Still not clear, need to check <a href=\"%1/timezones.html\">help</a> page.")
            .arg(helpSite.toHtmlEscaped()),
        this);
    help->setTextFormat(Qt::RichText);
    help->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // QLabel emits linkActivated only while its openExternalLinks is off, which is the default.
    connect(help, &QLabel::linkActivated, this, [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &tzDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &tzDialog::reject);

    auto* box = new QVBoxLayout(this);
    box->addWidget(table);
    box->addWidget(help);
    box->addWidget(buttons);
}

std::optional<long long> tzDialog::parseSeconds(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    bool ok = false;
    // A plain number is tried first, so "3600" is 3600 seconds. Other text, and a number too large
    // for long long, goes on to timeToSeconds.
    const long long n = t.toLongLong(&ok);
    if (ok)
        return n;
    return timeToSeconds(t.toStdString());
}

void tzDialog::apply()
{
    // The second bound keeps the index valid should the vector have become shorter than the table.
    for (int r = 0; r < table->rowCount() && r < int(providers.size()); ++r) {
        ProviderProperties& p = providers[size_t(r)]->dbProperties;
        const QString name = table->item(r, 0) ? table->item(r, 0)->text() : QString();
        const QString delta = table->item(r, 1) ? table->item(r, 1)->text() : QString();
        const QString shift = table->item(r, 2) ? table->item(r, 2)->text() : QString();
        // The condition tests whether a value was parsed, not whether it is non-zero: a blank cell
        // gives 0, and 0 is stored.
        if (auto v = parseSeconds(delta)) {
            p.timeZoneDelta = *v;
            log(QStringLiteral("%1 time zone delta set to %2").arg(name).arg(*v));
        } else {
            log("[W] incorrect time zone delta value");
        }
        if (auto v = parseSeconds(shift)) {
            p.timestampShift = *v;
            log(QStringLiteral("%1 timestamp shift set to %2").arg(name).arg(*v));
        } else {
            log("[W] incorrect timestamp shift value");
        }
    }
}

// apply has to run before the base class ends the dialog, so that the properties are already
// updated when exec returns. Cancel goes to reject and writes nothing.
void tzDialog::accept()
{
    apply();
    QDialog::accept();
}

bool tzDialog::run(QWidget* parent, std::vector<dataProvider*>& providers, const QString& helpSite)
{
    tzDialog d(parent, providers, helpSite);
    return d.exec() == QDialog::Accepted;
}
