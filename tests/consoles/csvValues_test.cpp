// CSV values that keep what they are through an import into hanasim and SQLite: a
// code with a leading zero stays text, a time stamp with seven fraction digits (the
// grid's form of HANA time stamps) stays a time stamp.
#include "consoles/csvImport.h"

#include "dbTargets.h"

#include <gtest/gtest.h>

namespace {

class CsvValuesImport : public HanaAndSqliteTest {};

} // namespace

TEST_F(CsvValuesImport, LeadingZeroCodesAndSevenFractionDigitsSurvive)
{
    const csvData data = parseCSV("code;n;at\n08123;0;2024-02-15 13:45:30.1234567\n"
                                  "42;7;2024-02-15 13:45:31\n",
                                  ';');
    ASSERT_EQ(data.columns.size(), 3u);
    EXPECT_EQ(data.columns[0].type, "varchar");
    EXPECT_EQ(data.columns[1].type, "int");
    EXPECT_EQ(data.columns[2].type, "timestamp");
    for (Target& t : targets("values.db")) {
        SCOPED_TRACE(t.name);
        QStringList lines;
        ASSERT_TRUE(runImport(*t.drv, t.conf, "vals", generateCreate(data.columns, "vals"), data,
                              [&](const QString& s, importLine) { lines << s; }))
            << lines.join('\n').toStdString();
        const dbResultSet r = query(t, "select code, n, at from vals order by n");
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(valueToString(r[0][0]), "08123");
        EXPECT_EQ(valueToString(r[1][0]), "42");
        // a time stamp column and value; the fraction as far as the target keeps it
        // (the HANA wire type carries milliseconds, the SQLite driver microseconds)
        const auto* ts = std::get_if<dbTimestamp>(&r[0][2]);
        ASSERT_TRUE(ts) << valueToString(r[0][2]);
        EXPECT_EQ(ts->toString(3), "2024-02-15 13:45:30.123");
        const auto* whole = std::get_if<dbTimestamp>(&r[1][2]);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->toString(0), "2024-02-15 13:45:31");
    }
}
