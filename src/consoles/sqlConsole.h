#pragma once
// sqlConsole: one SQL console tab. The editor on top, the result tabs in the middle,
// the log pane at the bottom (toolbar and warning label above them); its own
// database connection with keep-alive and reconnect; its file and crash backup.
// Statements run through sqlRunner (one worker thread per console).
#include "consoles/consoleBackup.h"
#include "consoles/sqlRunner.h"
#include "db/connConfig.h"
#include "db/dbi.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QLabel;
class QPlainTextEdit;
class QSoundEffect;
class QSplitter;
class QTabWidget;
class QTextBlock;
class QTimer;
class QToolBar;
class QResultSet;
struct resultSharedState;
class console;
class indicator;

class sqlConsole : public QWidget, public sqlRunnerHost, public backupHolder {
    Q_OBJECT
public:
    // Without config the console stays unconnected. With config it connects at once
    // and passes a dbException on.
    sqlConsole(QWidget* window, std::optional<connConfig> config, const QString& tabname,
               const QString& dpid = {});
    ~sqlConsole() override;

    // The project's web site, set by the program; the help button opens a page below it.
    static inline QString helpSite;

    std::optional<connConfig> config;
    QString tabname;
    QString fileName;
    QString backup;
    bool unsavedChanges = false;
    bool noBackup = false;
    QTimer* timer = nullptr;
    QTimer* idleBackup = nullptr;  // writes the backup after a pause in typing
    static constexpr int kIdleBackupMs = 3000;
    int timerkeepalive = 0;
    QList<int> splitterSizes{200, 800, 100};
    bool secondary = false;
    bool prod = false;
    QString dpid;
    ::indicator* indicator = nullptr;
    QToolBar* toolbar = nullptr;
    QAction* tbRefresh = nullptr;
    QAction* stopAction = nullptr;        // "Stop statement", enabled while a statement runs
    QAction* transactionAction = nullptr; // shown while uncommitted changes are held
    QAction* ABAPCopy = nullptr;
    bool resultsLeft = false;
    bool LOBs = false;

    // Parts of the widget.
    console* cons = nullptr;             // the editor
    QTabWidget* resultTabs = nullptr;
    std::vector<QResultSet*> results;    // entry i is the grid of tab i
    QPlainTextEdit* logArea = nullptr;
    QLabel* warning = nullptr;
    QSplitter* spliter = nullptr;
    std::unique_ptr<sqlRunner> runner;

    dbDriverPtr dbi() const { return runner->dbi; }
    dbConnectionPtr conn() const { return runner->conn; }
    std::optional<int64_t> connection_id() const { return runner->connection_id; }
    bool sqlRunning() const { return runner->sqlRunning(); }

    // A new configuration (primary reconnect of the window); used at the next connect.
    void setConfig(const connConfig& c);

    bool connectionLost();
    // Asks "Commit", "Roll back" or "Cancel" when the connection holds uncommitted
    // changes; false when the user cancelled (or the commit failed): the caller
    // then keeps the console as it is.
    bool settleTransaction();
    bool transactionOpen() const { return runner->transactionOpen(); }
    void reconnect();
    void enableKeepAlive(int seconds);
    void stopKeepAlive();
    void renewKeepAlive();
    // Writes the file; false when nothing was saved (dialog cancelled, write failed).
    bool saveFile();
    // Returns whether the console closed.
    bool close(bool cancelPossible = true, bool abandoneExecution = false);
    void toolbarEnable();
    void toolbarDisable();
    void consoleStatus();
    void warnChange();

    // Execution (F8 and friends).
    void executeSelectionParse();
    void executeSelectionNP(bool leaveResults, const QString& sql = {});
    void refresh(int idx);
    void stopResults();
    void closeResults(bool abandon = false);

    // sqlRunnerHost
    int newResult(const QString& statement) override;
    void removeResult(int key) override;
    void log(const QString& text, bool error = false, bool pre = false) override;
    void statementStarted(const QString& statement) override;
    void statementFailed(const sqlOutcome& outcome, bool connected) override;
    void statementSucceeded(sqlOutcome& outcome, resultPlan& plan) override;
    void stopFailed(const QString& error) override;

    QResultSet* resultByKey(int key) const;

    // Editor state kept in the layout between runs: the text cursor position and
    // the vertical scroll value. A scroll value the editor cannot show yet (not laid
    // out) is applied as soon as it can.
    int cursorPosition() const;
    void setCursorPosition(int position);
    int scrollValue() const;
    void setScrollValue(int value);

    // Auto-refresh: the timer exists exactly while it runs.
    QTimer* timerAutorefresh = nullptr;
    bool lockRefreshTB = false; // toggle changes made by the program
    QSoundEffect* sound = nullptr;
    bool autorefreshRunning() const override { return timerAutorefresh != nullptr; }

    // Auto-refresh interval and flags and the ABAP copy toggle, shared with every grid.
    std::shared_ptr<resultSharedState> resultState;

public slots:
    // Stops the running statement (toolbar, Ctrl+Break).
    void stopStatement();
    void connectDB();
    void disconnectDB();
    void keepAlive();
    void cancelSession();
    void openFile(const QString& filename = {}, const QString& backup = {});
    void delayBackup() override;
    void executeSelection(const QString& mode);
    void resultDetached();
    // Developer entries: one result of 200000 generated rows; no results.
    void generateTestResult();
    void clearResults();
    void reportRuntime();
    // Runs the context SQL stored under key with "$value" filled in; existing results stay.
    void surprizeSQL(const QString& key, const QString& value);
    // Ctrl+Space: completes the name in front of the cursor from the catalogue
    // (autocompleteConsole.cpp).
    void autocompleteHint();
    // Ctrl+Shift+X: the plan of the statement in one result tab (HANA: a queue of
    // three statements, SQLite: explain query plan; not on the ABAP proxy).
    void explainPlan(const QString& statement);
    // Auto-refresh and alerts (autorefresh.cpp): interval 0 stops, seconds > 0 start.
    void setupAutorefresh(int interval, bool suppressLog = false);
    void autorefreshRun();
    void toolbarRefresh(bool state);
    void alertProcessing(const QString& fileName, int volume = -1, bool manual = false);

signals:
    void nameChanged(const QString& text);
    void statusMessage(const QString& text, bool repaint);
    void selfRaise(QWidget* console);
    void alertSignal();
    void sqlBrowserSignal();
    void tabSwitchSignal(int index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A request of the console's own on its worker thread, with the request
    // deadline (setting consoleRequestTimeout); done gets the failure text (empty
    // when it worked) and whether the connection was lost.
    void consoleRequest(const std::string& what, std::function<void(dbDriver&, const dbConnectionPtr&)> request,
                        std::function<void(const QString& error, bool lost)> done);
    void keepAliveReconnect();
    // A new console connection and its id, opened on a thread of its own while
    // the window goes on; throws dbException.
    struct opened {
        dbConnectionPtr conn;
        std::optional<int64_t> id;
    };
    opened connectAside();
    // A new console connection and the server's id of it, on the calling thread.
    // Throws what the driver throws.
    static opened openConsoleConnection(dbDriver& d, const connConfig& c);
    // Puts the chosen catalogue name in place of the text in front of the cursor.
    void completeName(const dbResultSet& rows, const QTextBlock& block, int pos, int replaceFrom);
    void dropStatementLater(std::optional<dbStatementId> psid);
    // Gives the grid its ways to close its result set and read LOBs off the UI thread.
    void wireResultRequests(QResultSet* r);
    void updateRunningActions();
    // Closes the connection on a thread of its own and forgets it.
    void closeConnectionAside();
    void updateTransactionMark();
    bool endTransaction(bool commit);
    void writeBackup(int logLevel);
    void textChangedS();
    void setStatus(const QString& status, bool repaintNow = false);
    void endRuntime();
    void markErrorPosition(const QString& failure);
    void startKeepAliveFromSettings(bool restartRunning);
    void logHtml(const QString& html);
    void openConnection();
    void setRefreshToggle(bool on);
    // The sound of setting alertDisconnected, when set.
    void alertDisconnect();

    bool loading_ = false; // the text is being replaced by openFile
    bool transactionOpenShown_ = false;
    QPointer<QObject> pendingScroll_; // a scroll value not applied yet
    int nextKey_ = 0;
};
