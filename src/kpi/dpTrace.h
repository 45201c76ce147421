#pragma once
// The trace data provider: hosts and services of one or more nameserver history
// trace files, parsed once and answered from memory. No database, no options.
//
// parse() does the whole work and touches nothing but this object, so the main
// window runs it on a worker thread before the provider is handed to the chart;
// initHosts parses itself when that has not happened.
#include "kpi/dataProvider.h"
#include "kpi/traceParser.h"

#include <functional>
#include <map>
#include <vector>
#include <optional>

class dpTrace : public dataProvider {
    Q_OBJECT
public:
    // `utcOffset`: seconds east of UTC of the recording system (the setting
    // import_timezone_offset), unset when unknown.
    dpTrace(const QStringList& files, std::optional<int64_t> utcOffset, QObject* parent = nullptr);

    // Works out (and logs) the time shift of every file; parse() does it when it
    // has not been done. Call it on the UI thread before parsing on a worker: the
    // worker writes no log.
    void prepare();
    // Reads every file (both passes). `progress` gets the per cent done and may
    // return false to stop. Throws trace::Error naming the file and line.
    void parse(const std::function<bool(int percent)>& progress = {});
    bool isParsed() const { return parsed_; }

    // Throws dbException with the parser's message when the files cannot be read.
    InitHostsResult initHosts(int dpi) override;
    // Returns every sample of the entry, whatever the range asked for.
    void getData(const HostEntry& host, const FromTo& fromto, KpiList& kpis, DataMap& data, StyleMap& styles,
                 QWidget* window) override;
    void close() override;

    // The UTC offset a file name declares ("..._utc[-]<seconds>.trc", any case).
    static std::optional<int64_t> fileNameOffset(const QString& path);
    // Seconds added to the times of a file: its offset minus the client's offset; 0
    // when no offset is known.
    double shiftFor(const QString& path) const;

    // The client's current UTC offset in seconds; replaceable for tests.
    std::function<int64_t()> clientUtcOffset;

    const trace::Trace& data() const { return trace_; }

private:
    QStringList files_;
    std::optional<int64_t> utcOffset_;
    std::vector<double> shifts_;
    bool prepared_ = false;
    trace::Trace trace_;
    bool parsed_ = false;
    std::map<QString, int> hostSlots_, serviceSlots_; // KPI name -> array of the type
};
