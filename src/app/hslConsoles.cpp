// The console side of the main window: opening consoles on the primary or a
// secondary connection or with a file, their names, wiring and indicators, Open and
// Save from the File menu, and what a primary connect does to open consoles.
#include "constants.h"
#include "hslWindow.h"

#include "chart/chartArea.h"
#include "chart/indicator.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/ui/msgbox.h"
#include "consoles/sqlConsole.h"
#include "consoles/sqlEditor.h"
#include "kpi/dataProvider.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStatusBar>
#include <QTabWidget>

// Opens, names, wires and closes the SQL consoles, which live in the tabs after the chart's tab 0.
// Each opening path builds a console, pairs it with an indicator in the status bar through
// wireConsole and adds the tab; removeConsoleTab undoes all of that. Consoles on a secondary
// connection carry a secondary flag in their configuration. A primary connect calls
// disconnectConsoles first and retargetConsoles once the new provider exists, and the flag decides
// which consoles follow it.
std::vector<sqlConsole*> hslWindow::consoles() const
{
    std::vector<sqlConsole*> out;
    for (int i = 1; i < tabs->count(); ++i)
        if (auto* c = qobject_cast<sqlConsole*>(tabs->widget(i)))
            out.push_back(c);
    return out;
}

// The counter moves on even when a name is taken, so names freed by closed tabs are not handed out
// again. From 0 the first name is "sql"; with "sql2 *" open, the next call skips 2 and returns
// "sql3".
QString hslWindow::generateTabName()
{
    for (;;) {
        ++sqlTabCounter;
        const QString name = sqlTabCounter == 1 ? QStringLiteral("sql") : "sql" + QString::number(sqlTabCounter);
        bool taken = false;
        for (int i = 1; i < tabs->count(); ++i) {
            const QString t = tabs->tabText(i);
            // " *" marks a tab with unsaved changes and does not make the name a different one.
            taken = taken || t == name || t == name + " *";
        }
        if (!taken)
            return name;
    }
}

// The status bar becomes the parent, yet whoever drops the console must still remove and delete
// the indicator.
indicator* hslWindow::newConsoleIndicator(const QString& status)
{
    auto* ind = new indicator;
    ind->status = status;
    statusbar->addPermanentWidget(ind);
    return ind;
}

void hslWindow::wireConsole(sqlConsole* c, indicator* ind)
{
    sqlConsole::helpSite = QString::fromLatin1(constants::webSite);
    c->indicator = ind;
    connect(ind, &indicator::iClicked, c, &sqlConsole::reportRuntime);
    // The index is looked up when the signal arrives because tabs may have moved or closed since.
    // The test i > 0 rules out both -1 and the chart's tab.
    connect(c, &sqlConsole::nameChanged, this, [this, c](const QString& name) {
        const int i = tabs->indexOf(c);
        if (i > 0)
            tabs->setTabText(i, name);
    });
    connect(c->cons, &console::closeSignal, this, [this, c] { closeTab(tabs->indexOf(c)); });
    connect(c, &sqlConsole::selfRaise, this, &hslWindow::raiseTab);
    connect(c, &sqlConsole::statusMessage, this, &hslWindow::statusMessage);
    connect(c, &sqlConsole::alertSignal, this, &hslWindow::popUp);
    connect(c, &sqlConsole::tabSwitchSignal, this, &hslWindow::switchTab);
    connect(c, &sqlConsole::sqlBrowserSignal, this, &hslWindow::menuSQLBrowser);
    if (!layout)
        c->noBackup = true;
}

void hslWindow::menuSQLConsole()
{
    sqlConsoleCall();
}

// Without conf the console uses the primary configuration and nothing opens if there is none. With
// conf it counts as secondary, and dpidx serves just to find the tenant for its label.
void hslWindow::sqlConsoleCall(std::optional<connConfig> conf, std::optional<int> dpidx)
{
    QString dpid;
    if (!conf) {
        log("menuSQLConsole...");
        if (!primaryConf) {
            statusMessage("No configuration...", false);
            return;
        }
        conf = *primaryConf;
    } else {
        if (dpidx && chartArea && *dpidx >= 0 && size_t(*dpidx) < chartArea->ndp.size())
            dpid = chartArea->ndp[size_t(*dpidx)]->dbProperties.tenant.value_or(QString());
        // Tenant HA1 and user SYSTEM give "HA1 (SYSTEM)".
        if (!conf->user.empty())
            dpid += " (" + QString::fromStdString(conf->user) + ")";
        log("menuSQLConsole, secondary connection...");
        // This flag makes retargetConsoles leave the console alone. conf is a copy, so the entry
        // in configurations is not marked.
        conf->secondary = true;
    }

    statusMessage("Connecting...", true);
    // Created before the console so that it exists while the constructor connects. On failure no
    // console holds it yet, so the handler has to remove it.
    indicator* ind = newConsoleIndicator("sync");
    const QString name = generateTabName();
    sqlConsole* c = nullptr;
    try {
        c = new sqlConsole(this, conf, name, dpid);
    } catch (const dbException& e) {
        log("[!] failed to open console expectedly: " + e.text());
        statusMessage("Connection error", true);
        statusbar->removeWidget(ind);
        delete ind;
        return;
    }
    wireConsole(c, ind);
    const int i = tabs->addTab(c, name);
    // Signals sent from the constructor came before nameChanged was connected, so the mark is set
    // by hand.
    if (c->unsavedChanges)
        tabs->setTabText(i, name + " *");
    tabs->setCurrentIndex(i);
    c->cons->setFocus();
    statusbar->clearMessage();
    ind->status = "idle";
    ind->update();
}

// dpidx is the provider index that connectTo used as key. An unknown one is logged with the known
// indexes, and no console opens.
void hslWindow::openSecondaryConsole(int dpidx)
{
    if (configurations.empty())
        log("[W] no configurations found!", 2);
    auto it = configurations.find(dpidx);
    if (it == configurations.end()) {
        log("[!] " + std::to_string(dpidx) + " is not known configuration");
        std::string known;
        for (const auto& [k, v] : configurations)
            known += (known.empty() ? "" : ", ") + std::to_string(k);
        log("known indexes are: " + known);
        return;
    }
    sqlConsoleCall(it->second, dpidx);
}

// Unlike sqlConsoleCall, this accepts an empty primaryConf; the indicator then reflects whether
// the console has a connection. Returns null when construction fails, with nothing to undo because
// the indicator is created afterwards.
sqlConsole* hslWindow::newConsole(const QString& file, bool generateName)
{
    statusMessage("Connecting console...", true);
    const QString name = generateName ? generateTabName() : QStringLiteral("sqlopen");
    sqlConsole* c = nullptr;
    try {
        c = new sqlConsole(this, primaryConf, name);
    } catch (const std::exception& e) {
        statusMessage("Failed", true);
        log(std::string("[!] error creating console for the file: ") + e.what());
        return nullptr;
    }
    statusbar->clearMessage();
    indicator* ind = newConsoleIndicator(c->conn() ? "idle" : "disconnected");
    wireConsole(c, ind);
    tabs->setCurrentIndex(tabs->addTab(c, name));
    // Opened after wiring and adding the tab, so that a name change finds its tab.
    if (!file.isEmpty())
        c->openFile(file);
    c->cons->setFocus();
    return c;
}

void hslWindow::menuOpen()
{
    const QStringList files =
        QFileDialog::getOpenFileNames(this, QStringLiteral("Open file"), {}, QStringLiteral("*.sql"));
    // Both sides are compared as absolute paths, so a file opened under a relative name is still
    // recognised and its tab raised. Cancelling gives an empty list.
    for (const QString& f : files) {
        const QString path = QFileInfo(f).absoluteFilePath();
        sqlConsole* holder = nullptr;
        for (sqlConsole* c : consoles())
            if (!c->fileName.isEmpty() && QFileInfo(c->fileName).absoluteFilePath() == path)
                holder = c;
        if (holder)
            raiseTab(holder);
        else
            newConsole(path);
    }
}

void hslWindow::menuSave()
{
    if (auto* c = qobject_cast<sqlConsole*>(tabs->currentWidget())) {
        c->delayBackup();
        c->saveFile();
    }
}

void hslWindow::disconnectConsoles()
{
    for (sqlConsole* c : consoles()) {
        if (!c->conn())
            continue;
        log("closing connection of " + c->tabname + "...");
        c->disconnectDB();
        if (c->indicator) {
            c->indicator->status = "disconnected";
            // repaint() draws at once; update() would wait for the event loop, which does not run
            // while the caller goes on connecting.
            c->indicator->repaint();
        }
        log("disconnected...");
    }
}

void hslWindow::retargetConsoles(const connConfig& conf)
{
    // A console without any configuration also gets the new one.
    for (sqlConsole* c : consoles())
        if (!c->config || !c->config->secondary)
            c->setConfig(conf);
}

// The result tells whether index held a console, not whether it closed: true is also returned when
// the user declines or close() refuses, and the tab then stays.
bool hslWindow::closeConsoleTab(int index)
{
    auto* c = qobject_cast<sqlConsole*>(tabs->widget(index));
    if (!c)
        return false;
    c->delayBackup();
    bool abandon = false;
    if (c->sqlRunning()) {
        if (yesNoDialog("Warning",
                        "It seems the SQL is still running.\n\nAre you sure you want to close the console and abandon "
                        "the execution?",
                        false, false, this) != DialogAnswer::Yes)
            return true;
        abandon = true;
    }
    if (c->close(true, abandon))
        removeConsoleTab(c);
    return true;
}

void hslWindow::removeConsoleTab(sqlConsole* c)
{
    if (c->indicator) {
        statusbar->removeWidget(c->indicator);
        delete c->indicator;
        // Cleared because other methods test this pointer before using it.
        c->indicator = nullptr;
    }
    tabs->removeTab(tabs->indexOf(c));
    // removeTab does not delete the page. Deferring the deletion lets calls of this console that
    // are still on the stack return first.
    c->deleteLater();
}

void hslWindow::setConsolesToolbar(bool on)
{
    for (sqlConsole* c : consoles()) {
        if (on)
            c->toolbarEnable();
        else
            c->toolbarDisable();
    }
}
