// Database provider: connecting, hosts and KPI descriptions, data requests,
// keep-alive. The row-to-array fill is in dpDBFill.cpp.
#include "kpi/dpDB.h"

#include "kpi/gantt.h"

#include "common/log.h"
#include "common/profiler.h"
#include "common/settings.h"
#include "common/ui/msgbox.h"
#include "db/dbi_extention.h"
#include "kpi/kpiDescriptions.h"
#include "kpi/sql.h"
#include "kpi/sqliteHosts.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <map>
#include <stdexcept>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

std::optional<QString> qopt(const std::optional<std::string>& s)
{
    return s ? std::optional<QString>(qs(*s)) : std::nullopt;
}

std::string textOf(const dbValue& v)
{
    if (const auto* s = std::get_if<std::string>(&v))
        return *s;
    return valueToString(v);
}

// Reads a setting in seconds and returns milliseconds: 2.5 gives 2500, zero or less gives 0. The
// cap of 2e9 keeps the cast within int, whose largest value is 2147483647.
int waitLimitMs(const char* setting, double defaultSeconds)
{
    const double s = cfg<double>(setting, defaultSeconds);
    return s > 0 ? int(std::min(s * 1000, 2e9)) : 0;
}

std::string secs(const QElapsedTimer& t)
{
    return QString::number(t.elapsed() / 1000.0, 'f', 3).toStdString();
}

// The statistics server's tables exist on HANA only; other drivers keep reading
// the load-history tables when the switch is on.
bool essTables(const dbDriver& driver)
{
    return driver.capabilities().statisticsServer && cfgTrue("ess", false);
}

// The arrays that a load replaced (and the pages it read) go back to the system
// at once: the allocator would keep them, and the process would grow with every
// reload of the same range.
void releaseFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace

// Leaves a provider with an open connection or throws: a dbException of the driver goes on to the
// caller, a null connection becomes a std::runtime_error. The driver gets props by pointer, and
// syncProperties then copies what it holds for the chart.
dpDB::dpDB(const connConfig& cfg, QObject* parent) : dataProvider(parent), server(cfg)
{
    options = QStringList{"disconnectSignal", "busySignal"};
    log("Connecting to " + server.dbi + ":" + server.host + ":" +
        (server.port ? std::to_string(*server.port) : std::string()));
    // The leading :: is needed because the member dbi hides the global function of the same name.
    dbi = ::dbi(server.dbi).dbinterface;
    props.dbi = "DB";
    try {
        connection = dbi->create_connection(server, &props);
    } catch (const dbException& e) {
        log("dataprovider exception bubble up...", 2);
        throw;
    }
    if (!connection)
        throw std::runtime_error("Failed to connect, dont know what to do next...");
    syncProperties();
    log("connected");
}

dpDB::~dpDB() = default;

// Copies props, which the driver works with, to the Qt typed dbProperties. It has to run again
// after any call that hands props to the driver, as the constructor and initHosts do.
void dpDB::syncProperties()
{
    dbProperties.dbi = qs(props.dbi.value_or("DB"));
    dbProperties.timeZoneDelta = props.timeZoneDelta;
    // An unset shift leaves the earlier value in place, while the fields around it are overwritten
    // even when unset.
    if (props.timestampShift)
        dbProperties.timestampShift = props.timestampShift;
    dbProperties.sid = qopt(props.sid);
    dbProperties.version = qopt(props.version);
    dbProperties.usage = qopt(props.usage);
    // The tenant is a nested optional; if either level is empty, dbProperties.tenant ends up
    // unset.
    if (props.tenant)
        dbProperties.tenant = qopt(*props.tenant);
    else
        dbProperties.tenant.reset();
}

// The limit belongs to the connection, and chart requests and keep-alives use different ones. Each
// therefore sets its own before its statements instead of relying on the last value.
void dpDB::limitWaits(const char* setting, double defaultSeconds)
{
    if (connection && dbi)
        dbi->set_timeout(connection, waitLimitMs(setting, defaultSeconds));
}

// A driver with its own initHosts does all the work. Otherwise the result is put together from
// three queries: services, hosts and KPI descriptions, with the custom KPIs added before the lists
// are copied to each host. Without a connection the result is empty and nothing is thrown.
InitHostsResult dpDB::initHosts(int dpi)
{
    if (!connection) {
        log("No db connection...");
        return {};
    }
    limitWaits("chartQueryTimeout", 120);
    if (dbi->hasInitHosts()) {
        InitHostsResult r = initHostsFromDriver(*dbi, connection, dpi, props);
        syncProperties();
        return r;
    }

    // services: host:port -> (database, service)
    const std::optional<std::string> tenant = props.tenant ? *props.tenant : std::nullopt;
    const bool systemdb = tenant && QString::fromStdString(*tenant).toLower() == "systemdb";
    std::map<std::string, std::pair<std::optional<std::string>, std::optional<std::string>>> services;
    for (const dbRow& r : dbi->execute_query_limited(connection, systemdb ? sql::servicesSystemDB : sql::servicesTenant, {},
                                                            internalQueryRows)) {
        if (r.size() < 4)
            continue;
        std::optional<std::string> db = isNull(r[2]) ? std::nullopt : std::optional<std::string>(textOf(r[2]));
        // Connected to a tenant, each service gets that tenant as its database, whatever the row
        // says; only the system database, or an unknown tenant, uses the row's own column.
        if (tenant && !systemdb)
            db = *tenant;
        // The key is text such as "hana1:30003". The host loop below must build it in exactly the
        // same way, or the entry loses its database and service.
        services[textOf(r[0]) + ":" + textOf(r[1])] = {db, isNull(r[3]) ? std::nullopt
                                                                      : std::optional<std::string>(textOf(r[3]))};
    }

    const dbResultSet hostRows =
        dbi->execute_query_limited(connection, sql::hostsStatement(essTables(*dbi)), {}, internalQueryRows);
    // Only a warning: the hosts that were found, even none, are still processed and returned.
    if (hostRows.size() <= 1) {
        log("[W] no/limited telemetry available", 1);
        log("[W] try checking m_load_history views if there any data", 1);
        log("[W] potential reason: missing MONITORING role", 1);
    }

    std::vector<KpiDescRow> descRows;
    for (const dbRow& r : dbi->execute_query_limited(connection, sql::kpiDescriptions, {}, internalQueryRows)) {
        KpiDescRow row;
        // The shorter of the two widths limits the copy, so surplus columns are dropped and
        // missing ones keep their default value. Integers stay numbers, NULL becomes an invalid
        // QVariant and the rest becomes text.
        for (size_t i = 0; i < row.size() && i < r.size(); ++i) {
            if (isNull(r[i]))
                row[i] = QVariant();
            else if (const auto* n = std::get_if<int64_t>(&r[i]))
                row[i] = QVariant(qlonglong(*n));
            else
                row[i] = qs(textOf(r[i]));
        }
        descRows.push_back(std::move(row));
    }
    KpiList hostKPIs, srvcKPIs;
    StyleTable table;
    initKPIDescriptions(descRows, hostKPIs, srvcKPIs, table);

    InitHostsResult result;
    // A failed custom KPI load does not stop the connect; its text travels in the result beside
    // the hosts.
    if (auto error = addCustomKpis(hostKPIs, srvcKPIs, table))
        result.error = *error;

    const bool mapping = mapSetting("maphost").has_value();
    for (const dbRow& r : hostRows) {
        if (r.size() < 2)
            continue;
        HostEntry h;
        const std::string host = textOf(r[0]);
        const std::string port = isNull(r[1]) ? std::string() : textOf(r[1]);
        auto it = services.find(host + ":" + port);
        if (it != services.end()) {
            h.db = qopt(it->second.first);
            h.service = qopt(it->second.second);
        }
        h.host = qs(host);
        h.port = qs(port);
        h.dpi = dpi;
        // Mapping comes after the services lookup, because the keys there hold the names as the
        // database returned them. The port and database maps are used only when maphost is set.
        if (mapping) {
            {
                PROFILE_SCOPE("maphost");
                h.host = qs(applyMap("maphost", host));
            }
            {
                PROFILE_SCOPE("mapport");
                h.port = qs(applyMap("mapport", port));
            }
            if (h.db)
                h.db = qs(applyMap("mapdb", ss(*h.db)));
        }
        // The three vectors are parallel: index i in each belongs to the same host, so they must
        // grow together. h is moved last because isHost and type still read it.
        result.kpis.push_back(h.isHost() ? hostKPIs : srvcKPIs);
        result.styles.push_back(table[h.type()]);
        result.hosts.push_back(std::move(h));
    }
    return result;
}

// Groups the KPIs by the source that one statement can read, keeping their order: cpu without SQL
// plus a and b of source x give "-" with cpu and x with a, b. The "-" entry exists even when
// empty, so getData skips empty lists. KPIs without a style are dropped here, which lets the later
// steps use styleOf without a null test.
KpiSources dpDB::splitKpis(const StyleMap& styles, const QStringList& kpis)
{
    KpiSources out;
    out["-"];
    for (const QString& k : kpis) {
        const Style* st = styleOf(styles, k);
        if (!st) {
            log("[!] kpi description does not exist, skipping (" + ss(k) + ")");
            continue;
        }
        out[st->sql ? *st->sql : QStringLiteral("-")].push_back(k);
    }
    return out;
}

namespace {

// The from and to texts moved by the provider's timestamp shift (a relative
// "-hours" text stays).
FromTo shiftedTimes(const FromTo& in, int64_t shift)
{
    FromTo out = in;
    if (shift == 0)
        return out;
    const QString fmt = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // The shift is added to returned timestamps, so the request must go the other way: with a
    // shift of 3600, 12:00:00 on the chart asks the database for 11:00:00. Text that does not
    // match the format stays as it is.
    auto move = [&](QString& t) {
        const QDateTime dt = QDateTime::fromString(t, fmt);
        if (dt.isValid())
            t = dt.addSecs(-shift).toString(fmt);
    };
    if (!out.from.isEmpty() && !out.from.startsWith('-'))
        move(out.from);
    if (!out.to.isEmpty())
        move(out.to);
    return out;
}

// An entry without a port is filtered by host alone. Text and parameters are set together, since
// the number and order of the values must match the question marks.
void setHostFilter(dpFilters& f, const std::string& host, const std::string& port)
{
    if (port.empty()) {
        f.host = "where host = ?";
        f.hostParams = {host};
    } else {
        f.host = "where host = ? and port = ?";
        f.hostParams = {host, port};
    }
}

// Time series filter on "time", Gantt filter on "START" and "STOP".
void setTimeFilter(dpFilters& f, const std::string& from, const std::string& to)
{
    // A relative range such as "-12" is bound as the number 12, giving now minus 43200 seconds by
    // the database's own clock. That is why shiftedTimes leaves it alone.
    if (!from.empty() && from[0] == '-' && to.empty()) {
        f.time = " time > add_seconds(now(), -3600 * ?)";
        f.gantt = " \"STOP\" > add_seconds(now(), -3600 * ?)";
        int64_t hours = 0;
        try {
            hours = std::stoll(from.substr(1));
        } catch (const std::exception&) {
            throw dbException("Wrong relative time range: " + from);
        }
        f.timeParams = {hours};
    } else if (!from.empty() && to.empty()) {
        // Testing STOP instead of START keeps bars that began before the range but reach into it.
        f.time = " time > ?";
        f.gantt = " \"STOP\" > ?";
        f.timeParams = {from};
    } else if (from.empty() && !to.empty()) {
        f.time = " time < ?";
        f.gantt = " \"START\" < ?";
        f.timeParams = {to};
    } else {
        // The Gantt test is an overlap: for 10:00 to 11:00, a bar from 09:30 to 10:15 counts, as
        // it stops after 10:00 and starts before 11:00. Both texts take from first and to second,
        // so they can share timeParams.
        f.time = " time between ? and ?";
        f.gantt = " \"STOP\" >= ? and \"START\" <= ?";
        f.timeParams = {from, to};
    }
}

// The "from ..." part and the KPI columns of one source's statement.
std::pair<std::string, std::string> sourceSelect(const QString& source, const QStringList& list,
                                                 const StyleMap& styles, const dpFilters& f)
{
    // The list must not be empty and each KPI in it needs a style; getData and splitKpis see to
    // that. The first KPI's style answers for the whole source in sub, isMultiline and groupby.
    const Style* first = styleOf(styles, list.front());
    std::string table, cols;
    if (source == "-") {
        table = sql::loadHistoryTable(f.isHost, f.ess);
        for (const QString& k : list)
            cols += (cols.empty() ? "" : ", ") + ss(k);
    } else {
        // The count comes first because [] would insert an empty entry for an unknown source.
        const QString* csql = customSql().count(source) ? &customSql()[source] : nullptr;
        if (!csql)
            throw dbException("No SQL for custom KPI source " + ss(source));
        // The custom SQL becomes a subquery, so that the host and time filters can be put after it
        // without changing its text.
        table = "from (" + ss(first->sub(*csql)) + ")";
        for (const QString& k : list)
            cols += (cols.empty() ? "" : ", ") + ss(styleOf(styles, k)->sqlname());
    }
    // The group column goes after the KPI columns, which follow the order of the list that is
    // later handed to the fill.
    if (first->isMultiline())
        cols += ", " + ss(first->groupby());
    return {table, cols};
}

// The statement's filters: host (unless nofilter) and time, parameters in that order.
dpStatement filtered(const std::string& head, const std::string& table, const std::string& timeFilter,
                     const std::string& tail, bool nofilter, const dpFilters& f)
{
    dpStatement st;
    // The time filters start with a space, which separates them from "where" or "and". With a host
    // filter this gives "... where host = ? and time > ? order by time asc", with nofilter "...
    // where time > ? order by time asc".
    st.sql = head + " " + table + " " + (nofilter ? "where" : f.host + " and") + timeFilter + tail;
    // Without the host condition its values must be left out too, or the time values would land on
    // the wrong question marks.
    if (!nofilter)
        st.params = f.hostParams;
    st.params.insert(st.params.end(), f.timeParams.begin(), f.timeParams.end());
    return st;
}

} // namespace

// The optional columns are added as title, then gradient, and the same two flags go to
// ganttFromDbRows, so that it knows which of them the rows carry.
void dpDB::loadGantt(const QString& kpi, const Style& style, const std::string& table, const dpFilters& f,
                     DataMap& data)
{
    const bool titleCol = style.titleEnabled(), gradientCol = style.gradientEnabled();
    std::string extra;
    if (titleCol)
        extra += ", title";
    if (gradientCol)
        extra += ", gradient";
    const dpStatement st = filtered("select entity, \"START\", \"STOP\", details" + extra, table, f.gantt,
                                    " order by entity desc, \"START\"", style.nofilter.value_or(false), f);
    // Recorded before it runs, so a statement that fails is in the list as well.
    lastStatements.push_back(st);
    // Gantt rows: entity, start, stop, details [, title][, gradient]
    dbResultSet rows = dbi->execute_query(connection, st.sql, st.params);
    data.set(kpi, ganttFromDbRows(rows, titleCol, gradientCol, f.shift));
}

// Tries the paged fill first, which writes into data and counts the rows itself. If it returns
// false, the whole result is fetched and then filled. The first logged time therefore includes the
// fill in the paged case, and the second one counts from the same start.
void dpDB::loadSeries(const dpStatement& st, const QStringList& list, const QString& source, const dpFilters& f,
                      DataMap& data, const StyleMap& styles)
{
    QElapsedTimer t;
    t.start();
    dbResultSet rows;
    size_t rowCount = 0;
    bool filled = false;
    try {
        filled = fillTimeSeriesPaged(*dbi, connection, st.sql, st.params, list, source, f.shift, data, styles,
                                     rowCount);
        if (!filled)
            rows = dbi->execute_query(connection, st.sql, st.params);
    } catch (const dbException& e) {
        log("[!] db execute_query: " + e.text(), 2);
        throw;
    } catch (const std::exception& e) {
        // Turned into a dbException so that getData treats it like a failed statement and can
        // offer to disable the source.
        throw dbException(std::string("[db]: ") + e.what());
    }
    const std::string tGet = secs(t);
    if (!filled) {
        fillTimeSeries(rows, list, source, f.shift, data, styles);
        rowCount = rows.size();
    }
    releaseFreedMemory();
    log(QString::asprintf("%i rows, get time: %s, get/parse time %s", int(rowCount), tGet.c_str(),
                          secs(t).c_str()));
}

void dpDB::loadSource(const QString& source, const QStringList& list, const dpFilters& f, DataMap& data,
                      const StyleMap& styles)
{
    const Style* firstStyle = styleOf(styles, list.front());
    const auto [table, cols] = sourceSelect(source, list, styles, f);
    // A Gantt KPI that is alone in its source has its own column set and takes a separate path;
    // the rest share one time series statement.
    if (list.size() == 1 && firstStyle->isGantt())
        return loadGantt(list.front(), *firstStyle, table, f, data);
    // One statement serves the whole list, so a single nofilter has to decide for it; it is taken
    // from the last KPI.
    const bool nofilter = styleOf(styles, list.back())->nofilter.value_or(false);
    const dpStatement st = filtered("select time, " + cols, table, f.time, " order by time asc", nofilter, f);
    lastStatements.push_back(st);
    loadSeries(st, list, source, f, data, styles);
}

// Returns true when the error is dealt with and getData may go on to the next source, whichever
// answer the user gave. False, for standard KPIs and connection errors, makes getData drop the
// connection and rethrow.
bool dpDB::offerToDisable(const QString& source, const QStringList& list, const dbException& e, DataMap& data,
                          StyleMap& styles, QWidget* window)
{
    if (source == "-" || e.type == dbException::CONN)
        return false;
    const QString text = "SQL for custom KPIs " + list.join(", ") + " terminated with the following error:\n\n" +
                         qs(e.text()) + "\n\n Disable this KPI source (" + source + ")?";
    if (yesNoDialog("Error: custom SQL exception", text, false, false, window) == DialogAnswer::Yes) {
        // Goes through all styles, not just the requested list, since other KPIs may read the same
        // source. Their loaded data goes too, and getData later takes the disabled names out of
        // kpis.
        for (auto& [kpi, style] : styles)
            if (style && style->sql && *style->sql == source) {
                log("disable custom kpi due to exception: " + ss(source) + ", " + ss(kpi));
                style->disabled = true;
                data.erase(kpi);
            }
    } else {
        log("[W] Custom KPI exception ignored, so we just continue.", 2);
    }
    return true;
}

// Prepares the filters once, then runs the sources one after another, so an ignored custom error
// costs only its own source. Data of sources loaded before a rethrown error stays in data.
void dpDB::getData(const HostEntry& hostIn, const FromTo& fromtoIn, KpiList& kpis, DataMap& data,
                   StyleMap& styles, QWidget* window)
{
    lastStatements.clear();
    dpFilters f;
    f.shift = dbProperties.timestampShift.value_or(0);
    const FromTo fromto = shiftedTimes(fromtoIn, f.shift);
    std::string host = ss(hostIn.host), port = ss(hostIn.port);
    // initHosts put mapped names into the host entry, while the filter is compared with the
    // database's own. Both places must test the same setting, or the names would not match.
    if (mapSetting("maphost")) {
        PROFILE_SCOPE("map sql");
        host = applyMap("maphost", host, false);
        port = applyMap("mapport", port, false);
    }
    if (!connection)
        throw dbException("No valid db connection");
    limitWaits("chartQueryTimeout", 120);
    setHostFilter(f, host, port);
    setTimeFilter(f, ss(fromto.from), ss(fromto.to));
    f.isHost = hostIn.isHost();
    f.ess = essTables(*dbi);

    for (const auto& [source, list] : splitKpis(styles, kpis)) {
        if (list.isEmpty())
            continue;
        try {
            loadSource(source, list, f, data, styles);
        } catch (const dbException& e) {
            log(QString::asprintf("Handling dbException for custom KPI..., type %d", e.type).toStdString(), 2);
            if (offerToDisable(source, list, e, data, styles, window))
                continue;
            // After this, further getData calls throw at the connection check until reconnect
            // succeeds. The handler for other exceptions below keeps the connection.
            connection.reset();
            log(QString::asprintf("[!] getHostKpis (%s) failed: %s", list.join(", ").toUtf8().constData(),
                                  e.what()));
            throw;
        } catch (const std::exception& e) {
            log(QString::asprintf("[!] dont know how to handle exception: %s, %s", typeid(e).name(), e.what()));
            throw;
        }
    }
    // The statements have just used the connection, so the next keep-alive can wait a full
    // interval.
    renewKeepAlive();
    // Runs backwards because removeAt moves the later names down by one.
    for (int i = kpis.size() - 1; i >= 0; --i) {
        const Style* st = styleOf(styles, kpis[i]);
        if (!st || st->isDisabled())
            kpis.removeAt(i);
    }
}

void dpDB::close()
{
    log("closing dataprovider connection");
    if (connection && dbi)
        dbi->close_connection(connection);
    connection.reset();
    // The timer is stopped but not deleted, so a later reconnect can start it again through
    // renewKeepAlive.
    if (timer_) {
        log("stopping dataprovider keep-alive timer");
        timer_->stop();
    }
}

// The old connection is replaced only once a new one exists, so a failure leaves it as it was. No
// properties are requested, and dbProperties keeps the values from before.
void dpDB::reconnect()
{
    dbConnectionPtr c = dbi->create_connection(server, nullptr);
    if (!c)
        throw std::runtime_error("Failed to reconnect, dont know what to do next...");
    connection = c;
    log("re-connected");
    renewKeepAlive();
}

void dpDB::destroyDbi()
{
    if (dbi)
        dbi->destroy();
}

void dpDB::enableKeepAlive(QObject* owner, int seconds)
{
    if (!dbi->capabilities().keepalive) {
        log("Keep-alives not supported by this DBI");
        return;
    }
    log(QString::asprintf("Setting up DB keep-alive requests: %i seconds", seconds));
    keepAliveSeconds_ = seconds;
    // A repeated call replaces the timer. deleteLater leaves the old one alive until control is
    // back in the event loop, so this also works from a slot it is running.
    if (timer_)
        timer_->deleteLater();
    timer_ = new QTimer(owner ? owner : this);
    connect(timer_, &QTimer::timeout, this, &dpDB::keepAlive);
    timer_->start(seconds * 1000);
}

// Starting a running QTimer begins its interval anew: with 300 seconds, a request finished at
// second 200 moves the next keep-alive to second 500.
void dpDB::renewKeepAlive()
{
    if (timer_ && keepAliveSeconds_ > 0)
        timer_->start(keepAliveSeconds_ * 1000);
}

// Runs on each timeout. A dbException leads to one reconnect attempt; if it works, the timer
// simply goes on, otherwise the timer stops, the connection is dropped and disconnected is
// emitted.
void dpDB::keepAlive()
{
    if (!connection) {
        log("no connection, disabeling the keep-alive timer");
        if (timer_)
            timer_->stop();
        return;
    }
    QElapsedTimer t;
    t.start();
    try {
        emit busy(1);
        // Works once per setting of the flag. Being a std::runtime_error, it lands in the last
        // handler, so no reconnect is tried.
        if (fakeDisconnect_) {
            fakeDisconnect_ = false;
            throw std::runtime_error("fake disconnection");
        }
        limitWaits("keepAliveTimeout", 10);
        dbi->execute_query(connection, "select * from dummy", {});
        emit busy(0);
        log("keep-alive request: " + secs(t), 4);
    } catch (const dbException& e) {
        log("Trigger autoreconnect...");
        try {
            // the keep-alive and its reconnect share one limit
            connConfig again = server;
            const int limit = waitLimitMs("keepAliveTimeout", 10);
            // With a limit of 10000 ms and 4000 ms already spent, 6000 remain for connecting. If
            // the time is used up, the result is 1 rather than zero or negative. A limit of 0
            // leaves the configured connect timeout alone.
            if (limit > 0)
                again.connectTimeoutMs = std::max(1, limit - int(t.elapsed()));
            dbConnectionPtr c = dbi->create_connection(again, nullptr);
            if (c) {
                connection = c;
                log("Connection restored automatically");
                emit busy(0);
                return;
            }
            log("Some connection issue, give up");
        } catch (const std::exception&) {
            log("Connection lost, give up");
        }
        if (timer_)
            timer_->stop();
        connection.reset();
        emit disconnected();
    } catch (const std::exception& e) {
        log("[!] unexpected exception, disable the connection");
        log(e.what());
        // The timer is still running here; if there is no new connection by the next timeout, the
        // check at the top stops it.
        connection.reset();
        emit busy(0);
        emit disconnected();
    }
}
