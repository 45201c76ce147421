// The main window's connection handlers: primary and secondary database
// connections of the chart, the statistics-server switch and time zones.
#include "connect.h"

#include "chart/chartArea.h"
#include "chart/hostsTable.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/ui/msgbox.h"
#include "configDialog.h"
#include "constants.h"
#include "db/dbi_hana.h"
#include "hslWindow.h"
#include "kpi/dpDB.h"

#include <QAction>
#include <QFileInfo>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>

namespace {
// Turns the window's connection requests into data providers of the chart. processConnection picks
// the dialog's starting values, runs the replaceable dialog held in this slot and hands a usable
// configuration to connectTo, which creates the provider, restores its KPIs and reloads the chart.
// A primary connect first drops the existing providers and their configurations, while a secondary
// one adds to them. The index returned by appendDP ties a provider to its entry in configurations.
// menuEss and menuTZ work on what is already connected.
ConnectDialog& dialogSlot()
{
    // Built on first use and handed out by reference, so the setter and the runner share one
    // object whatever the order of static initialisation.
    static ConnectDialog d;
    return d;
}
} // namespace

// An empty function puts the built-in dialog back, because runConnectDialog tests the slot before
// calling it.
void setConnectDialog(ConnectDialog dialog)
{
    dialogSlot() = std::move(dialog);
}

std::pair<connConfig, bool> runConnectDialog(connConfig& input, QWidget* parent)
{
    if (dialogSlot())
        return dialogSlot()(input, parent);
    return Config::getConfig(input, parent);
}

// For a file-based driver conf.host holds the path, so "/data/sales.db" gives "sales.db".
QString chartTabName(const connConfig& conf, const ProviderProperties& props)
{
    // a database file has no user or SID worth showing: its name tells the source
    if (driverCapabilities(conf.dbi).usesFile)
        return QFileInfo(QString::fromStdString(conf.host)).fileName();
    // A provider without a SID still gets the separator: user SYSTEM gives "SYSTEM@".
    return QString::fromStdString(conf.user) + "@" + props.sid.value_or(QString());
}

// A key whose value is not a list is kept with no names, and list elements that are not scalars
// are dropped: {h1:30015: [cpu, [x]], h2:30015: 5} gives h1:30015 with cpu and h2:30015 with
// nothing. An empty map comes back as an empty map, which connectTo treats as a saved selection,
// unlike nullopt.
std::optional<std::map<QString, QStringList>> savedKpis(const Layout* layout)
{
    if (!layout)
        return std::nullopt;
    const YAML::Node saved = (*layout)["kpis"];
    if (!saved.IsMap())
        return std::nullopt;
    std::map<QString, QStringList> out;
    for (auto it = saved.begin(); it != saved.end(); ++it) {
        QStringList names;
        // a copy: it->second lives in a proxy that ends with the expression
        const YAML::Node list = it->second;
        if (list.IsSequence())
            for (const YAML::Node& n : list)
                if (n.IsScalar())
                    names << QString::fromStdString(n.as<std::string>());
        out[QString::fromStdString(it->first.as<std::string>())] = names;
    }
    return out;
}

void hslWindow::menuConfig()
{
    processConnection(false);
}

void hslWindow::menuConfigSecondary()
{
    processConnection(true);
}

// A secondary connect opens the dialog on an empty configuration. A primary one starts from the
// last confirmed configuration, else from the "server" setting, and falls back on the connection
// name in the layout when neither supplies a name.
void hslWindow::processConnection(bool secondary)
{
    log(std::string("processConnection, secondary=") + (secondary ? "True" : "False"));
    hdbi::setProgramVersion(constants::version);

    connConfig input;
    if (!secondary) {
        if (primaryConf) {
            input = *primaryConf;
        } else {
            const YAML::Node server = cfgNode("server");
            if (server.IsMap())
                input = connConfig::fromYaml(server);
        }
        if (input.name.empty() && layout) {
            const YAML::Node last = (*layout)["connectionName"];
            if (last.IsScalar())
                input.setToName = last.as<std::string>();
        }
    }

    auto [conf, pressed] = runConnectDialog(input, this);
    // usage describes an established connection; connectTo fills it in again from the new
    // provider, so a value carried over from the previous connection must not survive here.
    conf.usage.reset();
    // Stored before conf.ok is checked, so the next primary dialog starts from what was entered
    // even if it could not be used. A cancelled dialog leaves primaryConf as it was.
    if (pressed && !secondary)
        primaryConf = conf;
    if (!pressed)
        return;
    if (!conf.ok) {
        msgDialog("Connection string",
                  QString::fromStdString(conf.error.value_or(
                      "Could not start the connection. Please check the connection string: host, port, etc.")),
                  this);
        statusbar->clearMessage();
        return;
    }
    connectTo(conf, secondary);
}

// conf is taken by value because usage is written into it. Steps that throw a std::exception end
// in the handler at the bottom, which marks the chart as disconnected and shows the message, so
// callers need no handling for those.
void hslWindow::connectTo(connConfig conf, bool secondary)
{
    try {
        if (cfgTrue("saveLayout", true) && chartArea->lists.size() > 0) {
            const std::optional<bool> written =
                dumpLayout(false, false, secondary ? "secondaryConnection" : "reconnect");
            // Tested before anything is torn down: returning here leaves consoles, providers and
            // configurations as they were. An empty result does not stop the connect.
            if (written && !*written)
                return; // the user kept the running statements
            layoutDumped = false; // the layout may be written again in this run
        }
        // Provider indexes are the keys of configurations, so both are emptied together; an old
        // entry would otherwise describe a provider that is gone. A secondary connect keeps them
        // and extends both.
        if (!secondary) {
            statusMessage("Disconnecing open consoles...", false);
            disconnectConsoles();
            chartArea->cleanDPs();
            configurations.clear();
        }
        statusMessage("Connecting...", true);
        chartArea->setStatus("sync", true);

        auto* dp = new dpDB(conf);
        // primaryConf was stored before the connection existed and conf is a separate copy, so
        // both need the value. It is set before conf goes into configurations, so that consoles
        // opened from there get it too.
        if (dp->dbProperties.usage) {
            conf.usage = dp->dbProperties.usage->toStdString();
            if (!secondary && primaryConf)
                primaryConf->usage = conf.usage;
        }
        const int idx = chartArea->appendDP(dp);
        configurations[idx] = conf;
        log("Dataprovider added, idx: " + std::to_string(idx), 5);
        // Signals are wired just for providers that list them in options. The leading :: is needed
        // because the window's member chartArea hides the class of the same name.
        if (dp->options.contains("disconnectSignal"))
            connect(dp, &dataProvider::disconnected, chartArea, &::chartArea::dpDisconnected);
        if (dp->options.contains("busySignal"))
            connect(dp, &dataProvider::busy, chartArea, [c = chartArea](int b) { c->dpBusy(b != 0); });

        chartArea->setStatus("idle", true);
        // Done after the provider exists, so a failed connect leaves the consoles with their
        // former configuration.
        if (!secondary)
            retargetConsoles(conf);

        // Without a saved selection, or with saveKPIs off, the provider is initialised by the
        // overload that takes no KPIs.
        const auto saved = cfgTrue("saveKPIs", true) ? savedKpis(layout.get()) : std::nullopt;
        if (saved) {
            chartArea->initDP(idx, saved);
            const YAML::Node legend = layout ? (*layout)["legend"] : YAML::Node();
            if (legend.IsScalar() && legend.as<std::string>() == "true")
                chartArea->widget->legend = QStringLiteral("hosts");
            statusMessage("Loading saved kpis...", true);
        } else {
            chartArea->initDP(idx);
        }
        if (!conf.noreload)
            chartArea->reloadChart();

        if (!secondary) {
            tabs->setTabText(0, chartTabName(conf, dp->dbProperties));
            updateWindowTitle();
        }

        const YAML::Node ka = cfgNode("keepalive");
        if (ka.IsDefined() && !ka.IsNull()) {
            const std::string text = ka.IsScalar() ? ka.as<std::string>() : std::string("?");
            // A bad setting is caught here so that it costs the keepalive and not the finished
            // connection. stoi stops at the first non-digit, hence the length check: "30s" uses 2
            // of 3 characters and is rejected. 604800 passes, as 604800000 ms fits an int, and
            // 604801 does not. A value that is not a scalar becomes "?", which stoi refuses.
            try {
                size_t used = 0;
                const int seconds = std::stoi(text, &used);
                // at most a week: the timer counts milliseconds in an int
                if (used != text.size() || seconds <= 0 || seconds > 7 * 86400)
                    throw std::invalid_argument(text);
                dp->enableKeepAlive(this, seconds);
            } catch (const std::exception&) {
                log("wrong keepalive setting: " + text);
            }
        }
    } catch (const std::exception& e) {
        // database failures, an unknown driver, a driver without connection
        const auto* de = dynamic_cast<const dbException*>(&e);
        // A dbException carries its message in text(), other exceptions in what().
        const std::string text = de ? de->text() : std::string(e.what());
        chartArea->setStatus("disconnected", true);
        log("Connect or init error:");
        log(text);
        msgDialog("Connection error", QString::fromStdString("Connection failed: " + text + " "), this);
        statusbar->clearMessage();
    }
}

// Fields without a source keep their defaults, so this can be called before the first connect and
// after a failed one.
WindowTitleInputs hslWindow::connectionTitleInputs() const
{
    WindowTitleInputs in;
    if (primaryConf) {
        in.primaryUser = primaryConf->user;
        if (driverCapabilities(primaryConf->dbi).usesFile)
            in.fileName = QFileInfo(QString::fromStdString(primaryConf->host)).fileName().toStdString();
    }
    if (chartArea && !chartArea->ndp.empty()) {
        in.hasDataProvider = true;
        // The first provider speaks for the window; later secondary connections do not change
        // these values.
        const ProviderProperties& p = chartArea->ndp.front()->dbProperties;
        if (p.sid)
            in.sid = p.sid->toStdString();
        if (p.tenant)
            in.tenant = p.tenant->toStdString();
        if (p.version)
            in.dbVersion = p.version->toStdString();
        in.timeZoneDelta = chartArea->widget ? chartArea->widget->timeZoneDelta : 0;
    }
    return in;
}

void hslWindow::menuEss()
{
    const bool switchingOn = !cfgTrue("ess", false);
    cfgSet("ess", switchingOn);
    if (essAct) {
        if (switchingOn) {
            essAct->setText("Switch back to m_load_history...");
        } else {
            essAct->setText("Switch to ESS load history");
            essAct->setStatusTip(
                "Switches from online m_load_history views to ESS tables, will trigger hosts re-init");
        }
    }
    // Taken before the loop, since initDP is given this selection to carry over the
    // re-initialisation.
    const std::map<QString, QStringList> current = formatKPIs();
    if (!switchingOn)
        chartArea->setStatus("sync", true);
    for (size_t i = 0; i < chartArea->ndp.size(); ++i) {
        auto* dp = qobject_cast<dpDB*>(chartArea->ndp[i]);
        // The cast gives null for a provider that is not a dpDB. Skipped providers keep their
        // place, so i stays the index that initDP expects.
        if (!dp || !dp->dbi || !dp->dbi->capabilities().statisticsServer) {
            log("ess switch: data provider " + std::to_string(i) + " is not a HANA database provider, skipped");
            continue;
        }
        chartArea->initDP(int(i), current, "Re-initializing hosts information...");
    }
    if (switchingOn)
        chartArea->setStatus("sync", true);
    statusMessage("Now reload...", true);
    chartArea->reloadChart();
    chartArea->setStatus("idle");
}

void hslWindow::menuTZ()
{
    if (chartArea->lists.size() == 0) {
        statusMessage("Seems there are no hosts/data providers: you need to connect first", true);
        return;
    }
    int row = -1;
    if (hostTable)
        row = hostTable->currentRow();
    // No usable row selects the last host: with 3 hosts, row -1 becomes 2. The size check above
    // guarantees that there is one.
    if (row < 0 || row >= chartArea->lists.size())
        row = chartArea->lists.size() - 1;
    chartArea->adjustTimeZones(chartArea->lists.hosts[size_t(row)].dpi);
    // The title inputs include the time zone delta, which may just have changed.
    updateWindowTitle();
}
