// Statement history: password masking, the SQLite store (newest first, search,
// kept across restarts, trimmed to the newest entries), and a console's statements
// listed by Ctrl+H and inserted at the cursor.
#include "consoleTestUtil.h"
#include "hanasimServer.h"

#include "consoles/historyDialog.h"
#include "consoles/statementHistory.h"

#include <QApplication>
#include <QLineEdit>
#include <QTreeWidget>

#include <sqlite3.h>

#include <gtest/gtest.h>

// Checks the path of a statement into the history and back: maskPasswords() on its own, then
// statementHistory, which masks, queues and stores entries in an SQLite file, and last a console
// that records what it runs and offers it in a dialog. Entries are queued by record() and are
// certain to be in the file after flush() or once the store is destroyed. The tests therefore do
// one of these before they read the file by another way.
TEST(StatementHistory, PasswordsAreMasked)
{
    // Pairs of input and expected text. The password is replaced together with its quotes, and a
    // doubled quote as in 'a''b' doesn't end it. Inside the quoted "using" text, only the part
    // after password= goes. The word alone is no reason to mask: 'PASSWORD' as the credential
    // type, "password lifetime" and "password policy" stay.
    const std::pair<const char*, const char*> cases[] = {
        {"create user DBA1 password \"Secret1\" no force_first_password_change",
         "create user DBA1 password *** no force_first_password_change"},
        {"ALTER USER dba1 PASSWORD Secret2;", "ALTER USER dba1 PASSWORD ***;"},
        {"alter user x password 'a''b' disable password lifetime", "alter user x password *** disable password lifetime"},
        {"connect DBA1 password Secret3", "connect DBA1 password ***"},
        {"create remote source R adapter hanaodbc configuration 'ServerNode=h:30015' with credential type "
         "'PASSWORD' using 'user=SYSTEM;password=Top$ecret'",
         "create remote source R adapter hanaodbc configuration 'ServerNode=h:30015' with credential type "
         "'PASSWORD' using 'user=SYSTEM;password=***'"},
        {"create user U identified by \"pw\"", "create user U identified by ***"},
        // not a user statement: a column called password stays as it is
        {"select password, name from users", "select password, name from users"},
        {"alter user x password policy P", "alter user x password policy P"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(maskPasswords(in).toStdString(), out);
}

TEST(StatementHistory, StoredNewestFirstSearchableAndKeptAcrossRestarts)
{
    TempDir dir;
    const std::string path = dir.file("history.sqlite");
    {
        statementHistory h(path);
        for (int i = 1; i <= 3; ++i) {
            historyEntry e;
            // Each field is derived from i so that it can be checked later: i = 3 gives
            // 1700000003000 ms, 0.75 seconds and 30 rows.
            e.startedMs = 1700000000000 + i * 1000;
            e.seconds = 0.25 * i;
            e.rows = i * 10;
            e.connection = "PRD";
            e.user = "DBA1";
            e.statement = QStringLiteral("select %1 from dummy").arg(i);
            if (i == 2)
                e.error = "DB Exception: [259] invalid table name";
            h.record(e);
        }
        historyEntry pw;
        // No start time is set here, yet this entry is expected first below: the order follows the
        // recording.
        pw.statement = "alter user X password Secret9";
        h.record(pw);
    } // closed: the queue is written first
    statementHistory again(path);
    const std::vector<historyEntry> all = again.search("");
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].statement, "alter user X password ***");
    EXPECT_EQ(all[1].statement, "select 3 from dummy");
    EXPECT_EQ(all[3].statement, "select 1 from dummy");
    EXPECT_EQ(all[1].rows, 30);
    EXPECT_DOUBLE_EQ(all[1].seconds, 0.75);
    EXPECT_EQ(all[1].startedMs, 1700000003000);
    EXPECT_EQ(all[1].user, "DBA1");
    // These words appear only in the error of entry 2 and in lower case, so the search covers
    // error texts and ignores case.
    const std::vector<historyEntry> found = again.search("INVALID TABLE");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].statement, "select 2 from dummy");
    EXPECT_TRUE(again.search("no such text").empty());
    // Looks at the raw bytes of the file: the password must be masked before it is stored, not
    // just when it is shown.
    EXPECT_EQ(readFile(path).find("Secret9"), std::string::npos);
}

TEST(StatementHistory, KeepsTheNewestEntries)
{
    TempDir dir;
    statementHistory h(dir.file("history.sqlite"));
    // Five more than are kept: entries 1 to 5 have to go, and 6 is the oldest one left.
    const int64_t n = statementHistory::keep + 5;
    for (int64_t i = 1; i <= n; ++i) {
        historyEntry e;
        e.statement = QString::number(i);
        h.record(std::move(e));
    }
    // The file is read through a second connection while h is still open, so the queue has to be
    // written out first.
    h.flush();
    EXPECT_EQ(h.lastError(), "");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("history.sqlite").c_str(), &db), SQLITE_OK);
    std::string got;
    // The + 0 turns the stored text into a number. Compared as text, "10" would be smaller than
    // "6" and the minimum would be wrong.
    sqlite3_exec(
        db, "select count(*) || ' ' || min(statement + 0) from history",
        [](void* out, int, char** v, char**) {
            *static_cast<std::string*>(out) = v[0];
            return 0;
        },
        &got, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(got, std::to_string(statementHistory::keep) + " 6");
}

namespace {

class HistoryConsoleTest : public HanasimTest {};

} // namespace

TEST_F(HistoryConsoleTest, CtrlHListsTheConsolesStatementsAndInsertsOne)
{
    auto c = std::make_unique<sqlConsole>(nullptr, hanasimConfig(server->port()), "sql");
    c->show();
    for (const char* st : {"select 1 from dummy", "select * from no_such_table", "select 3 from dummy"}) {
        pressIn(*c, st);
        // Each statement finishes before the next one starts, which fixes their order in the
        // history. The second fails and has to be listed as well, with its error.
        ASSERT_TRUE(settle(*c));
    }
    c->cons->setPlainText("-- ");
    QTextCursor cur = c->cons->textCursor();
    cur.movePosition(QTextCursor::End);
    c->cons->setTextCursor(cur);
    QStringList shown;
    QString durations;
    // The key press below opens a modal dialog and doesn't return until it closes. The timer is
    // therefore set beforehand and fires inside the dialog's own event loop. If no such dialog is
    // open, it returns and the empty list fails the comparison below.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<historyDialog*>(QApplication::activeModalWidget());
        if (!d)
            return;
        // Column 5 holds the statement, column 1 the duration and column 6 the error text.
        for (int i = 0; i < d->list()->topLevelItemCount(); ++i)
            shown << d->list()->topLevelItem(i)->text(5);
        durations = d->list()->topLevelItem(0)->text(1);
        QTreeWidgetItem* second = d->list()->topLevelItem(1);
        EXPECT_TRUE(second->text(6).contains("no_such_table", Qt::CaseInsensitive)) << second->text(6).toStdString();
        // Row 2 is the oldest of the three. Emitting itemActivated stands for the user's double
        // click or Enter; it inserts the statement and closes the dialog.
        d->list()->setCurrentItem(d->list()->topLevelItem(2));
        emit d->list()->itemActivated(d->list()->currentItem(), 0);
    });
    QTest::keyClick(c->cons->edit(), Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(shown, (QStringList{"select 3 from dummy", "select * from no_such_table", "select 1 from dummy"}));
    EXPECT_FALSE(durations.isEmpty());
    EXPECT_EQ(c->cons->toPlainText(), "-- select 1 from dummy");
    c->close(false);

    // after a restart of the program the file still holds them
    statementHistory reopened(dir.file("history.sqlite"));
    // Two of the three statements read from dummy; the failed one doesn't contain the word.
    const auto entries = reopened.search("dummy");
    ASSERT_EQ(entries.size(), 2u);
    // The connection name is empty here, so the joined text starts with the slash.
    EXPECT_EQ(entries[0].connection.toStdString() + "/" + entries[0].user.toStdString(),
              std::string("/") + HanasimServer::user());
    EXPECT_EQ(entries[0].rows, 1);
}
