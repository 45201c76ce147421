// A console's file and crash backup: the unsaved mark, opening from a backup,
// one backup file per console, replacing backups by rename, and closing with
// unsaved text.
#include "../app/appfixture.h"
#include "consoleTestUtil.h"

#include "consoles/consoleBackup.h"

#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Drives consoles through typed keys, opened files, saving and closing, and checks what lands in
// the backup folder and in the user's file. The helpers create a console without a connection,
// type at the end of its text and list the backup folder. Typed text marks a console unsaved; its
// backup is written by delayBackup(), by F8 or after a pause in typing, and a successful save
// removes it again. The last test works on consoleBackup directly, with a second process as the
// supposed writer.
class ConsoleFilesTest : public AppFolder {
protected:
    // A console without connection.
    std::unique_ptr<sqlConsole> console(const QString& name = "sql")
    {
        return std::make_unique<sqlConsole>(nullptr, std::nullopt, name);
    }
    // Types text at the end of the editor.
    static void type(sqlConsole& c, const QString& text)
    {
        // Ctrl+End first, because the keys go in at the cursor: after openFile() the typed text is
        // meant to follow the file's text.
        QTest::keyClick(c.cons->edit(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(c.cons->edit(), text);
    }
    QString file(const std::string& name, const std::string& text) const
    {
        return QString::fromStdString(dir.write(name, text));
    }
    static std::string read(const QString& path) { return readFile(path.toStdString()); }
    QStringList backups() const
    {
        // Hidden and system files are listed too, so that a leftover temporary file with a leading
        // dot would show up in the comparisons.
        return QDir(consoleBackup::folder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
};

TEST_F(ConsoleFilesTest, UnsavedMarkAndOpeningFromABackup)
{
    auto c = console();
    QSignalSpy names(c.get(), &sqlConsole::nameChanged);
    type(*c, "select");
    // Six keys were typed, but the name changes once: the first key sets the mark, and the others
    // find it set already.
    ASSERT_EQ(names.count(), 1);
    EXPECT_EQ(names[0][0].toString(), "sql *");
    EXPECT_TRUE(c->unsavedChanges);

    // a file opens clean, under its name
    const QString f = file("scripts/report.v2.sql", "select 1 from dummy");
    c->openFile(f);
    // The tab name ends at the first dot, so "report.v2.sql" gives "report" and not "report.v2".
    EXPECT_EQ(c->tabname, "report");
    EXPECT_EQ(names.last()[0].toString(), "report");
    EXPECT_FALSE(c->unsavedChanges);
    EXPECT_EQ(c->cons->toPlainText(), "select 1 from dummy");

    // after a crash: the backup's text, the file kept for saving, marked unsaved
    const QString b = file("bkp/report.sqbkp", "select 2 from dummy");
    auto r = console("sqlopen");
    QSignalSpy rnames(r.get(), &sqlConsole::nameChanged);
    r->openFile(f, b);
    EXPECT_EQ(r->cons->toPlainText(), "select 2 from dummy");
    EXPECT_EQ(rnames.last()[0].toString(), "report *");
    EXPECT_TRUE(r->unsavedChanges);
    // Saving goes to f, not to the backup the text came from. It also deletes that backup, clears
    // the backup path and takes the star off the name.
    ASSERT_TRUE(r->saveFile());
    EXPECT_EQ(read(f), "select 2 from dummy");
    EXPECT_FALSE(QFile::exists(b));
    EXPECT_TRUE(r->backup.isEmpty());
    EXPECT_EQ(rnames.last()[0].toString(), "report");
}

TEST_F(ConsoleFilesTest, SameFileNameInTwoFoldersGivesTwoBackups)
{
    // a backup of an earlier run, waiting to be restored, is not overwritten either
    const QString waiting = file("bkp/a.sqbkp", "earlier run");
    auto c1 = console("one");
    auto c2 = console("two");
    // Both files have the base name "a", and a.sqbkp is already taken by the waiting backup. The
    // three must end up under different names in one folder.
    c1->openFile(file("p1/a.sql", "select 1 from dummy"));
    c2->openFile(file("p2/a.sql", "select 2 from dummy"));
    type(*c1, " -- first");
    type(*c2, " -- second");
    // The backup is on disk when delayBackup() returns; the checks below read it without waiting.
    c1->delayBackup();
    c2->delayBackup();

    ASSERT_FALSE(c1->backup.isEmpty());
    ASSERT_FALSE(c2->backup.isEmpty());
    EXPECT_NE(c1->backup.toStdString(), c2->backup.toStdString());
    EXPECT_NE(c1->backup.toStdString(), waiting.toStdString());
    EXPECT_NE(c2->backup.toStdString(), waiting.toStdString());
    for (const QString& b : {c1->backup, c2->backup}) {
        EXPECT_EQ(QFileInfo(b).absolutePath(), consoleBackup::folder());
        EXPECT_TRUE(QFileInfo(b).fileName().startsWith("a")) << b.toStdString();
        EXPECT_TRUE(b.endsWith(".sqbkp"));
    }
    EXPECT_EQ(read(c1->backup), "select 1 from dummy -- first");
    EXPECT_EQ(read(c2->backup), "select 2 from dummy -- second");
    EXPECT_EQ(read(waiting), "earlier run");
    // The waiting backup and one for each of the two consoles.
    EXPECT_EQ(backups().size(), 3);
}

TEST_F(ConsoleFilesTest, SameFileNameInTwoFoldersEditedAndRun)
{
    connConfig conf;
    conf.dbi = "SLT";
    // The host holds the path of a database file in the test folder, so the statements run without
    // a server.
    conf.host = dir.file("db.sqlite");
    sqlConsole c1(nullptr, conf, "one");
    sqlConsole c2(nullptr, conf, "two");
    c1.openFile(file("p1/b.sql", "select 1"));
    c2.openFile(file("p2/b.sql", "select 2"));
    type(c1, " as first");
    type(c2, " as second");
    // F8 runs the statement and also writes the backup, so delayBackup() isn't called in this
    // test.
    QTest::keyClick(c1.cons->edit(), Qt::Key_F8);
    QTest::keyClick(c2.cons->edit(), Qt::Key_F8);
    ASSERT_TRUE(settle(c1));
    ASSERT_TRUE(settle(c2));
    // The cells show that each console ran its own text, besides having backed it up: 1 for the
    // first, 2 for the second.
    EXPECT_EQ(cell(c1, 0, 0, 0), "1");
    EXPECT_EQ(cell(c2, 0, 0, 0), "2");
    ASSERT_FALSE(c1.backup.isEmpty());
    ASSERT_FALSE(c2.backup.isEmpty());
    EXPECT_NE(c1.backup.toStdString(), c2.backup.toStdString());
    EXPECT_EQ(read(c1.backup), "select 1 as first");
    EXPECT_EQ(read(c2.backup), "select 2 as second");
    EXPECT_EQ(backups().size(), 2);
    c1.close(false);
    c2.close(false);
}

TEST_F(ConsoleFilesTest, BackupIsReplacedByRenameNotRewrittenInPlace)
{
    auto c = console("work");
    type(*c, "first text");
    c->delayBackup();
    const QString b = c->backup;
    // Without an opened file the backup is named after the console.
    EXPECT_EQ(QFileInfo(b).fileName(), "work.sqbkp");
    EXPECT_TRUE(logText().find("work.sqbkp backup saved") != std::string::npos);
    // a second name for the old file: a write in place would change it too
    const std::string old = dir.file("old-backup");
    // The hard link makes both names point to the same file data. A rename puts new data under the
    // name b and leaves the old data to this link, so old must still read "first text" below.
    ASSERT_EQ(::link(b.toStdString().c_str(), old.c_str()), 0);

    type(*c, " and more");
    c->delayBackup();
    EXPECT_EQ(c->backup, b);
    EXPECT_EQ(read(b), "first text and more");
    EXPECT_EQ(readFile(old), "first text");
    EXPECT_EQ(backups(), QStringList{"work.sqbkp"}); // no temporary file left behind

    // switched off: nothing written
    c->noBackup = true;
    type(*c, "!");
    c->delayBackup();
    // The "!" is missing and the earlier backup stays: noBackup stops new writes but doesn't
    // remove what is there.
    EXPECT_EQ(read(b), "first text and more");
}

TEST_F(ConsoleFilesTest, APauseInTypingWritesTheBackup)
{
    auto c = console("idle");
    type(*c, "select 'typed, never run'");
    EXPECT_TRUE(backups().isEmpty());
    // the timer restarts with every key: the backup comes after the last one
    QTest::qWait(sqlConsole::kIdleBackupMs / 2);
    type(*c, " from dummy");
    // With T for kIdleBackupMs, more than T + 200 ms have now passed since the first text, but
    // only about T/2 + 200 ms since the last key. A timer that didn't restart would have written
    // by now. This works as long as T is well above 400 ms; a shorter T would let the backup come
    // before the check.
    QTest::qWait(sqlConsole::kIdleBackupMs / 2 + 200);
    EXPECT_TRUE(backups().isEmpty());
    // Brings the pause after the last key to about T + 700 ms, which is past the idle time with
    // some margin.
    QTest::qWait(sqlConsole::kIdleBackupMs / 2 + 500);
    ASSERT_FALSE(c->backup.isEmpty());
    EXPECT_EQ(read(c->backup), "select 'typed, never run' from dummy");

    // with backups off nothing is written
    auto off = console("off");
    off->noBackup = true;
    type(*off, "select 1");
    QTest::qWait(sqlConsole::kIdleBackupMs + 500);
    EXPECT_TRUE(off->backup.isEmpty());
}

TEST_F(ConsoleFilesTest, F8WritesTheBackupAndSaveRemovesIt)
{
    connConfig conf;
    conf.dbi = "SLT";
    conf.host = dir.file("db.sqlite");
    sqlConsole c(nullptr, conf, "sql");
    const QString f = file("a.sql", "select 1");
    c.openFile(f);
    type(c, " as one");
    QTest::keyClick(c.cons->edit(), Qt::Key_F8);
    ASSERT_TRUE(settle(c));
    ASSERT_FALSE(c.backup.isEmpty());
    EXPECT_EQ(read(c.backup), "select 1 as one");
    EXPECT_EQ(cell(c, 0, 0, 0), "1");
    // The path is copied because saveFile() clears c.backup, and the deleted file is still to be
    // checked by name.
    const QString b = c.backup;
    ASSERT_TRUE(c.saveFile());
    EXPECT_FALSE(QFile::exists(b));
    EXPECT_EQ(read(f), "select 1 as one");
    EXPECT_TRUE(logText().find("delete backup: ") != std::string::npos);
    c.close(false);
}

TEST_F(ConsoleFilesTest, ClosingWithUnsavedText)
{
    // Cancel keeps the console open and its backup in place. No closes and drops the backup, with
    // the file unchanged. Yes writes the file first and then drops the backup.
    const struct {
        QMessageBox::StandardButton answer;
        bool closed;
        bool backupKept;
        const char* fileText;
    } cases[] = {
        {QMessageBox::Cancel, false, true, "select 1"},
        {QMessageBox::No, true, false, "select 1"},
        {QMessageBox::Yes, true, false, "select 1 -- edited"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.answer);
        // The file is written anew in each round, so that a round never starts from text saved by
        // another.
        const QString f = file("c.sql", "select 1");
        auto c = console();
        c->openFile(f);
        type(*c, " -- edited");
        c->delayBackup();
        const QString b = c->backup;
        // Without this check, a backup that was never written would pass below as one removed by
        // closing.
        ASSERT_TRUE(QFile::exists(b));

        // Has to exist before close(), which opens a modal box and doesn't return until that is
        // answered.
        BoxAnswerer boxes({k.answer});
        EXPECT_EQ(c->close(), k.closed);
        ASSERT_EQ(boxes.titles, std::vector<std::string>{"Unsaved changes"});
        EXPECT_EQ(boxes.texts[0], "There are unsaved changes in \"c\" tab, do yo want to save?");
        EXPECT_EQ(QFile::exists(b), k.backupKept);
        EXPECT_EQ(read(f), k.fileText);
        // After Cancel the backup is still there; it is removed so that the next round doesn't
        // find its name taken.
        QFile::remove(b);
    }
}

// A backup whose writer was killed but not yet reaped (a zombie still answers
// kill(pid, 0)) is recovered like any other orphan.
TEST_F(ConsoleFilesTest, BackupOfAKilledButUnreapedWriterIsAnOrphan)
{
    const QString b = consoleBackup::choosePath(QString(), QStringLiteral("zombie"));
    QString error;
    ASSERT_TRUE(consoleBackup::write(b, QStringLiteral("select 1 from dummy"), QString(), error)) << error.toStdString();
    consoleBackup::release(b);

    const pid_t child = fork();
    // The child only waits to be killed and must not run on into the tests. _exit() ends it
    // without the exit handlers copied from the test process.
    if (child == 0) {
        pause();
        _exit(0);
    }
    // Stops here if fork() failed: with -1 as the pid, the kill() below would go to every process
    // the user may signal.
    ASSERT_GT(child, 0);
    ::kill(child, SIGKILL); // not waited for: a zombie until waitpid
    QFile note(consoleBackup::notePath(b));
    ASSERT_TRUE(note.open(QIODevice::ReadOnly));
    QByteArray text = note.readAll();
    note.close();
    // The note names this test process as the writer, which is alive. Putting in the child's pid
    // makes the killed process the writer; if the pid line weren't found, the readNote() check
    // below would fail.
    text.replace("pid: " + QByteArray::number(QCoreApplication::applicationPid()), "pid: " + QByteArray::number(child));
    // Truncated because the child's pid can have fewer digits, and the end of the old text would
    // then remain.
    ASSERT_TRUE(note.open(QIODevice::WriteOnly | QIODevice::Truncate));
    note.write(text);
    note.close();
    ASSERT_EQ(consoleBackup::readNote(b).pid, child);

    bool listed = false;
    // kill() returns before the child has ended, so the list is read up to 50 times with 20 ms
    // between, about one second in all.
    for (int i = 0; i < 50 && !listed; ++i) { // until the kernel has made it a zombie
        for (const consoleBackup::orphan& o : consoleBackup::orphans())
            listed = listed || o.backup == b;
        if (!listed)
            QTest::qWait(20);
    }
    // Not an ASSERT, which would return at once and leave the child without the waitpid() below.
    EXPECT_TRUE(listed);
    ::waitpid(child, nullptr, 0);
}

} // namespace
