// Actions -> "Import CSV-file": the CSV import dialog on the chart's databases.
#include "hslWindow.h"

#include "chart/chartArea.h"
#include "common/ui/msgbox.h"
#include "consoles/csvImportDialog.h"
#include "kpi/dpDB.h"

#include <QTime>

// Offers each connected database of the chart as a target of the CSV import dialog and carries the
// dialog's size between runs through the layout.
void hslWindow::menuCSVImport()
{
    std::vector<csvTarget> targets;
    if (chartArea)
        for (dataProvider* dp : chartArea->ndp)
            if (auto* db = dynamic_cast<dpDB*>(dp); db && db->dbi) {
                QString label = "[" + QString::fromStdString(db->dbi->name) + "]";
                // tenant has two levels, and both must be set before the double dereference. Name
                // hana and tenant HA1 give "[hana] HA1".
                if (db->props.tenant && *db->props.tenant)
                    label += " " + QString::fromStdString(**db->props.tenant);
                targets.push_back({label, db->dbi, db->server});
            }
    if (targets.empty()) {
        msgDialog("No database connection",
                  QString("You need to open connection to the database first.\n\n") +
                      (QTime::currentTime().second() % 17 == 0 ? "Stay safe, smile once in a while, It's not so bad."
                                                               : "Stay safe."),
                  this);
        return;
    }
    if (layout) {
        const YAML::Node lo = (*layout)["csvImportLO"];
        // A size already set in this run wins over the saved one. Width or height that is not a
        // number falls back to 600 or 400.
        if (lo.IsMap() && lo["width"] && lo["height"] && !csvImportDialog::lastSize.isValid())
            csvImportDialog::lastSize = QSize(lo["width"].as<int>(600), lo["height"].as<int>(400));
    }
    csvImportDialog dialog(this, std::move(targets));
    dialog.exec();
    if (layout) {
        // Stored however the dialog was closed.
        YAML::Node lo(YAML::NodeType::Map);
        lo["width"] = dialog.width();
        lo["height"] = dialog.height();
        layout->set("csvImportLO", lo);
    }
}
