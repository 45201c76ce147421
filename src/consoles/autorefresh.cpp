// Auto-refresh of a console's single result and the alerts its data raises.
#include "chart/indicator.h"
#include "common/log.h"
#include "common/profiler.h"
#include "common/settings.h"
#include "consoles/QResultSet.h"
#include "consoles/alertSound.h"
#include "consoles/sqlConsole.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QInputDialog>
#include <QSoundEffect>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

// Shows the state on the toolbar button without acting on it: toolbarRefresh returns at once while
// lockRefreshTB is set, so the change isn't taken for a click.
void sqlConsole::setRefreshToggle(bool on)
{
    if (!tbRefresh)
        return;
    lockRefreshTB = true;
    tbRefresh->setChecked(on);
    lockRefreshTB = false;
}

// Starts the refresh with an interval in seconds, or stops it when the interval is 0 or less.
// Stopping may be repeated, since each step copes with a refresh that isn't running. Starting
// needs exactly one result and no running timer; otherwise it only logs the reason.
void sqlConsole::setupAutorefresh(int interval, bool suppressLog)
{
    if (interval <= 0) {
        ::log("Stopping the autorefresh: " + tabname);
        if (!suppressLog)
            log(QStringLiteral("--> Stopping the autorefresh"));
        // Other statuses, such as an error, are left to stand.
        if (indicator && (indicator->status == "autorefresh" || indicator->status == "alert")) {
            indicator->status = indicator->bkpStatus = QStringLiteral("idle");
            indicator->nextAutorefresh.reset();
            indicator->update();
        }
        if (timerAutorefresh) {
            timerAutorefresh->stop();
            // The stop can come from within the timer's own timeout, through autorefreshRun and
            // refresh, so the timer must not be deleted on the spot. The pointer is cleared at
            // once because the other methods read it as the sign that auto-refresh is on.
            timerAutorefresh->deleteLater();
            timerAutorefresh = nullptr;
        }
        setRefreshToggle(false);
        resultState->timerSet = false;
        return;
    }
    if (results.empty()) {
        log(QStringLiteral("Execute some SQL first, autorefresh related to result set."));
        return;
    }
    if (results.size() > 1) {
        log(QStringLiteral("Autorefresh only possible for single resultset output."), true);
        return;
    }
    if (timerAutorefresh) {
        ::log("[W] autorefresh timer is already running, ignoring the new one...", 2);
        log(QStringLiteral("Autorefresh is already running? Ignoring the new one..."), true);
        return;
    }
    setRefreshToggle(true);
    setStatus(QStringLiteral("autorefresh"));
    log(QStringLiteral("\n--> Scheduling autorefresh, logging will be supressed. Autorefresh will stop on manual "
                       "query execution or context menu -> stop autorefresh"));
    ::log(QString::asprintf("Scheduling autorefresh %i (%s)", interval, tabname.toUtf8().constData()));
    timerAutorefresh = new QTimer(this);
    timerAutorefresh->setInterval(interval * 1000);
    connect(timerAutorefresh, &QTimer::timeout, this, &sqlConsole::autorefreshRun);
    if (indicator)
        indicator->nextAutorefresh = QDateTime::currentDateTime().addSecs(interval);
    timerAutorefresh->start();
    resultState->timerSet = true;
}

// The timer rests during the refresh and gets its full interval afterwards, so refreshes can't
// pile up: with 60 seconds and a refresh that takes 5, runs start about 65 seconds apart.
void sqlConsole::autorefreshRun()
{
    ::log("autorefresh...", 4);
    if (!timerAutorefresh)
        return;
    timerAutorefresh->stop();
    refresh(0);
    // refresh may have stopped auto-refresh (a lost connection)
    if (!timerAutorefresh)
        return;
    if (indicator)
        indicator->nextAutorefresh = QDateTime::currentDateTime().addMSecs(timerAutorefresh->interval());
    timerAutorefresh->start();
}

// Handles the user's click on the button. Switching on asks for the interval, and the button is
// reset whenever no timer results from it.
void sqlConsole::toolbarRefresh(bool state)
{
    if (lockRefreshTB)
        return;
    if (!state) {
        setupAutorefresh(0);
        return;
    }
    bool ok = false;
    const int secs = QInputDialog::getInt(this, QStringLiteral("Refresh interval"),
                                          QStringLiteral("Input the refresh interval in seconds") + QString(24, ' '),
                                          resultState->defaultTimer, 0, 3600, 5, &ok);
    // Cancelling also ends a refresh that is already running, so that button and timer agree.
    if (!ok) {
        setRefreshToggle(false);
        if (timerAutorefresh)
            setupAutorefresh(0);
        return;
    }
    resultState->defaultTimer = secs;
    setupAutorefresh(secs);
    // Entering 0, having no result or having several leaves no timer, so the button must go back
    // to off.
    if (!timerAutorefresh)
        setRefreshToggle(false);
}

// Plays the sound and, if the setting allows, raises the console and emits alertSignal. With
// manual set, the log lines and the "alert" status are left out, but sound and popup still happen.
void sqlConsole::alertProcessing(const QString& fileName, int volume, bool manual)
{
    PROFILE_FUNCTION("sqlConsole.alertProcessing");
    const QString file = alertSoundFile(fileName);
    if (!manual) {
        ::log("console [" + tabname + "], alert...");
        logHtml(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")) +
                " <font color=\"#c6c\">Alert triggered</font>.");
    }
    if (!manual)
        setStatus(QStringLiteral("alert"), true);
    // One player is created on first need and reused, owned by the console; a new alert therefore
    // cuts off the one still playing.
    if (!sound)
        sound = new QSoundEffect(this);
    sound->stop();
    // The lookup may return a path relative to the current directory, so it is made absolute
    // before it becomes a URL.
    sound->setSource(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
    sound->setLoopCount(1);
    sound->setVolume(alertSoundVolume(volume));
    sound->play();
    if (cfgTrue("alertAutoPopup", true)) {
        if (window() != QApplication::activeWindow())
            emit selfRaise(this);
        emit alertSignal();
    }
}

void sqlConsole::alertDisconnect()
{
    const std::string snd = cfg("alertDisconnected", "");
    // An empty setting means no sound. The -1 selects the volume from the settings, and manual
    // keeps the console's status from changing to "alert".
    if (!snd.empty())
        alertProcessing(QString::fromStdString(snd), -1, true);
}
