// XLSX through libxlsxwriter: one sheet, a bold header row, numbers as numbers,
// time stamps as date cells, everything else as text. The workbook is written to
// the temporary file of an atomic write, row by row (constant memory).
#include "consoles/resultExportFormats.h"

#include <xlsxwriter.h>

#include <cmath>
#include <stdexcept>

namespace {

// Excel keeps 15 significant digits; longer numbers stay exact as text.
bool exactAsDouble(const std::string& digits)
{
    // Counts the digits from the first nonzero one on; sign and decimal point are skipped.
    // "0.00123" counts 3, while "1.500" counts 4 because trailing zeros are included.
    size_t n = 0;
    bool leading = true;
    for (char c : digits) {
        if (c < '0' || c > '9')
            continue;
        if (leading && c == '0')
            continue;
        leading = false;
        ++n;
    }
    return n <= 15;
}

// Compared with the length in UTF-8 bytes. A text never has more characters than bytes, so
// whatever passes also fits when counted in characters.
constexpr size_t kCellText = 32767;

// Needs n < s.size(), as s[n] is the first byte to go. While that is a continuation byte the cut
// would split a character, so it moves back to the lead byte: with a two-byte character at 32766
// and 32767, a cut at 32767 becomes 32766.
void cutUtf8(std::string& s, size_t n)
{
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    s.resize(n);
}

std::string xlsxError(const char* what, lxw_error e)
{
    return std::string(what) + ": " + lxw_strerror(e);
}

class xlsxExporter : public resultExporter {
public:
    xlsxExporter(const std::string& path, const exportColumns& cols) : cols_(cols)
    {
        std::string error;
        if (!file_.open(path, error))
            throw std::runtime_error(error);
        lxw_workbook_options options{};
        // In this mode libxlsxwriter keeps only the current row in memory and writes it out when a
        // later one begins. Rows must therefore arrive in ascending order, and the header has to
        // be written before any data.
        options.constant_memory = LXW_TRUE;
        options.use_zip64 = LXW_TRUE;
        book_ = workbook_new_opt(file_.tempPath().c_str(), &options);
        if (!book_)
            throw std::runtime_error("cannot create the workbook " + file_.tempPath());
        sheet_ = workbook_add_worksheet(book_, "Result");
        bold_ = workbook_add_format(book_);
        format_set_bold(bold_);
        stamp_ = dateFormat("yyyy-mm-dd hh:mm:ss.000");
        date_ = dateFormat("yyyy-mm-dd");
        time_ = dateFormat("hh:mm:ss");
        for (size_t c = 0; c < cols_.names.size(); ++c)
            check(worksheet_write_string(sheet_, 0, lxw_col_t(c), cols_.names[c].c_str(), bold_), "header");
        worksheet_freeze_panes(sheet_, 1, 0);
    }
    ~xlsxExporter() override { cancel(); }

    void writeRow(const dbRow& row) override
    {
        // Row 0 is the header, so data row number rows_ goes to sheet row rows_ + 1. The last
        // valid index is LXW_ROW_MAX - 1, and the check comes before any cell of the row is
        // written.
        if (rows_ + 1 >= LXW_ROW_MAX)
            throw std::runtime_error("an XLSX sheet holds at most " + std::to_string(LXW_ROW_MAX - 1) + " rows");
        const lxw_row_t r = lxw_row_t(rows_ + 1);
        for (size_t c = 0; c < cols_.names.size(); ++c) {
            const size_t src = size_t(cols_.source[c]);
            // A row shorter than the column's source index leaves the cell empty.
            if (src < row.size())
                cell(r, lxw_col_t(c), row[src], cols_.kinds[c]);
        }
        ++rows_;
    }

    void finish() override
    {
        // workbook_close frees the workbook even when it reports an error. book_ is cleared first
        // so that cancel, which the destructor calls, does not close it a second time.
        lxw_workbook* b = book_;
        book_ = nullptr;
        check(workbook_close(b), "writing the workbook");
        std::string error;
        if (!file_.commit(error))
            throw std::runtime_error(error);
    }

    void cancel() override
    {
        if (book_) {
            // Closing is the way to free the workbook; its result does not matter, as the file is
            // abandoned right after.
            workbook_close(book_);
            book_ = nullptr;
        }
        file_.abandon();
    }

private:
    lxw_format* dateFormat(const char* pattern)
    {
        lxw_format* f = workbook_add_format(book_);
        format_set_num_format(f, pattern);
        return f;
    }

    void check(lxw_error e, const char* what)
    {
        if (e != LXW_NO_ERROR)
            throw std::runtime_error(xlsxError(what, e));
    }

    // Tries the typed cells first and falls through to text for whatever they cannot take:
    // integers and decimals with more than 15 digits, infinite or NaN doubles, and years before
    // 1900. A null writes nothing.
    void cell(lxw_row_t r, lxw_col_t c, const dbValue& v, colKind kind)
    {
        if (isNull(v))
            return;
        if (const auto* i = std::get_if<int64_t>(&v); i && exactAsDouble(std::to_string(*i)))
            return check(worksheet_write_number(sheet_, r, c, double(*i), nullptr), "number");
        if (const auto* d = std::get_if<double>(&v); d && std::isfinite(*d))
            return check(worksheet_write_number(sheet_, r, c, *d, nullptr), "number");
        if (const auto* dec = std::get_if<dbDecimal>(&v); dec && exactAsDouble(dec->text)) {
            char* end = nullptr;
            const double d = std::strtod(dec->text.c_str(), &end);
            // Only a text that strtod consumed to its end becomes a number; one with anything left
            // over is written as text.
            if (end && *end == 0)
                return check(worksheet_write_number(sheet_, r, c, d, nullptr), "number");
        }
        if (const auto* t = std::get_if<dbTimestamp>(&v); t && t->year >= 1900)
            return timestamp(r, c, *t);
        std::string text = exportText(v, kind, lobsReadable);
        if (text.size() > kCellText)
            cutUtf8(text, kCellText); // the longest text a cell holds
        check(worksheet_write_string(sheet_, r, c, text.c_str(), nullptr), "text");
    }

    void timestamp(lxw_row_t r, lxw_col_t c, const dbTimestamp& t)
    {
        // All fields start at zero, so a plain date keeps midnight and a plain time keeps an empty
        // date part. The kind also picks the cell's number format.
        lxw_datetime dt{};
        lxw_format* f = stamp_;
        if (t.kind != dbTimestamp::Time) {
            dt.year = t.year;
            dt.month = t.month;
            dt.day = t.day;
        } else {
            f = time_;
        }
        if (t.kind == dbTimestamp::Date) {
            f = date_;
        } else {
            dt.hour = t.hour;
            dt.min = t.minute;
            // The seconds field is a double and takes the fraction too: 12 s and 345000000 ns give
            // 12.345, which the time stamp format shows with three decimals.
            dt.sec = t.second + t.nanosecond / 1e9;
        }
        check(worksheet_write_datetime(sheet_, r, c, &dt, f), "time stamp");
    }

    exportColumns cols_;
    atomicFileWriter file_;
    lxw_workbook* book_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    lxw_format *bold_ = nullptr, *stamp_ = nullptr, *date_ = nullptr, *time_ = nullptr;
};

} // namespace

std::unique_ptr<resultExporter> makeXlsxExporter(const std::string& path, const exportColumns& cols)
{
    return std::make_unique<xlsxExporter>(path, cols);
}
