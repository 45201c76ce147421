/*
 * Takes parsed CSV data into a database table. The helpers check a target name, read one back from
 * an edited create statement and build the create and insert texts. runImport opens a connection
 * of its own, creates the target or compares its width with the CSV, sends the rows as one batch,
 * commits and closes. Progress and errors go to the caller's importLog, and a failure to connect,
 * check, create, insert or commit is reported there and gives false.
 */
#include "csvImport.h"

#include "common/format.h"
#include "common/log.h"

#include <QRegularExpression>
#include <QStringList>

bool isValidName(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[^\\W\\d_][^\\W_]*$"));
    static const QRegularExpression part(QStringLiteral("^[A-Za-z_]\\w*$"));
    if (plain.match(name).hasMatch())
        return true;
    // Names with an underscore, a dot or quotes fail the plain pattern and are judged here:
    // my_schema.tab_1 passes, a.b.c has three parts and fails, and an empty name fails because its
    // single part is empty.
    const QStringList parts = name.split('.');
    if (parts.size() > 2)
        return false;
    for (QString p : parts) {
        // Stripping the quotes does not widen what is allowed: "my tab" still fails on its blank.
        // The split came first, so a dot inside quotes separates parts as well.
        if (p.size() >= 2 && p.startsWith('"') && p.endsWith('"'))
            p = p.mid(1, p.size() - 2);
        if (!part.match(p).hasMatch())
            return false;
    }
    return true;
}

std::optional<QString> nameFromCreate(const QString& createText)
{
    QStringList kept;
    const QStringList lines = createText.split('\n');
    // Blank and comment lines count towards the six although they are dropped, so a statement
    // below a longer leading comment is not found.
    for (int i = 0; i < lines.size() && i < 6; ++i) {
        const QString l = lines[i].trimmed();
        if (!l.isEmpty() && !l.startsWith(QLatin1String("--")))
            kept << l;
    }
    static const QRegularExpression re(QStringLiteral("create\\s+table\\s+([^\\s(]+)[\\s(]"),
                                       QRegularExpression::CaseInsensitiveOption);
    // Joining with blanks lets the keywords and the name stand on separate lines. The blank at the
    // end gives the pattern its closing character when the name is the last word.
    const QRegularExpressionMatch m = re.match(kept.join(' ') + ' ');
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

QString generateCreate(const std::vector<csvColumn>& columns, const QString& target)
{
    // The type column starts at 16, or 4 past the longest normalized name: 20 characters give 24.
    // This needs all names first, hence the separate loop.
    int width = 16;
    std::vector<QString> names;
    for (const csvColumn& c : columns) {
        names.push_back(normalize_header(QString::fromStdString(c.name)));
        width = std::max(width, int(names.back().size()) + 4);
    }
    QString out = QStringLiteral("-- Generated create table statement, you can adjust it before import:\n");
    out += "create table " + target + " (\n";
    for (size_t i = 0; i < columns.size(); ++i) {
        const csvColumn& c = columns[i];
        QString type = QString::fromStdString(c.type);
        // A missing length counts as 0 here and leaves int as it is. For varchar a missing or zero
        // length becomes 1, so varchar(0) is never written.
        if (c.type == "int" && c.length.value_or(0) >= 1073741824u)
            type = QStringLiteral("bigint");
        else if (c.type == "varchar")
            type += "(" + QString::number(std::max<uint64_t>(1, c.length.value_or(1))) + ")";
        out += "    " + names[i].leftJustified(width) + type + (i + 1 < columns.size() ? ",\n" : "\n");
    }
    return out + ");";
}

QString insertStatement(const QString& target, size_t columns)
{
    QStringList marks;
    for (size_t i = 0; i < columns; ++i)
        marks << QStringLiteral("?");
    // No column names are listed, so values go in by position and the CSV columns must be in the
    // order of the table's columns.
    return "insert into " + target + " values (" + marks.join(QStringLiteral(", ")) + ")";
}

// Keeps the order of the row, which the placeholders rely on. The last timestamp field joins both
// fractions into nanoseconds: microsecond 123456 and nanosecond 789 give 123456789. A value of
// none of the four tested types is passed as std::monostate.
dbParams csvRowParams(const csvRow& row)
{
    dbParams out;
    out.reserve(row.size());
    for (const csvValue& v : row) {
        if (const auto* i = std::get_if<int64_t>(&v))
            out.emplace_back(*i);
        else if (const auto* d = std::get_if<double>(&v))
            out.emplace_back(*d);
        else if (const auto* s = std::get_if<std::string>(&v))
            out.emplace_back(*s);
        else if (const auto* t = std::get_if<csvDateTime>(&v))
            out.emplace_back(dbTimestamp{t->year, t->month, t->day, t->hour, t->minute, t->second,
                                         t->microsecond * 1000 + t->nanosecond});
        else
            out.emplace_back(std::monostate{});
    }
    return out;
}

namespace {

QString quoted(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

// target goes into the SQL text as written and createText runs unchanged, so createText has to
// create the same object that target names, or the insert will not find it.
bool runImport(dbDriver& drv, const connConfig& conf, const QString& target, const QString& createText,
               const csvData& data, const importLog& out)
{
    out("Creating import connection: " + quoted(conf.host), importLine::plain);
    dbConnectionPtr conn;
    try {
        conn = drv.create_connection(conf);
    } catch (const std::exception& e) {
        log(std::string("[E] import connection failed: ") + e.what(), 2);
        out(QStringLiteral("Cannot open import connection: ") + e.what(), importLine::error);
        return false;
    }
    out(QStringLiteral("Connected"), importLine::plain);
    // Every return after the connect has to call this first. It reports a failing close instead of
    // throwing, so the result already decided stands.
    auto closeConn = [&] {
        try {
            drv.close_connection(conn);
        } catch (const std::exception& e) {
            out(QStringLiteral("Failed to close connection: ") + e.what(), importLine::error);
        }
    };

    const std::string norm = sqlNameNorm(target.toStdString());
    try {
        if (!drv.checkTable(conn, norm)) {
            out("Need to create target object " + target, importLine::plain);
            // A try of its own, so that a failed create is not reported as a failed check by the
            // outer handler.
            try {
                drv.execute_query_desc(conn, createText.toStdString(), {}, 0);
            } catch (const std::exception& e) {
                out("Failed to create target object " + target + ": " + e.what() + ", aborted.", importLine::error);
                closeConn();
                return false;
            }
            out(QStringLiteral("Create statement executed..."), importLine::plain);
        } else {
            out("Target object already exists: " + target + ", will try to use existing one (append data)...",
                importLine::note);
            // the rows must fit the table: nothing is inserted into a table of another width
            const dbQueryResult probe = drv.execute_query_desc(conn, "select * from " + target.toStdString() + " where 1 = 0", {}, 0);
            // The probe selects no rows and is run for its column descriptions; without any the
            // width counts as 0. Only the number of columns is compared, not names or types.
            const size_t have = probe.descriptions.empty() ? 0 : probe.descriptions.front().size();
            if (have != data.columns.size()) {
                out("Target object " + target + " has " + QString::number(have) + " columns, the CSV has " +
                        QString::number(data.columns.size()) + ": nothing imported.",
                    importLine::error);
                closeConn();
                return false;
            }
        }
    } catch (const std::exception& e) {
        out(QStringLiteral("Cannot check the target object: ") + e.what(), importLine::error);
        closeConn();
        return false;
    }

    const QString sql = insertStatement(target, data.columns.size());
    out("statement for insert: " + sql, importLine::plain);
    std::vector<dbParams> rows;
    rows.reserve(data.rows.size());
    for (const csvRow& r : data.rows)
        rows.push_back(csvRowParams(r));
    // Batch and commit share one try: when the batch throws, the commit is skipped.
    try {
        drv.execute_batch(conn, sql.toStdString(), rows);
        drv.execute_query_desc(conn, "commit", {}, 0);
    } catch (const dbBatchError& e) {
        log("[SQL] error executing " + sql.toStdString(), 2);
        // The row index comes from the exception, so it is checked before it is used to read the
        // parameters.
        if (e.row >= 0 && static_cast<size_t>(e.row) < rows.size())
            log("[SQL] params " + paramsText(rows[e.row]), 2);
        // Counted from 1 over the data rows: row 0 is shown as 1, a negative row as "?".
        const QString line = e.row >= 0 ? QString::number(e.row + 1) : QStringLiteral("?");
        out("Failed to perform inserts on line " + line + ": " + e.what() + ", aborting.", importLine::error);
        closeConn();
        return false;
    } catch (const std::exception& e) {
        out(QStringLiteral("Failed to commit the import: ") + e.what() + ", aborting.", importLine::error);
        closeConn();
        return false;
    }
    closeConn();
    out("Finished okay, " + QString::number(data.rows.size()) +
            " rows inserted and commited. You can close the window now.",
        importLine::plain);
    return true;
}
