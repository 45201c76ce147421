// The main window and layout.yaml across restarts: consoles with their files,
// backups, cursor and scroll positions; the running-statement question at exit;
// KPIs and the connection name across reconnects and restarts; the crash write;
// backups that no layout recorded (a killed run) coming back as unsaved consoles.
#include "appfixture.h"

#include "../consoles/consoleTestUtil.h"
#include "app/connect.h"
#include "app/hslWindow.h"
#include "chart/chartArea.h"
#include "chart/kpiTable.h"
#include "chart/indicator.h"
#include "consoles/consoleBackup.h"
#include "hanasimServer.h"
#include "kpi/kpiDescriptions.h"

#include <QDir>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>

#include <unistd.h>

namespace {

// Takes the main window through exits and restarts in one folder and checks that the next window
// shows what the previous one held. A restart is played by letting one hslWindow die at the end of
// an inner block and building another. State passes between them through layout.yaml and the
// console backups, and Layout(true) reads the file back for the checks. The colour map belongs to
// the process and has to be emptied by hand to count as a restart.
class LayoutWindowTest : public HanasimTest {
protected:
    // The replacement dialog captures this fixture. It is removed before the fixture goes, or a
    // connect in a later test would write into a dead seenInput.
    void TearDown() override
    {
        setConnectDialog({});
        HanasimTest::TearDown();
    }
    // Tab 0 is not a console, so the consoles start at 1. Gives null for an index out of range or
    // a page of another type.
    static sqlConsole* consoleAt(hslWindow& w, int i) { return qobject_cast<sqlConsole*>(w.tabs->widget(i)); }
    // Ctrl+End comes first so that the keys append to the text already there.
    static void type(sqlConsole& c, const QString& text)
    {
        QTest::keyClick(c.cons->edit(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(c.cons->edit(), text);
    }
    std::string layoutText() const { return readFile(dir.file("layout.yaml")); }
    // Keeps what the window proposes in seenInput, then accepts with c, so a test can check both
    // the proposal and the effect of the answer.
    void dialogGives(const connConfig& c)
    {
        setConnectDialog([c, this](connConfig& input, QWidget*) {
            seenInput = input;
            return std::make_pair(c, true);
        });
    }
    // With 300 lines this is 6790 characters, so cursor position 2000 is valid and falls into the
    // statement numbered 91.
    static QString longText(int lines)
    {
        QString t;
        for (int i = 0; i < lines; ++i)
            t += QString("select %1 from dummy;\n").arg(i);
        return t;
    }
    connConfig seenInput;
};

TEST_F(LayoutWindowTest, UnsavedConsolesComeBackWithCursorAndScrollTheEmptyOneDoesNot)
{
    // Leftovers of an earlier run: nobody picks KPIs or connects below, so the exit has to drop
    // the kpis key and keep the connection name.
    dir.write("layout.yaml", "connectionName: prod1\nkpis: {'h1:': [cpu]}\n");
    const QString file = QString::fromStdString(dir.write("scripts/a.sql", "select 1 from dummy"));
    int cursorB = 0, scrollB = 0;
    QString textA, textB;
    {
        hslWindow w;
        w.resize(900, 700);
        sqlConsole* a = w.newConsole(file);
        type(*a, " -- edited");
        sqlConsole* b = w.newConsole({}, true);
        b->cons->setPlainText(longText(300));
        b->setCursorPosition(2000);
        w.newConsole({}, true); // stays empty
        // Console b has to be shown and laid out before 120 can be set, as a hidden editor may
        // have no scroll range yet. Scrolling follows the cursor move, which can itself scroll.
        w.tabs->setCurrentIndex(2);
        QApplication::processEvents();
        b->setScrollValue(120);
        QApplication::processEvents();
        textA = a->cons->toPlainText();
        textB = b->cons->toPlainText();
        cursorB = b->cursorPosition();
        scrollB = b->scrollValue();
        ASSERT_EQ(scrollB, 120);
        w.tabs->setCurrentIndex(1);
        w.menuQuit();
        EXPECT_EQ(w.tabs->count(), 1) << "consoles are closed without a question";
    }
    const Layout saved(true);
    EXPECT_FALSE(saved.has("kpis")) << "no KPIs were chosen in this run";
    EXPECT_EQ(saved["connectionName"].as<std::string>(), "prod1");
    EXPECT_FALSE(saved.has("running"));
    ASSERT_TRUE(saved["tabs"].IsSequence());
    ASSERT_EQ(saved["tabs"].size(), 2u) << layoutText();
    // An entry is the file, the backup path, the cursor and the scroll value, in that order; the
    // file is null for a console that has none.
    const YAML::Node ea = saved["tabs"][0], eb = saved["tabs"][1];
    EXPECT_EQ(ea[0].as<std::string>(), file.toStdString());
    EXPECT_TRUE(eb[0].IsNull());
    ASSERT_TRUE(eb[1].IsScalar());
    EXPECT_EQ(readFile(eb[1].as<std::string>()), textB.toStdString());
    EXPECT_EQ(eb[2].as<int>(), cursorB);
    EXPECT_EQ(eb[3].as<int>(), scrollB);
    EXPECT_NE(layoutText().find("tabs:\n  - ["), std::string::npos) << "entries in flow style:\n" << layoutText();
    EXPECT_EQ(readFile(file.toStdString()), "select 1 from dummy") << "the file itself is not touched";

    hslWindow w;
    w.resize(900, 700);
    ASSERT_EQ(w.tabs->count(), 3);
    EXPECT_EQ(w.tabs->currentIndex(), 1);
    sqlConsole* a = consoleAt(w, 1);
    sqlConsole* b = consoleAt(w, 2);
    EXPECT_EQ(a->cons->toPlainText(), textA);
    EXPECT_EQ(a->fileName, file);
    EXPECT_EQ(w.tabs->tabText(1), "a *");
    EXPECT_EQ(b->cons->toPlainText(), textB);
    EXPECT_TRUE(a->unsavedChanges && b->unsavedChanges);
    EXPECT_TRUE(w.tabs->tabText(2).endsWith(" *"));
    EXPECT_EQ(b->cursorPosition(), cursorB);
    w.tabs->setCurrentIndex(2); // the scroll value waits until the editor is laid out
    EXPECT_TRUE(QTest::qWaitFor([&] { return b->scrollValue() == scrollB; }, 3000)) << b->scrollValue() << " max " << b->cons->verticalScrollBar()->maximum() << " cursor " << b->cursorPosition() << " vis " << b->cons->edit()->isVisible();
    for (int i = 1; i <= 2; ++i)
        EXPECT_EQ(consoleAt(w, i)->indicator->status, "disconnected");
}

// The statement sleeps for three seconds, and all three exit attempts have to fall within that
// time, because a finished statement would raise no question.
TEST_F(LayoutWindowTest, RunningStatementAtExitAnsweredNoKeepsWindowAndFile)
{
    hslWindow w;
    w.primaryConf = hanasimConfig(server->port());
    w.sqlConsoleCall();
    sqlConsole* c = consoleAt(w, 1);
    ASSERT_NE(c, nullptr);
    pressIn(*c, "call hanasim_sleep(3)");
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->sqlRunning(); }, 3000));
    const std::string before = layoutText();
    {
        BoxAnswerer boxes({QMessageBox::No, QMessageBox::No});
        w.menuQuit();
        w.close(); // the window's close button asks as well
        ASSERT_EQ(boxes.texts.size(), 2u);
        EXPECT_EQ(boxes.titles[0], "Warning");
        EXPECT_EQ(boxes.texts[0], "It seems there is something still running (" + c->tabname.toStdString() +
                                      ").\n\nAre you sure you want to exit and abandone the execution?");
    }
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.tabs->count(), 2);
    EXPECT_EQ(layoutText(), before);
    EXPECT_NE(logText().find("termination aborted...."), std::string::npos);

    BoxAnswerer yes({QMessageBox::Yes});
    w.menuQuit();
    EXPECT_EQ(yes.titles.size(), 1u);
    EXPECT_EQ(w.tabs->count(), 1);
    EXPECT_FALSE(w.isVisible());
    EXPECT_NE(layoutText(), before);
}

TEST_F(LayoutWindowTest, ReconnectDrawsTheSameKpisAndRestartPreselectsTheConnection)
{
    connConfig conf = hanasimConfig(server->port());
    conf.name = "hanasim local";
    QStringList four;
    QString host;
    {
        hslWindow w;
        dialogGives(conf);
        w.processConnection(false);
        ASSERT_GT(w.chartArea->lists.size(), 0);
        host = w.chartArea->lists.hosts[0].hostKey();
        // Takes the first four names without a leading dot, in list order. The boxes are toggled
        // in the same order, because nkpis is compared with the whole list.
        for (const QString& k : w.chartArea->lists.hostKPIsList[0])
            if (!k.startsWith('.') && four.size() < 4)
                four << k;
        ASSERT_EQ(four.size(), 4);
        for (const QString& k : four)
            w.chartArea->checkboxToggle(0, k);
        ASSERT_EQ(w.chartArea->lists.nkpis[0], four);

        w.processConnection(false); // the same system again
        ASSERT_GT(w.chartArea->lists.size(), 0);
        EXPECT_EQ(w.chartArea->lists.nkpis[0], four);
        for (const QString& k : four) {
            ASSERT_TRUE(w.chartArea->lists.ndata[0].values(k)) << k.toStdString();
            EXPECT_FALSE(w.chartArea->lists.ndata[0].values(k)->empty()) << k.toStdString();
        }
        // The running mark stays in the file until the layout is written, so its absence here,
        // before the quit, proves the write.
        EXPECT_FALSE(Layout(true).has("running")) << "a reconnect writes the layout";
        w.menuQuit();
    }
    const Layout saved(true);
    EXPECT_EQ(saved["connectionName"].as<std::string>(), "hanasim local");
    EXPECT_EQ(saved["kpis"][host.toStdString()].size(), 4u) << layoutText();

    hslWindow w;
    // Same server, but no name: the saved name must still be proposed, and the KPIs return by host
    // key, which does not depend on it. At the quit the missing name is stored as null, whereas a
    // run without a connection keeps the old one.
    connConfig unnamed = conf;
    unnamed.name.clear();
    dialogGives(unnamed);
    w.processConnection(false);
    ASSERT_TRUE(seenInput.setToName);
    EXPECT_EQ(*seenInput.setToName, "hanasim local");
    EXPECT_EQ(w.chartArea->lists.nkpis[0], four) << "the saved KPIs come back after a restart";
    w.menuQuit();
    EXPECT_TRUE(Layout(true)["connectionName"].IsNull()) << "a primary connection without name";
}

TEST_F(LayoutWindowTest, CrashWriteRecordsBackupsFromWhichTheNextStartRestores)
{
    {
        hslWindow w;
        type(*w.newConsole({}, true), "select 'first' from dummy");
        type(*w.newConsole({}, true), "select 'second' from dummy");
        // what the crash handler does: every backup, then the layout in crash mode
        ASSERT_TRUE(w.crashBackups());
        // Comes after the backups, because the entries it writes name the backup files that the
        // next start reads.
        w.crashDumpLayout();
        EXPECT_EQ(w.tabs->count(), 3) << "a crash write closes nothing";
        const Layout saved(true);
        ASSERT_EQ(saved["tabs"].size(), 2u);
        EXPECT_EQ(readFile(saved["tabs"][1][1].as<std::string>()), "select 'second' from dummy");
        // the window dies with the process: nothing else is written
        for (sqlConsole* c : w.consoles())
            c->noBackup = true;
    }
    hslWindow w;
    ASSERT_EQ(w.tabs->count(), 3);
    EXPECT_EQ(consoleAt(w, 1)->cons->toPlainText(), "select 'first' from dummy");
    EXPECT_EQ(consoleAt(w, 2)->cons->toPlainText(), "select 'second' from dummy");
}

TEST_F(LayoutWindowTest, BackupsNoLayoutRecordedComeBackAsUnsavedConsoles)
{
    const QString file = QString::fromStdString(dir.write("scripts/report.sql", "select 1 from dummy"));
    QString backupA, backupB;
    {
        hslWindow w;
        sqlConsole* a = w.newConsole(file);
        type(*a, " -- newer");
        a->delayBackup();
        sqlConsole* b = w.newConsole({}, true);
        type(*b, "select 'typed' from dummy");
        b->delayBackup();
        backupA = a->backup;
        backupB = b->backup;
        // killed: no layout write, no close
        for (sqlConsole* c : w.consoles())
            c->noBackup = true;
        // Without its layout object the window has nothing to write when it is destroyed, so the
        // file stays as the start left it, with the running mark.
        w.layout.reset();
    }
    // files in the folder that this program did not write are left alone
    dir.write("bkp/foreign.sqbkp", "not ours");
    // This is the state a kill leaves: marked as running and with no tabs. The next window can
    // therefore learn of the two texts from the backup folder only.
    const Layout killed(true);
    EXPECT_TRUE(killed.running());
    EXPECT_FALSE(killed.has("tabs"));

    leaveStaleLock(dir.path());

    BoxAnswerer noQuestion({QMessageBox::No});
    hslWindow w;
    EXPECT_TRUE(noQuestion.titles.empty()) << "no other instance runs";
    ASSERT_EQ(w.tabs->count(), 3);
    sqlConsole* a = consoleAt(w, 1);
    sqlConsole* b = consoleAt(w, 2);
    EXPECT_EQ(a->cons->toPlainText(), "select 1 from dummy -- newer");
    EXPECT_EQ(a->fileName, file) << "saving goes to the file the text belongs to";
    EXPECT_EQ(b->cons->toPlainText(), "select 'typed' from dummy");
    EXPECT_TRUE(a->unsavedChanges && b->unsavedChanges);
    EXPECT_TRUE(paneText(*a).contains("Recovered unsaved text from " + backupA)) << paneText(*a).toStdString();
    EXPECT_TRUE(paneText(*b).contains("Recovered unsaved text from " + backupB));
    EXPECT_EQ(w.tabs->currentIndex(), 2);
    // nothing is deleted until saved or discarded
    EXPECT_TRUE(QFile::exists(backupA) && QFile::exists(backupB));
    // Saving writes the recovered text to its own file and then removes the backup; the one of b
    // stays, as b is still unsaved.
    ASSERT_TRUE(a->saveFile());
    EXPECT_EQ(readFile(file.toStdString()), "select 1 from dummy -- newer");
    EXPECT_FALSE(QFile::exists(backupA));
    EXPECT_EQ(readFile(dir.file("bkp/foreign.sqbkp")), "not ours");

    // recorded at exit: the next start takes it from the layout, once
    w.menuQuit();
    hslWindow again;
    // The first tab, a from its file and b from its backup. A count of 4 would mean that b was
    // taken twice, from the layout and again from the folder.
    ASSERT_EQ(again.tabs->count(), 3);
    EXPECT_FALSE(consoleAt(again, 1)->unsavedChanges);
    EXPECT_EQ(consoleAt(again, 2)->cons->toPlainText(), "select 'typed' from dummy");
}

TEST_F(LayoutWindowTest, BackupOfARunningInstanceIsNotTaken)
{
    // another instance (still running, here: this test's parent process) wrote it
    dir.write("bkp/live.sqbkp", "select 'live' from dummy");
    // The owner record names the writing process. The parent is another process and still there,
    // so its backup has to stay where it is.
    dir.write("bkp/.owner/live.sqbkp",
              "tarnwick console backup: 1\npid: " + std::to_string(getppid()) + "\nfile: ~\n");
    dir.write("bkp/gone.sqbkp", "select 'gone' from dummy");
    // This number lies above the largest process id Linux gives out, 4194304, so the owner counts
    // as dead and the backup is free to take.
    dir.write("bkp/.owner/gone.sqbkp", "tarnwick console backup: 1\npid: 999999999\nfile: ~\n");
    hslWindow w;
    ASSERT_EQ(w.tabs->count(), 2);
    EXPECT_EQ(consoleAt(w, 1)->cons->toPlainText(), "select 'gone' from dummy");
}

} // namespace

namespace {

TEST_F(LayoutWindowTest, ChartStateColoursAndWidthsComeBack)
{
    customColors().clear();
    {
        hslWindow w;
        auto* kpis = qobject_cast<QTableWidget*>(w.kpisTable);
        ASSERT_NE(kpis, nullptr);
        kpis->setColumnWidth(1, 177);
        // 150 to 600 is 1:4. The splitter fits the sizes to its own length, so only the ratio can
        // be compared later: 600 / 150 = 4.0, with 0.3 left for rounding to pixels.
        w.kpiSplitter->setSizes({150, 600});
        w.chartArea->widget->legend = QStringLiteral("hosts");
        addCustomColor("hana01:/cpu", QColor("#102030"));
        w.menuQuit();
    }
    const Layout saved(true);
    EXPECT_EQ(saved["customColors"]["hana01:/cpu"].as<std::string>(), "#102030");
    EXPECT_TRUE(saved["legend"].as<bool>());
    EXPECT_EQ(saved["KPIsTableWidth"][1].as<int>(), 177);
    EXPECT_NE(layoutText().find("KPIsTableWidth: ["), std::string::npos) << layoutText();

    // Without this the colour would still be in memory, and the check below would pass even if
    // nothing was loaded.
    customColors().clear();
    hslWindow w;
    EXPECT_EQ(qobject_cast<QTableWidget*>(w.kpisTable)->columnWidth(1), 177);
    const QList<int> sizes = w.kpiSplitter->sizes();
    EXPECT_NEAR(double(sizes[1]) / sizes[0], 4.0, 0.3) << "the proportion of the saved sizes";
    ASSERT_EQ(customColors().count("hana01:/cpu"), 1u);
    EXPECT_EQ(customColors()["hana01:/cpu"].g, 0x20);

    // no custom colour left: the key goes
    customColors().clear();
    w.menuQuit();
    EXPECT_FALSE(Layout(true).has("customColors"));
}

} // namespace
