/*
 * Builds hslWindow in a folder prepared per test, drives it through menu actions, key clicks and
 * direct calls, and checks the widgets, the log and the files it leaves. Configuration,
 * layout.yaml and tarnwick.lock go in place before open(), because the constructor already acts on
 * them. The lock and the layout's running flag together decide whether a start asks a question,
 * takes over an old layout or runs without one. Most checks on stored state close the window first
 * and then read the file again through a fresh Layout or as plain text.
 */
#include "appfixture.h"
#include "asNobody.h"

#include "app/hslWindow.h"
#include "app/startup.h"
#include "chart/chartArea.h"
#include "common/log.h"
#include "consoles/consoleBackup.h"
#include "kpi/kpiDescriptions.h"

#include <QAction>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include <sys/stat.h>

namespace {

// One expected menu entry. An empty shortcut stands for an action without one, since an empty key
// sequence converts to an empty string.
struct MenuRow {
    const char* menu;
    const char* label;
    const char* shortcut;
    bool enabled;
};

// Compares menu and label texts exactly, ampersands included, and returns the first match. A
// missing menu and a missing label both give nullptr, so tests also use it to show that a row is
// absent.
QAction* findAction(QMainWindow& w, const QString& menu, const QString& label)
{
    for (QAction* m : w.menuBar()->actions()) {
        // An entry of the menu bar may have no submenu; it is skipped here because the inner loop
        // dereferences menu().
        if (m->text() != menu || !m->menu())
            continue;
        for (QAction* a : m->menu()->actions())
            if (a->text() == label)
                return a;
    }
    return nullptr;
}

// Keeps the order of the menu bar, so comparing the list checks the sequence of menus as well as
// their names.
QStringList menuTitles(QMainWindow& w)
{
    QStringList out;
    for (QAction* m : w.menuBar()->actions())
        out << m->text();
    return out;
}

// A console stand-in that offers the backup hook the crash handler calls.
class BackupRecorder : public QWidget, public backupHolder {
    Q_OBJECT
public:
    BackupRecorder(int id, std::vector<int>& calls) : id_(id), calls_(calls) {}
    // Notes the id instead of writing a backup, so a test can compare which tabs were asked and in
    // what order.
    void delayBackup() override { calls_.push_back(id_); }
private:
    int id_;
    // One vector shared by the recorders of a test; with a vector per recorder the order across
    // tabs would be lost.
    std::vector<int>& calls_;
};

} // namespace

class WindowTest : public AppFolder {
protected:
    // Start-up runs inside the constructor, so settings and files must be ready before this call.
    // Where a message box is expected, a BoxAnswerer must exist already, as the box opens before
    // open() returns.
    std::unique_ptr<hslWindow> open()
    {
        auto w = std::make_unique<hslWindow>();
        return w;
    }
    // Console tabs stand-ins: plain widgets after tab 0.
    static void addTabs(hslWindow& w, int n)
    {
        // The tab widget takes ownership of each page. With n = 2 the tabs become Chart, sql0 and
        // sql1 at indexes 0, 1 and 2.
        for (int i = 0; i < n; ++i)
            w.tabs->addTab(new QWidget, QString("sql%1").arg(i));
    }
};

TEST_F(WindowTest, StartsWithChartTabTitleGeometryAndRunningFlag)
{
    // Level 5 covers just the construction, whose messages are searched for in the log below.
    setLogLevel(5);
    auto w = open();
    setLogLevel(3);
    EXPECT_EQ(w->tabs->count(), 1);
    EXPECT_EQ(w->tabs->tabText(0), "Chart");
    EXPECT_EQ(w->windowTitle(), "Tarnwick Charts [0.95]");
    EXPECT_EQ(w->size(), QSize(1400, 800));
    EXPECT_NE(w->threadID, 0u);
    EXPECT_EQ(w->mainSplitter->count(), 2);
    EXPECT_EQ(w->kpiSplitter->count(), 2);
    const std::string log = logText();
    EXPECT_NE(log.find("[thread] main window thread: " + std::to_string(w->threadID)), std::string::npos);
    EXPECT_NE(log.find("init finish()"), std::string::npos);

    // the running flag is on disk while the window lives, and gone after closing
    Layout onDisk(true);
    EXPECT_TRUE(onDisk.running());
    EXPECT_TRUE(onDisk["nomode13"].as<bool>());
    w->close();
    Layout after(true);
    // Asks for the key itself: a flag left in the file as false would fail here too.
    EXPECT_FALSE(after.has("running"));
    EXPECT_EQ(after["size"][0].as<int>(), 1400);
}

TEST_F(WindowTest, MenusHoldEveryActionWithShortcutsAndStates)
{
    auto w = open();
    EXPECT_EQ(menuTitles(*w), QStringList({"&File", "&Actions", "Variables", "SQL", "&Layout", "&Help"}));
    // Checked row by row against the real menus, so a new action is covered once it gets a row
    // here.
    const MenuRow rows[] = {
        {"&File", "&Connect", "Alt+C", true},
        {"&File", "&Import nameserver history trace", "Ctrl+I", true},
        {"&File", "New &SQL Console", "Alt+S", true},
        {"&File", "&Open file in new sql console", "Ctrl+O", true},
        {"&File", "&Save sql to a file", "Ctrl+S", true},
        {"&File", "&Exit", "Alt+Q", true},
        {"&Actions", "Reload &Config", "", true},
        {"&Actions", "Reload Context &SQLs", "", true},
        {"&Actions", "Reload Custom &KPIs", "Ctrl+K", true},
        {"&Actions", "Colorize KPIs", "", true},
        {"&Actions", "Manage Time Zones", "", true},
        {"&Actions", "Switch to ESS load history", "", true},
        {"&Actions", "Import CSV-file", "", true},
        {"Variables", "Show variables", "Alt+V", true},
        {"Variables", "Variables help", "", true},
        {"SQL", "SQL Browser", "F11", true},
        {"SQL", "Open scripts folder", "", true},
        {"SQL", "SQL Console Toolbar", "", true},
        {"&Layout", "Save window layout", "", true},
        {"&Layout", "Restore window layout", "", true},
        {"&Help", "Documentation", "", true},
        {"&Help", "Changelog", "", true},
        {"&Help", "&About", "", true},
    };
    for (const MenuRow& r : rows) {
        SCOPED_TRACE(r.label);
        QAction* a = findAction(*w, r.menu, r.label);
        // Ends the test on a missing action, because the checks below dereference the pointer.
        ASSERT_NE(a, nullptr);
        // toString() gives the portable form by default, so "Ctrl+I" compares the same on each
        // platform.
        EXPECT_EQ(a->shortcut().toString(), QString(r.shortcut));
        EXPECT_EQ(a->isEnabled(), r.enabled);
        EXPECT_FALSE(a->statusTip().isEmpty());
    }
    EXPECT_EQ(findAction(*w, "&Actions", "Reload &Config")->statusTip(),
              "Reload configuration file. Note: some values used during the connect or other one-time-actions "
              "(restart required).");
    EXPECT_TRUE(w->tbAct->isChecked());
    // rows that exist only with dev or experimental
    EXPECT_EQ(findAction(*w, "&File", "&Dummy"), nullptr);
    EXPECT_EQ(findAction(*w, "&File", "Secondary connection"), nullptr);
    EXPECT_EQ(findAction(*w, "&Actions", "&Adjust Fonts"), nullptr);
}

TEST_F(WindowTest, DevAndExperimentalAddTheirRows)
{
    // The extra rows are added while the window is built, so these settings have to come before
    // open().
    cfgSet("dev", true);
    cfgSet("experimental", true);
    cfgSet("sqlConsoleToolbar", false);
    auto w = open();
    EXPECT_NE(findAction(*w, "&File", "&Dummy"), nullptr);
    EXPECT_EQ(findAction(*w, "&File", "&Dummy")->shortcut().toString(), "Alt+D");
    EXPECT_NE(findAction(*w, "&File", "Secondary connection"), nullptr);
    EXPECT_NE(findAction(*w, "&Actions", "&Adjust Fonts"), nullptr);
    // The same action has no shortcut in the plain menu table above.
    EXPECT_EQ(findAction(*w, "&Actions", "Manage Time Zones")->shortcut().toString(), "Alt+Z");
    EXPECT_FALSE(w->tbAct->isChecked());
}

TEST_F(WindowTest, TabHandlingAndKeys)
{
    auto w = open();
    addTabs(*w, 2); // three tabs
    // The digit counts from one: Alt+3 selects index 2, the last of the three tabs, while Alt+9
    // asks for index 8 and changes nothing.
    QTest::keyClick(w.get(), Qt::Key_3, Qt::AltModifier);
    EXPECT_EQ(w->tabs->currentIndex(), 2);
    QTest::keyClick(w.get(), Qt::Key_9, Qt::AltModifier); // no such tab
    EXPECT_EQ(w->tabs->currentIndex(), 2);
    w->switchTab(7);
    EXPECT_EQ(w->tabs->currentIndex(), 2);

    w->changeActiveTabName("renamed");
    EXPECT_EQ(w->tabs->tabText(2), "renamed");
    w->raiseTab(w->tabs->widget(1));
    EXPECT_EQ(w->tabs->currentIndex(), 1);
    // Renames tab 0 although tab 1 is the current one, unlike changeActiveTabName.
    w->setTabName("SYSTEM@HXE");
    EXPECT_EQ(w->tabs->tabText(0), "SYSTEM@HXE");

    // Removing index 1 moves "renamed" from index 2 down to 1.
    QTest::keyClick(w.get(), Qt::Key_W, Qt::ControlModifier); // closes tab 1
    EXPECT_EQ(w->tabs->count(), 2);
    EXPECT_EQ(w->tabs->tabText(1), "renamed");

    w->switchTab(0);
    w->changeActiveTabName("never");
    EXPECT_EQ(w->tabs->tabText(0), "SYSTEM@HXE");
    QTest::keyClick(w.get(), Qt::Key_W, Qt::ControlModifier); // the chart tab stays
    EXPECT_EQ(w->tabs->count(), 2);

    QTest::keyClick(w.get(), Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(w.get(), Qt::Key_F5, Qt::ShiftModifier);
    // Ctrl+R and Shift+F5 log one request each. The count spans the whole log, so an earlier
    // reload in this test would upset it.
    EXPECT_EQ(countOf(logText(), "reload request!"), 2);
}

TEST_F(WindowTest, StatusMessageAndReloadConfig)
{
    auto w = open();
    w->statusMessage("working...", true);
    EXPECT_EQ(w->statusbar->currentMessage(), "working...");

    // Written after the window is open, so the new value can arrive only through the menu action.
    dir.write("config.yaml", "fontScale: 1.5\n");
    findAction(*w, "&Actions", "Reload &Config")->trigger();
    EXPECT_EQ(w->statusbar->currentMessage(), "Configuration file reloaded.");
    EXPECT_EQ(cfg<double>("fontScale", 1.0), 1.5);

    // a broken file leaves every setting on its default
    dir.write("config.yaml", "fontScale: [1.5\n");
    findAction(*w, "&Actions", "Reload &Config")->trigger();
    // The 1.5 from the first reload must be gone as well: a failed parse does not keep the
    // previous values.
    EXPECT_FALSE(cfgHas("fontScale"));
}

// Pixels of the status bar's message area drawn in a strong red.
static int redPixels(QStatusBar* bar)
{
    // grab() renders the widget into a pixmap, so the count does not depend on what covers it on
    // screen.
    const QImage img = bar->grab().toImage();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // The comparison adds 0 or 1. The limits let slightly blended glyph edges count: (200,
            // 60, 60) does, (200, 120, 120) does not.
            n += c.red() > 150 && c.green() < 80 && c.blue() < 80;
        }
    return n;
}

TEST_F(WindowTest, ChartErrorsShowInRedUntilTheNextMessage)
{
    auto w = open();
    w->resize(1400, 800);
    w->chartArea->fromEdit->setText("2024-04-10 12:00:00");
    w->chartArea->toEdit->setText("2024-04-10 10:00:00");
    w->chartArea->reloadChart();
    EXPECT_EQ(w->statusbar->currentMessage(), "The \"to\" time is earlier than \"from\", the chart is not reloaded");
    EXPECT_GT(redPixels(w->statusbar), 20);
    w->statusMessage("Reload...");
    // The colour belongs to one message; an ordinary message after an error must not inherit it.
    EXPECT_EQ(redPixels(w->statusbar), 0);
}

TEST_F(WindowTest, PaletteAtStartColorizeAndAdjustFonts)
{
    cfgSet("raduga", YAML::Load("['#010203', '#040506', '#070809']"));
    startup::preparePalette(true);
    ASSERT_EQ(radugaPens().size(), 3u);
    EXPECT_EQ(radugaPens()[1].color(), QColor("#040506"));

    cfgSet("experimental", true);
    auto w = open();
    QAction* colorize = findAction(*w, "&Actions", "Colorize KPIs");
    ASSERT_TRUE(colorize->isEnabled());
    colorize->trigger();
    EXPECT_TRUE(colorize->isChecked());
    EXPECT_TRUE(cfgTrue("colorize"));
    colorize->trigger();
    EXPECT_FALSE(cfgTrue("colorize"));

    // Adjust Fonts: the chart's margins and time fields follow the factor
    const double fontHeight = w->chartArea->widget->font_height;
    const int fieldWidth = w->chartArea->fromEdit->width();
    QString title;
    // trigger() does not return while the modal dialog is open, so the answer has to come from a
    // timer that fires inside the dialog's own event loop.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // The cast gives null until the input dialog is up, and the timer simply tries again 10 ms
        // later.
        if (auto* d = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
            title = d->windowTitle();
            d->setDoubleValue(2);
            d->accept();
        }
    });
    answer.start(10);
    findAction(*w, "&Actions", "&Adjust Fonts")->trigger();
    answer.stop();
    EXPECT_EQ(title, "Input the scaling factor");
    // The height plus 2 is what doubles: from 12, 14 becomes 28 and leaves 26, not 24.
    EXPECT_NEAR(w->chartArea->widget->font_height, 2 * fontHeight + 2, 0.01);
    // Widths are whole pixels, so rounding gets a tolerance of 2.
    EXPECT_NEAR(w->chartArea->fromEdit->width(), 2 * fieldWidth, 2);
}

TEST_F(WindowTest, SaveAndRestoreWindowLayout)
{
    auto w = open();
    w->menuLayout();
    EXPECT_EQ(w->statusbar->currentMessage(), "Layout saved");
    const QSize saved = w->size();
    w->resize(700, 500);
    w->menuLayoutRestore();
    EXPECT_EQ(w->size(), saved);
    // The saved layout has its own key, apart from the "size" written on closing.
    EXPECT_EQ((*w->layout)["save_size"][0].as<int>(), saved.width());
}

TEST_F(WindowTest, SecondInstanceAnsweredNoRunsWithoutLayout)
{
    const std::string before = "running: true\nsize: [900, 600]\npos: [10, 10]\n";
    dir.write("layout.yaml", before);
    // Held by this process, yet it blocks the window too: a second QLockFile object on the same
    // path cannot take a lock that is already held.
    QLockFile first(QString::fromStdString(dir.file("tarnwick.lock"))); // the instance that runs
    ASSERT_TRUE(first.tryLock(0));
    std::unique_ptr<hslWindow> w;
    {
        BoxAnswerer answer({QMessageBox::No});
        w = open();
        ASSERT_EQ(answer.titles.size(), 1u);
        EXPECT_EQ(answer.titles[0], "Warning");
        EXPECT_EQ(answer.texts[0], "Another Tarnwick is already running, all the layout and autosave features will "
                                   "be disabled.\n\nExit now?");
    }
    EXPECT_EQ(w->layout, nullptr);
    // The file asks for 900 x 600, so the default size shows that it was not applied.
    EXPECT_EQ(w->size(), QSize(1400, 800));
    EXPECT_EQ(w->mainSplitter->count(), 2);
    w->menuLayout();        // does nothing, does not fail
    w->menuLayoutRestore(); // likewise
    w->close();
    EXPECT_EQ(readFile(dir.file("layout.yaml")), before);
}

TEST_F(WindowTest, SecondInstanceIgnoredKeepsLayout)
{
    // the other instance holds the lock; the layout it wrote has no running flag (it reconnected)
    dir.write("layout.yaml", "size: [900, 600]\npos: [10, 10]\n");
    QLockFile first(QString::fromStdString(dir.file("tarnwick.lock")));
    ASSERT_TRUE(first.tryLock(0));
    std::unique_ptr<hslWindow> w;
    {
        BoxAnswerer answer({QMessageBox::Ignore});
        w = open();
        EXPECT_EQ(answer.titles.size(), 1u);
    }
    ASSERT_NE(w->layout, nullptr);
    EXPECT_EQ(w->size(), QSize(900, 600));
    EXPECT_NE(logText().find("Ignoring the layout"), std::string::npos);
    w->close();
    // Taken after close() while first still holds the lock; if closing had removed the other
    // instance's lock file, this attempt would succeed.
    QLockFile probe(QString::fromStdString(dir.file("tarnwick.lock")));
    EXPECT_FALSE(probe.tryLock(0)) << "the other instance's lock stays";
}

TEST_F(WindowTest, RunThatEndedWithoutClosingIsTakenOverWithoutQuestion)
{
    const QString lockPath = QString::fromStdString(dir.file("tarnwick.lock"));
    const struct {
        const char* what;
        bool staleLock;
        const char* layout;
    } rows[] = {{"killed: lock and running flag left", true, "running: true\nsize: [900, 600]\npos: [10, 10]\n"},
                {"crash write: lock left, flag removed", true, "size: [900, 600]\npos: [10, 10]\n"},
                {"flag of a run without lock file", false, "running: true\nsize: [900, 600]\npos: [10, 10]\n"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Layout and log are written afresh in each pass, since the previous window stored its own
        // layout on closing and the message is counted per run.
        dir.write("layout.yaml", r.layout);
        dir.write("tarnwick.log", "");
        if (r.staleLock)
            leaveStaleLock(dir.path());
        // Answers a box that should not appear, so a wrong question fails the check below instead
        // of blocking the run. No would also leave the layout null.
        BoxAnswerer noQuestion({QMessageBox::No});
        auto w = open();
        EXPECT_TRUE(noQuestion.titles.empty());
        ASSERT_NE(w->layout, nullptr);
        EXPECT_EQ(w->size(), QSize(900, 600));
        EXPECT_EQ(countOf(logText(), "Taking over the layout of a run that ended without closing"), 1);
        EXPECT_TRUE(Layout(true).running());
        // Must be tried before close(), which gives up the lock and removes its file.
        QLockFile probe(lockPath);
        EXPECT_FALSE(probe.tryLock(0)) << "held by this run";
        w->close();
        EXPECT_FALSE(QFile::exists(lockPath)) << "a run that closes leaves no lock";
        EXPECT_FALSE(Layout(true).has("running"));
    }
    // after a run that closed: nothing to take over
    dir.write("tarnwick.log", "");
    open()->close();
    EXPECT_EQ(logText().find("Taking over"), std::string::npos);
}

TEST_F(WindowTest, FolderWithoutLockFileFallsBackOnTheRunningFlag)
{
    // Permission bits do not hold back root, so the read-only folder below has its effect only for
    // an ordinary user.
    RUN_AS_NOBODY();
    // a program folder where no lock file can be made (the log stays writable)
    dir.write("prog/layout.yaml", "running: true\nsize: [900, 600]\npos: [10, 10]\n");
    setProgramFolder(dir.file("prog"));
    // Mode 0555 allows reading and entering but no new files, so it is set after layout.yaml has
    // been written.
    ASSERT_EQ(::chmod(dir.file("prog").c_str(), 0555), 0);
    std::unique_ptr<hslWindow> w;
    {
        BoxAnswerer answer({QMessageBox::No});
        w = open();
        EXPECT_EQ(answer.titles.size(), 1u) << "the flag is all there is to go by";
    }
    EXPECT_EQ(w->layout, nullptr);
    // The window goes while the folder is still read-only; write permission comes back afterwards.
    w.reset();
    ::chmod(dir.file("prog").c_str(), 0755);
    EXPECT_NE(logText().find("cannot create the lock file"), std::string::npos) << logText();
}

TEST_F(WindowTest, SaveLayoutOffNeitherReadsNorWrites)
{
    cfgSet("saveLayout", false);
    dir.write("layout.yaml", "running: true\nsize: [900, 600]\npos: [10, 10]\n");
    auto w = open(); // no second-instance question
    // With saving off the Layout object exists but is empty, whereas answering No to the
    // second-instance question leaves a null pointer.
    ASSERT_NE(w->layout, nullptr);
    EXPECT_EQ(w->layout->lo.size(), 0u);
    EXPECT_EQ(w->size(), QSize(1400, 800));
    w->close();
    EXPECT_EQ(readFile(dir.file("layout.yaml")), "running: true\nsize: [900, 600]\npos: [10, 10]\n");
}

TEST_F(WindowTest, PersistedSettingsOverrideConfigAndToolbarPersists)
{
    // The configuration says true and the layout false, so the unchecked action shows which one
    // wins.
    cfgSet("sqlConsoleToolbar", true);
    dir.write("layout.yaml", "settings: {sqlConsoleToolbar: false}\n");
    auto w = open();
    EXPECT_FALSE(w->tbAct->isChecked());
    w->tbAct->setChecked(true);
    EXPECT_TRUE(cfgTrue("sqlConsoleToolbar"));
    w->close();
    Layout after(true);
    EXPECT_TRUE(after["settings"]["sqlConsoleToolbar"].as<bool>());
}

TEST_F(WindowTest, CrashHooksBackUpConsolesLastFirstThenWriteTheLayout)
{
    auto w = open();
    std::vector<int> calls;
    for (int i = 1; i <= 3; ++i)
        w->tabs->addTab(new BackupRecorder(i, calls), QString("sql%1").arg(i));
    w->tabs->addTab(new QWidget, "plain"); // a tab without the hook is skipped
    EXPECT_TRUE(w->crashBackups());
    EXPECT_EQ(calls, std::vector<int>({3, 2, 1}));

    // closing a console tab writes its backup first
    calls.clear();
    // Index 0 is the chart, so index 2 holds the recorder with id 2.
    w->closeTab(2);
    EXPECT_EQ(calls, std::vector<int>({2}));

    w->crashDumpLayout();
    Layout after(true);
    EXPECT_FALSE(after.has("running"));
    EXPECT_EQ(after["currentTab"].as<int>(), w->tabs->currentIndex());
    // written once: the exit path finds the flag set
    EXPECT_FALSE(w->dumpLayout().has_value());
}

#include "window_test.moc"
