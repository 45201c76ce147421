// The KPI table on the dummy provider: filling and order, switching, manual
// scales, disabled styles, section headers, colours and variables.
#include "tablesFixture.h"

#include "chart/kpiCell.h"

#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <stdexcept>

namespace {

// The tests drive the KPI table through the hosts table, the check boxes and the cell texts, then
// compare the cells with the shared lists. Selecting a host row refills the KPI table for that
// host, and ticks, scales and colours change data outside the table that the next fill shows. Rows
// can move on such a change, so the tests look them up again with rowOf. The variables and the
// colour dialog are replaced by lambdas, which keeps those tests free of files and windows.
QColor fg(QTableWidgetItem* item)
{
    // A missing item gives an invalid QColor, which equals none of the real colours, so an
    // EXPECT_EQ on it fails instead of dereferencing null.
    return item ? item->foreground().color() : QColor();
}

} // namespace

TEST_F(chartTabFixture, hostRowRefillsAndTickedKpiDrawsAndMovesToTop)
{
    attachDummy();
    ASSERT_EQ(lists.size(), 3);
    ASSERT_TRUE(kpis->host);
    EXPECT_EQ(*kpis->host, 0) << "filling the hosts table shows the first host";

    // Changing the current row is enough to switch hosts; the test makes no refill call of its own
    // here.
    hosts->setCurrentCell(1, 2);
    ASSERT_EQ(*kpis->host, 1);
    EXPECT_EQ(kpis->kpiNames, (QStringList{"cpu", "indexserverMemUsed"}));
    EXPECT_EQ(kpis->rowCount(), 2);
    EXPECT_EQ(cell(1, kpiTable::cName), "Memory used");
    EXPECT_EQ(cell(1, kpiTable::cDesc), "Service Memory Usage");
    EXPECT_EQ(cell(1, kpiTable::cGroup), "mem");
    EXPECT_EQ(cell(1, kpiTable::cMax), "") << "no figures before the KPI is loaded";

    auto* cb = qobject_cast<myCheckBox*>(kpis->cellWidget(1, kpiTable::cCheck));
    ASSERT_TRUE(cb);
    EXPECT_EQ(cb->host, 1);
    QSignalSpy toggles(kpis.get(), &kpiTable::checkboxToggle);
    // The signal is handled synchronously, so the lists, the data and the row order can be checked
    // straight afterwards.
    cb->setChecked(true);
    ASSERT_EQ(toggles.count(), 1);
    EXPECT_EQ(toggles.at(0).at(1).toString(), "indexserverMemUsed");

    EXPECT_TRUE(lists.nkpis[1].contains("indexserverMemUsed"));
    EXPECT_TRUE(lists.ndata[1].values("indexserverMemUsed")) << "ticking loads the KPI";
    EXPECT_EQ(kpis->kpiNames.first(), "indexserverMemUsed") << "enabled KPIs come first";
    // The KPI moved from row 1 to row 0, so its check box has to be fetched there; cb belongs to
    // the old layout.
    auto* moved = qobject_cast<myCheckBox*>(kpis->cellWidget(0, kpiTable::cCheck));
    ASSERT_TRUE(moved);
    EXPECT_TRUE(moved->isChecked());
    EXPECT_FALSE(cell(0, kpiTable::cMax).isEmpty());
    EXPECT_FALSE(cell(0, kpiTable::cScale).isEmpty());
    EXPECT_EQ(cell(0, kpiTable::cUnit), lists.nscales[1].get("indexserverMemUsed")->unit);
    // textAlignment also carries vertical flags, so the mask leaves just the horizontal part for
    // the comparison.
    EXPECT_EQ(kpis->item(0, kpiTable::cMax)->textAlignment() & Qt::AlignHorizontal_Mask, int(Qt::AlignRight));

    // Unticking: the KPI goes back to its place in the list.
    qobject_cast<myCheckBox*>(kpis->cellWidget(0, kpiTable::cCheck))->setChecked(false);
    EXPECT_EQ(kpis->kpiNames, (QStringList{"cpu", "indexserverMemUsed"}));

    // No hosts: the table empties.
    kpis->refill(-1);
    // Index -1 stands for no host: the optional becomes empty and the rows go.
    EXPECT_FALSE(kpis->host);
    EXPECT_EQ(kpis->rowCount(), 0);
}

TEST_F(chartTabFixture, ctrlTickEnablesTheKpiOnEveryServiceOfThatPort)
{
    attachDummy();
    attachDummy(); // a second system with the same ports
    ASSERT_EQ(lists.size(), 6);
    // Hosts 0 to 2 come from the first provider and 3 to 5 from the second. Host 1 therefore has
    // its counterpart with the same port at 1 + 3 = 4, and the other four must stay untouched.
    area->toggleKpi(1, "cpu", Qt::ControlModifier);
    for (int h : {1, 4})
        EXPECT_TRUE(lists.nkpis[size_t(h)].contains("cpu")) << h;
    for (int h : {0, 2, 3, 5})
        EXPECT_FALSE(lists.nkpis[size_t(h)].contains("cpu")) << h;
}

TEST_F(chartTabFixture, manualScaleEntry)
{
    attachDummy();
    // Ticking loads the KPI and with it the scale record, which a manual scale needs. Both hosts
    // get one so that the group-wide effect can be seen.
    area->toggleKpi(1, "indexserverMemUsed", Qt::NoModifier);
    area->toggleKpi(2, "indexserverMemUsed", Qt::NoModifier);
    hosts->setCurrentCell(1, 0);
    const int row = kpis->rowOf("indexserverMemUsed");
    ASSERT_GE(row, 0);
    EXPECT_FALSE(kpis->editText(kpis->rowOf("cpu"), kpiTable::cScale)) << "no scale record, no editing";
    EXPECT_FALSE(kpis->editText(row, kpiTable::cName));

    // 20-80 on a memory KPI: the whole group, every host, in blue.
    kpis->item(row, kpiTable::cScale)->setText("20-80");
    EXPECT_EQ(fg(kpis->item(row, kpiTable::cScale)), QColor(0, 0, 255));
    for (int h : {1, 2}) {
        const ScaleRecord* sc = lists.nscales[size_t(h)].get("indexserverMemUsed");
        ASSERT_TRUE(sc);
        EXPECT_TRUE(sc->manual) << h;
    }
    hosts->setCurrentCell(2, 0);
    EXPECT_EQ(fg(kpis->item(kpis->rowOf("indexserverMemUsed"), kpiTable::cScale)), QColor(0, 0, 255));
    EXPECT_EQ(*kpis->editText(kpis->rowOf("indexserverMemUsed"), kpiTable::cScale), "20-80");

    // Anything that is not a whole number, and -1, removes it.
    for (const char* text : {"abc", "", "-1"}) {
        // The manual scale is set again before each text, so every pass proves a removal and not a
        // state left by the previous one. The row found on host 1 also fits host 2, because the
        // enabled KPI is at the top on both.
        kpis->item(row, kpiTable::cScale)->setText("20-80");
        ASSERT_TRUE(lists.nscales[1].get("indexserverMemUsed")->manual);
        kpis->item(row, kpiTable::cScale)->setText(text);
        EXPECT_FALSE(lists.nscales[1].get("indexserverMemUsed")->manual) << text;
        EXPECT_FALSE(lists.nscales[2].get("indexserverMemUsed")->manual) << text;
    }

    // A minus at the first position is not a range.
    QSignalSpy scales(kpis.get(), &kpiTable::setScale);
    // The signal's third and fourth arguments are the minimum and maximum. "-5" is one number,
    // giving 0 and -5; " 10 - 30 " loses its blanks and gives 10 and 30; "10-x" has no valid upper
    // number and gives -1, the value that removes a scale.
    kpis->scaleEntered(row, "-5");
    kpis->scaleEntered(row, " 10 - 30 ");
    kpis->scaleEntered(row, "10-x");
    ASSERT_EQ(scales.count(), 3);
    EXPECT_EQ(scales.at(0).at(2).toInt(), 0);
    EXPECT_EQ(scales.at(0).at(3).toInt(), -5);
    EXPECT_EQ(scales.at(1).at(2).toInt(), 10);
    EXPECT_EQ(scales.at(1).at(3).toInt(), 30);
    EXPECT_EQ(scales.at(2).at(3).toInt(), -1);
}

TEST_F(chartTabFixture, disabledStyleHeaderRowsAndFixedCheckColumn)
{
    attachDummy();
    hosts->setCurrentCell(1, 0);
    // The style and the list are changed directly, so nothing shows until refill reads them.
    styleOf(lists.hostKPIsStyles[1], "cpu")->disabled = true;
    // A leading dot marks a section header: the name appears without it, in bold, and the row has
    // neither a check box nor an editable scale.
    lists.hostKPIsList[1].prepend(".Load");
    kpis->refill(1);

    ASSERT_EQ(kpis->kpiNames.first(), ".Load");
    EXPECT_EQ(cell(0, kpiTable::cName), "Load");
    EXPECT_TRUE(kpis->item(0, kpiTable::cName)->font().bold());
    EXPECT_FALSE(kpis->cellWidget(0, kpiTable::cCheck));
    EXPECT_FALSE(kpis->editText(0, kpiTable::cScale));

    const int cpu = kpis->rowOf("cpu");
    EXPECT_EQ(fg(kpis->item(cpu, kpiTable::cName)), QColor(255, 0, 0));
    EXPECT_NE(fg(kpis->item(kpis->rowOf("indexserverMemUsed"), kpiTable::cName)), QColor(255, 0, 0));

    kpis->setColumnWidth(kpiTable::cCheck, 60);
    // The check column keeps its 21 pixels whatever width is requested, while the description
    // column accepts even 0.
    EXPECT_EQ(kpis->columnWidth(kpiTable::cCheck), 21);
    kpis->setColumnWidth(kpiTable::cDesc, 0);
    EXPECT_EQ(kpis->columnWidth(kpiTable::cDesc), 0);
}

TEST_F(chartTabFixture, coloursPerKpiKeyMultilineFixedAndResetAll)
{
    attachDummy();
    hosts->setCurrentCell(1, 0);
    QSignalSpy refresh(kpis.get(), &kpiTable::refreshRequest);
    QColor offered;
    // The replacement dialog records the colour it was offered and answers with a fixed one, so no
    // window opens.
    kpis->colorDialog = [&](const QColor& initial) {
        offered = initial;
        return QColor(10, 20, 30);
    };
    const int mem = kpis->rowOf("indexserverMemUsed");
    kpis->changeColor(mem);
    EXPECT_EQ(offered, QColor(0, 0xDD, 0));
    // A custom colour is keyed by host, port and KPI name, so the same KPI on port 30041 keeps its
    // own colour.
    ASSERT_EQ(customColors().count("dummy1:30040/indexserverMemUsed"), 1u);
    EXPECT_EQ(customColors().count("dummy1:30041/indexserverMemUsed"), 0u) << "one service only";
    auto* sample = qobject_cast<kpiCell*>(kpis->cellWidget(kpis->rowOf("indexserverMemUsed"), kpiTable::cStyle));
    ASSERT_TRUE(sample && sample->pen);
    EXPECT_EQ(sample->pen->color(), QColor(10, 20, 30));
    EXPECT_EQ(refresh.count(), 1);

    // A multiline KPI has no colour to change.
    auto ml = std::make_shared<Style>();
    ml->setName("top");
    ml->setLabel("Top statements");
    ml->setSubtype(QStringLiteral("multiline"));
    ml->setStyle(QStringLiteral("multiline"));
    ml->brush = QColor();
    ml->pen = QPen(Qt::blue);
    lists.hostKPIsStyles[1].set("top", ml);
    // A KPI needs both its style and its name in the host's list to become a row.
    lists.hostKPIsList[1] << "top";
    kpis->refill(1);
    // The check is inside the dialog itself: opening it fails the test. The return value is there
    // because the lambda must yield a colour.
    kpis->colorDialog = [&](const QColor&) -> QColor {
        ADD_FAILURE() << "no dialog for a multiline KPI";
        return QColor(1, 2, 3);
    };
    kpis->changeColor(kpis->rowOf("top"));
    EXPECT_EQ(customColors().count("dummy1:30040/top"), 0u);

    // This entry belongs to the host row, which has no port, and the table is showing another
    // host. The reset must clear it as well as the colour set through the dialog.
    addCustomColor("dummy1:/cpu", QColor(1, 1, 1));
    kpis->setCurrentCell(kpis->rowOf("cpu"), 1);
    kpis->resetAllColors();
    EXPECT_TRUE(customColors().empty());
    sample = qobject_cast<kpiCell*>(kpis->cellWidget(kpis->rowOf("indexserverMemUsed"), kpiTable::cStyle));
    // With the custom entry gone, the sample falls back to the colour the dialog was first
    // offered.
    EXPECT_EQ(sample->pen->color(), QColor(0, 0xDD, 0));
}

TEST(kpiCell, samplesByStyle)
{
    auto draw = [](kpiCell& c) {
        QImage img(30, 10, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        c.paintSample(p, 30, 10);
        // The painter has to finish before the image it draws on is returned.
        p.end();
        return img;
    };
    kpiCell line(QPen(Qt::red));
    QImage img = draw(line);
    // The line runs at half the height, 10 / 2 = 5, so y 2 stays white.
    EXPECT_EQ(img.pixelColor(10, 5), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(10, 2), QColor(Qt::white));

    kpiCell bar(QPen(Qt::black), QColor(Qt::green), "bar");
    img = draw(bar);
    EXPECT_EQ(img.pixelColor(10, 3), QColor(Qt::black)) << "outline at h/2 - 2";
    EXPECT_EQ(img.pixelColor(10, 5), QColor(Qt::green));

    kpiCell multi(QPen(Qt::blue), std::nullopt, "multiline");
    img = draw(multi);
    // Three lines, 3 pixels apart around the middle one at y 5.
    for (int y : {2, 5, 8})
        EXPECT_EQ(img.pixelColor(10, y), QColor(Qt::blue)) << y;

    kpiCell none(std::nullopt);
    img = draw(none);
    // Without a pen nothing is drawn and the background shows through.
    EXPECT_EQ(img.pixelColor(10, 5), QColor(Qt::white));
}

TEST_F(chartTabFixture, variablesColumn)
{
    attachDummy();
    auto custom = std::make_shared<Style>();
    custom->setName("blocked");
    custom->setLabel("Blocked transactions");
    // The sql name is the key the variables callbacks receive, and a KPI without one has an empty
    // variables cell.
    custom->sql = QStringLiteral("blocked.yaml");
    custom->pen = QPen(Qt::darkYellow);
    lists.hostKPIsStyles[0].set("blocked", custom);
    lists.hostKPIsList[0] << "blocked";

    std::map<QString, QString> store{{"blocked.yaml", "schema: SYS"}};
    std::optional<QString> error;
    QStringList applied;
    kpis->variables.text = [&](const QString& s) -> std::optional<QString> {
        auto it = store.find(s);
        return it == store.end() ? std::nullopt : std::optional<QString>(it->second);
    };
    // Captured by reference, so the test can switch the error on later without replacing the
    // callback.
    kpis->variables.error = [&](const QString&) { return error; };
    kpis->variables.defaults = [](const QString&) { return QStringLiteral("schema: PUBLIC"); };
    kpis->variables.apply = [&](const QString& s, const QString& text) {
        // The text is recorded before it is checked, so a rejected entry also counts as applied,
        // while the throw leaves the store unchanged.
        applied << text;
        if (!text.contains(':'))
            throw std::runtime_error("Variables cannot have commas inside");
        store[s] = text;
    };
    kpis->refill(0);
    const int row = kpis->rowOf("blocked");
    EXPECT_EQ(cell(row, kpiTable::cVars), "schema: SYS");
    EXPECT_EQ(cell(kpis->rowOf("cpu"), kpiTable::cVars), "");

    QSignalSpy updates(kpis.get(), &kpiTable::vrsUpdate);
    kpis->item(row, kpiTable::cVars)->setText("schema: APP");
    EXPECT_EQ(store["blocked.yaml"], "schema: APP");
    EXPECT_EQ(updates.count(), 1);

    kpis->item(kpis->rowOf("blocked"), kpiTable::cVars)->setText("  ");
    EXPECT_EQ(applied.last(), "schema: PUBLIC") << "a blank text stands for the defaults";

    kpis->item(kpis->rowOf("blocked"), kpiTable::cVars)->setText("broken");
    EXPECT_EQ(store["blocked.yaml"], "schema: PUBLIC") << "a rejected text changes nothing";
    // The exception's message lands in the cell in place of the text.
    EXPECT_EQ(cell(kpis->rowOf("blocked"), kpiTable::cVars), "Variables cannot have commas inside");

    error = "[!] Variables cannot have commas inside";
    // Editing starts from the stored text, not from the message shown in the cell; a pending error
    // adds the prefix.
    EXPECT_EQ(*kpis->editText(kpis->rowOf("blocked"), kpiTable::cVars), "[!!!] schema: PUBLIC");

    // A standard KPI has no variables: nothing is applied.
    const int before = applied.size();
    kpis->variablesEntered(kpis->rowOf("cpu"), "x: 1");
    EXPECT_EQ(applied.size(), before);
    EXPECT_EQ(updates.count(), 3);
}

TEST_F(chartTabFixture, editingStartsInScaleAndVariablesColumnsOnly)
{
    attachDummy();
    // Without a loaded scale record the scale cell would refuse to be edited.
    area->toggleKpi(1, "indexserverMemUsed", Qt::NoModifier);
    hosts->setCurrentCell(1, 0);
    kpis->show();
    const int row = kpis->rowOf("indexserverMemUsed");
    const QString label = kpis->item(row, kpiTable::cScale)->text();

    kpis->setCurrentCell(row, kpiTable::cName);
    kpis->edit(kpis->currentIndex());
    EXPECT_FALSE(kpis->indexWidget(kpis->currentIndex())) << "no editor outside columns 3 and 11";

    kpis->setCurrentCell(row, kpiTable::cScale);
    kpis->edit(kpis->currentIndex());
    ASSERT_TRUE(kpis->indexWidget(kpis->currentIndex()));
    // Opening the editor swaps the cell's label for the editable text, which is why the label was
    // saved beforehand.
    EXPECT_EQ(kpis->item(row, kpiTable::cScale)->text(), *kpis->editText(row, kpiTable::cScale));

    // Escape gives the edit up and the label comes back.
    QTest::keyClick(kpis->indexWidget(kpis->currentIndex()), Qt::Key_Escape);
    // Runs the event loop briefly so that work queued by the key press is done before the label is
    // checked.
    QTest::qWait(10);
    EXPECT_EQ(kpis->item(kpis->rowOf("indexserverMemUsed"), kpiTable::cScale)->text(), label);
    // Swapping the texts for editing must not be taken as a scale entry.
    EXPECT_FALSE(lists.nscales[1].get("indexserverMemUsed")->manual);
}
