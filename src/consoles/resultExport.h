#pragma once
// Writing a result to a file without the widget: CSV (RFC 4180 quoting, chosen
// delimiter, header or not), TSV, JSON (one object per row, typed values), SQL
// insert statements, Markdown and XLSX (libxlsxwriter, numbers, time stamps and
// texts as their own cell types). Rows are written as they come (nothing is held
// twice) into a temporary file that replaces the target only when all went well.
#include "consoles/resultFormat.h"
#include "db/dbi.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class exportFormat { csv, tsv, json, sql, markdown, xlsx };

struct exportOptions {
    exportFormat format = exportFormat::csv;
    char delimiter = ',';    // CSV only
    bool header = true;      // CSV and TSV: a first line with the column names
    std::string table;       // SQL: the table the statements insert into
};

// The file dialog's filters, in the order offered ("CSV (*.csv)", ...).
const std::vector<std::pair<exportFormat, QString>>& exportFilters();
// The format of a file name's extension; else the one of the chosen filter; else CSV.
exportFormat exportFormatFor(const QString& path, const QString& chosenFilter = {});
// The extension of a format ("csv", "tsv", ...).
QString exportExtension(exportFormat f);

// The columns written: names and kinds in the written order, and where each one is
// in the rows handed to writeRow.
struct exportColumns {
    std::vector<std::string> names;
    std::vector<colKind> kinds;
    std::vector<int> source;
};

// A value as the text formats write it: numbers exactly, time stamps with all their
// fraction digits, bytes and BLOBs in hexadecimal, null as "", LOBs whole (read from
// the server and rewound; loaded part only when lobsReadable is false).
std::string exportText(const dbValue& v, colKind kind, bool lobsReadable = true);

class resultExporter {
public:
    virtual ~resultExporter() = default;
    // Opens path for writing (the target is replaced only by finish). Throws
    // std::runtime_error with the reason.
    static std::unique_ptr<resultExporter> create(const std::string& path, const exportOptions& opt,
                                                  const exportColumns& cols);
    // One row in source order (exportColumns::source picks the values). Throws
    // std::runtime_error when it cannot be written.
    virtual void writeRow(const dbRow& row) = 0;
    // Completes the file and puts it in place. Throws std::runtime_error.
    virtual void finish() = 0;
    // Leaves the target as it was (also what destroying an unfinished exporter does).
    virtual void cancel() = 0;
    // LOB values whose result set is closed give their loaded part.
    bool lobsReadable = true;
    int64_t rows() const { return rows_; }

protected:
    int64_t rows_ = 0;
};
