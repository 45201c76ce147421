// The main window and layout.yaml: loading it at start (variables, settings,
// colours, the second-instance check), restoring splitters, column widths,
// geometry and the consoles of the last run, recovering console backups that no
// layout recorded, and writing it all back (dumpLayout) at exit, before a connect
// and from the crash handler.
#include "hslCustomKpis.h"
#include "hslWindow.h"
#include "instanceLock.h"
#include "startup.h"

#include "chart/chartArea.h"
#include "chart/hostsTable.h"
#include "chart/indicator.h"
#include "chart/kpiTable.h"
#include "chart/myWidget.h"
#include "common/format.h"
#include "common/log.h"
#include "common/profiler.h"
#include "common/settings.h"
#include "common/ui/msgbox.h"
#include "consoles/SQLBrowserDialog.h"
#include "consoles/consoleBackup.h"
#include "consoles/sqlConsole.h"
#include "kpi/hostLists.h"
#include "kpi/kpiDescriptions.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>

namespace {

// Gives the fallback unless the node is a list of exactly two integers, so one bad element
// discards both sizes: [300, 90] is used as it stands, while [300] or [300, wide] yields the
// fallback.
QList<int> sizesOr(const YAML::Node& node, QList<int> fallback)
{
    if (!node.IsSequence() || node.size() != 2)
        return fallback;
    try {
        return {node[0].as<int>(), node[1].as<int>()};
    } catch (const YAML::Exception&) {
        return fallback;
    }
}

// Builds the two-element list that sizesOr and restoreWindowGeometry expect when they read
// splitter sizes, position and size back.
YAML::Node pair(int a, int b)
{
    YAML::Node n(YAML::NodeType::Sequence);
    n.push_back(a);
    n.push_back(b);
    return n;
}

// A null table gives an empty list, which setColumnWidths later takes as nothing to change.
YAML::Node columnWidths(const QTableWidget* t)
{
    YAML::Node n(YAML::NodeType::Sequence);
    if (t)
        for (int c = 0; c < t->columnCount(); ++c)
            n.push_back(t->columnWidth(c));
    return n;
}

// Applies widths by position up to the shorter of the two counts: with three stored widths and
// five columns, the last two columns keep their width. An element that is not an integer leaves
// only its own column unchanged.
void setColumnWidths(QTableWidget* t, const YAML::Node& widths)
{
    if (!t || !widths.IsSequence())
        return;
    for (int c = 0; c < t->columnCount() && c < int(widths.size()); ++c) {
        try {
            t->setColumnWidth(c, widths[size_t(c)].as<int>());
        } catch (const YAML::Exception&) {
        }
    }
}

// Null nodes, lists and text that is not an integer become nullopt, so the callers can tell a
// missing number from a stored 0.
std::optional<int> intOf(const YAML::Node& n)
{
    if (!n.IsScalar())
        return std::nullopt;
    try {
        return n.as<int>();
    } catch (const YAML::Exception&) {
        return std::nullopt;
    }
}

// A null element, as consoleEntry writes for a missing path, comes back as an empty string.
QString textOf(const YAML::Node& n)
{
    return n.IsScalar() ? QString::fromStdString(n.Scalar()) : QString();
}

} // namespace

// ---------------------------------------------------------------------------
// Loading at start

void hslWindow::loadLayout()
{
    // This test runs before the settings of the layout are applied, so it sees the configured
    // value and not one stored in the layout. The early return also skips the instance check,
    // which leaves folderLock unset.
    if (!cfgTrue("saveLayout", true)) {
        layout = std::make_unique<Layout>(false);
        return;
    }
    layout = std::make_unique<Layout>(true);
    // The flag is kept in the layout, so the purge is not repeated once a layout holding the flag
    // has been written.
    if (!layout->has("nomode13")) {
        purgeLogs(13);
        layout->set("nomode13", true);
    }
    restoreVariables(layout->lo);
    // Settings stored in the layout override the values already configured. They are cloned
    // because copies of a YAML node share their data: without the clone, a change made through one
    // tree would show up in the other.
    YAML::Node settings = (*layout)["settings"];
    if (settings.IsMap()) {
        for (auto it = settings.begin(); it != settings.end(); ++it)
            cfgSet(it->first.as<std::string>(), YAML::Clone(it->second));
    }
    const YAML::Node colors = (*layout)["customColors"];
    if (colors.IsMap()) {
        std::map<QString, QString> html;
        for (auto it = colors.begin(); it != colors.end(); ++it)
            html[QString::fromStdString(it->first.as<std::string>())] = textOf(it->second);
        colorsHTMLinit(html);
    }
    if ((*layout)["SQLBrowser.Layout"].IsMap())
        SQLBrowserDialog::layout = YAML::Clone((*layout)["SQLBrowser.Layout"]);
    // Must stay last: the check may reset layout, and everything above dereferences it. Settings,
    // variables and colours applied so far remain in effect even then.
    secondInstanceCheck();
}

// Decides whether this run may own the layout. The lock file has the first word; the running flag
// of the layout counts only when the lock cannot be created, since a killed run leaves the flag
// set.
void hslWindow::secondInstanceCheck()
{
    folderLock = std::make_unique<instanceLock>(QFileInfo(QString::fromStdString(layout->filePath())).absolutePath());
    const instanceLock::Outcome lock = folderLock->acquire();
    if (lock == instanceLock::Outcome::Unavailable)
        log("[w] cannot create the lock file " + securePath(folderLock->path()) +
                ", another instance is recognised by the running flag of the layout only",
            2);
    // Example: after a killed run the flag is still set, but the lock can be taken, so otherRuns
    // is false and the layout is taken over. With the lock unavailable, the same flag would count
    // as another instance.
    const bool otherRuns = lock == instanceLock::Outcome::HeldByOther ||
                           (lock == instanceLock::Outcome::Unavailable && layout->running());
    if (otherRuns) {
        // Dropped so that closeEvent finds no lock to release at the end of this run.
        folderLock.reset();
        startup::splashClose();
        DialogAnswer answer = yesNoDialog(
            "Warning",
            "Another Tarnwick is already running, all the layout and autosave features will be disabled.\n\nExit now?",
            false, true);
        // Yes ends the process before anything is written to the layout. Ignore keeps the layout
        // object, so it is still used for restoring and for the write at exit. Any other answer
        // drops it, and the methods below then take their branch for a null layout.
        if (answer == DialogAnswer::Yes)
            std::exit(0);
        if (answer == DialogAnswer::Ignore)
            log("Ignoring the layout");
        else
            layout.reset();
        return;
    }
    if (lock == instanceLock::Outcome::TakenOver || layout->running())
        log("Taking over the layout of a run that ended without closing", 2);
    // Written at once rather than at exit, so that a run which ends abruptly leaves the flag
    // behind for the next start. dumpLayout clears it.
    layout->setRunning(true);
    layout->dump();
}

// Without a layout the column widths are left alone and the KPI splitter gets 200:380; with a
// layout that lacks usable sizes it gets 200:500.
void hslWindow::restoreSplitters()
{
    if (!layout) {
        mainSplitter->setSizes({300, 90});
        kpiSplitter->setSizes({200, 380});
        return;
    }
    mainSplitter->setSizes(sizesOr((*layout)["mainSplitter"], {300, 90}));
    kpiSplitter->setSizes(sizesOr((*layout)["kpiSplitter"], {200, 500}));
    setColumnWidths(hostTable, (*layout)["hostTableWidth"]);
    setColumnWidths(kpisTable, (*layout)["KPIsTableWidth"]);
}

// Position and size are restored together or not at all: both are converted before move is called,
// so a bad number falls through to the defaults at the end without a half-applied geometry.
void hslWindow::restoreWindowGeometry()
{
    if (layout) {
        const YAML::Node pos = (*layout)["pos"];
        const YAML::Node size = (*layout)["size"];
        if (pos.IsSequence() && pos.size() == 2 && size.IsSequence() && size.size() == 2) {
            try {
                QPoint p(pos[0].as<int>(), pos[1].as<int>());
                const QSize s(size[0].as<int>(), size[1].as<int>());
                if (QScreen* screen = QGuiApplication::primaryScreen()) {
                    log(QString::asprintf("Screen Y DPI, logical: %i, physical %i", int(screen->logicalDotsPerInchY()),
                                          int(screen->physicalDotsPerInchY())));
                    log(QString::asprintf("Screen X DPI, logical: %i, phisical %i", int(screen->logicalDotsPerInchX()),
                                          int(screen->physicalDotsPerInchX())));
                    const QList<QScreen*> screens = QGuiApplication::screens();
                    // With a single screen the whole window must fit on it. On a 1920x1080 screen
                    // at the origin, a window of 1400x800 stored at (1900, 100) reaches beyond the
                    // right edge and is moved to (100, 50), keeping its size. With several screens
                    // the stored position is used unchecked.
                    if (screens.size() == 1 && !screens.front()->geometry().contains(QRect(p, s)) &&
                        !cfgTrue("dontAutodetectScreen"))
                        p = QPoint(100, 50);
                }
                move(p);
                resize(s);
                return;
            } catch (const YAML::Exception&) {
            }
        }
    }
    move(200, 200);
    resize(1400, 800);
}

// ---------------------------------------------------------------------------
// Consoles of the last run

sqlConsole* hslWindow::addRestoredConsole()
{
    // Each console added here becomes the current tab, so the callers select the tab they want
    // once their loop is over.
    auto* c = new sqlConsole(this, std::nullopt, QStringLiteral("?"));
    wireConsole(c, newConsoleIndicator("disconnected"));
    tabs->setCurrentIndex(tabs->addTab(c, QStringLiteral("?")));
    return c;
}

// Rebuilds the consoles from the entries written by consoleEntry: file, backup, cursor, scroll
// position, in this order. A malformed entry is skipped and the others are still restored.
void hslWindow::restoreConsoles()
{
    if (!layout || !cfgTrue("saveLayout", true) || !cfgTrue("saveOpenTabs", true))
        return;
    const YAML::Node entries = (*layout)["tabs"];
    if (entries.IsSequence()) {
        for (const YAML::Node& e : entries) {
            if (!e.IsSequence() || e.size() != 4) {
                log("[w] layout: a console entry is not a list of four elements, skipped", 2);
                continue;
            }
            sqlConsole* c = addRestoredConsole();
            const QString file = textOf(e[0]);
            QString bkp = textOf(e[1]);
            if (!bkp.isEmpty() && !QFileInfo::exists(bkp)) {
                // saved or discarded after the layout was written (the run was killed)
                log("[w] layout: backup " + securePath(bkp) + " is gone, the console opens its file", 2);
                bkp.clear();
            }
            // Happens when an unnamed console has lost its backup. Its tab has been added already
            // and stays as an empty console.
            if (file.isEmpty() && bkp.isEmpty())
                continue;
            c->openFile(file, bkp);
            const std::optional<int> scroll = intOf(e[3]);
            // The scroll position is only noted here and set later by applyScrollValues. An
            // unreadable one is noted too, so that it gets logged there; the cursor is then not
            // restored either.
            pendingScrolls_.push_back({c, scroll});
            const std::optional<int> cursor = intOf(e[2]);
            if (cursor && scroll)
                c->setCursorPosition(*cursor);
        }
    }
    // An index outside the existing tabs selects the first tab: 7 with three tabs open becomes 0.
    const std::optional<int> current = intOf((*layout)["currentTab"]);
    tabs->setCurrentIndex(current && *current >= 0 && *current < tabs->count() ? *current : 0);
}

// Completes restoreConsoles. The list is emptied at the end, so a further call does nothing until
// new consoles are restored.
void hslWindow::applyScrollValues()
{
    for (const auto& [c, scroll] : pendingScrolls_) {
        if (!c)
            continue;
        if (scroll)
            c->setScrollValue(*scroll);
        else
            log("[w] scroll position list out of range, ignoring scrollback...");
    }
    pendingScrolls_.clear();
}

// Has to run after restoreConsoles, because it looks among the open consoles for one to reuse
// before it adds a new one.
void hslWindow::recoverBackups()
{
    // Backups this program wrote but no layout recorded: the process that wrote them
    // ended without a chance to write the layout (killed, power loss).
    if (!layout)
        return;
    sqlConsole* last = nullptr;
    for (const consoleBackup::orphan& o : consoleBackup::orphans()) {
        // Only a console without a backup and without unsaved changes may be reused, otherwise the
        // recovered text would replace other unsaved text. Paths are compared in absolute form, so
        // a.sql and /work/a.sql match when the working folder is /work. If several consoles match,
        // the last one is taken.
        sqlConsole* c = nullptr;
        // a console reopened with its file only takes the newer text of that file
        if (!o.fileName.isEmpty())
            for (sqlConsole* r : consoles())
                if (r->backup.isEmpty() && !r->unsavedChanges &&
                    QFileInfo(r->fileName).absoluteFilePath() == QFileInfo(o.fileName).absoluteFilePath())
                    c = r;
        if (!c)
            c = addRestoredConsole();
        c->openFile(o.fileName, o.backup);
        const QString from = "Recovered unsaved text from " + QDir::toNativeSeparators(o.backup) +
                             ", left by a run that ended without saving it" +
                             (o.fileName.isEmpty() ? QString() : " (file " + o.fileName + ")") +
                             ". The backup stays until you save or discard the text.";
        c->log(from);
        log("recovered console backup: " + securePath(o.backup) +
            (o.fileName.isEmpty() ? QString() : ", file: " + o.fileName));
        last = c;
    }
    // With nothing recovered, the tab selected by restoreConsoles stays current.
    if (last)
        raiseTab(last);
}

// ---------------------------------------------------------------------------
// Writing

std::map<QString, QStringList> hslWindow::formatKPIs() const
{
    // hosts and nkpis belong together by index, and the loop stops at the shorter one. Hosts
    // without chosen KPIs are left out, so a missing key means no choice. The map sorts by key,
    // unlike kpisNode, which keeps the order of the hosts.
    std::map<QString, QStringList> out;
    const HostLists& l = *chartLists;
    for (size_t i = 0; i < l.hosts.size() && i < l.nkpis.size(); ++i)
        if (!l.nkpis[i].isEmpty())
            out[l.hosts[i].hostKey()] = l.nkpis[i];
    return out;
}

namespace {

// The chosen KPIs as the layout keeps them: host keys in the order of the hosts.
YAML::Node kpisNode(const HostLists& l)
{
    YAML::Node n(YAML::NodeType::Map);
    for (size_t i = 0; i < l.hosts.size() && i < l.nkpis.size(); ++i) {
        if (l.nkpis[i].isEmpty())
            continue;
        YAML::Node list(YAML::NodeType::Sequence);
        for (const QString& k : l.nkpis[i])
            list.push_back(k.toStdString());
        n[l.hosts[i].hostKey().toStdString()] = list;
    }
    return n;
}

// Always writes four elements, since restoreConsoles rejects any other count. A missing path
// becomes null to keep the positions: an unnamed console with a backup gives [null, backup path,
// 12, 3]. Paths are made absolute so that they still hold when the next run starts in another
// folder.
YAML::Node consoleEntry(const sqlConsole& c)
{
    YAML::Node e(YAML::NodeType::Sequence);
    const auto pathOrNull = [&e](const QString& p) {
        if (p.isEmpty())
            e.push_back(YAML::Node(YAML::NodeType::Null));
        else
            e.push_back(QFileInfo(p).absoluteFilePath().toStdString());
    };
    pathOrNull(c.fileName);
    pathOrNull(c.backup);
    e.push_back(c.cursorPosition());
    e.push_back(c.scrollValue());
    return e;
}

} // namespace

// Searches from the last tab down to index 1 and returns the first running console found, or an
// empty string if none runs. The marker for changed text is cut off, so "report *" is returned as
// "report".
QString hslWindow::runningConsoleName() const
{
    for (int i = tabs->count() - 1; i >= 1; --i) {
        auto* c = qobject_cast<sqlConsole*>(tabs->widget(i));
        if (c && c->sqlRunning()) {
            QString name = tabs->tabText(i);
            if (name.endsWith(" *"))
                name.chop(2);
            return name;
        }
    }
    return {};
}

// Only fills the layout in memory; dumpLayout writes it out. It must run before consoles are
// closed, because the current tab index would otherwise be that of the shrunken tab row.
void hslWindow::setLayoutState()
{
    const YAML::Node kpis = kpisNode(*chartLists);
    if (kpis.size() > 0) {
        layout->set("kpis", kpis);
    } else {
        layout->remove("kpis");
        log("--> no KPIs... maybe check if connected at all and if not - dont reset kpis?");
    }
    // Without a primary connection the name already in the layout is kept. A connection that has
    // no name stores null, which replaces the name of an earlier one.
    if (primaryConf) {
        if (primaryConf->name.empty())
            layout->set("connectionName", YAML::Node(YAML::NodeType::Null));
        else
            layout->set("connectionName", primaryConf->name);
    }
    layout->set("pos", pair(pos().x(), pos().y()));
    layout->set("size", pair(width(), height()));
    if (SQLBrowserDialog::layout && SQLBrowserDialog::layout.IsMap())
        layout->set("SQLBrowser.Layout", SQLBrowserDialog::layout);
    const QList<int> ms = mainSplitter->sizes();
    const QList<int> ks = kpiSplitter->sizes();
    if (ms.size() == 2)
        layout->set("mainSplitter", pair(ms[0], ms[1]));
    if (ks.size() == 2)
        layout->set("kpiSplitter", pair(ks[0], ks[1]));
    layout->set("legend", chartArea && chartArea->widget && chartArea->widget->legend.has_value());
    layout->set("hostTableWidth", columnWidths(hostTable));
    layout->set("KPIsTableWidth", columnWidths(kpisTable));
    layout->set("currentTab", tabs->currentIndex());
}

// Returns true when the layout was written, false when the user cancelled, and nullopt when there
// was nothing to do because it was written before or there is no layout. Callers must stop only on
// false; nullopt lets them go on.
std::optional<bool> hslWindow::dumpLayout(bool closeTabs, bool crash, const QString& mode)
{
    if (layoutDumped || !layout)
        return std::nullopt;
    log("--> dumpLayout", 5);
    // Set before any question is shown, so a second call made while a dialog is open returns at
    // once. Each cancelled path resets it, otherwise the next attempt to exit would write nothing.
    layoutDumped = true;

    setLayoutState();

    const QString running = runningConsoleName();
    bool abandon = false;
    // A crash must not wait for an answer, and a secondary connection leaves the running console
    // alone, so neither asks.
    if (!running.isEmpty() && !crash && mode != "secondaryConnection") {
        log("dumpLayout: Seems the sql still running in " + running + ", need to show a warning", 4);
        const QString text =
            mode == "reconnect"
                ? "It's not recommended to reconnect having stuff running (" + running +
                      ")\nIt will hang untl finished anyway.\n\nProceed anyway?"
                : "It seems there is something still running (" + running +
                      ").\n\nAre you sure you want to exit and abandone the execution?";
        if (yesNoDialog("Warning", text, false, false, this) != DialogAnswer::Yes) {
            layoutDumped = false;
            return false;
        }
        // Remembered for the loop below, where it lets close give up the execution, but only in
        // consoles that are still running by then.
        abandon = true;
    }
    // Asked before the first console is closed, so a refusal here leaves all tabs open.
    if (!crash && closeTabs && !settleTransactions()) {
        layoutDumped = false;
        return false;
    }

    if (cfgTrue("saveOpenTabs", true)) {
        YAML::Node entries(YAML::NodeType::Sequence);
        std::vector<YAML::Node> collected;
        // Runs backwards because removing a tab shifts the ones after it. Tabs 1, 2, 3 are thus
        // collected as 3, 2, 1, and the reverse loop below puts them back in screen order. Index 0
        // is not visited.
        for (int i = tabs->count() - 1; i >= 1; --i) {
            auto* c = qobject_cast<sqlConsole*>(tabs->widget(i));
            if (!c)
                continue;
            // Comes before the entry is built, because the entry records the backup path. In a
            // crash no new backup is started and the entry names whatever backup exists.
            if (!crash)
                c->delayBackup();
            // Must precede the closing below, after which the console is no longer read. A console
            // with neither file nor backup has nothing to reopen and is not recorded.
            if (!c->fileName.isEmpty() || !c->backup.isEmpty())
                collected.push_back(consoleEntry(*c));
            if (closeTabs) {
                log("Do the close tab sequence (for one tab)", 5);
                c->close(false, abandon && c->sqlRunning());
                removeConsoleTab(c);
            }
        }
        for (auto it = collected.rbegin(); it != collected.rend(); ++it)
            entries.push_back(*it);
        if (entries.size() > 0)
            layout->set("tabs", entries);
        else
            layout->remove("tabs");
    } else if (!crash) {
        // not recorded, but the unsaved text is kept: the next start recovers it
        for (sqlConsole* c : consoles())
            c->delayBackup();
    }

    saveVariables(layout->lo);
    layout->setRunning(false);
    const std::map<QString, QString> colors = colorsHTML();
    // Removing the key keeps colours that were reset during this run from returning at the next
    // start.
    if (colors.empty()) {
        layout->remove("customColors");
    } else {
        YAML::Node n(YAML::NodeType::Map);
        for (const auto& [k, v] : colors)
            n[k.toStdString()] = v.toStdString();
        layout->set("customColors", n);
    }
    layout->dump();
    return true;
}

// Brings each console with an open transaction to the front before settling it. The first refusal
// ends the loop with false; transactions settled before that stay settled.
bool hslWindow::settleTransactions()
{
    for (sqlConsole* c : consoles()) {
        if (!c->transactionOpen())
            continue;
        raiseTab(c);
        if (!c->settleTransaction())
            return false;
    }
    return true;
}

// Passes crash as true, which rules out questions, new backups and closing of tabs. If the layout
// has been written already, the call does nothing.
void hslWindow::crashDumpLayout()
{
    dumpLayout(false, true);
}

// ---------------------------------------------------------------------------
// Exit

void hslWindow::menuQuit()
{
    log("Exit request...");
    if (cfgTrue("saveLayout", true)) {
        // After a successful write, close leads to closeEvent, whose own dumpLayout call then gets
        // nullopt and carries on without asking again.
        std::optional<bool> r = dumpLayout();
        if (r && !*r) {
            log("termination aborted....");
            return;
        }
    }
    close();
}

bool hslWindow::keepConsolesAtClose()
{
    // Consoles the layout write did not close (no layout, layout or open tabs not
    // saved): their text is backed up for the next start, or, without backups,
    // the user decides about it.
    for (sqlConsole* c : consoles()) {
        // Where backups are allowed, the text is kept without a question. Otherwise the tab is
        // raised first and the user may refuse, which cancels the exit; consoles closed before
        // that are already gone.
        if (!c->noBackup) {
            c->delayBackup();
            continue;
        }
        raiseTab(c);
        if (!c->close(true, c->sqlRunning()))
            return false;
        removeConsoleTab(c);
    }
    return true;
}

// Either step that can be refused, the layout write or the remaining consoles, ignores the event
// and so keeps the window open.
void hslWindow::closeEvent(QCloseEvent* event)
{
    if (profiler::hasReport())
        profiler::report();
    if (cfgTrue("dev"))
        configReportStats();
    log("Exiting...");
    if (cfgTrue("saveLayout", true)) {
        std::optional<bool> r = dumpLayout();
        if (r && !*r) {
            event->ignore();
            return;
        }
    }
    // Runs after the layout write, so it meets only the consoles that dumpLayout did not close.
    if (!keepConsolesAtClose()) {
        event->ignore();
        return;
    }
    // From here on the exit can no longer be cancelled, which is why the lock is released only
    // now: a window that stays open must go on holding it.
    event->accept();
    if (folderLock)
        folderLock->release(); // the run ends normally: nothing to take over at the next start
}
