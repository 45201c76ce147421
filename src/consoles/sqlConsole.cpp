/*
 * Runs one SQL console tab: an editor, a set of result tabs, a log pane and the database
 * connection behind them. Text from the editor is turned into an execution plan and handed to the
 * runner, which reports back through statementStarted and then statementSucceeded or
 * statementFailed; those fill the result grids, set the status indicator and mark errors in the
 * editor. A statement and its grid are tied by an integer key rather than a pointer, since a tab
 * can vanish while its statement runs. Cleanup has an order: results are stopped while the
 * connection is still set, and the connection is dropped afterwards. Unsaved text is copied to a
 * backup file until it is saved or discarded.
 */
#include "consoles/sqlConsole.h"

#include "chart/indicator.h"
#include "common/format.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/ui/msgbox.h"
#include "consoles/QResultSet.h"
#include "consoles/consoleBackup.h"
#include "consoles/customSQLs.h"
#include "consoles/historyDialog.h"
#include "consoles/resultExportUi.h"
#include "consoles/resultFetch.h"
#include "consoles/sqlEditor.h"
#include "consoles/sqlRules.h"
#include "consoles/sqlSplitter.h"

#include <QAction>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QAbstractScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Seconds since the epoch with a millisecond fraction, so 1500 ms gives 1.5. statementStarted
// stores it as the start of the running time.
double now()
{
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

// A dbException carries its message in text(), so the exception is tested for that type first and
// what() serves the others.
QString dbText(const std::exception& e)
{
    if (const auto* de = dynamic_cast<const dbException*>(&e))
        return QString::fromStdString(de->text());
    return QString::fromUtf8(e.what());
}

// Tab name of a file: its name up to the first ".".
QString nameOfFile(const QString& path)
{
    // Cutting at the first dot drops more than the extension: "report.v2.sql" becomes "report",
    // and a name that starts with a dot becomes empty.
    return QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0);
}

} // namespace

// Builds the widgets, wires the editor's signals and, when a configuration is given, connects at
// once. A failed connection leaves the constructor as an exception from openConnection, so the
// caller gets no console in that case.
sqlConsole::sqlConsole(QWidget* window, std::optional<connConfig> conf, const QString& name, const QString& dp)
    : QWidget(window), config(std::move(conf)), tabname(name.isEmpty() ? QStringLiteral("!ERROR!") : name), dpid(dp)
{
    // The runner and the shared result state come before the widgets because toolbarEnable, called
    // further down, already refreshes the actions that depend on a running statement and an open
    // transaction.
    runner = std::make_unique<sqlRunner>(*this);
    resultState = std::make_shared<resultSharedState>();

    cons = new console;
    addHistoryShortcut(this, [this](const QString& st) { cons->insertTextS(st); });
    resultTabs = new QTabWidget;
    // Key presses on the result tabs and the log pane are handled in this console's eventFilter,
    // so neither needs a subclass.
    resultTabs->installEventFilter(this);
    logArea = new QPlainTextEdit;
    logArea->setReadOnly(true);
    logArea->setContextMenuPolicy(Qt::CustomContextMenu);
    logArea->installEventFilter(this);
    connect(logArea, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        QMenu menu(logArea);
        connect(menu.addAction(QStringLiteral("Clear log")), &QAction::triggered, logArea, &QPlainTextEdit::clear);
        menu.exec(logArea->mapToGlobal(p));
    });
    warning = new QLabel;
    warning->hide();

    spliter = new QSplitter(Qt::Vertical);
    spliter->addWidget(cons);
    spliter->addWidget(resultTabs);
    spliter->addWidget(logArea);
    spliter->setSizes({300, 200, 10});

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(warning);
    box->addWidget(spliter);
    if (cfgTrue("sqlConsoleToolbar", true))
        toolbarEnable();

    connect(cons, &QPlainTextEditLN::textChanged, this, &sqlConsole::textChangedS);
    connect(cons, &console::connectSignal, this, &sqlConsole::connectDB);
    connect(cons, &console::disconnectSignal, this, &sqlConsole::disconnectDB);
    connect(cons, &console::abortSignal, this, &sqlConsole::cancelSession);
    connect(cons, &console::generateTestResultSignal, this, &sqlConsole::generateTestResult);
    connect(cons, &console::clearResultsSignal, this, &sqlConsole::clearResults);
    connect(cons, &console::openFileSignal, this, [this] { openFile(); });
    connect(cons, &console::saveFileSignal, this, [this] { saveFile(); });
    connect(cons, &console::executionTriggered, this, &sqlConsole::executeSelection);
    connect(cons, &console::log, this, [this](const QString& t) { log(t); });
    connect(cons, &console::autocompleteSignal, this, &sqlConsole::autocompleteHint);
    connect(cons, &console::stopSignal, this, &sqlConsole::stopStatement);
    connect(cons, &console::explainSignal, this, &sqlConsole::explainPlan);
    connect(cons, &QPlainTextEditLN::tabSwitchSignal, this, &sqlConsole::tabSwitchSignal);
    cons->setFocus();

    // Without a configuration the console is a plain editor; executing or connecting just logs a
    // hint until setConfig supplies one.
    if (!config)
        return;
    openConnection();
    startKeepAliveFromSettings(false);
}

// close() gives up the claim on the backup too; doing it here covers a console that is destroyed
// without having been closed.
sqlConsole::~sqlConsole()
{
    consoleBackup::release(backup);
}

// Opens the first connection synchronously and passes a dbException on to the caller after logging
// it. The runner's connection and id are assigned after the open call returns, so a failure leaves
// both untouched and the warning label unchanged.
void sqlConsole::openConnection()
{
    runner->dbi = ::dbi(config->dbi).dbinterface;
    runner->config = *config;
    ::log("starting console connection");
    try {
        const opened o = openConsoleConnection(*runner->dbi, *config);
        runner->conn = o.conn;
        runner->connection_id = o.id;
    } catch (const dbException&) {
        ::log("[!] failed!");
        throw;
    }
    consoleStatus();
}

// Updates both copies of the configuration, the console's and the runner's. An open connection is
// not touched; the new values take effect at the next connect.
void sqlConsole::setConfig(const connConfig& c)
{
    config = c;
    runner->config = c;
}

// ---------------------------------------------------------------------------
// Status, warning label, log pane

void sqlConsole::setStatus(const QString& status, bool repaintNow)
{
    // A console may have no indicator, so status changes are dropped silently then.
    if (!indicator)
        return;
    // repaint() draws immediately, which matters when the caller goes on to block the window's
    // thread; update() just schedules a redraw for the event loop.
    indicator->status = status;
    if (repaintNow)
        indicator->repaint();
    else
        indicator->update();
}

// Ends the running-time display by clearing the start and the measured time before the indicator
// is told to stop. Both statement outcomes finish with it.
void sqlConsole::endRuntime()
{
    if (!indicator)
        return;
    indicator->t0.reset();
    indicator->runtime.reset();
    indicator->updateRuntime(QStringLiteral("stop"));
}

// Derives the warning flags from the configuration after a successful connect. It raises the flags
// but does not lower them; disconnectDB does that.
void sqlConsole::consoleStatus()
{
    if (!config) {
        warning->hide();
        return;
    }
    if (config->secondary) {
        secondary = true;
        ::log("Secondary console usage detected");
    }
    if (config->usage && *config->usage == "PRODUCTION") {
        prod = true;
        ::log("PROD console usage detected");
    }
    warnChange();
}

// Composes the label from the two flags. A secondary production console with dbi "X" and dpid "d1"
// reads "Secondary connection: X, d1 [PROD]" with the tag in bold; a production console that is
// not secondary shows just "[PROD]". With neither flag the label is hidden and takes no space.
void sqlConsole::warnChange()
{
    QString text;
    if (secondary && config) {
        text = "Secondary connection: " + QString::fromStdString(config->dbi);
        if (!dpid.isEmpty())
            text += ", " + dpid;
    }
    if (prod)
        text += secondary ? QStringLiteral(" <b>[PROD]</b>") : QStringLiteral("[PROD]");
    if (text.isEmpty()) {
        warning->hide();
        return;
    }
    warning->setText("<font color=\"blue\">" + text + "</font>");
    warning->show();
}

// Errors are written as red HTML and everything else as plain text. The error text is escaped
// first and its line ends are replaced afterwards, otherwise the inserted break tags would be
// escaped too; with pre set, the pre element keeps line ends and column alignment instead.
void sqlConsole::log(const QString& text, bool error, bool pre)
{
    if (error) {
        if (pre)
            logHtml("<font color=\"red\"><pre>" + text.toHtmlEscaped() + "</pre></font>");
        else
            logHtml("<font color=\"red\">" + text.toHtmlEscaped().replace('\n', "<br/>") + "</font>");
    } else {
        logArea->appendPlainText(text);
    }
    logArea->verticalScrollBar()->setValue(logArea->verticalScrollBar()->maximum());
}

// Takes markup as it is, so a caller that inserts foreign text has to escape it first, as log()
// does. The pane is then scrolled to its newest line.
void sqlConsole::logHtml(const QString& html)
{
    logArea->appendHtml(html);
    logArea->verticalScrollBar()->setValue(logArea->verticalScrollBar()->maximum());
}

// ---------------------------------------------------------------------------
// Connection

void sqlConsole::connectDB()
{
    if (!config) {
        log("No connection, connect Tarnwick to the DB first.");
        return;
    }
    setStatus("sync", true);
    try {
        if (runner->conn) {
            // A false answer means the user did not settle the transaction; the old connection
            // then stays in use and the status goes back to idle.
            if (!settleTransaction()) {
                setStatus("idle");
                return;
            }
            // a running statement keeps the connection it uses; it is closed aside
            runner->abandonRunning();
            closeConnectionAside();
            // The timer has to go here because startKeepAliveFromSettings(false) leaves an
            // existing timer alone; once it is removed, the call after the connect builds a new
            // one from the current settings.
            stopKeepAlive();
            log("\nDisconnected");
        }
        runner->abandonRunning();
        // disconnectDB drops the driver object, so a connect that follows it has to create one
        // again.
        if (!runner->dbi)
            runner->dbi = ::dbi(config->dbi).dbinterface;
        runner->config = *config;
        const opened o = connectAside();
        runner->conn = o.conn;
        consoleStatus();
        runner->connection_id = o.id;
        startKeepAliveFromSettings(false);
    } catch (const dbException& e) {
        log("close() db exception: " + QString::fromStdString(e.text()), true);
        ::log("close() db exception: " + e.text());
    } catch (const std::exception& e) {
        log(QString("close() exception: ") + e.what(), true);
        ::log(std::string("close() exception: ") + e.what());
    }
    setStatus("idle");
    if (runner->conn)
        log("Connected.");
}

// Takes the console offline but leaves the result tabs and their rows on screen. Nothing happens
// when the user declines to settle the open transaction.
void sqlConsole::disconnectDB()
{
    if (!settleTransaction())
        return;
    // This must precede the reset of the connection: stopResults queues the release of server-side
    // statements while runner->conn is set and skips that step otherwise.
    stopResults();
    if (!runner->conn)
        return;
    runner->abandonRunning();
    closeConnectionAside();
    runner->dbi.reset();
    stopKeepAlive();
    runner->conn.reset();
    runner->connection_id.reset();
    // The flags belong to the connection that has just ended; the next connect sets them again
    // from the configuration.
    prod = false;
    secondary = false;
    setStatus("disconnected", true);
    log("\nDisconnected");
}

// Opens a new connection with the existing driver object and throws when that fails, which
// connectionLost turns into another question. The runner's connection and id are replaced after
// success.
void sqlConsole::reconnect()
{
    if (!runner->dbi) {
        ::log("Reconnection canceled as there is no DBI instance", 3);
        return;
    }
    const opened o = connectAside();
    if (!o.conn) {
        log("[i] Failed to reconnect, dont know what to do next");
        throw dbException("Failed to reconnect, dont know what to do next...");
    }
    log("re-connected");
    runner->conn = o.conn;
    runner->connection_id = o.id;
}

// Asks whether to reconnect and repeats the question after every failed attempt until a connection
// stands or the user gives up. Returns true when reconnected. The failed statement is not run
// again, because the user is told to restart it manually.
bool sqlConsole::connectionLost()
{
    ::log("Connection Lost (" + tabname + ")...");
    // Read before stopResults, which ends the autorefresh; afterwards it could no longer be told
    // that an unattended refresh was interrupted and an alert is due.
    const bool disconnectAlert = timerAutorefresh != nullptr;
    stopResults();

    QMessageBox box(this);
    box.setWindowTitle("Console connection lost (" + tabname + ")");
    box.setText(QStringLiteral("Connection failed, reconnect?"));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    // Closing the box with Escape counts as No, so it ends the loop instead of asking again.
    box.setEscapeButton(QMessageBox::No);
    box.setWindowIcon(QIcon(resourcePathQ("ico", "favicon.png")));
    box.setIcon(QMessageBox::Warning);
    if (disconnectAlert)
        alertDisconnect();

    int answer = -1;
    while (answer != QMessageBox::No && !runner->conn) {
        setStatus("sync", true);
        answer = box.exec();
        if (answer != QMessageBox::Yes) {
            answer = QMessageBox::No;
            break;
        }
        log(QString::asprintf("Reconnecting to %s:%s...", config ? config->host.c_str() : "",
                              config && config->port ? std::to_string(*config->port).c_str() : ""));
        try {
            reconnect();
            logHtml("Connection restored. <font color=\"blue\">You need to restart SQL manually</font>.");
            setStatus("idle", true);
            // A keep-alive timer that survived the loss is restarted with a full interval; if
            // there is none, one is created from the settings.
            startKeepAliveFromSettings(true);
        } catch (const std::exception& e) {
            setStatus("disconnected", true);
            log("Reconnect failed: " + dbText(e));
        }
    }
    if (answer == QMessageBox::Yes)
        return true;
    setStatus("disconnected", true);
    return false;
}

// ---------------------------------------------------------------------------
// Keep-alive

void sqlConsole::startKeepAliveFromSettings(bool restartRunning)
{
    const YAML::Node ka = cfgNode("keepalive-cons");
    if (!ka.IsDefined() || ka.IsNull())
        return;
    const int seconds = cfg<int>("keepalive-cons", 0);
    if (seconds <= 0)
        return;
    if (!timer)
        enableKeepAlive(seconds);
    else if (restartRunning)
        timer->start();
}

// Sets the interval in seconds, so 300 starts the timer with 300000 ms. The driver object must
// exist and support keep-alives. The timeout signal is connected when the timer is created, so
// repeated calls change the interval without making keepAlive fire twice.
void sqlConsole::enableKeepAlive(int seconds)
{
    if (!runner->dbi || !runner->dbi->capabilities().keepalive) {
        ::log("Keep-alives not supported by this DBI");
        return;
    }
    ::log(QString::asprintf("Setting up console keep-alive requests: %i seconds", seconds));
    timerkeepalive = seconds;
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &sqlConsole::keepAlive);
    }
    timer->start(seconds * 1000);
}

void sqlConsole::stopKeepAlive()
{
    if (!timer)
        return;
    timer->stop();
    // deleteLater allows the timer to be stopped even while its own timeout is being handled.
    // Clearing the pointer at once matters as well, since the other keep-alive methods read a null
    // timer as switched off.
    timer->deleteLater();
    timer = nullptr;
    ::log("keep-alives stopped (" + tabname + ")");
}

// Starting a running timer begins its interval anew, so a statement that has just been sent pushes
// the next keep-alive a whole interval away.
void sqlConsole::renewKeepAlive()
{
    if (timer)
        timer->start();
}


// Prints the cancel command with this console's connection id for the user to run in another
// console; nothing is sent from here. The id is cleared on disconnect, which leads to the second
// message.
void sqlConsole::cancelSession()
{
    if (runner->connection_id)
        log("\nNOTE: the SQL needs to be executed manually from the other SQL console:\nalter system cancel session '" +
            QString::number(*runner->connection_id) + "'");
    else
        log(QStringLiteral("\nConsole seems to be disconnected"));
}

// ---------------------------------------------------------------------------
// File, backup, closing

void sqlConsole::textChangedS()
{
    // openFile sets this flag around setPlainText, so loading a file is not mistaken for typing.
    if (loading_)
        return;
    // Emptiness is checked only while the tab is still unmarked: clearing a changed text leaves it
    // marked, whereas an empty new console does not become changed.
    if (!unsavedChanges && !cons->toPlainText().isEmpty()) {
        unsavedChanges = true;
        emit nameChanged(tabname + " *");
    }
    // A pause in typing writes the backup too, so that a killed process or a power
    // loss costs at most the last few seconds of text.
    if (unsavedChanges && !noBackup) {
        if (!idleBackup) {
            idleBackup = new QTimer(this);
            // Single shot, and started anew by each change, so the backup is written once the
            // typing has paused for the whole interval and not during it.
            idleBackup->setSingleShot(true);
            idleBackup->setInterval(kIdleBackupMs);
            connect(idleBackup, &QTimer::timeout, this, [this] { writeBackup(4); });
        }
        idleBackup->start();
    }
}

// Writes the backup immediately and cancels the pending countdown, which would otherwise write the
// same text a second time. Parsed execution calls this before it does anything else.
void sqlConsole::delayBackup()
{
    if (idleBackup)
        idleBackup->stop();
    writeBackup(3);
}

void sqlConsole::writeBackup(int logLevel)
{
    if (noBackup || !unsavedChanges)
        return;
    // The path is chosen at the first write and then kept, so later backups overwrite the same
    // file. saveFile clears it, and the next unsaved edit leads to a new choice.
    if (backup.isEmpty())
        backup = consoleBackup::choosePath(fileName, tabname);
    QString error;
    if (consoleBackup::write(backup, cons->toPlainText(), fileName, error))
        ::log(securePath(backup) + " backup saved", logLevel);
    else
        ::log("[!] " + securePath(backup) + " backup NOT saved: " + error);
}

// Writes the text as UTF-8 and returns false when the dialog is cancelled or the write fails. In
// both cases the unsaved mark and the backup remain, which lets close() keep the tab open.
bool sqlConsole::saveFile()
{
    if (fileName.isEmpty()) {
        const QString fn = QFileDialog::getSaveFileName(this, QStringLiteral("Save as..."), {}, QStringLiteral("*.sql"));
        if (fn.isEmpty())
            return false;
        fileName = fn;
    }
    QFile f(fileName);
    const QByteArray data = cons->toPlainText().toUtf8();
    // Flushing is part of the condition because write() may merely fill a buffer; a full disk can
    // show up at the flush, and the backup must not be deleted before that.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size() || !f.flush()) {
        log("Error: " + f.errorString(), true);
        return false;
    }
    f.close();
    tabname = nameOfFile(fileName);
    emit nameChanged(tabname);
    unsavedChanges = false;
    if (!backup.isEmpty()) {
        ::log("delete backup: " + securePath(backup));
        if (!QFile::remove(backup))
            ::log("delete backup faileld, passing");
        consoleBackup::release(backup);
        backup.clear();
    }
    log(QStringLiteral("File saved"));
    return true;
}

// Loads a file, a backup or a backup belonging to a file; with both arguments empty it asks for a
// file. When a backup is given the text comes from it while fileName still points to the original,
// so a later save goes to the file.
void sqlConsole::openFile(const QString& filename, const QString& bkp)
{
    ::log("openFile: " + filename + ", " + bkp);
    QString file = filename;
    if (file.isEmpty() && bkp.isEmpty()) {
        file = QFileDialog::getOpenFileName(this, QStringLiteral("Open file"), {}, QStringLiteral("*.sql"));
        if (file.isEmpty())
            return;
    }
    // The claim on the former backup is given up unless the same backup is being loaded again.
    if (!backup.isEmpty() && backup != bkp)
        consoleBackup::release(backup);
    fileName = file;
    backup = bkp;
    consoleBackup::claim(backup);
    const QString source = bkp.isEmpty() ? file : bkp;
    QFile f(source);
    if (!f.open(QIODevice::ReadOnly)) {
        ::log("openFile error: " + f.errorString());
        log("Error: opening " + file + " / " + bkp, true);
        log("Error: " + f.errorString(), true);
        return;
    }
    const QString text = QString::fromUtf8(f.readAll());
    // The name comes from the file; a console without file is named after its backup.
    tabname = nameOfFile(file.isEmpty() ? source : file);
    cons->clearManualSelection();
    loading_ = true;
    cons->setPlainText(text);
    loading_ = false;
    // Text restored from a backup has not reached its file yet, so the tab starts out marked as
    // changed.
    unsavedChanges = !bkp.isEmpty();
    emit nameChanged(unsavedChanges ? tabname + " *" : tabname);
    cons->setFocus();
}

// Closes the tab and returns false when it has to stay open. cancelPossible permits questions to
// the user; without it neither unsaved text nor an open transaction is asked about, and a backup
// already written is not deleted. abandoneExecution leaves a running statement and its connection
// alone.
bool sqlConsole::close(bool cancelPossible, bool abandoneExecution)
{
    if (unsavedChanges && cancelPossible) {
        const DialogAnswer a = yesNoDialog(
            QStringLiteral("Unsaved changes"),
            "There are unsaved changes in \"" + tabname + "\" tab, do yo want to save?", true, false, this);
        if (a == DialogAnswer::Cancelled)
            return false;
        // Discarding the text also discards its backup, so that it is not left behind after the
        // user has declined to save.
        if (a == DialogAnswer::No) {
            if (!backup.isEmpty()) {
                ::log("delete backup: " + securePath(backup));
                if (!QFile::remove(backup))
                    ::log("delete backup 2 faileld, passing");
            }
        } else if (!saveFile()) {
            // nothing saved: the text stays in its tab
            return false;
        }
    }
    if (cancelPossible && !abandoneExecution && !settleTransaction())
        return false;
    // The results go before the connection is queued for closing, so the statement releases that
    // stopResults queues are ahead of the close and still find the connection open.
    closeResults(abandoneExecution);
    stopKeepAlive();
    if (abandoneExecution) {
        if (runner->sqlRunning())
            ::log("Something is running in tab '" + tabname + "', abandoning without connection close()...", 3);
    } else if (runner->conn) {
        // closed on a thread of its own after the requests queued before it: a
        // server that does not answer cannot hold the window
        setStatus("sync", true);
        // The task holds its own copies of the driver and the connection, which is why the console
        // can reset its members right away and be destroyed before the close has finished.
        runner->post([d = runner->dbi, c = runner->conn] {
            try {
                d->close_connection(c);
            } catch (const std::exception& e) {
                ::log(std::string("close() exception: ") + e.what());
            }
        });
        runner->conn.reset();
        runner->dbi.reset();
    }
    if (indicator)
        indicator->updateRuntime(QStringLiteral("off"));
    consoleBackup::release(backup);
    QWidget::close();
    return true;
}

// Builds the toolbar on the first call; later calls just show it again, which keeps the checked
// states and avoids connecting the actions twice.
void sqlConsole::toolbarEnable()
{
    if (toolbar) {
        toolbar->show();
        return;
    }
    toolbar = new QToolBar(QStringLiteral("SQL"), this);
    auto icon = [](const char* file) { return QIcon(resourcePathQ("ico", file)); };
    auto add = [&](const char* file, const char* tip) { return toolbar->addAction(icon(file), tip); };
    connect(add("F8_icon.png", "Execute statement [F8]"), &QAction::triggered, this,
            [this] { executeSelection(execModeName(execMode::normal)); });
    connect(add("F8alt_icon.png", "Execute selection without parsing [Alt+F8]"), &QAction::triggered, this,
            [this] { executeSelection(execModeName(execMode::noParsing)); });
    connect(add("F8ctrl_icon.png", "Execute opening a new result set tab [Ctrl+F8]"), &QAction::triggered, this,
            [this] { executeSelection(execModeName(execMode::leaveResults)); });
    add("format.png", "Beautify code [Ctrl+Shift+O]")->setEnabled(false);
    connect(add("sqlbrowser.png", "SQL Browser [F11]"), &QAction::triggered, this, &sqlConsole::sqlBrowserSignal);
    toolbar->addSeparator();
    connect(add("connect.png", "(re)Connect"), &QAction::triggered, this, &sqlConsole::connectDB);
    connect(add("disconnect.png", "Disconnect"), &QAction::triggered, this, &sqlConsole::disconnectDB);
    connect(add("abort.png", "Generate cancel session SQL"), &QAction::triggered, this, &sqlConsole::cancelSession);
    stopAction = add("stop.png", "Stop statement");
    stopAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Pause));
    stopAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(stopAction, &QAction::triggered, this, &sqlConsole::stopStatement);
    updateRunningActions();
    toolbar->addSeparator();
    tbRefresh = add("refresh.png", "Schedule automatic refresh for the result set");
    tbRefresh->setCheckable(true);
    // The check mark is set before toggled is connected; the other way round, mirroring a running
    // autorefresh would call toolbarRefresh as if the user had clicked.
    tbRefresh->setChecked(timerAutorefresh != nullptr);
    connect(tbRefresh, &QAction::toggled, this, &sqlConsole::toolbarRefresh);
    toolbar->addSeparator();
    connect(toolbar->addAction(QStringLiteral("Export result\u2026")), &QAction::triggered, this, [this] {
        // The cast yields null when there is no result tab, and the export then does nothing.
        if (auto* g = qobject_cast<QResultSet*>(resultTabs->currentWidget()))
            exportGrid(*g, false);
    });
    ABAPCopy = add("abapcopy.png", "Use ABAP-style (markdown) result copy by default.");
    ABAPCopy->setCheckable(true);
    // The flag lives in the state object that newResult hands to each grid, so one click reaches
    // tabs that are already open as well as later ones.
    connect(ABAPCopy, &QAction::toggled, this, [this](bool on) { resultState->abapCopyFlag = on; });
    connect(add("help.png", "SQL Console Help"), &QAction::triggered, this,
            [] { QDesktopServices::openUrl(QUrl(helpSite + "/sqlconsole")); });
    toolbar->addSeparator();
    transactionAction = toolbar->addAction(QStringLiteral("Uncommitted changes"));
    transactionAction->setToolTip(QStringLiteral("The connection holds changes that are not committed: commit or roll back"));
    connect(transactionAction, &QAction::triggered, this, [this] { settleTransaction(); });
    if (QWidget* w = toolbar->widgetForAction(transactionAction))
        w->setStyleSheet(QStringLiteral("color: #b00; font-weight: bold;"));
    updateTransactionMark();
    // Index 0 puts the toolbar above the warning label and the splitter. The cast relies on the
    // constructor having installed a QVBoxLayout before the toolbar is enabled.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, toolbar);
}

void sqlConsole::toolbarDisable()
{
    if (toolbar)
        toolbar->hide();
}

// ---------------------------------------------------------------------------
// Execution

void sqlConsole::executeSelection(const QString& modeName)
{
    const execMode mode = execModeFromName(modeName).value_or(execMode::normal);
    if (!config) {
        log("No connection, connect Tarnwick to the DB first.");
        return;
    }
    // Results kept by an earlier run in leaveResults mode would be closed by a run in another
    // mode, hence the question. Agreeing lowers the flag, so the next run does not ask again.
    if (resultsLeft && mode != execMode::leaveResults && !results.empty()) {
        if (yesNoDialog(QStringLiteral("Warning"),
                        QStringLiteral("You were saving some results, are you sure you want to abandon those now?"),
                        false, false, this) == DialogAnswer::No) {
            log(QStringLiteral("Execution cancelled"));
            return;
        }
        resultsLeft = false;
    }
    if (mode == execMode::leaveResults)
        resultsLeft = true;
    if (!runner->conn) {
        log(QStringLiteral("The console is disconnected..."));
        if (yesNoDialog(QStringLiteral("Connect to db"), QStringLiteral("The console is not connected to the DB. Connect now?"),
                        false, false, this) != DialogAnswer::Yes)
            return;
        connectDB();
    }
    // A manual run ends the autorefresh before the grid it was refreshing may be closed.
    if (timerAutorefresh)
        setupAutorefresh(0);
    // Removes the line marks that markErrorPosition left in the gutter after an earlier failure.
    cons->gutter()->fromLine.reset();
    cons->gutter()->toLine.reset();
    cons->gutter()->update();
    if (mode == execMode::normal)
        executeSelectionParse();
    else
        executeSelectionNP(mode == execMode::leaveResults);
}

// Runs what the planner finds at the cursor or in the selection. The checks for a running
// statement and for a refusal come before anything is closed, so a rejected run leaves the earlier
// results on screen.
void sqlConsole::executeSelectionParse()
{
    delayBackup();
    if (runner->sqlRunning()) {
        if (!runner->stQueue.isEmpty())
            log(QString::asprintf("SQL still running, %i left in queue", int(runner->stQueue.size())), true);
        else
            log(QStringLiteral("SQL still running"), true);
        return;
    }
    const QTextCursor c = cons->textCursor();
    const executionPlan plan =
        planExecution(execMode::normal, cons->toPlainText(), c.position(), c.selectionStart(), c.selectionEnd());
    if (!plan.refusal.isEmpty()) {
        log(plan.refusal);
        return;
    }
    // a new run starts from a clean editor
    cons->clearManualSelection();
    // Besides showing what runs, this highlight is what markErrorPosition later uses to locate a
    // failure in the editor; without it no error is marked.
    if (plan.highlight)
        cons->manualSelect(plan.highlight->first, plan.highlight->second, QStringLiteral("#adf"));
    closeResults();
    if (plan.statements.size() == 1) {
        const QString& sql = plan.statements.front().text;
        // The grid is created before the statement starts and its key travels with the job, so the
        // outcome can find its tab again. Several statements go to the runner's queue instead.
        runner->executeStatement(sql, newResult(sql));
    } else if (plan.statements.size() > 1) {
        QStringList queue;
        for (const sqlStatement& s : plan.statements)
            queue << s.text;
        runner->setQueue(queue);
        runner->launchStatementQueue();
    }
}

// Runs one text without splitting it, taken from sql or, when that is empty, from the editor. With
// leaveResults the new tab is added beside the existing ones; otherwise they are closed, but not
// before the check that nothing is running.
void sqlConsole::executeSelectionNP(bool leaveResults, const QString& sql)
{
    QString text = sql;
    if (text.isEmpty()) {
        const QTextCursor c = cons->textCursor();
        const executionPlan plan =
            planExecution(leaveResults ? execMode::leaveResults : execMode::noParsing, cons->toPlainText(),
                          c.position(), c.selectionStart(), c.selectionEnd());
        if (!plan.refusal.isEmpty() || plan.statements.empty()) {
            log(plan.refusal.isEmpty() ? QStringLiteral("You need to select statement manually for this option")
                                       : plan.refusal);
            return;
        }
        text = plan.statements.front().text;
    }
    if (runner->sqlRunning()) {
        log(QStringLiteral("SQL still running..."));
        return;
    }
    if (!leaveResults)
        closeResults();
    runner->executeStatement(text, newResult(text));
}

// Runs a grid's statement again into the same tab: it passes the existing key and sets the refresh
// mode, which reaches populate() through the job. The index is that of the tab, which works
// because results and the tab widget are kept in the same order; an index out of range is ignored.
void sqlConsole::refresh(int idx)
{
    if (idx < 0 || idx >= int(results.size()))
        return;
    QResultSet* r = results[size_t(idx)];
    // An unset detached counts as not detached. Such a grid is detached first and its timer
    // stopped, so the timer cannot go off against the result that is about to arrive.
    if (r->LOBs && !r->detached.value_or(false)) {
        if (r->detachTimer)
            r->detachTimer->stop();
        r->detach();
    }
    r->alerted = false;
    runner->executeStatement(r->statement, r->key, true);
}

// Returns null when the grid has been removed in the meantime, so callers acting on a finished
// statement have to expect that.
QResultSet* sqlConsole::resultByKey(int key) const
{
    for (QResultSet* r : results)
        if (r->key == key)
            return r;
    return nullptr;
}

// Creates an empty grid, connects it to the console and returns its key. Keys come from a counter
// that goes up with each grid and are not handed out again after a tab is removed, so a late
// outcome cannot land in a different grid.
int sqlConsole::newResult(const QString& statement)
{
    auto* r = new QResultSet(runner->dbi, runner->conn, statement);
    r->key = nextKey_++;
    r->log = [this](const QString& t, bool error) { log(t, error); };
    r->shared = resultState;
    r->connectionBusy = [this] { return runner->sqlRunning(); };
    wireResultRequests(r);
    connect(r, &QResultSet::detachSignal, this, &sqlConsole::resultDetached);
    connect(r, &QResultSet::insertText, cons, &console::insertTextS);
    connect(r, &QResultSet::executeSQL, this, &sqlConsole::surprizeSQL);
    connect(r, &QResultSet::alertSignal, this, [this](const QString& s, int v) { alertProcessing(s, v); });
    connect(r, &QResultSet::triggerAutorefresh, this, [this](int secs) { setupAutorefresh(secs); });
    // The name is taken before the grid is added: the first tab is "Results", the next one
    // "Results 2", then "Results 3".
    const QString name =
        results.empty() ? QStringLiteral("Results") : "Results " + QString::number(results.size() + 1);
    results.push_back(r);
    resultTabs->addTab(r, name);
    resultTabs->setCurrentIndex(resultTabs->count() - 1);
    return r->key;
}

void sqlConsole::removeResult(int key)
{
    for (size_t i = 0; i < results.size(); ++i) {
        if (results[i]->key != key)
            continue;
        QResultSet* r = results[i];
        // The position in results is also the tab index, so both containers have to lose the entry
        // together. removeTab leaves the page widget alive, which is why the grid is deleted
        // separately, and later, in case one of its own signals led here.
        resultTabs->removeTab(int(i));
        results.erase(results.begin() + long(i));
        r->clear();
        r->deleteLater();
        return;
    }
}

// Ends the autorefresh, the detach timers and the server-side statements of the grids but keeps
// the tabs and their rows. Needs the connection to be still set in order to release the
// statements.
void sqlConsole::stopResults()
{
    if (!results.empty())
        ::log("Stopping all the results, " + tabname + "...", 4);
    if (timerAutorefresh) {
        ::log("Stopping autorefresh as it was enabled");
        log(QStringLiteral("--> Stopping the autorefresh..."), true);
        setupAutorefresh(0, true);
    }
    for (QResultSet* r : results) {
        if (r->LOBs && !r->detached.value_or(false)) {
            if (r->detachTimer) {
                ::log("Stopping the detach timer as we are disconnecting...");
                r->detachTimer->stop();
            }
            r->detach();
        }
        // queued behind the running statement, if any; the window does not wait
        if (runner->conn && r->psid)
            dropStatementLater(r->psid);
    }
}

// Removes the tabs, after stopping them unless abandon is set. Removal runs from the back, so the
// indexes of the remaining tabs do not shift.
void sqlConsole::closeResults(bool abandon)
{
    if (abandon)
        ::log("closing the results without stopping them (abandon flag), " + tabname, 4);
    else
        stopResults();
    while (!results.empty())
        removeResult(results.back()->key);
}

void sqlConsole::generateTestResult()
{
    // While a statement is running the tabs are abandoned instead of stopped, so no work is queued
    // on the busy connection.
    closeResults(runner->sqlRunning());
    // The grid gets an empty statement and is filled directly, without passing through the runner.
    QResultSet* r = resultByKey(newResult(QString()));
    dbResultSet rows;
    dbDescription cols;
    ::generateTestResult(200000, rows, cols);
    r->populate(std::move(rows), std::move(cols));
}

void sqlConsole::clearResults()
{
    closeResults(runner->sqlRunning());
}

void sqlConsole::resultDetached()
{
    LOBs = false;
    setStatus(autorefreshRunning() ? "autorefresh" : "idle");
}

// Runs the custom SQL stored under key with value filled into each statement. A single statement
// opens a tab beside the existing results; several are queued. An unknown key yields an empty list
// and the error message.
void sqlConsole::surprizeSQL(const QString& key, const QString& value)
{
    QStringList statements;
    for (const QString& st : customSQLs::sqls.value(key))
        statements << customSQLs::fillValue(st, value);
    if (statements.isEmpty()) {
        log(QStringLiteral("No sql defined"), true);
        return;
    }
    if (statements.size() == 1) {
        executeSelectionNP(true, statements.front());
        return;
    }
    if (runner->sqlRunning()) {
        log(QStringLiteral("SQL still running..."));
        return;
    }
    runner->setQueue(statements);
    runner->launchStatementQueue();
}

void sqlConsole::reportRuntime()
{
    emit selfRaise(this);
}

// Called as a statement begins: it postpones the keep-alive, refreshes the stop action and starts
// the clock. The status shown so far is put aside in bkpStatus before "running" replaces it.
void sqlConsole::statementStarted(const QString&)
{
    renewKeepAlive();
    updateRunningActions();
    if (!indicator)
        return;
    indicator->t0 = now();
    indicator->bkpStatus = indicator->status;
    setStatus("running", true);
}

// With the connection intact the error is marked in the editor. Otherwise the reconnect dialog
// opens and holds this method until it is answered, so the running time is ended after that.
void sqlConsole::statementFailed(const sqlOutcome& outcome, bool connected)
{
    updateRunningActions();
    updateTransactionMark();
    if (connected) {
        setStatus("error");
        markErrorPosition(outcome.wrkException);
    } else {
        setStatus("disconnected", true);
        ::log("console connection lost " + tabname + ", " + outcome.wrkException);
        connectionLost();
    }
    endRuntime();
}

// Colours the failing spot inside the highlighted statement and marks its lines in the gutter.
// Needs the highlight of a parsed run and the blockLineNumbers setting; an error without a usable
// position leaves the editor unchanged.
void sqlConsole::markErrorPosition(const QString& failure)
{
    if (!cfgTrue("blockLineNumbers", true) || !cons->manualSelection())
        return;
    const auto [start, stop] = cons->manualSelectionPos();
    const std::optional<errorMarks> m = errorMarksFor(failure, cons->toPlainText(), start, stop);
    if (!m)
        return;
    cons->gutter()->fromLine = m->fromLine;
    cons->gutter()->toLine = m->toLine;
    cons->gutter()->update();
    // The line gets the pale colour first and the exact characters the stronger one afterwards, so
    // the narrower range is applied on top of the wider one.
    if (m->lineRange)
        cons->manualSelect(m->lineRange->first, m->lineRange->second, QStringLiteral("#fcc"));
    if (m->charRange)
        cons->manualSelect(m->charRange->first, m->charRange->second, QStringLiteral("#f66"));
}

// Spreads a finished statement's results over grids and then chooses the status. The rows and
// columns are moved out of the plan, so it is used up afterwards.
void sqlConsole::statementSucceeded(sqlOutcome& o, resultPlan& plan)
{
    updateRunningActions();
    updateTransactionMark();
    setStatus("render", true);
    QResultSet* own = resultByKey(o.job.resultKey);
    if (plan.noResultSet) {
        // The tab was created before it was known whether the statement returns rows; one that
        // returns none loses it again.
        if (own) {
            ::log("no resultset, so kill the tab #" + std::to_string(resultTabs->indexOf(own)) + "...", 4);
            removeResult(own->key);
        }
    } else {
        for (size_t i = 0; i < plan.results.size(); ++i) {
            resultEntry& e = plan.results[i];
            // The first result goes into the tab prepared for the statement, the others into new
            // ones: with three results, entry 0 fills the existing tab and entries 1 and 2 open
            // two more. If the tab was closed meanwhile, all three get new tabs.
            QResultSet* g = i == 0 && own ? own : resultByKey(newResult(o.job.statement));
            if (o.dbCursor)
                g->_connection = o.dbCursor->connection();
            g->psid = o.psid;
            g->_resultset_id = e.resultSetId;
            g->resultSizeLimit = o.resultSizeLimit;
            g->explicitLimit = o.explicitLimit;
            // Has to be reset before detach() is considered below, because a refreshed grid may
            // still carry the mark from its previous run.
            g->detached = false;
            g->LOBs = e.LOBs;
            // The row count is taken here because populate() below moves the rows away. A grid
            // that can still fetch more rows keeps its result open, so the immediate detach is
            // skipped for it.
            const bool more = offerMoreRows(*g, o, i, int64_t(e.rows.size()), *runner);
            if (e.detachNow && !more)
                g->detach();
            if (e.LOBs) {
                LOBs = true;
                g->triggerDetachTimer();
            }
            g->populate(std::move(e.rows), std::move(e.cols), o.job.refreshMode);
        }
    }
    // A periodic refresh would fill the log with the same summary on each run, so it is left out
    // then.
    if (!autorefreshRunning())
        log(plan.summary);
    bool open = false;
    // Looks at every grid, not just the new ones: a single older tab with undetached LOBs is
    // enough for the "detach" status, unless an autorefresh is running.
    for (QResultSet* r : results)
        open = open || (r->LOBs && !r->detached.value_or(false));
    // an alert raised while filling keeps its state until a run without alert
    if (!indicator || indicator->status != "alert")
        setStatus(autorefreshRunning() ? "autorefresh" : open ? "detach" : "idle");
    endRuntime();
}

// ---------------------------------------------------------------------------
// Keys

void sqlConsole::keyPressEvent(QKeyEvent* event)
{
    // F12 swaps the current splitter sizes with the stored ones, so a second press brings the
    // former layout back.
    if (event->key() == Qt::Key_F12) {
        const QList<int> current = spliter->sizes();
        spliter->setSizes(splitterSizes);
        splitterSizes = current;
        return;
    }
    QWidget::keyPressEvent(event);
}

bool sqlConsole::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* k = static_cast<QKeyEvent*>(event);
    const auto mods = k->modifiers();
    // Alt+1 to Alt+9 become tab indexes 0 to 8, so Alt+3 emits 2. The modifier must be Alt alone;
    // digits from the keypad carry a modifier of their own and do not match.
    if (watched == logArea && mods == Qt::AltModifier && k->key() >= Qt::Key_1 && k->key() <= Qt::Key_9) {
        emit tabSwitchSignal(k->key() - Qt::Key_1);
        return true;
    }
    // F5, F8 and F9 on the result tabs refresh the current grid instead of running the editor's
    // text; Shift is tolerated, Ctrl and Alt are not. The key is consumed even when there is no
    // tab.
    if (watched == resultTabs && !(mods & (Qt::ControlModifier | Qt::AltModifier)) &&
        (k->key() == Qt::Key_F5 || k->key() == Qt::Key_F8 || k->key() == Qt::Key_F9)) {
        const int idx = resultTabs->currentIndex();
        if (idx >= 0) {
            ::log("refresh " + std::to_string(idx));
            refresh(idx);
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Editor state kept in the layout between runs

int sqlConsole::cursorPosition() const
{
    return cons->textCursor().position();
}

void sqlConsole::setCursorPosition(int position)
{
    QTextCursor c = cons->textCursor();
    // A stored position may lie beyond a text that has become shorter: 500 in a text of 120
    // characters becomes 120. Without the bound Qt would refuse the position and leave the cursor
    // where it was.
    c.setPosition(qBound(0, position, int(cons->toPlainText().size())));
    cons->setTextCursor(c);
}

int sqlConsole::scrollValue() const
{
    return cons->verticalScrollBar()->value();
}

namespace {

// A scroll value the editor cannot show yet (not laid out, not shown): applied
// whenever the range allows it and after every show or resize, which scroll to
// the cursor on their own, until the user scrolls, clicks or types.
class pendingScroll : public QObject {
public:
    pendingScroll(QObject* owner, QAbstractScrollArea* editor, int value)
        : QObject(owner), editor_(editor), bar_(editor->verticalScrollBar()), value_(value)
    {
        editor->installEventFilter(this);
        // Both objects are watched because keys go to the editor itself, while mouse presses and
        // wheel turns arrive at its viewport.
        editor->viewport()->installEventFilter(this);
        connect(bar_, &QScrollBar::rangeChanged, this, [this] { apply(); });
        // actionTriggered comes from the user working the scroll bar; setValue() in apply() does
        // not emit it, so applying the value does not end the waiting.
        connect(bar_, &QScrollBar::actionTriggered, this, [this] { finish(); });
        apply();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Resize:
            // The filter sees the event before the editor does. The zero timer puts the value back
            // once the editor has handled it and scrolled on its own; with this object as context,
            // the call is dropped if the object is gone by then.
            QTimer::singleShot(0, this, [this] { apply(); });
            break;
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
            finish();
            break;
        default:
            break;
        }
        // The events are merely observed; returning true would keep keys and clicks from the
        // editor.
        return false;
    }

private:
    void apply()
    {
        // A value beyond the range would be clamped and show the wrong place, so it waits: 120
        // does nothing while the maximum is 80 and takes effect when the range grows to 200.
        if (!finished_ && value_ <= bar_->maximum())
            bar_->setValue(value_);
    }
    void finish()
    {
        if (finished_)
            return;
        // The flag takes effect at once, whereas deleteLater does not: a timer call still due
        // before the deletion finds it set and leaves the user's position alone. It also makes a
        // second call harmless.
        finished_ = true;
        editor_->removeEventFilter(this);
        editor_->viewport()->removeEventFilter(this);
        deleteLater();
    }
    QAbstractScrollArea* editor_;
    QScrollBar* bar_;
    int value_;
    bool finished_ = false;
};

} // namespace

// Restores a stored scroll position, possibly before the editor has been laid out. A new value
// replaces one that is still waiting, so that two do not compete for the scroll bar.
void sqlConsole::setScrollValue(int value)
{
    if (pendingScroll_)
        pendingScroll_->deleteLater();
    pendingScroll_ = new pendingScroll(this, cons->edit(), value);
}
