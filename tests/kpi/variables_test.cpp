// The variables store: merge rules, validation and substitution.
#include "common/exceptions.h"
#include "kpi/variables.h"

#include <gtest/gtest.h>

namespace {

// The variable store is shared by the process, so it is emptied on both sides of each test.
class VariablesTest : public ::testing::Test {
protected:
    void SetUp() override { resetVariables(); }
    void TearDown() override { resetVariables(); }
    // The marker text sets a variable that does not exist apart from one with an empty value.
    static QString value(const QString& file, const QString& name)
    {
        const QString* v = vrs()[file].get(name);
        return v ? *v : QStringLiteral("<none>");
    }
};

TEST_F(VariablesTest, SavedValueSurvivesScanAndEditsRestoreDefaults)
{
    // the layout's saved text arrives before the file is scanned
    addVars("f.yaml", QStringLiteral("host: abc%"));
    // Without the third argument, a merge keeps values already present and adds the missing ones:
    // host stays "abc%" and limit becomes 10.
    addVarsDef("f.yaml", "host: %, limit: 10");
    addVars("f.yaml", QStringLiteral("host: %, limit: 10"));
    EXPECT_EQ(value("f.yaml", "host"), "abc%");
    EXPECT_EQ(value("f.yaml", "limit"), "10");
    // The stored text remains what the layout supplied, although the values now include limit as
    // well.
    EXPECT_EQ(*vrsStr().get("f.yaml"), "host: abc%");

    // editing the cell to set only the limit brings host back to its default
    addVars("f.yaml", QStringLiteral("limit: 5"), true);
    EXPECT_EQ(value("f.yaml", "limit"), "5");
    // With true as third argument the text replaces the earlier state: a name it leaves out goes
    // back to its default, not to its last value.
    EXPECT_EQ(value("f.yaml", "host"), "%");
    EXPECT_EQ(*vrsStr().get("f.yaml"), "limit: 5");

    // an emptied cell stands for the defaults text
    addVars("f.yaml", *vrsStrDef().get("f.yaml"), true);
    EXPECT_EQ(value("f.yaml", "limit"), "10");
    EXPECT_EQ(value("f.yaml", "host"), "%");
    EXPECT_EQ(*vrsStr().get("f.yaml"), "host: %, limit: 10");
}

TEST_F(VariablesTest, CommaIsRejectedAndNothingChanges)
{
    addVarsDef("f.yaml", "host: %");
    addVars("f.yaml", QStringLiteral("host: %"));
    // The text is checked before anything is merged, so the old value and the old text both
    // survive the exception.
    try {
        addVars("f.yaml", QStringLiteral("host: a,b"), true);
        FAIL() << "no exception";
    } catch (const vrsException& e) {
        EXPECT_STREQ(e.what(), "Variables cannot have commas inside");
    }
    // The message is also kept per file, with a "[!] " prefix, until a valid edit removes it.
    EXPECT_EQ(vrsStrErr()["f.yaml"], "[!] Variables cannot have commas inside");
    EXPECT_EQ(value("f.yaml", "host"), "%");
    EXPECT_EQ(*vrsStr().get("f.yaml"), "host: %");
    // a later valid edit clears the error
    addVars("f.yaml", QStringLiteral("host: x"), true);
    EXPECT_EQ(vrsStrErr().count("f.yaml"), 0u);
    // a colon as first character is not a definition either
    EXPECT_THROW(addVars("f.yaml", QStringLiteral(":x"), true), vrsException);
}

TEST_F(VariablesTest, NullTextDoesNothing)
{
    addVars("f.yaml", std::nullopt, true);
    // Not even an empty entry for the file may appear.
    EXPECT_EQ(vrs().count("f.yaml"), 0u);
}

TEST_F(VariablesTest, ReplacementAppliedAtEveryMerge)
{
    // Registered first, because the replacement works on values as they are merged. Both a plain
    // merge and an edit have to apply it.
    addVarsRepl("f.yaml", {"*", "%"});
    addVarsDef("f.yaml", "host: *");
    addVars("f.yaml", QStringLiteral("host: a*"));
    EXPECT_EQ(value("f.yaml", "host"), "a%");
    addVars("f.yaml", QStringLiteral("host: b*"), true);
    EXPECT_EQ(value("f.yaml", "host"), "b%");
}

TEST_F(VariablesTest, ExcludedVariableWithoutDefaultIsKept)
{
    // "old" is stored before the definitions arrive and is not among them. The later merge only
    // adds x and does not remove it.
    addVars("f.yaml", QStringLiteral("old: 1"));
    addVarsDef("f.yaml", "x: 2");
    addVars("f.yaml", QStringLiteral("x: 2"));
    EXPECT_EQ(value("f.yaml", "old"), "1");
    EXPECT_EQ(value("f.yaml", "x"), "2");
}

TEST_F(VariablesTest, ProcessVarsInDefinitionOrder)
{
    addVarsDef("f.yaml", "a: 1, ab: 2");
    addVars("f.yaml", QStringLiteral("a: 1, ab: 2"));
    // $a is replaced first and also matches the start of $ab, which turns into "1b"; the value of
    // ab is never used. A name that begins with another name therefore depends on the order of
    // definition.
    EXPECT_EQ(processVars(QString("f.yaml"), QString("x=$ab and $a")), "x=1b and 1");
    // no file, or a file without values: unchanged
    EXPECT_EQ(processVars(std::nullopt, QString("$a")), "$a");
    EXPECT_EQ(processVars(QString("other.yaml"), QString("$a")), "$a");
    // lists: texts substituted, other elements unchanged
    const QVariant out = processVars(QString("f.yaml"), QVariant(QVariantList{QString("$a"), 5}));
    EXPECT_EQ(out.toList().at(0).toString(), "1");
    EXPECT_EQ(out.toList().at(1).toInt(), 5);
    // A value that is not a text passes through and still reads as 7.
    EXPECT_EQ(processVars(QString("f.yaml"), QVariant(7)).toString(), "7");
}

TEST(VariablesParse, ItemsTrimmedAndSplitAtFirstColon)
{
    // Items are split at commas, then at the first colon only, so the value "x:y" keeps its own
    // colon.
    const auto items = parseVariables(" a : x:y ,b:, c");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], std::make_pair(QString("a"), QString("x:y")));
    EXPECT_EQ(items[1], std::make_pair(QString("b"), QString("")));
    EXPECT_EQ(items[2], std::make_pair(QString("c"), QString("")));
    EXPECT_TRUE(validVariables("a: 1, b:2"));
    // Parsing is more tolerant than validation: an item without a colon parses to an empty value,
    // as c does above, but is not valid.
    EXPECT_FALSE(validVariables("a: 1, b"));
}

} // namespace
