// The Variables dialog: filling, reset to defaults, Ok with a rejected file.
#include "chart/variablesDialog.h"
#include "kpi/variables.h"

#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

// The variables are global to the process, so they're reset before and after each test. Both files
// start with values that differ from their defaults, which lets a reset be seen.
class VariablesDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetVariables();
        addVarsDef("a.yaml", "host: %, limit: 10");
        addVars("a.yaml", QStringLiteral("host: abc%, limit: 10"));
        addVarsDef("b.yaml", "n: 1");
        addVars("b.yaml", QStringLiteral("n: 2"));
    }
    void TearDown() override { resetVariables(); }
};

TEST_F(VariablesDialogTest, FillsRowsAndPreselectsTheFile)
{
    Variables d(nullptr, QString("b.yaml"));
    EXPECT_EQ(d.windowTitle(), "Variables");
    // One row per variable: two from a.yaml and one from b.yaml. The file name stands only in the
    // first row of its file.
    ASSERT_EQ(d.table->rowCount(), 3);
    EXPECT_EQ(d.table->item(0, 0)->text(), "a.yaml");
    EXPECT_EQ(d.table->item(1, 0)->text(), "");
    EXPECT_EQ(d.table->item(1, 1)->text(), "limit");
    EXPECT_EQ(d.table->item(2, 2)->text(), "2");
    // Row 2 is the first row of b.yaml, the file passed to the constructor.
    EXPECT_EQ(d.table->currentRow(), 2);
    EXPECT_FALSE(d.table->item(0, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(d.resetButton->isEnabled());
}

TEST_F(VariablesDialogTest, OkAppliesEachFileAndReportsARejectedOne)
{
    Variables d(nullptr, std::nullopt);
    QStringList boxes;
    d.messageBox = [&](const QString& title, const QString& text) { boxes << title + "|" + text; };
    // Commas separate the variables in the stored text, as in "host: abc%, limit: 10", so a value
    // can't contain one.
    d.table->item(0, 2)->setText("x,y");
    d.table->item(2, 2)->setText("5");
    d.okButton->click();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Error|There is an error parsing a.yaml:\n\nVariables cannot have commas inside"));
    EXPECT_TRUE(boxes[0].endsWith("\n\nChanges were not applied."));
    // Each file is applied as a whole: a.yaml keeps its old values, while b.yaml takes its new
    // one.
    EXPECT_EQ(*vrs()["a.yaml"].get("host"), "abc%");
    EXPECT_EQ(*vrs()["b.yaml"].get("n"), "5");
    EXPECT_EQ(*vrsStr().get("b.yaml"), "n: 5");
}

TEST_F(VariablesDialogTest, ResetToDefaultsAppliesOnlyOnOk)
{
    addVars("c.yaml", QStringLiteral("z: 1")); // saved text of a file without defaults
    Variables d(nullptr, std::nullopt);
    // Only the table cells change here. The stored values follow when Ok is clicked, which also
    // drops c.yaml, a file without defaults.
    d.resetButton->click();
    EXPECT_EQ(d.table->item(0, 2)->text(), "%");
    EXPECT_EQ(*vrs()["a.yaml"].get("host"), "abc%");
    d.okButton->click();
    EXPECT_EQ(*vrs()["a.yaml"].get("host"), "%");
    EXPECT_EQ(*vrs()["b.yaml"].get("n"), "1");
    EXPECT_FALSE(vrsStr().contains("c.yaml"));
}

} // namespace
