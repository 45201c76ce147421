/*
 * Picks a file format, turns single values into text and carries the part that the text exporters
 * share. create hands the options to the maker of the chosen format; the caller then passes rows
 * to writeRow and ends with finish or cancel. In a textExporter the format's start, formatRow and
 * end append to buf_, which flush moves to the file, and only finish commits that file. Failures
 * to open, write or commit are thrown as std::runtime_error.
 */
#include "consoles/resultExport.h"

#include "common/atomicFile.h"
#include "consoles/resultExportFormats.h"

#include <QFileInfo>

#include <charconv>
#include <cmath>
#include <stdexcept>

const std::vector<std::pair<exportFormat, QString>>& exportFilters()
{
    static const std::vector<std::pair<exportFormat, QString>> filters = {
        {exportFormat::csv, QStringLiteral("CSV (*.csv)")},
        {exportFormat::tsv, QStringLiteral("Tab separated (*.tsv)")},
        {exportFormat::json, QStringLiteral("JSON (*.json)")},
        {exportFormat::sql, QStringLiteral("SQL insert statements (*.sql)")},
        {exportFormat::markdown, QStringLiteral("Markdown (*.md)")},
        {exportFormat::xlsx, QStringLiteral("Excel workbook (*.xlsx)")},
    };
    return filters;
}

QString exportExtension(exportFormat f)
{
    switch (f) {
    case exportFormat::tsv:
        return QStringLiteral("tsv");
    case exportFormat::json:
        return QStringLiteral("json");
    case exportFormat::sql:
        return QStringLiteral("sql");
    case exportFormat::markdown:
        return QStringLiteral("md");
    case exportFormat::xlsx:
        return QStringLiteral("xlsx");
    default:
        return QStringLiteral("csv");
    }
}

exportFormat exportFormatFor(const QString& path, const QString& chosenFilter)
{
    // Only the part after the last dot counts, in lower case: "report.v2.TXT" gives "txt" and so
    // tsv, while "out.dat" matches no format and falls through to the chosen filter.
    const QString ext = QFileInfo(path).suffix().toLower();
    for (const auto& [f, filter] : exportFilters())
        if (ext == exportExtension(f) || (ext == QLatin1String("txt") && f == exportFormat::tsv) ||
            (ext == QLatin1String("markdown") && f == exportFormat::markdown))
            return f;
    for (const auto& [f, filter] : exportFilters())
        if (filter == chosenFilter)
            return f;
    return exportFormat::csv;
}

namespace {

std::string lobText(const dbLob& lob, bool readable)
{
    if (!readable)
        return lob.loaded();
    auto& l = const_cast<dbLob&>(lob);
    std::string data = l.read();
    // Rewound so that the next reader of the same dbLob starts at its beginning again.
    l.seekStart();
    return data;
}

std::string hexOf(const std::string& bytes)
{
    return hexBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

} // namespace

std::string exportText(const dbValue& v, colKind kind, bool lobsReadable)
{
    // The case numbers are positions in the dbValue variant. If its alternatives change order,
    // these must follow, or std::get throws std::bad_variant_access.
    switch (v.index()) {
    case 1:
        return std::to_string(std::get<int64_t>(v));
    case 2: {
        const double d = std::get<double>(v);
        // These words reach CSV, TSV and Markdown; the JSON and SQL exporters test for such values
        // themselves and write null.
        if (!std::isfinite(d))
            return std::isnan(d) ? "NaN" : d < 0 ? "-Infinity" : "Infinity";
        char buf[32];
        // to_chars gives the shortest digits that read back as the same double (0.1 stays "0.1"),
        // whatever the locale. That is at most 24 characters, and no terminator is written, hence
        // the end pointer.
        return std::string(buf, std::to_chars(buf, buf + sizeof buf, d).ptr);
    }
    case 3:
        return std::get<std::string>(v);
    case 4:
        return hexBytes(std::get<dbBytes>(v).data);
    case 5:
        return timestampText(std::get<dbTimestamp>(v));
    case 6:
        return std::get<dbDecimal>(v).text;
    case 7: {
        const auto& lob = std::get<std::shared_ptr<dbLob>>(v);
        if (!lob)
            return {};
        std::string data = lobText(*lob, lobsReadable);
        // The column's kind can force hexadecimal even when the LOB does not call itself binary;
        // binaryValue in the SQL exporter makes the same choice.
        return lob->isBinary() || kind == colKind::blob ? hexOf(data) : data;
    }
    default:
        return {};
    }
}

// ---------------------------------------------------------------------------
// Text formats: a buffer that goes to the temporary file in large pieces.

textExporter::textExporter(const std::string& path, const exportColumns& cols) : cols_(cols)
{
    std::string error;
    if (!file_.open(path, error))
        throw std::runtime_error(error);
    // writeRow tests the size after appending a row, so the buffer can pass kFlush (1 MiB) by one
    // row. The extra 65536 bytes take that up without a reallocation.
    buf_.reserve(kFlush + 65536);
}

textExporter::~textExporter() = default;

void textExporter::flush()
{
    if (!file_.write(buf_.data(), buf_.size()))
        throw std::runtime_error("cannot write " + file_.tempPath());
    buf_.clear();
}

void textExporter::writeRow(const dbRow& row)
{
    // start is virtual and cannot run from the constructor, where the derived class does not exist
    // yet; so the first row triggers it.
    if (rows_ == 0 && !started_)
        start();
    started_ = true;
    // Borrowed for value and text during formatRow; the caller's row has to live only until
    // writeRow returns.
    row_ = &row;
    formatRow(rows_ == 0);
    ++rows_;
    if (buf_.size() >= kFlush)
        flush();
}

const dbValue& textExporter::value(size_t i) const
{
    static const dbValue null{};
    // The cast turns a negative source into a huge index, so -1 gives the shared null just as an
    // index past the end of a short row does.
    const size_t src = size_t(cols_.source[i]);
    return src < row_->size() ? (*row_)[src] : null;
}

std::string textExporter::text(size_t i) const
{
    return exportText(value(i), cols_.kinds[i], lobsReadable);
}

void textExporter::finish()
{
    // Without any row the head is still due: an empty result gets its header line, or "[" in JSON.
    if (!started_)
        start();
    started_ = true;
    end();
    flush();
    std::string error;
    if (!file_.commit(error))
        throw std::runtime_error(error);
}

void textExporter::cancel()
{
    file_.abandon();
}

std::unique_ptr<resultExporter> resultExporter::create(const std::string& path, const exportOptions& opt,
                                                       const exportColumns& cols)
{
    switch (opt.format) {
    case exportFormat::xlsx:
        return makeXlsxExporter(path, cols);
    case exportFormat::json:
        return makeJsonExporter(path, cols);
    case exportFormat::sql:
        return makeSqlExporter(path, cols, opt.table);
    case exportFormat::markdown:
        return makeMarkdownExporter(path, cols);
    case exportFormat::tsv:
        return makeTsvExporter(path, cols, opt.header);
    default:
        return makeCsvExporter(path, cols, opt.delimiter, opt.header);
    }
}
