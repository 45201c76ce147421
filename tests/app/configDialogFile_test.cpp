// The SQLite file in the connection dialog: always shown and returned as an absolute
// path, chosen with "Browse…" from a file dialog of SQLite files.
#include "app/configDialog.h"
#include "common/settings.h"
#include "testutil.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Every test runs with the temporary folder as its working directory, so a relative name such as
// hist.db resolves there. cwd_ is declared after dir: it is built from a folder that exists and is
// destroyed before that folder is.
class ConfigDialogFile : public ::testing::Test {
protected:
    ConfigDialogFile() : cwd_(dir.path())
    {
        // The settings are shared by the whole process. The map is copied here so that the
        // destructor can put back what was set before the test.
        saved_ = *cfgSnapshot();
        SettingsMap m;
        // Saving in the dialog writes to this file, and the save test reads it back from there.
        m["connectionsFile"] = YAML::Node(dir.file("connections.yaml"));
        m["experimental"] = YAML::Node(true);
        cfgReplace(m);
    }
    ~ConfigDialogFile() override { cfgReplace(saved_); }

    TempDir dir;

private:
    ScopedCwd cwd_;
    SettingsMap saved_;
};

// Handles the next file dialog that opens modally; one that is still open after
// ten seconds is rejected, so a test fails instead of hanging.
class FileDialogAnswer {
public:
    explicit FileDialogAnswer(std::function<void(QFileDialog*)> answer) : answer_(std::move(answer))
    {
        // The polling goes on inside the event loop of the modal dialog. 500 ticks of 20 ms make
        // up the ten seconds.
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (fd && fd->isVisible() && !answered_) {
                // Set before the answer runs, because clicking a button in there can let the timer
                // fire again; the answer must run only once.
                answered_ = true;
                answer_(fd);
            } else if (++ticks_ > 500) {
                // Closes whatever modal widget is active, file dialog or not, so that the blocked
                // click() returns and the expectations after it can fail.
                timer_.stop();
                if (QWidget* w = QApplication::activeModalWidget())
                    w->close();
            }
        });
        timer_.start();
    }

private:
    std::function<void(QFileDialog*)> answer_;
    QTimer timer_;
    int ticks_ = 0;
    bool answered_ = false;
};

connConfig sqlite(const std::string& file)
{
    connConfig c;
    c.dbi = "SLT";
    c.host = file;
    return c;
}

} // namespace

TEST_F(ConfigDialogFile, RelativeFilesAreShownAndReturnedAbsoluteUrisAsTheyAre)
{
    // Neither the folder sub nor the file is created: making a path absolute needs no existing
    // file. The second case also expects the ".." to be resolved, so ./sub/../sub/hist.db gives
    // the same path as sub/hist.db.
    const std::string abs = QDir(QString::fromStdString(dir.path())).absoluteFilePath("sub/hist.db").toStdString();
    const struct {
        std::string given, shown;
    } cases[] = {
        {"sub/hist.db", abs},
        {"./sub/../sub/hist.db", abs},
        {abs, abs},
        {"file:hist.db?mode=ro", "file:hist.db?mode=ro"},
        {":memory:", ":memory:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        connConfig input = sqlite(c.given);
        Config d(input);
        EXPECT_EQ(d.hostEdit->text().toStdString(), c.shown);
        // The dialog is not shown in this test, so isVisible() would be false in any case;
        // isVisibleTo() tells whether the button would appear with it.
        EXPECT_TRUE(d.browseButton->isVisibleTo(&d));
        EXPECT_EQ(d.connectionConfig().host, c.shown);
        // typed relative: returned absolute as well
        d.hostEdit->setText(QString::fromStdString(c.given));
        EXPECT_EQ(d.connectionConfig().host, c.shown);
    }
}

TEST_F(ConfigDialogFile, SavedRelativeFileIsNoUnsavedChange)
{
    connConfig input;
    Config d(input);
    d.driverCombo->setCurrentIndex(d.driverCombo->findData("SLT"));
    d.confCombo->setEditText("lite");
    d.hostEdit->setText("hist.db");
    d.saveButton->click(); // saved as typed: relative
    // The file keeps the relative name, so the path is made absolute when the dialog shows or
    // returns it, not when it is saved.
    ASSERT_NE(readFile(dir.file("connections.yaml")).find("hostport: hist.db"), std::string::npos);

    connConfig again;
    again.setToName = "lite";
    Config d2(again);
    EXPECT_EQ(d2.hostEdit->text(), QDir::current().absoluteFilePath("hist.db"));
    // The field now holds the absolute path and the saved entry the relative one. The comparison
    // must treat them as equal, which shows as an empty status line.
    d2.configurationChanged();
    EXPECT_TRUE(d2.statusLine->text().isEmpty()) << d2.statusLine->text().toStdString();
}

TEST_F(ConfigDialogFile, BrowseOffersSqliteFilesAndAllFilesAndFillsTheAbsolutePath)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.file("data"))));
    dir.write("data/load.sqlite3", "");
    // none.db does not exist but its folder does, and that folder is where the file dialog should
    // start.
    connConfig input = sqlite("data/none.db");
    Config d(input);
    d.show();
    QStringList filters;
    QString startFolder;
    // Runs while browseButton->click() below is still blocked in the dialog, so the captured
    // locals are alive. If no dialog opens they stay empty and the checks fail.
    FileDialogAnswer choose([&](QFileDialog* fd) {
        filters = fd->nameFilters();
        startFolder = fd->directory().absolutePath();
        // as the user does it: the file name typed, then Open
        auto* name = fd->findChild<QLineEdit*>("fileNameEdit");
        // These are the object names inside Qt's own file dialog. Where they are not found, the
        // dialog is rejected and the path check fails instead of the test hanging.
        auto* buttons = fd->findChild<QDialogButtonBox*>("buttonBox");
        if (!name || !buttons)
            return fd->reject();
        name->setText(QDir(QString::fromStdString(dir.path())).absoluteFilePath("data/load.sqlite3"));
        buttons->button(QDialogButtonBox::Open)->click();
    });
    d.browseButton->click();
    EXPECT_EQ(filters, (QStringList{"SQLite databases (*.sqlite *.db *.sqlite3)", "All files (*)"}));
    EXPECT_EQ(startFolder, QDir(QString::fromStdString(dir.path())).absoluteFilePath("data"));
    EXPECT_EQ(d.hostEdit->text(), QDir(QString::fromStdString(dir.path())).absoluteFilePath("data/load.sqlite3"));

    // cancelled: the field keeps its text
    FileDialogAnswer cancel([](QFileDialog* fd) { fd->reject(); });
    // The first answerer is still alive but has given its one answer, so this dialog is left to
    // the second.
    d.browseButton->click();
    EXPECT_EQ(d.hostEdit->text(), QDir(QString::fromStdString(dir.path())).absoluteFilePath("data/load.sqlite3"));
}

TEST_F(ConfigDialogFile, BrowseIsOnlyForSqlite)
{
    connConfig input;
    Config d(input);
    d.driverCombo->setCurrentIndex(d.driverCombo->findData("HDB"));
    EXPECT_FALSE(d.browseButton->isVisibleTo(&d));
    d.driverCombo->setCurrentIndex(d.driverCombo->findData("SLT"));
    EXPECT_TRUE(d.browseButton->isVisibleTo(&d));
}
