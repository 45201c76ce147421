// Result export: every format read back by an independent reader (Python's csv and
// json modules, openpyxl for XLSX, SQLite for the insert statements).
#include "consoles/resultExport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

// Writes one small sample through resultExporter in each format and compares what a reader gets
// back with the source values. makeSample() supplies columns and rows, writeFile() takes them
// through create(), writeRow() and finish(), and python() or SQLite reads the file. The sample's
// values are picked to collide with the formats' own separators and quoting, so changing one
// affects the expected texts of several tests. The last test leaves out finish() and checks that
// the target stays untouched.
struct sample {
    exportColumns cols;
    dbResultSet rows;
};

dbTimestamp stamp(int ns)
{
    dbTimestamp t;
    t.year = 2024;
    t.month = 2;
    t.day = 29;
    t.hour = 23;
    t.minute = 59;
    t.second = 58;
    t.nanosecond = ns;
    return t;
}

// ID int, AMOUNT decimal, RATIO double, NOTE varchar, AT timestamp; the source rows
// hold the columns in another order (AT first) to check the column mapping.
sample makeSample()
{
    sample s;
    s.cols.names = {"ID", "AMOUNT", "RATIO", "NOTE", "AT"};
    s.cols.kinds = {colKind::integer, colKind::decimal, colKind::decimal, colKind::varchar, colKind::timestamp};
    // Each entry is the position in the source row for that export column: ID is taken from
    // position 1, AT from position 0. Without the mapping the timestamp would land under ID.
    s.cols.source = {1, 2, 3, 4, 0};
    // The nanoseconds 123456700 are to come out as .1234567, without the trailing zeros. The note
    // has a line break, a semicolon and quotes, which CSV must quote; the decimal's trailing zeros
    // must survive in text formats.
    s.rows.push_back({stamp(123456700), int64_t(1), dbDecimal{"1234.5600"}, 0.25, std::string("line one\nline two; \"q\"")});
    // An empty dbValue is NULL. The note contains a comma, a tab and a pipe, the separators of
    // CSV, TSV and Markdown.
    s.rows.push_back({dbValue{}, int64_t(-2), dbDecimal{"-0.5"}, 1e100, std::string("a,b\tc|d")});
    // "08123" is text that looks like a number; a reader must not get 8123.
    s.rows.push_back({stamp(0), int64_t(3), dbValue{}, dbValue{}, std::string("08123")});
    return s;
}

QString writeFile(const QTemporaryDir& dir, const sample& s, exportOptions opt, const QString& name)
{
    const QString path = dir.filePath(name);
    auto ex = resultExporter::create(path.toStdString(), opt, s.cols);
    for (const dbRow& r : s.rows)
        ex->writeRow(r);
    ex->finish();
    return path;
}

QString readAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(f.readAll());
}

// Debian's Python first: its packages (python3-openpyxl) are the ones installed.
QString pythonPath()
{
    // Searches /usr/bin alone; if nothing is there, the search path decides. The result is empty
    // without any Python.
    const QString debian = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    return debian.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("python3")) : debian;
}

// Runs a Python snippet with the file as argv[1]; its output.
std::string python(const QString& code, const QString& path)
{
    QProcess p;
    // The snippet is passed as an argument of its own and not through a shell, so its quotes and
    // line breaks need no escaping.
    p.start(pythonPath(), {QStringLiteral("-c"), code, path});
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput().toStdString();
}

bool havePython(const QString& module = QStringLiteral("csv"))
{
    if (pythonPath().isEmpty())
        return false;
    // Importing the module is the test for it: a missing one ends Python with a code other than 0,
    // and a failed start gives a negative one.
    return QProcess::execute(pythonPath(), {QStringLiteral("-c"), "import " + module}) == 0;
}

} // namespace

TEST(ResultExport, FormatFollowsExtensionThenFilter)
{
    // The extension is compared without regard to case and wins over the file dialog's filter. The
    // filter decides when there is no extension, and an unknown extension gives CSV.
    EXPECT_EQ(exportFormatFor("a/b.XLSX"), exportFormat::xlsx);
    EXPECT_EQ(exportFormatFor("b.tsv", "JSON (*.json)"), exportFormat::tsv);
    EXPECT_EQ(exportFormatFor("b", "JSON (*.json)"), exportFormat::json);
    EXPECT_EQ(exportFormatFor("b.md"), exportFormat::markdown);
    EXPECT_EQ(exportFormatFor("b.unknown"), exportFormat::csv);
}

TEST(ResultExport, TextFormatsReadBackValueForValue)
{
    if (!havePython())
        GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir dir;
    const sample s = makeSample();
    exportOptions semi;
    semi.delimiter = ';';
    // newline='' keeps Python from translating line ends, so that the csv module sees the break
    // inside the quoted note as it was written.
    const QString csvRead = QStringLiteral(
        "import csv,sys\nfor r in csv.reader(open(sys.argv[1],newline='',encoding='utf-8'),delimiter=';'): print(repr(r))");
    EXPECT_EQ(python(csvRead, writeFile(dir, s, semi, "r.csv")),
              "['ID', 'AMOUNT', 'RATIO', 'NOTE', 'AT']\n"
              "['1', '1234.5600', '0.25', 'line one\\nline two; \"q\"', '2024-02-29 23:59:58.1234567']\n"
              "['-2', '-0.5', '1e+100', 'a,b\\tc|d', '']\n"
              "['3', '', '', '08123', '2024-02-29 23:59:58']\n");

    exportOptions noHeader;
    noHeader.header = false;
    const QString plain = readAll(writeFile(dir, s, noHeader, "n.csv"));
    // Checks the raw bytes instead of a reader's view: quotes inside a field are doubled, the line
    // break in the note stays a bare \n, and the record ends with \r\n.
    EXPECT_TRUE(plain.startsWith("1,1234.5600,0.25,\"line one\nline two; \"\"q\"\"\",2024-02-29 23:59:58.1234567\r\n"))
        << plain.toStdString();

    exportOptions json;
    json.format = exportFormat::json;
    // Numbers are written without quotes, so Python reads 1234.5600 as the float 1234.56. NULL
    // becomes None, and "08123" stays a string.
    EXPECT_EQ(python(QStringLiteral("import json,sys\nfor o in json.load(open(sys.argv[1])): print(o)"),
                     writeFile(dir, s, json, "r.json")),
              "{'ID': 1, 'AMOUNT': 1234.56, 'RATIO': 0.25, 'NOTE': 'line one\\nline two; \"q\"', "
              "'AT': '2024-02-29 23:59:58.1234567'}\n"
              "{'ID': -2, 'AMOUNT': -0.5, 'RATIO': 1e+100, 'NOTE': 'a,b\\tc|d', 'AT': None}\n"
              "{'ID': 3, 'AMOUNT': None, 'RATIO': None, 'NOTE': '08123', 'AT': '2024-02-29 23:59:58'}\n");

    exportOptions tsv;
    tsv.format = exportFormat::tsv;
    // Element 0 is the header, so 2 is the second row. That holds only if the line break in the
    // first row's note is escaped; a raw one would shift the rows. The tab is written as \t, and
    // the NULL timestamp leaves an empty last field.
    EXPECT_EQ(readAll(writeFile(dir, s, tsv, "r.tsv")).split('\n')[2], "-2\t-0.5\t1e+100\ta,b\\tc|d\t");

    exportOptions md;
    md.format = exportFormat::markdown;
    const QStringList mdLines = readAll(writeFile(dir, s, md, "r.md")).split('\n');
    // The line after the header right-aligns the integer and decimal columns. Row two then stands
    // at index 3, with its pipe escaped so that it doesn't open another cell.
    EXPECT_EQ(mdLines[1], "| ---: | ---: | ---: | --- | --- |");
    EXPECT_EQ(mdLines[3], "| -2 | -0.5 | 1e+100 | a,b\tc\\|d |  |");
}

TEST(ResultExport, InsertStatementsRunInSqlite)
{
    QTemporaryDir dir;
    const sample s = makeSample();
    exportOptions opt;
    opt.format = exportFormat::sql;
    opt.table = "T";
    const QString sql = readAll(writeFile(dir, s, opt, "r.sql"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "create table T (ID int, AMOUNT text, RATIO real, NOTE text, AT text)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    char* err = nullptr;
    // Runs all the statements in the file with one call. On success err stays null, which
    // sqlite3_free() accepts.
    EXPECT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    std::string got;
    // SQLite passes NULL to the callback as a null pointer, from which no std::string may be
    // built; coalesce() turns it into the word null first.
    sqlite3_exec(
        db, "select ID, NOTE, coalesce(AT, 'null') from T order by ID",
        [](void* out, int n, char** v, char**) {
            for (int i = 0; i < n; ++i)
                *static_cast<std::string*>(out) += std::string(v[i]) + (i + 1 < n ? "|" : "\n");
            return 0;
        },
        &got, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(got, "-2|a,b\tc|d|null\n1|line one\nline two; \"q\"|2024-02-29 23:59:58.1234567\n"
                   "3|08123|2024-02-29 23:59:58\n");
}

TEST(ResultExport, XlsxKeepsNumbersTimestampsAndTexts)
{
    if (!havePython(QStringLiteral("openpyxl")))
        GTEST_SKIP() << "python3-openpyxl is not installed";
    QTemporaryDir dir;
    exportOptions opt;
    opt.format = exportFormat::xlsx;
    const QString path = writeFile(dir, makeSample(), opt, "r.xlsx");
    // The fraction .1234567 comes back as 123000 microseconds: the workbook's timestamps are
    // compared to the millisecond. "08123" has to be a text cell to keep its zero.
    EXPECT_EQ(python(QStringLiteral("import openpyxl,sys\nws=openpyxl.load_workbook(sys.argv[1]).active\n"
                                    "for r in ws.iter_rows(values_only=True): print(r)"),
                     path),
              "('ID', 'AMOUNT', 'RATIO', 'NOTE', 'AT')\n"
              "(1, 1234.56, 0.25, 'line one\\nline two; \"q\"', datetime.datetime(2024, 2, 29, 23, 59, 58, 123000))\n"
              "(-2, -0.5, 1e+100, 'a,b\\tc|d', None)\n"
              "(3, None, None, '08123', datetime.datetime(2024, 2, 29, 23, 59, 58))\n");
}

TEST(ResultExport, FailedOrCancelledExportLeavesTheTarget)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.csv");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
    f.close();
    const sample s = makeSample();
    for (exportFormat fmt : {exportFormat::csv, exportFormat::xlsx}) {
        exportOptions opt;
        opt.format = fmt;
        auto ex = resultExporter::create(path.toStdString(), opt, s.cols);
        // One row is written first, so that cancel() has something begun to throw away.
        ex->writeRow(s.rows[0]);
        ex->cancel();
        ex.reset();
        EXPECT_EQ(readAll(path), "old");
        // Apart from the old text, the folder is checked too: no other visible file, such as a
        // half-written one, may stay beside the target.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"keep.csv"});
    }
    try {
        // The error is expected from create() itself, before a row is written. Without an
        // exception the next line records the failure.
        resultExporter::create(dir.filePath("no/such/dir/x.csv").toStdString(), {}, s.cols);
        ADD_FAILURE() << "no error for a folder that does not exist";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot create"), std::string::npos) << e.what();
    }
}
