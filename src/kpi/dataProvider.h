#pragma once
// The data provider contract: what the chart asks of every source of hosts, KPI
// descriptions and time series (database, trace file, dummy).
//
// Calling order: construct -> appended to the chart's provider list (giving its
// index) -> initHosts once -> any number of getData -> close.
#include "kpi/hostLists.h"
#include "kpi/kpiData.h"
#include "kpi/style.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

// Provider properties (dbProperties).
struct ProviderProperties {
    QString dbi;                           // "DB", "SLT", "TRC", "DMY"
    std::optional<int64_t> timeZoneDelta;  // seconds between database and client UTC offsets
    std::optional<int64_t> timestampShift; // seconds added to every returned timestamp
    std::optional<QString> sid;
    std::optional<QString> version;
    std::optional<QString> usage;
    std::optional<QString> tenant;
};

// What initHosts returns: host entries with, per entry, its KPI list and style
// map (entries of one type may share list and map contents; the chart copies
// them), and an error text of a failed custom KPI load.
struct InitHostsResult {
    std::vector<HostEntry> hosts;
    std::vector<KpiList> kpis;
    std::vector<StyleMap> styles;
    std::optional<QString> error;
};

class dataProvider : public QObject {
    Q_OBJECT
public:
    explicit dataProvider(QObject* parent = nullptr) : QObject(parent) {}
    ~dataProvider() override = default;

    // Reads what the source offers. May throw vrsException (variables of a
    // custom KPI file) and dbException.
    virtual InitHostsResult initHosts(int dpi) = 0;

    // Fetches `kpis` of `host` into `data`. May remove names without a style or
    // with a disabled style from `kpis`. Throws dbException on connection trouble.
    virtual void getData(const HostEntry& host, const FromTo& fromto, KpiList& kpis, DataMap& data,
                         StyleMap& styles, QWidget* window) = 0;

    // Releases what the provider holds.
    virtual void close() = 0;

    // Optional operations of providers with a connection; the defaults suit a
    // source without one (trace, dummy).
    // Whether the connection is up; nullopt when the provider cannot tell.
    virtual std::optional<bool> isConnected() const { return std::nullopt; }
    // The server the provider is connected to, for status texts ("" when none).
    virtual QString serverHost() const { return {}; }
    virtual QString serverPort() const { return {}; }
    // Opens a new connection. Throws dbException when it fails, and always for a
    // provider that cannot reconnect.
    virtual void reconnect();
    // Drops the driver instance; the chart calls it after close() when it drops
    // its providers.
    virtual void destroyDbi() {}

    ProviderProperties dbProperties;
    // Signals this provider has: "disconnectSignal", "busySignal".
    QStringList options;

signals:
    void disconnected();
    void busy(int state);
};

// The name the chart gives a provider's hosts when several providers are
// connected: the system id, else the file name of a file source, else the kind.
QString systemName(const dataProvider& dp);

// Scan of the custom KPI folder into fresh host/service lists and a per-type
// table; may throw customKPIException or vrsException. Installed by the custom
// KPI module; when none is installed there are no custom KPIs.
using CustomKpiScan = std::function<void(KpiList& hostKPIs, KpiList& srvcKPIs, StyleTable& styles)>;
void setCustomKpiScan(CustomKpiScan scan);
const CustomKpiScan& customKpiScan();

// The database providers' step after the standard descriptions: the custom KPIs
// are added by the installed scan and the groups of both types clarified. A bad
// custom file is logged and its text returned; what was read before it stays.
// Bad variables of a file cost only that file's KPIs; their text is returned too.
std::optional<QString> addCustomKpis(KpiList& hostKPIs, KpiList& srvcKPIs, StyleTable& table);

// Message box for providers (title, text); installed by the main window. Without
// one the message is logged.
using ProviderMessageBox = std::function<void(QWidget* parent, const QString& title, const QString& text)>;
void setProviderMessageBox(ProviderMessageBox box);
void providerMessageBox(QWidget* parent, const QString& title, const QString& text);
