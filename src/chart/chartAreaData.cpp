// Chart controller: providers, hosts, data requests, reconnects.
#include "chart/chartArea.h"

#include "common/exceptions.h"
#include "common/log.h"
#include "common/settings.h"
#include "kpi/dpDB.h"
#include "kpi/kpiDescriptions.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

// Rounds to whole milliseconds and keeps three decimals, so 1.23456 becomes "1.235" and 2 becomes
// "2.000".
QString secs3(double s)
{
    return QString::number(std::round(s * 1000) / 1000, 'f', 3);
}

QString providerServer(const dataProvider* dp)
{
    return dp->serverHost() + QLatin1Char(':') + dp->serverPort();
}

} // namespace

// Builds the list in the order of ndp, so a host entry's dpi also indexes systemNames. It has to
// run again whenever ndp changes, as initDP and cleanDPs do.
void chartArea::updateSystemNames()
{
    std::vector<QString> names;
    for (dataProvider* dp : ndp)
        names.push_back(systemName(*dp));
    // Two providers of one name are told apart by their server or position.
    std::vector<QString> shown = names;
    // Duplicates are counted in names, which stays untouched while shown gets the suffixes;
    // otherwise the first renamed twin would make the second look unique. Without server ports,
    // "A", "B", "A" becomes "A #1", "B", "A #3".
    for (size_t i = 0; i < names.size(); ++i) {
        if (std::count(names.begin(), names.end(), names[i]) < 2)
            continue;
        // The cast gives null for a provider that is not a dpDB; such a provider, like one with no
        // port set, is told apart by its position.
        auto* db = qobject_cast<dpDB*>(ndp[i]);
        if (db && db->server.port)
            shown[i] += QStringLiteral(" %1:%2").arg(QString::fromStdString(db->server.host)).arg(*db->server.port);
        else
            shown[i] += QStringLiteral(" #%1").arg(i + 1);
    }
    widget->systemNames = shown;
}

// Takes ownership: dropping the Qt parent leaves cleanDPs as the one to delete the provider, not a
// parent object as well. The returned index is what initDP expects, and no hosts are loaded until
// that is called.
int chartArea::appendDP(dataProvider* dp)
{
    dp->setParent(nullptr);
    ndp.push_back(dp);
    return int(ndp.size()) - 1;
}

// Empties the rows but leaves the providers in ndp. The highlight goes too, since the rows it
// could refer to no longer exist.
void chartArea::cleanup()
{
    lists.clear();
    widget->clearHighlight();
    widget->kpiPen.clear();
}

// Makes room for the provider's rows, fetches and inserts them, then restores the enabled KPIs
// from kpis, a map from host key to KPI names. It only marks KPIs as enabled; their data comes
// with a later request such as reloadChart. An index outside ndp is ignored.
void chartArea::initDP(int dpidx, const std::optional<std::map<QString, QStringList>>& kpis, const QString& message)
{
    if (dpidx < 0 || dpidx >= int(ndp.size()))
        return;
    // Insert position for the new rows: the end of the list, unless the branches below find a
    // better place.
    int pos = lists.size();
    if (dpidx == 0 && ndp.size() == 1) {
        cleanup();
        pos = 0;
        widget->update();
        log("Cleanup complete");
    } else {
        // A provider initialised again beside others replaces its own host
        // entries, in place; the other providers' entries stay.
        bool replaced = false;
        // Going downwards keeps the indexes still to be visited valid after a removal, and leaves
        // pos at the lowest removed row. If provider 1 had rows 2 and 3 and provider 2 has row 4,
        // rows 3 and 2 go, pos ends as 2, and the new rows land before provider 2's.
        for (int i = lists.size() - 1; i >= 0; --i)
            if (lists.hosts[size_t(i)].dpi == dpidx) {
                lists.removeAt(i);
                pos = i;
                replaced = true;
            }
        if (replaced) {
            // Removing rows shifts the ones behind them, so a highlight kept by row could point to
            // a different host.
            widget->clearHighlight();
            log(QStringLiteral("Data provider %1 initialised again, its hosts are replaced").arg(dpidx));
        } else {
            log("Secondary DP, no cleanup performed.");
        }
    }
    statusMessage(message.isEmpty() ? QStringLiteral("Connected, init basic info...") : message, true);

    // After a vrsException res stays empty, and the rest of the method still runs with no rows to
    // add.
    InitHostsResult res;
    try {
        res = ndp[size_t(dpidx)]->initHosts(dpidx);
    } catch (const vrsException& e) {
        log(QStringLiteral("[!] variables processing exception: %1").arg(e.what()));
        messageBox(QStringLiteral("Initialization Error"),
                   QStringLiteral("Variables processing error. Check the variables definition, if the message "
                                  "persists, consider deleting layout.yaml\n\n") +
                       QString::fromStdString(e.what()));
    }
    const int added = int(res.hosts.size());
    // The three result vectors run in parallel by host. A host beyond the end of kpis or styles
    // gets an empty list or map, so the rows in lists stay aligned.
    for (int i = 0; i < added; ++i)
        lists.insertAt(pos + i, res.hosts[size_t(i)], size_t(i) < res.kpis.size() ? res.kpis[size_t(i)] : KpiList{},
                       size_t(i) < res.styles.size() ? res.styles[size_t(i)] : StyleMap{});
    // Reported after the insertion, so the hosts that did arrive are kept despite the custom KPI
    // error.
    if (res.error) {
        log(QStringLiteral("[!] initHosts customKPIException: %1").arg(*res.error));
        messageBox(QStringLiteral("Custom KPI Error"),
                   QStringLiteral("There were errors during custom KPIs load. Load of the custom KPIs STOPPED "
                                  "because of that.\n\n") +
                       *res.error + QStringLiteral("\n\nSee more details in tarnwick.log file"));
    }
    // Looks at the rows of every provider, so an additional provider without hosts does not raise
    // this message while others have rows.
    if (lists.hosts.empty() && !cfgTrue("noAccessWarning"))
        messageBox(QStringLiteral("Connection init error"),
                   QStringLiteral("Initial connection did not return any data from m_load_history* views.\n\n"
                                  "Check if your user has proper access:\nMONITORING role?\n\n"
                                  "You can disable this message by setting \"noAccessWarning: True\" in "
                                  "config.yaml\n\nYou still can open SQL console (Alt+S) and check manually:\n"
                                  "select * from m_load_history_host;"));

    widget->initPens();

    if (kpis) {
        // Only the rows just inserted are touched; the other providers keep their selection.
        for (int i = pos; i < pos + added; ++i) {
            auto it = kpis->find(lists.hosts[size_t(i)].hostKey());
            if (it == kpis->end())
                continue;
            KpiList enabled;
            // Keeps the saved order but drops names the host does not offer and repeats. With "a",
            // "b", "a", "x" saved and only "a" and "b" offered, the result is "a", "b".
            for (const QString& k : it->second)
                if (lists.hostKPIsList[size_t(i)].contains(k) && !enabled.contains(k))
                    enabled.append(k);
            lists.nkpis[size_t(i)] = enabled;
        }
    }

    const auto& props = ndp[size_t(dpidx)]->dbProperties;
    if (props.timeZoneDelta) {
        widget->timeZoneDelta = *props.timeZoneDelta;
        // The range starts 12 hours back, cut to the full hour, then shifted by the delta in
        // seconds. A clock of 1000000 gives 956800, cut to 954000, and with a delta of 3600 the
        // start is 957600.
        double t = std::floor(clock()) - 12 * 3600;
        t = t - std::fmod(t, 3600.0) + double(*props.timeZoneDelta);
        fromEdit->setText(QDateTime::fromSecsSinceEpoch(qint64(t)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        toEdit->clear();
    } else {
        widget->timeZoneDelta = 0;
    }
    updateSystemNames();
    emit hostsUpdated();
    statusMessage(QStringLiteral("ready"));
}

// Closes and deletes the providers from last to first, each taken out of ndp before it is torn
// down. The rows in lists stay and still carry their old dpi, which is why the request methods
// check dpi against the size of ndp.
void chartArea::cleanDPs()
{
    log("Clean up DPs and destroy DBIs...");
    const bool any = !ndp.empty();
    while (!ndp.empty()) {
        dataProvider* dp = ndp.back();
        ndp.pop_back();
        dp->close();
        dp->destroyDbi();
        delete dp;
    }
    updateSystemNames();
    if (any)
        refreshCB->setCurrentIndex(0);
}

// Asks and retries until the provider is connected or the user declines; a failed reconnect leads
// back to the question. True tells the caller to repeat its request, false to give up. If the
// provider already reports a connection on entry, the result is true without a question.
bool chartArea::connectionLost(dataProvider* dp, const QString& error)
{
    statusMessage(QStringLiteral("Connection error (%1)").arg(error), true);
    bool yes = true;
    while (yes && dp->isConnected() != true) {
        yes = askReconnect(QStringLiteral("Connection failed, reconnect?"));
        if (!yes)
            break;
        statusMessage(QStringLiteral("Reconnecting to %1...").arg(providerServer(dp)), true);
        try {
            dp->reconnect();
            statusMessage(QStringLiteral("Connection restored"), true);
            if (!dp->isConnected())
                break; // nothing to check against: take the reconnect as done
        } catch (const dbException& e) {
            log(QStringLiteral("Reconnect failed: %1").arg(QString::fromStdString(e.text())));
            statusMessage(QStringLiteral("Reconnect failed: %1").arg(QString::fromStdString(e.text())));
        }
    }
    return yes;
}

// Requests the enabled KPIs of each row one after another, then recalculates the maxima, resizes
// and repaints. The autorefresh timer rests meanwhile and is started again at the end, unless the
// user refused a reconnect or the reload took too long.
void chartArea::reloadChart()
{
    if (!understandTimes())
        return;
    if (ndp.empty()) {
        statusMessage(QStringLiteral("Not connected to the DB"), true);
        return;
    }
    statusMessage(lastReloadTime > 1
                      ? QStringLiteral("Reload... (last reload request took: %1)").arg(secs3(lastReloadTime))
                      : QStringLiteral("Reload..."),
                  true);
    // Remembers that the timer was running, so a manual reload with autorefresh off does not start
    // it.
    bool keepTimer = false;
    if (timer && timer->isActive()) {
        timer->stop();
        keepTimer = true;
    }
    setStatus(QStringLiteral("sync"));
    const double t0 = clock();
    bool requested = false;

    for (int i = 0; i < lists.size(); ++i) {
        KpiList& enabled = lists.nkpis[size_t(i)];
        if (enabled.isEmpty())
            continue;
        const StyleMap& styles = lists.hostKPIsStyles[size_t(i)];
        // Removes enabled KPIs that have no style any more before they are requested. Walking
        // backwards keeps the remaining indexes valid.
        for (int k = enabled.size() - 1; k >= 0; --k)
            if (!styleOf(styles, enabled[k])) {
                log(QStringLiteral("[!] okay, %1 does not exist anymore, so deleting it from the list...").arg(enabled[k]));
                enabled.removeAt(k);
            }
        const int dpi = lists.hosts[size_t(i)].dpi;
        if (dpi < 0 || dpi >= int(ndp.size()))
            continue;
        try {
            const FromTo ft{fromEdit->text(), toEdit->text()};
            ndp[size_t(dpi)]->getData(lists.hosts[size_t(i)], ft, enabled, lists.ndata[size_t(i)],
                                      lists.hostKPIsStyles[size_t(i)], this);
            requested = true;
        } catch (const dbException& e) {
            setStatus(QStringLiteral("error"));
            if (connectionLost(ndp[size_t(dpi)], QString::fromStdString(e.text()))) {
                // The loop's increment turns -1 into 0, so rows already loaded before the failure
                // are requested again as well.
                i = -1; // all hosts again from the first
                continue;
            }
            // The user refused: autorefresh is switched off through its combo box and the
            // remaining rows are not requested. What was loaded so far is still drawn below.
            setStatus(QStringLiteral("sync"));
            keepTimer = false;
            refreshCB->setCurrentIndex(0);
            break;
        }
    }

    renewMaxValues();
    widget->resizeWidget();
    widget->update();
    // With an open end the view moves to the right edge, where the latest data is. A widget 3000
    // wide in an area 1000 wide gives position 2022. With a fixed end the scroll position is left
    // alone.
    if (toEdit->text().trimmed().isEmpty())
        setScrollPosition(widget->width() - width() + 22);

    const double duration = clock() - t0;
    lastReloadTime = duration;
    if (requested) {
        statusMessage(QStringLiteral("Reload finish, %1 s").arg(secs3(duration)));
        const int threshold = cfg<int>("autorefreshThreshold", 0);
        // The threshold is in seconds, and the default 0 turns the check off. With 5 set, a reload
        // of 6.2 s stops autorefresh; a reload without a running timer is not checked.
        if (keepTimer && threshold > 0 && duration > threshold) {
            log(QStringLiteral("Stopping autorefresh as last refresh took too long: %1 > autorefreshThreshold = %2")
                    .arg(secs3(duration))
                    .arg(threshold));
            statusMessage(QStringLiteral("Stopping autorefresh as last refresh took too long %1 > "
                                         "autorefreshThreshold = %2")
                              .arg(secs3(duration))
                              .arg(threshold));
            // Raised only around the index change, and it has to be lowered right after so that
            // later changes of the combo box are not affected.
            suppressStatus = true;
            refreshCB->setCurrentIndex(0);
            suppressStatus = false;
            keepTimer = false;
        }
    } else {
        statusMessage(QStringLiteral("Ready"));
    }
    // The pointer is tested again because timer is null while autorefresh is off. The interval
    // counts from the end of the reload, in milliseconds.
    if (keepTimer && timer) {
        timer->start(refreshTime * 1000);
        setStatus(QStringLiteral("autorefresh"));
    } else {
        setStatus(QStringLiteral("idle"));
    }
}

// Writes the data into the row's ndata but leaves nkpis alone; callers pass a copy of the list and
// store it once the outcome is done. The row's dpi has to be checked before the call, since it
// indexes ndp directly.
chartArea::fetchOutcome chartArea::fetchRow(int row, KpiList& list)
{
    const HostEntry& h = lists.hosts[size_t(row)];
    try {
        const FromTo ft{fromEdit->text(), toEdit->text()};
        ndp[size_t(h.dpi)]->getData(h, ft, list, lists.ndata[size_t(row)], lists.hostKPIsStyles[size_t(row)], this);
        return fetchOutcome::done;
    } catch (const dbException& e) {
        log(QStringLiteral("[!] getData: %1").arg(QString::fromStdString(e.text())));
        setStatus(QStringLiteral("error"));
        return connectionLost(ndp[size_t(h.dpi)], QString::fromStdString(e.text())) ? fetchOutcome::reconnected
                                                                                   : fetchOutcome::refused;
    }
}

bool chartArea::requestWithReconnect(int host, KpiList& list)
{
    for (;;) {
        const fetchOutcome o = fetchRow(host, list);
        if (o != fetchOutcome::reconnected)
            return o == fetchOutcome::done;
    }
}

// Takes the list by value and puts it into nkpis only after success, so a refused reconnect leaves
// the row's selection as it was. The kpi argument serves the messages only; what is requested is
// decided by list.
bool chartArea::hostRequest(int host, KpiList list, const QString& kpi)
{
    const HostEntry& h = lists.hosts[size_t(host)];
    if (ndp.empty() || h.dpi < 0 || h.dpi >= int(ndp.size())) {
        statusMessage(QStringLiteral("Not connected to the DB"));
        return false;
    }
    setStatus(QStringLiteral("sync"));
    QString msg = QStringLiteral("Request %1:%2/%3...").arg(h.host, h.port, kpi);
    if (lastHostTime > 1)
        msg += QStringLiteral(" (last one-host request took: %1)").arg(secs3(lastHostTime));
    statusMessage(msg, true);
    // The timer is stopped so that an autorefresh does not fire in the middle of this request.
    const bool timerWasRunning = timer && timer->isActive();
    if (timerWasRunning)
        timer->stop();
    const double t0 = clock();
    const bool ok = requestWithReconnect(host, list);
    if (ok) {
        lists.nkpis[size_t(host)] = list;
        lastHostTime = clock() - t0;
        statusMessage(QStringLiteral("%1 added, %2 s").arg(kpi, secs3(lastHostTime)));
    }
    if (timerWasRunning && ok && timer) {
        timer->start(refreshTime * 1000);
        setStatus(QStringLiteral("autorefresh"));
    } else {
        setStatus(QStringLiteral("idle"));
    }
    return ok;
}

void chartArea::checkboxToggle(int host, const QString& kpi)
{
    toggleKpi(host, kpi, QApplication::keyboardModifiers());
}

std::vector<int> chartArea::affectedRows(int host, Qt::KeyboardModifiers mods) const
{
    // Every host row for a host, the services on the same port for a service,
    // every service with Ctrl+Shift.
    const QString& port = lists.hosts[size_t(host)].port;
    // An empty port marks a host row, any other port a service row.
    const bool isHostRow = port.isEmpty();
    std::vector<int> affected;
    for (int r = 0; r < lists.size(); ++r) {
        const QString& p = lists.hosts[size_t(r)].port;
        // With ports "", "01", "02", "01", a toggle on row 1 affects rows 1 and 3, with Shift also
        // row 2, and a toggle on row 0 only row 0. The clicked row is always part of the result.
        if (isHostRow ? p.isEmpty() : (!p.isEmpty() && ((mods & Qt::ShiftModifier) || p == port)))
            affected.push_back(r);
    }
    return affected;
}

// Drops the data together with the selection. loadForHost finds out what to request by looking for
// enabled KPIs without data, so old data left here would pass for loaded if the KPI were enabled
// again.
void chartArea::disableKpi(const std::vector<int>& rows, const QString& kpi)
{
    for (int r : rows) {
        if (!lists.nkpis[size_t(r)].contains(kpi))
            continue;
        lists.nkpis[size_t(r)].removeAll(kpi);
        lists.ndata[size_t(r)].erase(kpi);
    }
    widget->update();
}

// Plans the new selections in a copy and takes them over row by row after each successful request.
// If the user refuses a reconnect halfway, the rows already loaded keep the KPI and the others
// keep their old lists.
bool chartArea::loadForAffected(int host, const QString& kpi, const std::vector<int>& affected)
{
    const bool isHostRow = lists.hosts[size_t(host)].port.isEmpty();
    std::vector<KpiList> newLists = lists.nkpis;
    for (int r : affected)
        if (!newLists[size_t(r)].contains(kpi))
            newLists[size_t(r)].append(kpi);
    statusMessage(QStringLiteral("Request all/%1...").arg(kpi), true);
    setStatus(QStringLiteral("sync"));
    const double t0 = clock();
    bool ok = true;
    for (int r = 0; r < lists.size() && ok; ++r) {
        const HostEntry& h = lists.hosts[size_t(r)];
        // Covers each row of the same kind with something enabled, not only the affected ones.
        // With Ctrl on port "01", a service on "02" that has KPIs enabled is requested again with
        // its unchanged list.
        if (h.port.isEmpty() != isHostRow || newLists[size_t(r)].isEmpty())
            continue;
        if (h.dpi < 0 || h.dpi >= int(ndp.size()))
            continue;
        const double ts = clock();
        // A fresh copy for each attempt, so a repeat after a reconnect starts from the planned
        // list.
        KpiList list = newLists[size_t(r)];
        const fetchOutcome o = fetchRow(r, list);
        if (o == fetchOutcome::reconnected) {
            r = -1; // the whole loop again
            continue;
        }
        ok = o == fetchOutcome::done;
        if (!ok)
            break;
        lists.nkpis[size_t(r)] = list;
        statusMessage(QStringLiteral("%1:%2 %3 added, %4 s").arg(h.host, h.port, kpi, secs3(clock() - ts)), true);
    }
    lastReloadTime = clock() - t0;
    statusMessage(QStringLiteral("All hosts %1 added, %2 s").arg(kpi, secs3(lastReloadTime)));
    setStatus(timer ? QStringLiteral("autorefresh") : QStringLiteral("idle"));
    return ok;
}

// Requests the clicked row with the KPI added and, in the same pass, other rows whose enabled KPIs
// lack data. The caller has made sure the KPI is not enabled yet, as it is appended unchecked. The
// first refusal ends the pass.
bool chartArea::loadForHost(int host, const QString& kpi)
{
    bool anyOk = false;
    for (int r = 0; r < lists.size(); ++r) {
        bool ok = true;
        if (r == host) {
            KpiList list = lists.nkpis[size_t(r)];
            list.append(kpi);
            ok = hostRequest(r, list, kpi);
        } else {
            bool missing = false;
            // Finds KPIs enabled with Alt but not loaded yet: after an Alt toggle on row 2, a
            // plain toggle on row 0 loads both rows.
            for (const QString& k : lists.nkpis[size_t(r)])
                if (!lists.ndata[size_t(r)].contains(k))
                    missing = true;
            if (missing)
                ok = hostRequest(r, lists.nkpis[size_t(r)], kpi);
        }
        if (!ok)
            break;
        // True once the clicked row is loaded, or an earlier row has KPIs enabled, so the caller
        // redraws even when a later row was refused.
        anyOk = anyOk || r == host || !lists.nkpis[size_t(r)].isEmpty();
    }
    return anyOk;
}

// An enabled KPI is switched off whatever the modifiers, with Ctrl on all affected rows. Otherwise
// Alt alone only marks it for a later load, Ctrl loads it for the affected rows, and anything else
// loads it for this row.
void chartArea::toggleKpi(int host, const QString& kpi, Qt::KeyboardModifiers mods)
{
    if (host < 0 || host >= lists.size())
        return;
    // Other modifier bits, such as the keypad's, would break the exact comparison with Alt below.
    // Alt with Shift is not Alt alone and ends in the plain load.
    mods &= (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    const bool ctrl = mods & Qt::ControlModifier;
    bool loaded = false;
    if (lists.nkpis[size_t(host)].contains(kpi))
        disableKpi(ctrl ? affectedRows(host, mods) : std::vector<int>{host}, kpi);
    else if (mods == Qt::AltModifier)
        lists.nkpis[size_t(host)].append(kpi);
    else if (ctrl)
        loaded = loadForAffected(host, kpi, affectedRows(host, mods));
    else
        loaded = loadForHost(host, kpi);
    if (loaded) {
        renewMaxValues();
        widget->resizeWidget();
        widget->update();
    }
    // Sent even when nothing was loaded, so listeners can show the selection as it really is.
    emit kpiToggled(host);
}

// Unlike the pruning in reloadChart, this also takes the KPI out of the host's offered list, its
// scales and its data, so the structures of the row stay consistent.
void chartArea::disableDeadKPIs()
{
    if (lists.nkpis.empty()) {
        log("[w] disableDeadKPIs: no kpis at all, exit");
        return;
    }
    for (int i = 0; i < lists.size() && i < int(lists.nkpis.size()); ++i) {
        const StyleMap& styles = lists.hostKPIsStyles[size_t(i)];
        KpiList& enabled = lists.nkpis[size_t(i)];
        for (int k = enabled.size() - 1; k >= 0; --k) {
            // A copy, not a reference: the name is still needed after removeAt has taken the
            // element out of the list.
            const QString kpi = enabled[k];
            if (styleOf(styles, kpi))
                continue;
            log(QStringLiteral("[w] kpi %1 is dsabled so it is removed from the list of selected KPIs for the host").arg(kpi));
            enabled.removeAt(k);
            lists.hostKPIsList[size_t(i)].removeAll(kpi);
            lists.nscales[size_t(i)].erase(kpi);
            lists.ndata[size_t(i)].erase(kpi);
        }
    }
}
