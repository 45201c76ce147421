// The main window's menus and the handlers that belong to the window itself.
#include "about.h"
#include "constants.h"
#include "hslWindow.h"

#include "common/settings.h"
#include "consoles/customSQLs.h"

#include <QAction>
#include <QDesktopServices>
#include <QIcon>
#include <QInputDialog>
#include <QMenuBar>
#include <QSplitter>
#include <QUrl>

namespace {

struct ActionSpec {
    const char* label;
    const char* shortcut; // empty: none
    const char* tip;
};

// An action of a menu. Actions whose feature is not in this build yet are shown
// disabled; the code that brings the feature connects and enables them.
QAction* addItem(QMenu* menu, const ActionSpec& a, bool enabled)
{
    // The menu owns the action and deletes it, so the pointers kept in essAct, tzAct, colorizeAct
    // and tbAct are valid as long as their menus are.
    auto* act = new QAction(a.label, menu);
    if (a.shortcut && *a.shortcut)
        act->setShortcut(QKeySequence(a.shortcut));
    // Hovering over the item shows this text in the window's status bar. When it goes away the bar
    // is empty, and the handler from showConnectHint puts its hint back while no data source is
    // connected.
    act->setStatusTip(a.tip);
    // A disabled action ignores its shortcut too, so Ctrl+K and Alt+V do nothing as long as their
    // items are added with false.
    act->setEnabled(enabled);
    menu->addAction(act);
    return act;
}

} // namespace

// Called once, from the constructor, and before wireChartTab: that function enables and connects
// colorizeAct, and skips it while the pointer is null.
void hslWindow::buildMenus()
{
    // The menus take both switches once, here. menuReloadConfig does not build them again, so the
    // items that depend on a switch change only after a restart.
    const bool dev = cfgTrue("dev");
    const bool experimental = cfgTrue("experimental");
    QMenuBar* bar = menuBar();

    QMenu* file = bar->addMenu("&File");
    connect(addItem(file, {"&Connect", "Alt+C", "Configure connection"}, true), &QAction::triggered, this,
            &hslWindow::menuConfig);
    if (experimental)
        connect(addItem(file, {"Secondary connection", "", "Open a secondary connection"}, true),
                &QAction::triggered, this, &hslWindow::menuConfigSecondary);
    connect(addItem(file, {"Open demo", "", "Connect to a fresh day of demo load history"}, true),
            &QAction::triggered, this, &hslWindow::menuOpenDemo);
    connect(addItem(file, {"&Import nameserver history trace", "Ctrl+I", "Import nameserver.trc"}, true),
            &QAction::triggered, this, &hslWindow::menuImport);
    connect(addItem(file, {"New &SQL Console", "Alt+S", "Create SQL Console"}, true), &QAction::triggered, this,
            &hslWindow::menuSQLConsole);
    connect(addItem(file, {"&Open file in new sql console", "Ctrl+O", "Open new console with the file"}, true),
            &QAction::triggered, this, &hslWindow::menuOpen);
    connect(addItem(file, {"&Save sql to a file", "Ctrl+S", "Saves sql from current console to a file"}, true),
            &QAction::triggered, this, &hslWindow::menuSave);
    if (dev)
        connect(addItem(file, {"&Dummy", "Alt+D", "Dummy Data provider"}, true), &QAction::triggered, this,
                &hslWindow::menuDummy);
    connect(addItem(file, {"&Exit", "Alt+Q", "Exit application"}, true), &QAction::triggered, this,
            &hslWindow::menuQuit);

    QMenu* actions = bar->addMenu("&Actions");
    if (experimental)
        connect(addItem(actions,
                        {"&Adjust Fonts", "",
                         "Adjust margins after font change (for example after move to secondary screen)"},
                        true),
                &QAction::triggered, this, &hslWindow::menuFont);
    connect(addItem(actions,
                    {"Reload &Config", "",
                     "Reload configuration file. Note: some values used during the connect or other "
                     "one-time-actions (restart required)."},
                    true),
            &QAction::triggered, this, &hslWindow::menuReloadConfig);
    connect(addItem(actions, {"Reload Context &SQLs", "", "Reload definition of context SQLs"}, true),
            &QAction::triggered, this, [] { customSQLs::loadSQLs(); });
    addItem(actions, {"Reload Custom &KPIs", "Ctrl+K", "Reload definition of custom KPIs"}, false);
    colorizeAct = addItem(actions, {"Colorize KPIs", "", "Ignore standard KPI styles and use raduga colors instead"},
                          false);
    colorizeAct->setCheckable(true);
    // Set while nothing listens to toggled: wireChartTab connects it later, so taking over the
    // configured state neither sets the option again nor redraws the chart.
    colorizeAct->setChecked(cfgTrue("colorize"));
    tzAct = addItem(actions, {"Manage Time Zones", dev ? "Alt+Z" : "", "View/adjust data provider (server) time zone"},
                    true);
    connect(tzAct, &QAction::triggered, this, &hslWindow::menuTZ);
    essAct = addItem(actions, {"Switch to ESS load history", "", "Switches from online m_load_history views to ESS tables"},
                     true);
    connect(essAct, &QAction::triggered, this, &hslWindow::menuEss);
    actions->addSeparator();
    connect(addItem(actions, {"Import CSV-file", "", "Import CSV file into database"}, true), &QAction::triggered,
            this, &hslWindow::menuCSVImport);

    QMenu* variables = bar->addMenu("Variables");
    addItem(variables, {"Show variables", "Alt+V", "Shows current variables for all KPIs"}, false);
    // The tip is put together at run time, so a local string holds it while addItem reads it
    // through c_str().
    const std::string variablesPage = std::string(constants::webSite) + "/variables";
    connect(addItem(variables, {"Variables help", "", variablesPage.c_str()}, true),
            &QAction::triggered, this, [this] { openWebPage("/variables"); });

    QMenu* sql = bar->addMenu("SQL");
    connect(addItem(sql, {"SQL Browser", "F11", "Open SQL Browser"}, true), &QAction::triggered, this,
            &hslWindow::menuSQLBrowser);
    connect(addItem(sql, {"Open scripts folder", "", "Open SQL folder in explorer (ms windows only...)"}, true),
            &QAction::triggered, this, &hslWindow::menuScriptsFolder);
    tbAct = addItem(sql, {"SQL Console Toolbar", "", "Toggle the toolbar in SQL consoles."}, true);
    tbAct->setCheckable(true);
    // Without the key in the configuration the toolbar counts as on. The state is set before
    // toggled is connected below; the other way round, a checked start would already run
    // menuSQLToolbar and store the value again.
    tbAct->setChecked(cfgTrue("sqlConsoleToolbar", true));
    connect(tbAct, &QAction::toggled, this, &hslWindow::menuSQLToolbar);

    QMenu* lay = bar->addMenu("&Layout");
    connect(addItem(lay,
                    {"Save window layout", "",
                     "Saves the window size and position to be able to restore it later"},
                    true),
            &QAction::triggered, this, &hslWindow::menuLayout);
    connect(addItem(lay, {"Restore window layout", "", "Restores the window size and position"}, true),
            &QAction::triggered, this, &hslWindow::menuLayoutRestore);

    QMenu* help = bar->addMenu("&Help");
    const struct {
        ActionSpec spec;
        const char* page;
    } pages[] = {
        {{"Documentation", "", "Visit user reference page"}, "/doc"},
        {{"SQL Console Reference", "", "Short SQL Console reference"}, "/sqlconsole"},
        {{"Configuration", "", "Configuration options description"}, "/config"},
        {{"Custom KPIs", "", "Short manual on custom KPIs"}, "/customKPI"},
        {{"Context SQLs", "", "Short manual on context SQLs"}, "/contextSQLs"},
        {{"Tips and tricks", "", "Tips and tricks description"}, "/tips"},
        {{"Changelog", "", "Changelog and recent features"}, "/changelog"},
    };
    for (const auto& p : pages) {
        // The click comes long after the loop and the pages array have ended, so the lambda
        // captures its own copy of the path and not p.
        const QString page = p.page;
        connect(addItem(help, p.spec, true), &QAction::triggered, this, [this, page] { openWebPage(page); });
    }
    QAction* about = addItem(help, {"&About", "", "About this app"}, true);
    about->setIcon(QIcon(resourcePathQ("ico", "favicon.png")));
    connect(about, &QAction::triggered, this, [this] {
        About dialog(this);
        dialog.exec();
    });
}

void hslWindow::openWebPage(const QString& path)
{
    QDesktopServices::openUrl(QUrl(QString(constants::webSite) + path));
}

void hslWindow::menuReloadConfig()
{
    // Same order as in main: the configuration is loaded before initGlobalSettings runs. The check
    // marks of colorizeAct and tbAct are not set again here.
    loadConfig();
    initGlobalSettings();
    statusMessage("Configuration file reloaded.", false);
}

void hslWindow::menuFont()
{
    // On Cancel getDouble returns the preset value, so the number cannot tell a cancelled dialog
    // from an accepted one; ok can. Input is limited to 0 through 5 with two decimals, and the
    // factor reaches the chart through the connection made in wireChartTab.
    bool ok = false;
    const double factor = QInputDialog::getDouble(this, "Input the scaling factor", "Scaling Factor",
                                                  cfg<double>("fontScale", 1.0), 0, 5, 2, &ok);
    if (ok)
        emit fontScaleChanged(factor);
}

void hslWindow::menuSQLToolbar(bool on)
{
    // A second instance has no layout and so no map to hand to cfgPersist; there the setting goes
    // through cfgSet alone. Either way it is set before the consoles are switched.
    if (layout)
        cfgPersist("sqlConsoleToolbar", YAML::Node(on), layout->lo);
    else
        cfgSet("sqlConsoleToolbar", on);
    setConsolesToolbar(on);
}

void hslWindow::menuLayout()
{
    if (!layout)
        return;
    // A window of 1400 by 800 at (100, 50) with panes of 500 and 280 gives save_size [1400, 800],
    // save_pos [100, 50] and save_mainSplitter [500, 280]. This changes the map in memory;
    // Layout::dump is what writes it to layout.yaml.
    YAML::Node size(YAML::NodeType::Sequence), position(YAML::NodeType::Sequence), split(YAML::NodeType::Sequence);
    size.push_back(width());
    size.push_back(height());
    // pos() includes the window frame, width() and height() do not. move and resize in
    // menuLayoutRestore count the same way, so the values go back without conversion.
    position.push_back(pos().x());
    position.push_back(pos().y());
    for (int s : mainSplitter->sizes())
        split.push_back(s);
    layout->set("save_size", size);
    layout->set("save_pos", position);
    layout->set("save_mainSplitter", split);
    statusMessage("Layout saved");
}

void hslWindow::menuLayoutRestore()
{
    if (!layout)
        return;
    YAML::Node size = (*layout)["save_size"], position = (*layout)["save_pos"],
               split = (*layout)["save_mainSplitter"];
    // A key that was never saved gives a null node, which is no sequence, so nothing moves unless
    // all three parts are there.
    if (!size.IsSequence() || !position.IsSequence() || !split.IsSequence() || size.size() != 2 ||
        position.size() != 2)
        return;
    // An entry that does not convert to int throws and ends the restore without a message; steps
    // already done stay. The pane sizes are collected in full first, so a bad one leaves the
    // splitter as it is.
    try {
        move(position[0].as<int>(), position[1].as<int>());
        resize(size[0].as<int>(), size[1].as<int>());
        QList<int> sizes;
        for (const auto& s : split)
            sizes << s.as<int>();
        mainSplitter->setSizes(sizes);
    } catch (const YAML::Exception&) {
    }
}
