// The main window's custom KPI and variables actions: "Reload Custom &KPIs",
// "Show variables", and the KPI table's access to the variables store.
#include "hslCustomKpis.h"
#include "hslWindow.h"

#include "chart/chartArea.h"
#include "chart/kpiTable.h"
#include "chart/myWidget.h"
#include "chart/variablesDialog.h"
#include "common/exceptions.h"
#include "common/log.h"
#include "common/ui/msgbox.h"
#include "kpi/dataProvider.h"
#include "kpi/dpDBCustom.h"
#include "kpi/hostLists.h"
#include "kpi/kpiDescriptions.h"
#include "kpi/variables.h"

#include <QAction>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <yaml-cpp/yaml.h>

// Reloads custom KPIs, edits their variables and saves both variables and dialog size in the
// layout. A reload strips the custom entries from the KPI list and style map of each host, scans
// the definitions once and appends the result according to host or service. The lists are
// parallel: index i means the same host in hosts, hostKPIsList and hostKPIsStyles. wireCustomKpis
// connects the menu and the KPI table to this code, and restoreVariables reads back what
// saveVariables wrote.
void removeCustomKpis(KpiList& kpis, StyleMap& styles)
{
    // Names are collected first because erasing from styles inside the loop over it would
    // invalidate the iteration.
    QStringList custom;
    for (const auto& [name, style] : styles)
        if (style && style->sql)
            custom << name;
    for (const QString& name : custom) {
        styles.erase(name);
        kpis.removeAll(name);
    }
    // custom names without a style (a multiline KPI without splitby)
    for (int i = kpis.size() - 1; i >= 0; --i)
        if (customKpi(kpis[i]) && !styles.contains(kpis[i]))
            kpis.removeAt(i);
    // group headers left without KPIs
    for (bool again = true; again;) {
        // The scan starts over after each removal, as one removal can leave another header empty:
        // in cpu, .x, .y the header .x goes because a header follows it, then .y because it is
        // last, leaving cpu.
        again = false;
        for (int i = 0; i < kpis.size(); ++i) {
            const bool header = kpis[i].startsWith(QLatin1Char('.'));
            const bool last = i + 1 == kpis.size();
            if (header && (last || kpis[i + 1].startsWith(QLatin1Char('.')))) {
                kpis.removeAt(i);
                again = true;
                break;
            }
        }
    }
}

// Returns the first error, or nullopt when all went well. The old entries are removed from all
// hosts before the scan, so a KPI whose definition is gone does not linger.
std::optional<QString> reloadCustomKpis(HostLists& lists)
{
    for (int i = 0; i < lists.size(); ++i)
        removeCustomKpis(lists.hostKPIsList[size_t(i)], lists.hostKPIsStyles[size_t(i)]);

    KpiList hostKPIs, srvcKPIs;
    StyleTable table;
    std::optional<QString> error;
    try {
        // Fills its arguments as it goes, so after an exception whatever it had already added is
        // still handed to the hosts below.
        scanKPIsN(hostKPIs, srvcKPIs, table);
    } catch (const std::exception& e) {
        log(QStringLiteral("[!] custom KPIs reload failed: %1").arg(e.what()), 2);
        error = QString::fromStdString(e.what());
    }
    for (int i = 0; i < lists.size(); ++i) {
        const bool host = lists.hosts[size_t(i)].isHost();
        lists.hostKPIsList[size_t(i)] += host ? hostKPIs : srvcKPIs;
        StyleMap& styles = lists.hostKPIsStyles[size_t(i)];
        for (const auto& [name, style] : host ? table.host : table.service)
            styles.set(name, style);
        try {
            clarifyGroups(styles);
        } catch (const customKPIException& e) {
            // An earlier scan error is kept, since a grouping error may merely follow from it.
            if (!error)
                error = QString::fromStdString(e.what());
        }
    }
    return error;
}

namespace {

// Matches the full text including the & of the shortcut. The search is recursive, so actions owned
// by submenus are found too.
QAction* findAction(QMenuBar* bar, const QString& text)
{
    for (QAction* a : bar->findChildren<QAction*>())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Does nothing while the table shows no host.
void refillKpiTable(hslWindow& w)
{
    if (kpiTable* t = w.kpisTable)
        if (t->host)
            t->refill(*t->host);
}

} // namespace

// The lists are rebuilt before the pens, the chart and the table are refreshed, because those draw
// on the styles that the reload replaced.
void menuReloadCustomKPIs(hslWindow& w)
{
    if (!w.chartArea)
        return;
    const std::optional<QString> error = reloadCustomKpis(w.chartArea->lists);
    if (error) {
        w.chartArea->disableDeadKPIs();
        msgDialog(QStringLiteral("Custom KPIs Error"),
                  QStringLiteral("There were errors during custom KPIs load. Load of the custom KPIs STOPPED "
                                 "because of that.\n\n") +
                      *error,
                  &w);
    }
    if (w.chartArea->widget) {
        w.chartArea->widget->initPens();
        w.chartArea->widget->update();
    }
    refillKpiTable(w);
    w.statusMessage(QStringLiteral("Custom KPIs reload finish"));
}

void menuShowVariables(hslWindow& w)
{
    std::optional<QString> source;
    kpiTable* t = w.kpisTable;
    // A source is passed on just when the selected row maps to a KPI with a style in the current
    // host's map; otherwise the dialog opens without one.
    if (w.chartArea && t && t->host && t->currentRow() >= 0 && t->currentRow() < t->kpiNames.size()) {
        const size_t h = size_t(*t->host);
        if (h < w.chartArea->lists.hostKPIsStyles.size())
            if (const Style* s = styleOf(w.chartArea->lists.hostKPIsStyles[h], t->kpiNames[t->currentRow()]))
                source = s->sql;
    }
    Variables dialog(&w, source);
    dialog.exec();
    // Edited variables can change what the table shows, so it is refilled whatever way the dialog
    // was closed.
    refillKpiTable(w);
}

namespace {

// The KPI table's access to the variables store.
KpiVariablesAccess variablesAccess()
{
    // The functions capture nothing and ask the store on each call, so the table sees the current
    // values. A missing text or error is nullopt, while missing defaults are an empty string.
    KpiVariablesAccess a;
    a.text = [](const QString& source) -> std::optional<QString> {
        const QString* t = vrsStr().get(source);
        return t ? std::optional<QString>(*t) : std::nullopt;
    };
    a.error = [](const QString& source) -> std::optional<QString> {
        auto it = vrsStrErr().find(source);
        return it == vrsStrErr().end() ? std::nullopt : std::optional<QString>(it->second);
    };
    a.defaults = [](const QString& source) {
        const QString* t = vrsStrDef().get(source);
        return t ? *t : QString();
    };
    a.apply = [](const QString& source, const QString& text) { addVars(source, text, true); };
    return a;
}

} // namespace

// Call it once the menu bar and the KPI table exist: whatever is not found is skipped without a
// message and stays unwired.
void wireCustomKpis(hslWindow& w)
{
    installCustomKpis();
    // Providers without a window of their own (the dummy) report through the main window.
    setProviderMessageBox([window = QPointer<hslWindow>(&w)](QWidget* parent, const QString& title,
                                                             const QString& text) {
        // The QPointer turns null when the window is destroyed, so a late report opens a box
        // without a parent instead of using a dead pointer.
        msgDialog(title, text, parent ? parent : window.data());
    });
    if (kpiTable* t = w.kpisTable)
        t->variables = variablesAccess();
    if (QAction* a = findAction(w.menuBar(), QStringLiteral("Reload Custom &KPIs"))) {
        a->setEnabled(true);
        // With the window as context, the connection ends with it, which keeps the captured
        // reference valid.
        QObject::connect(a, &QAction::triggered, &w, [&w] { menuReloadCustomKPIs(w); });
    }
    if (QAction* a = findAction(w.menuBar(), QStringLiteral("Show variables"))) {
        a->setEnabled(true);
        QObject::connect(a, &QAction::triggered, &w, [&w] { menuShowVariables(w); });
    }
}

void restoreVariables(const YAML::Node& lo)
{
    const YAML::Node vars = lo["variables"];
    if (vars && vars.IsMap()) {
        log("-----addVars hslWindow-----", 4);
        // An exception ends the loop: variables applied before it stay, later ones are not read. A
        // value that is not a scalar is applied as empty text.
        try {
            for (auto it = vars.begin(); it != vars.end(); ++it)
                addVars(QString::fromStdString(it->first.as<std::string>()),
                        QString::fromStdString(it->second.IsScalar() ? it->second.Scalar() : std::string()));
        } catch (const std::exception& e) {
            log(QStringLiteral("[!] variables from the layout not applied: %1").arg(e.what()), 2);
        }
        log("-----addVars hslWindow-----", 4);
    }
    const YAML::Node size = lo["variablesLO"];
    if (size && size.IsMap() && size["width"] && size["height"]) {
        // as<int>() throws on text such as "wide"; lastSize then keeps its value, as the
        // assignment is not reached.
        try {
            Variables::lastSize = QSize(size["width"].as<int>(), size["height"].as<int>());
        } catch (const YAML::Exception&) {
            log("[W] variablesLO is not a size, ignored", 2);
        }
    }
}

void saveVariables(YAML::Node& lo)
{
    // Declared as a map so that an empty store is saved as an empty map and not as null.
    YAML::Node vars(YAML::NodeType::Map);
    QStringList logged;
    for (const auto& [file, text] : vrsStr()) {
        vars[file.toStdString()] = text.toStdString();
        logged << file + QStringLiteral(": ") + text;
    }
    lo["variables"] = vars;
    log(QStringLiteral("--> dumpLayout vars: ") + logged.join(QStringLiteral("; ")), 4);
    // Without a known size the layout's variablesLO entry is left untouched.
    if (Variables::lastSize) {
        YAML::Node size;
        size["width"] = Variables::lastSize->width();
        size["height"] = Variables::lastSize->height();
        lo["variablesLO"] = size;
    }
}
