#pragma once
// The database data provider: hosts, KPI descriptions and time series from a
// database connection through any driver (HANA, SQLite, ...).
//
// Statements select only the requested KPI columns of one source (the
// load-history views, or one custom KPI file), bounded by a host filter and a
// time filter; every value from outside (host, port, times, hours) is bound as a
// parameter. A keep-alive timer keeps the connection open and reconnects on its
// own when the connection was lost.
//
// Everything runs on the GUI thread, so no wait for the server may be endless:
// each wait of a chart query is limited by the setting chartQueryTimeout
// (seconds, default 120) and each wait of a keep-alive by keepAliveTimeout
// (seconds, default 10); 0 means no limit. A wait that runs out counts as a lost
// connection. Both are read at every use.
#include "db/dbi.h"
#include "kpi/dataProvider.h"

#include <QPointer>
#include <chrono>
#include <map>

class QTimer;

// One statement of a getData call: text and parameters (for tests and logs).
struct dpStatement {
    std::string sql;
    dbParams params;
};

// The filters of one getData call: host filter, time filters (time series on
// "time", Gantt bars on "START"/"STOP") with their parameters, and what picks the
// table and moves the times.
struct dpFilters {
    std::string host, time, gantt;
    dbParams hostParams, timeParams;
    bool isHost = false;
    bool ess = false;
    int64_t shift = 0;
};

// Source -> requested KPIs of that source, in request order; "-" (standard
// KPIs) is always first.
using KpiSources = OrderedMap<QString, QStringList>;

class dpDB : public dataProvider {
    Q_OBJECT
public:
    // Connects at once; throws dbException (or std::runtime_error for an unknown
    // driver / a driver that returns no connection).
    explicit dpDB(const connConfig& server, QObject* parent = nullptr);
    ~dpDB() override;

    InitHostsResult initHosts(int dpi) override;
    void getData(const HostEntry& host, const FromTo& fromto, KpiList& kpis, DataMap& data, StyleMap& styles,
                 QWidget* window) override;
    void close() override;

    // Opens a new connection; keep-alive (when enabled) runs again at its interval.
    void reconnect() override;
    void destroyDbi() override;
    QString serverHost() const override { return QString::fromStdString(server.host); }
    QString serverPort() const override { return server.port ? QString::number(*server.port) : QString(); }
    void enableKeepAlive(QObject* owner, int seconds);
    // Restarts the keep-alive countdown, also after a tick that had stopped it.
    void renewKeepAlive();
    // Makes the next keep-alive fail as if the connection had gone (chart's
    // development action "fake disconnection").
    void fakeDisconnection() { fakeDisconnect_ = true; }

    dbConnectionPtr connection;
    connConfig server;
    dbDriverPtr dbi;
    ::dbProperties props; // what the driver filled; mirrored into dbProperties

    // Every statement getData ran last (text and parameters).
    std::vector<dpStatement> lastStatements;

    static KpiSources splitKpis(const StyleMap& styles, const QStringList& kpis);

public slots:
    void keepAlive();

private:
    // The steps of getData: one source's statement, Gantt or time series, and the
    // question whether to disable a custom source that failed (true: asked, go on).
    void loadSource(const QString& source, const QStringList& list, const dpFilters& f, DataMap& data,
                    const StyleMap& styles);
    void loadGantt(const QString& kpi, const Style& style, const std::string& table, const dpFilters& f,
                   DataMap& data);
    void loadSeries(const dpStatement& st, const QStringList& list, const QString& source, const dpFilters& f,
                    DataMap& data, const StyleMap& styles);
    bool offerToDisable(const QString& source, const QStringList& list, const dbException& e, DataMap& data,
                        StyleMap& styles, QWidget* window);
    void syncProperties();
    // Applies the wait limit of the setting (seconds) to the connection.
    void limitWaits(const char* setting, double defaultSeconds);
    QPointer<QTimer> timer_;
    int keepAliveSeconds_ = 0;
    bool fakeDisconnect_ = false;
};

// Fills `data` from the rows of one source: the time array and the KPI arrays
// (regular or multiline). shift is added to every time. Throws dbException
// "Integer only allowed as kpi value" for a value that is not an integer.
void fillTimeSeries(const dbResultSet& rows, const QStringList& kpis, const QString& source, int64_t shift,
                    DataMap& data, const StyleMap& styles);

// fillTimeSeries for the rows of a statement, read page by page so that they are
// never all held (regular KPIs): false, with nothing filled, for multiline KPIs
// and when a value does not fit; the caller then reads all rows and calls
// fillTimeSeries. rowCount: the rows read. Throws what the driver throws.
bool fillTimeSeriesPaged(dbDriver& dbi, const dbConnectionPtr& conn, const std::string& sql,
                         const dbParams& params, const QStringList& kpis, const QString& source, int64_t shift,
                         DataMap& data, const StyleMap& styles, size_t& rowCount);

// Seconds since the epoch of a database wall-clock reading taken as local time.
double localEpoch(const dbValue& v);

