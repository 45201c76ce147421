#pragma once
// The main window: tab 0 holds the chart with the hosts and KPI tables, every
// further tab is an SQL console. It owns the menus, the status bar, the window
// title, the cross-tab keys and the layout holder.
#include "exceptionHandler.h"
#include "layout.h"
#include "windowTitle.h"

#include "db/connConfig.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class HostLists;
class chartArea;
class hostsTable;
class kpiTable;
class QSplitter;
class QStatusBar;
class QTabWidget;
class indicator;
class instanceLock;
class sqlConsole;

class hslWindow : public QMainWindow, public CrashTarget {
    Q_OBJECT
public:
    hslWindow();
    ~hslWindow() override;

    quint64 threadID = 0;
    std::unique_ptr<Layout> layout; // null: running without layout (second instance)
    // Held from the second-instance check to the end of the run; null without
    // layout or when another instance holds it.
    std::unique_ptr<instanceLock> folderLock;
    bool layoutDumped = false;
    QTabWidget* tabs = nullptr;
    int sqlTabCounter = 0;
    QStatusBar* statusbar = nullptr;
    // The chart controller, the shared per-host lists it works on with the
    // tables, and the two tables.
    ::chartArea* chartArea = nullptr;
    std::unique_ptr<HostLists> chartLists;
    hostsTable* hostTable = nullptr;
    kpiTable* kpisTable = nullptr;
    QSplitter* mainSplitter = nullptr;
    QSplitter* kpiSplitter = nullptr;
    QAction* essAct = nullptr;
    QAction* tzAct = nullptr;
    QAction* colorizeAct = nullptr;
    QAction* tbAct = nullptr;

    // ---- layout (hslLayout.cpp) ----
    // Writes the layout; true when written, false when the user declined,
    // nullopt when nothing was done (already written, or no layout).
    virtual std::optional<bool> dumpLayout(bool closeTabs = true, bool crash = false, const QString& mode = {});
    // The chosen KPIs of the chart per host key ("host:port" -> names).
    std::map<QString, QStringList> formatKPIs() const;

    // Shown in the empty status bar until a data source is connected.
    static constexpr const char* connectHintText =
        "Not connected: File > Connect (Alt+C) opens the connection dialog.";
    // The hint when there is no config.yaml at all (a first start).
    static constexpr const char* demoHintText =
        "Not connected: File > Connect (Alt+C) opens the connection dialog, File > Open demo shows demo data.";

    // What the title is made of; the connection code fills it.
    virtual WindowTitleInputs titleInputs() const;

    // ---- connections (connect.cpp) ----
    // The last accepted primary connection dialog's configuration.
    std::optional<connConfig> primaryConf;
    // Data-provider index -> the configuration it was made from.
    std::map<int, connConfig> configurations;
    WindowTitleInputs connectionTitleInputs() const;

    // ---- consoles (hslConsoles.cpp) ----
    std::vector<sqlConsole*> consoles() const;
    QString generateTabName();
    // A console on the primary configuration (may be none: unconnected), with the
    // file opened in it when given; null when it could not be created.
    sqlConsole* newConsole(const QString& file = {}, bool generateName = false);
    // Without arguments: on the primary connection; else on the given (secondary)
    // configuration of data provider dpidx.
    void sqlConsoleCall(std::optional<connConfig> conf = std::nullopt, std::optional<int> dpidx = std::nullopt);
    // Primary connect: consoles give up their connections and take the new settings.
    void disconnectConsoles();
    void retargetConsoles(const connConfig& conf);

    // CrashTarget
    quint64 crashThreadID() const override { return threadID; }
    QWidget* crashParent() override { return this; }
    bool crashBackups() override;
    void crashDumpLayout() override;

private:
    void showConnectHint();

signals:
    // "Adjust Fonts": the chart recalculates its margins with the factor.
    void fontScaleChanged(double factor);

public slots:
    void statusMessage(const QString& text, bool repaint = false);
    void updateWindowTitle();
    void switchTab(int index);
    void raiseTab(QWidget* widget);
    void changeActiveTabName(const QString& text);
    void setTabName(const QString& text);
    // Closes the console tab at index (the current tab by default); tab 0 stays.
    void closeTab(int index = -1);
    void popUp();

    void menuQuit();
    // File -> "&Dummy" (dev): attaches the dummy data provider to the chart.
    void menuDummy();
    // File -> "Import nameserver history trace" (hslImport.cpp).
    void menuImport();
    // connect.cpp
    void processConnection(bool secondary = false);
    // Connects the chart to an accepted configuration (processConnection after its dialog).
    void connectTo(connConfig conf, bool secondary);
    // File > "Open demo": a fresh demo SQLite file in the user's folder, connected (hslDemo.cpp).
    void menuOpenDemo();
    void menuConfig();
    void menuConfigSecondary();
    void menuEss();
    void menuTZ();
    void menuReloadConfig();
    void menuFont();
    void menuLayout();
    void menuLayoutRestore();
    // hslBrowser.cpp
    void menuSQLBrowser();
    // hslCsvImport.cpp
    void menuCSVImport();
    void menuScriptsFolder();
    void menuSQLToolbar(bool on);
    // hslConsoles.cpp
    void menuSQLConsole();
    void menuOpen();
    void menuSave();
    void openSecondaryConsole(int dpidx);
    void openWebPage(const QString& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildChartTab();
    void buildMenus();
    // hslLayout.cpp
    void loadLayout();
    void secondInstanceCheck();
    void restoreSplitters();
    void restoreWindowGeometry();
    void restoreConsoles();
    void recoverBackups();
    void applyScrollValues();
    sqlConsole* addRestoredConsole();
    QString runningConsoleName() const;
    void setLayoutState();
    // Asks each console that holds uncommitted changes to commit or roll back;
    // false when the user cancelled.
    bool settleTransactions();
    bool keepConsolesAtClose();
    // Scroll values of restored consoles, applied once the window is shown.
    std::vector<std::pair<QPointer<sqlConsole>, std::optional<int>>> pendingScrolls_;
    void installTestHooks();
    indicator* newConsoleIndicator(const QString& status);
    void wireConsole(sqlConsole* c, indicator* ind);
    // Closes the console of tab index after its questions; false when that tab
    // holds no console.
    bool closeConsoleTab(int index);
    // Removes a closed console's tab and indicator.
    void removeConsoleTab(sqlConsole* c);
    void setConsolesToolbar(bool on);
};
