/*
 * Serves hosts, KPIs and samples from trace files that are parsed into memory once. prepare works
 * out one time shift per file, parse reads the files with these shifts, and initHosts builds the
 * entries, KPI lists and styles from the result. initHosts also fills the maps from KPI name to
 * array position that getData needs, so it has to run before getData. getData copies arrays out of
 * the parsed trace and leaves the trace itself unchanged, until close drops it.
 */
#include "kpi/dpTrace.h"

#include "common/exceptions.h"
#include "common/log.h"
#include "kpi/kpiDescriptions.h"
#include "kpi/kpis.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>

namespace {

QDateTime at(double secs)
{
    // Rounds to the nearest millisecond, because a fraction such as .123 may come out just below
    // its value after the multiplication and truncation would lose one.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(secs * 1000)));
}

// The description row of a mapped trace column, named by the trace column; false
// when the built-in descriptions lack it.
bool descriptionRow(const trace::Kpi& k, KpiDescRow& r)
{
    // k.mapping must be set, as it selects both the description table and the column to look up.
    // The row found is a template: its texts are copied and only the name is replaced by that of
    // the trace column.
    const QString name = QString::fromStdString(k.name);
    const KpiDescText* t = kpiDescRow(k.mapping->host ? QStringLiteral("M_LOAD_HISTORY_HOST")
                                                      : QStringLiteral("M_LOAD_HISTORY_SERVICE"),
                                      QString::fromLatin1(k.mapping->column));
    if (!t) {
        log(QStringLiteral("KPI %1 not defined in default kpis description").arg(name));
        return false;
    }
    for (size_t i = 0; i < t->size(); ++i)
        r[i] = QString::fromUtf8((*t)[i]);
    r[2] = name;
    bool okGroup = false, okColor = false, okStyle = false;
    const int group = r[3].toString().toInt(&okGroup);
    const int color = r[8].toString().toInt(&okColor);
    const int style = r[9].toString().toInt(&okStyle);
    // The three numbers are converted together or not at all. If one is not an integer, all stay
    // text, the problem is logged and the row is still used.
    if (okGroup && okColor && okStyle) {
        r[3] = group;
        r[8] = color;
        r[9] = style;
    } else {
        log(QStringLiteral("--> kpi style exception: %1, %2, %3")
                .arg(r[3].toString(), r[8].toString(), r[9].toString()));
    }
    return true;
}

} // namespace

dpTrace::dpTrace(const QStringList& files, std::optional<int64_t> utcOffset, QObject* parent)
    : dataProvider(parent),
      clientUtcOffset([] { return int64_t(QDateTime::currentDateTime().offsetFromUtc()); }),
      files_(files),
      utcOffset_(utcOffset)
{
    dbProperties.dbi = QStringLiteral("TRC");
    if (!files.isEmpty())
        dbProperties.tenant = files.front();
}

std::optional<int64_t> dpTrace::fileNameOffset(const QString& path)
{
    // The end anchor and the use of the bare file name keep a "_utc" in a folder name or in the
    // middle of the name from counting. "a_utc-18000.trc" gives -18000; a plus sign does not
    // match.
    static const QRegularExpression re(QStringLiteral("_utc(-?\\d+)?\\.trc$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(QFileInfo(path).fileName());
    if (!m.hasMatch())
        return std::nullopt;
    // "_utc.trc" without digits declares UTC itself, which is different from declaring nothing.
    if (m.captured(1).isEmpty())
        return 0;
    bool ok = false;
    const qlonglong v = m.captured(1).toLongLong(&ok);
    // Too many digits for 64 bits count as no declaration, so shiftFor falls back to the
    // configured offset.
    if (!ok)
        return std::nullopt;
    return int64_t(v);
}

double dpTrace::shiftFor(const QString& path) const
{
    // An offset in the file name wins over the one given to the constructor.
    std::optional<int64_t> offset = fileNameOffset(path);
    if (offset)
        log("trace timezone_offset owerriden due to filename containing utc shift, change the filename to avoid that",
            2);
    else
        offset = utcOffset_;
    if (!offset)
        return 0;
    const int64_t client = clientUtcOffset();
    log(QStringLiteral("trace import using UTC offset: %1, client UTC offset: %2").arg(*offset).arg(client));
    // With a file offset of 7200 and a client offset of 3600 the shift is 3600 seconds.
    return double(*offset - client);
}

void dpTrace::prepare()
{
    // Cleared first so that a repeated call does not grow the list. Element i belongs to
    // files_[i], and parse passes the paths in the same order.
    shifts_.clear();
    for (const QString& f : files_)
        shifts_.push_back(shiftFor(f));
    prepared_ = true;
}

void dpTrace::parse(const std::function<bool(int)>& progress)
{
    if (!prepared_)
        prepare();
    std::vector<std::string> paths;
    for (const QString& f : files_)
        paths.push_back(QFile::encodeName(f).toStdString());
    trace::Progress report;
    // Starts at -1 so that 0 per cent is reported too.
    int shown = -1;
    if (progress)
        report = [&](uint64_t done, uint64_t total) {
            const int percent = total ? int(done * 100 / total) : 100;
            if (percent == shown)
                return true;
            shown = percent;
            return progress(percent);
        };
    // Reset before reading, so that after an exception the provider counts as unparsed and
    // initHosts tries again.
    parsed_ = false;
    trace_.readFiles(paths, shifts_, report);
    parsed_ = true;
}

InitHostsResult dpTrace::initHosts(int dpi)
{
    if (!parsed_) {
        try {
            parse();
        } catch (const trace::Error& e) {
            // Parser errors become dbException, the type callers of initHosts are told to expect.
            log(QStringLiteral("[!] trace import failed: %1").arg(QString::fromLocal8Bit(e.what())), 2);
            throw dbException(e.what());
        }
    }
    for (const std::string& c : trace_.ignored)
        log(QStringLiteral("trace column ignored: %1").arg(QString::fromStdString(c)), 6);

    std::vector<KpiDescRow> rows;
    for (const trace::Kpi& k : trace_.kpis) {
        KpiDescRow r;
        if (descriptionRow(k, r))
            rows.push_back(r);
    }
    KpiList hostKPIs, srvcKPIs;
    StyleTable table;
    initKPIDescriptions(rows, hostKPIs, srvcKPIs, table);
    // A group error is only logged, and the hosts and KPIs are still returned.
    try {
        clarifyGroups(table.host);
        clarifyGroups(table.service);
    } catch (const customKPIException& e) {
        log(QStringLiteral("[e] trace KPI groups: %1").arg(e.what()), 2);
    }

    // The value is the position within the host or service list, not the index into trace_.kpis,
    // because the arrays of an entry are ordered by that list. With hostKpis = {4, 0}, the name of
    // KPI 4 maps to 0 and that of KPI 0 to 1. Keys are lower case and getData looks names up
    // unchanged.
    hostSlots_.clear();
    serviceSlots_.clear();
    for (size_t j = 0; j < trace_.hostKpis.size(); ++j)
        hostSlots_[QString::fromStdString(trace_.kpis[size_t(trace_.hostKpis[j])].name).toLower()] = int(j);
    for (size_t j = 0; j < trace_.serviceKpis.size(); ++j)
        serviceSlots_[QString::fromStdString(trace_.kpis[size_t(trace_.serviceKpis[j])].name).toLower()] = int(j);

    InitHostsResult r;
    size_t samples = 0;
    for (const trace::Entry& e : trace_.entries) {
        HostEntry h;
        h.host = QString::fromStdString(e.host);
        h.port = QString::fromStdString(e.port);
        h.dpi = dpi;
        // The range goes from the first to the last sample, so each entry needs at least one.
        h.from = at(e.time[0]);
        h.to = at(e.time[e.size - 1]);
        r.kpis.push_back(h.isHost() ? hostKPIs : srvcKPIs);
        r.styles.push_back(table[h.type()]);
        r.hosts.push_back(h);
        samples += e.size;
    }
    log(QStringLiteral("trace import: %1 hosts/services, %2 samples, %3 MB of arrays")
            .arg(r.hosts.size())
            .arg(samples)
            .arg(trace_.arrayBytes() >> 20));
    return r;
}

void dpTrace::getData(const HostEntry& host, const FromTo&, KpiList& kpis, DataMap& data, StyleMap& styles,
                      QWidget*)
{
    const int i = trace_.find(host.host.toStdString(), host.port.toStdString());
    // An unknown entry is logged and leaves data and the KPI list untouched.
    if (i < 0) {
        log(QStringLiteral("[W] trace holds no %1").arg(host.hostKey()), 2);
        return;
    }
    const trace::Entry& e = trace_.entries[size_t(i)];
    const size_t n = e.size;
    const double shift = double(dbProperties.timestampShift.value_or(0));
    TimeArray time(n);
    for (size_t j = 0; j < n; ++j)
        time[j] = e.time[j] + shift;

    data.set(QStringLiteral("time"), std::move(time));

    const std::map<QString, int>& known = e.isHost() ? hostSlots_ : serviceSlots_;
    // Runs backwards because removeAt moves the later elements. Names without a usable style or
    // without an array are removed; entries starting with a dot stay in the list.
    for (int k = int(kpis.size()) - 1; k >= 0; --k) {
        const Style* st = styleOf(styles, kpis[k]);
        if (!kpis[k].startsWith(QLatin1Char('.')) && (!st || st->isDisabled() || !known.count(kpis[k])))
            kpis.removeAt(k);
    }
    for (const QString& name : kpis) {
        const auto slot = known.find(name);
        if (slot == known.end())
            continue;
        const int64_t* src = e.values[size_t(slot->second)].data();
        // Works on a copy, so the division below does not alter the stored samples and a repeated
        // call gives the same result.
        KpiArray a(src, src + n);
        // The filter above removed plain names without a style, so the pointer is not tested here.
        if (styleOf(styles, name)->isPerSample())
            for (size_t j = 0; j < n; ++j) {
                if (a[j] < 0)
                    continue;
                // The first sample uses the interval to the second. A value of 25 over 10 seconds
                // gives 2; a single sample or an interval that is not positive gives -1.
                const double interval = n < 2 ? 0 : j > 0 ? e.time[j] - e.time[j - 1] : e.time[1] - e.time[0];
                a[j] = interval > 0 ? int64_t(std::trunc(double(a[j]) / interval)) : -1;
            }
        data.set(name, std::move(a));
    }
}

void dpTrace::close()
{
    // The next initHosts reads the files again. The shifts stay prepared, so that run uses the
    // same ones.
    trace_.clear();
    parsed_ = false;
}
