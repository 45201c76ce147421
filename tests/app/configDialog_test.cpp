// The connection dialog on the offscreen platform: saved names, saving and
// deleting, host parsing, the unsaved-changes note, passwords and the result.
#include "app/configDialog.h"
#include "common/cfgManager.h"
#include "common/fernet.h"
#include "common/settings.h"
#include "asNobody.h"
#include "testutil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
// Runs the connection dialog against a connections file in a temporary folder of its own,
// encrypted with a key made for that test. SetUp points the process-wide settings at this file and
// key, and TearDown puts the earlier settings back. The tests drive the widgets directly and then
// check the result from three sides: the status line, the connConfig the dialog returns, and the
// file as read raw or through a new cfgManager. Some tests write the file by hand first, to get
// entries the dialog itself would not save.
class ConfigDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A full copy is kept, because cfgReplace below drops every setting the process had
        // before.
        saved_ = *cfgSnapshot();
        SettingsMap m;
        m["connectionsFile"] = YAML::Node(file);
        m["connectionsKey"] = YAML::Node(key);
        cfgReplace(m);
        cfgManager::prepareCipher(file); // the process keeps one cipher: this test's key
    }
    void TearDown() override { cfgReplace(saved_); }

    std::string logText() const { return readFile(dir.file("tarnwick.log")); }
    // Line edits and labels draw their text with different palette roles, Text and WindowText, so
    // each needs its own check.
    static bool isRed(const QLineEdit* e) { return e->palette().color(QPalette::Text) == QColor(Qt::red); }
    static bool isRed(const QLabel* l) { return l->palette().color(QPalette::WindowText) == QColor(Qt::red); }
    // Counts exact matches, so a test can tell a removed name (0) from one added twice (2). Each
    // comparison adds 0 or 1.
    static int countOf(const QComboBox* c, const QString& text)
    {
        int n = 0;
        for (int i = 0; i < c->count(); ++i)
            n += c->itemText(i) == text;
        return n;
    }
    // The password of a saved entry, as stored.
    std::optional<std::string> storedPassword(const std::string& name) const
    {
        // A new cfgManager is built on each call, so the answer comes from the file and not from
        // the state of an open dialog. The entry must exist, since its result is dereferenced
        // unchecked. An entry without a password gives nullopt.
        return cfgManager::decode(cfgManager(file).entry(name)->pwd);
    }

    // The order of these members matters: cwd and file are initialised from dir, so dir must be
    // declared first. Destruction runs the other way round, which ends cwd while the folder object
    // still lives.
    TempDir dir;
    ScopedCwd cwd{dir.path()};
    std::string file = dir.file("connections.yaml");
    std::string key = Fernet::generateKey();
    SettingsMap saved_;
};

// Only sets the widgets. setEditText changes the combo's text without adding an item, so the name
// becomes an entry only when a test clicks save.
void fill(Config& d, const QString& name, const QString& host, const QString& user, const QString& pwd)
{
    d.confCombo->setEditText(name);
    d.hostEdit->setText(host);
    d.userEdit->setText(user);
    d.pwdEdit->setText(pwd);
}
} // namespace

TEST_F(ConfigDialogTest, FirstOpenIsEmptyWithHostFocused)
{
    connConfig input;
    Config d(input);
    EXPECT_EQ(d.windowTitle(), "Connection details");
    // The single item is the empty name. Saved names therefore start at index 1, which other tests
    // rely on.
    EXPECT_EQ(d.confCombo->count(), 1);
    EXPECT_EQ(d.confCombo->currentText(), "");
    for (QLineEdit* e : {d.hostEdit, d.userEdit, d.pwdEdit})
        EXPECT_TRUE(e->text().isEmpty());
    // focusWidget() also answers for a dialog that is not shown yet, where hasFocus() would still
    // be false.
    EXPECT_EQ(d.focusWidget(), d.hostEdit);
    EXPECT_TRUE(d.connectButton->isDefault());
    EXPECT_EQ(d.pwdEdit->echoMode(), QLineEdit::Password);
    // Without `experimental` the type row stays hidden, its choice still applies.
    EXPECT_TRUE(d.driverCombo->isHidden());
    EXPECT_TRUE(d.readOnlyBox->isHidden());
    EXPECT_EQ(d.driverCombo->count(), 2);
    EXPECT_EQ(d.driverCombo->itemText(0), "HANA DB");
    EXPECT_EQ(d.driverCombo->itemText(1), "SQLite DB");
    EXPECT_EQ(d.driverCode(), "HDB");
    EXPECT_EQ(d.statusLine->text(), "");

    d.show();
    // The picture is for looking at by eye; nothing compares it.
    d.grab().save("/tmp/configDialog.png");
}

TEST_F(ConfigDialogTest, SaveAddsThenUpdatesAndNeedsAName)
{
    connConfig input;
    Config d(input);
    fill(d, "", "h1:30015", "SYSTEM", "pw");
    d.saveButton->click();
    EXPECT_EQ(d.statusLine->text(), "Please fill in the configuration name before saving.");
    // The refusal must leave the file without entries, not just show the message.
    EXPECT_TRUE(cfgManager(file).names().empty());

    // Only the name was missing. The other fields still hold what fill() set, so the entry saved
    // now has the password "pw".
    d.confCombo->setEditText("new one");
    d.saveButton->click();
    EXPECT_EQ(d.statusLine->text(), "Configuration added.");
    // The same name a second time takes the update path: another message, but still one combo item
    // and one entry in the file.
    d.saveButton->click();
    EXPECT_EQ(d.statusLine->text(), "Configuration updated.");
    EXPECT_EQ(countOf(d.confCombo, "new one"), 1);
    EXPECT_EQ(d.confCombo->currentText(), "new one");
    EXPECT_EQ(cfgManager(file).names(), std::vector<std::string>{"new one"});
    EXPECT_EQ(storedPassword("new one"), "pw");
}

TEST_F(ConfigDialogTest, EmptyPasswordIsNullAndComesBackEmpty)
{
    {
        connConfig input;
        Config d(input);
        fill(d, "nopwd", "h:1", "U", "");
        d.saveButton->click();
    }
    // ~ is null in YAML. An empty field is stored as no password at all, not as the token of an
    // empty text.
    EXPECT_NE(readFile(file).find("pwd: ~"), std::string::npos);
    connConfig input;
    // The first dialog is gone by now, so the values checked below can only come from the file.
    input.setToName = "nopwd";
    Config d(input);
    EXPECT_EQ(d.confCombo->currentText(), "nopwd");
    EXPECT_EQ(d.hostEdit->text(), "h:1");
    EXPECT_EQ(d.pwdEdit->text(), "");
    // The constructor writes the chosen name back into the caller's input, which is why input is a
    // named variable and not a temporary.
    EXPECT_EQ(input.name, "nopwd");
}

TEST_F(ConfigDialogTest, SqliteEntryHasReadonlyAndNoCredentials)
{
    cfgSet("experimental", true);
    connConfig input;
    Config d(input);
    // isHidden() is asked rather than isVisible(), because every child of a dialog that was not
    // shown yet counts as not visible.
    EXPECT_FALSE(d.driverCombo->isHidden());
    EXPECT_FALSE(d.readOnlyBox->isEnabled());
    d.driverCombo->setCurrentIndex(d.driverCombo->findText("SQLite DB"));
    EXPECT_EQ(d.hostLabel->text(), "DB File:");
    EXPECT_FALSE(d.userEdit->isEnabled());
    EXPECT_FALSE(d.pwdEdit->isEnabled());
    EXPECT_FALSE(d.sslBox->isEnabled());
    EXPECT_TRUE(d.readOnlyBox->isEnabled());
    // setText also works on disabled fields, so user and password do hold "typed" when the entry
    // is saved.
    fill(d, "lite", "/data/hist.db", "typed", "typed");
    d.readOnlyBox->setChecked(true);
    d.saveButton->click();
    d.show();
    d.grab().save("/tmp/configDialog_sqlite.png");

    const std::string text = readFile(file);
    // The search covers the entry from brace to brace. A user or pwd key among the others would
    // make it fail, so this also proves that the typed credentials were left out.
    EXPECT_NE(text.find("lite: {dbi: SLT, hostport: /data/hist.db, ssl: false, readonly: true}"), std::string::npos)
        << text;
    connConfig r = d.connectionConfig();
    EXPECT_TRUE(r.ok);
    // For SQLite the whole field is the host and a missing port is no error, unlike the HANA
    // entries in the next test.
    EXPECT_EQ(r.host, "/data/hist.db");
    EXPECT_FALSE(r.port);
    EXPECT_EQ(r.readonly, true);

    d.driverCombo->setCurrentIndex(d.driverCombo->findText("HANA DB"));
    EXPECT_EQ(d.hostLabel->text(), "hostname:port");
    EXPECT_TRUE(d.userEdit->isEnabled());
    EXPECT_FALSE(d.readOnlyBox->isEnabled());
}

TEST_F(ConfigDialogTest, BadHostTurnsRedAndConnectFails)
{
    // Written by hand to get one host without a colon, one whose port "30x15" is not a number, and
    // one that is valid.
    dir.write("connections.yaml", "noport: {dbi: HDB, user: U, pwd: ~, hostport: justahost, ssl: false}\n"
                                  "badport: {dbi: HDB, user: U, pwd: ~, hostport: \"h:30x15\", ssl: false}\n"
                                  "good: {dbi: HDB, user: U, pwd: ~, hostport: \"h:30015\", ssl: false}\n");
    connConfig input;
    Config d(input);
    EXPECT_EQ(d.confCombo->itemText(1), "badport"); // sorted
    for (const char* name : {"noport", "badport"}) {
        d.setConfName(name);
        EXPECT_TRUE(isRed(d.hostEdit)) << name;
        connConfig r = d.connectionConfig();
        EXPECT_FALSE(r.ok) << name;
        EXPECT_FALSE(r.port);
        // After a failed parse the host carries the field's text unsplit, for example "h:30x15",
        // and the port stays unset.
        EXPECT_EQ(r.host, d.hostEdit->text().toStdString());
        ASSERT_TRUE(r.error);
        // rfind with position 0 can only match at the start, so this is a starts-with check.
        EXPECT_EQ(r.error->rfind("Connection exception: ", 0), 0u) << *r.error;
        EXPECT_NE(r.error->find('\n'), std::string::npos);
        EXPECT_EQ(r.name, name);
    }
    EXPECT_NE(logText().find("getConfig exception "), std::string::npos);
    d.show();
    d.grab().save("/tmp/configDialog_badhost.png");
    // Choosing a valid entry must also take the red colour back. "h:30015" is then split into "h"
    // and 30015.
    d.setConfName("good");
    EXPECT_FALSE(isRed(d.hostEdit));
    connConfig r = d.connectionConfig();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.host, "h");
    EXPECT_EQ(r.port, 30015);
    EXPECT_FALSE(r.error);
}

TEST_F(ConfigDialogTest, UnsavedChangesNote)
{
    {
        cfgManager m(file);
        // The values are name, type, user, password token, host and port, SSL and read-only. The
        // password has to be encoded here, because the dialog decodes what it finds.
        m.updateConf({"a", "HDB", "U", cfgManager::encode("secret"), "h:1", true, std::nullopt});
    }
    connConfig input;
    input.setToName = "a";
    Config d(input);
    EXPECT_EQ(d.pwdEdit->text(), "secret");
    EXPECT_TRUE(d.sslBox->isChecked());
    EXPECT_EQ(d.statusLine->text(), "");
    // The key press makes the text "secretx" and the Backspace restores "secret". The note must
    // vanish again, so it depends on a comparison with the saved values and not on a flag that any
    // edit sets.
    QTest::keyClick(d.pwdEdit, Qt::Key_X);
    EXPECT_EQ(d.statusLine->text(), "Note: there are unsaved configuration changes");
    QTest::keyClick(d.pwdEdit, Qt::Key_Backspace);
    EXPECT_EQ(d.statusLine->text(), "");
    // The same there-and-back check for a box: the second click returns to the saved value.
    d.sslBox->click();
    EXPECT_EQ(d.statusLine->text(), "Note: there are unsaved configuration changes");
    d.sslBox->click();
    EXPECT_EQ(d.statusLine->text(), "");
    d.readOnlyBox->setChecked(true); // not compared
    EXPECT_EQ(d.statusLine->text(), "");
}

TEST_F(ConfigDialogTest, ConnectionUsesTrimmedPasswordSaveKeepsIt)
{
    connConfig input;
    Config d(input);
    fill(d, "t", "h:1", "U", " secret ");
    connConfig r = d.connectionConfig();
    // The spaces around the password are dropped for connecting only. The save below stores all
    // eight characters of " secret ".
    EXPECT_EQ(cfgManager::decode(r.password), "secret");
    d.saveButton->click();
    EXPECT_EQ(storedPassword("t"), " secret ");

    // Three spaces trim to nothing, which has to give no password rather than an encrypted empty
    // one.
    d.pwdEdit->setText("   ");
    EXPECT_FALSE(d.connectionConfig().password);
}

TEST_F(ConfigDialogTest, ShowHide)
{
    connConfig input;
    Config d(input);
    d.showButton->click();
    EXPECT_EQ(d.pwdEdit->echoMode(), QLineEdit::Normal);
    // The button names what its next click will do, so its text changes together with the echo
    // mode.
    EXPECT_EQ(d.showButton->text(), "hide");
    d.showButton->click();
    EXPECT_EQ(d.pwdEdit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d.showButton->text(), "show");
}

TEST_F(ConfigDialogTest, InputOfThisRunWinsOverSavedEntry)
{
    {
        cfgManager m(file);
        m.updateConf({"a", "HDB", "SAVED", cfgManager::encode("savedpw"), "saved:1", false, std::nullopt});
    }
    connConfig input;
    // An input with a name but without setToName describes the connection in use. Its values must
    // win although the file has an entry of the same name.
    input.name = "a";
    input.dbi = "HDB";
    input.host = "live";
    input.port = 2;
    input.user = "LIVE";
    input.password = cfgManager::encode("livepw");
    {
        Config d(input);
        EXPECT_EQ(d.confCombo->currentText(), "a");
        // Host and port are separate in connConfig and are joined for the field: "live" and 2 give
        // "live:2".
        EXPECT_EQ(d.hostEdit->text(), "live:2");
        EXPECT_EQ(d.userEdit->text(), "LIVE");
        EXPECT_EQ(d.pwdEdit->text(), "livepw");
    }
    // setToName asks for the saved entry, which now replaces the live values still present in the
    // same input.
    input.setToName = "a";
    Config d(input);
    EXPECT_EQ(d.hostEdit->text(), "saved:1");
    EXPECT_EQ(d.pwdEdit->text(), "savedpw");
}

TEST_F(ConfigDialogTest, DeleteRemovesFromComboAndFile)
{
    {
        cfgManager m(file);
        m.updateConf({"a", "HDB", "A", std::nullopt, "a:1", false, std::nullopt});
        m.updateConf({"b", "HDB", "B", std::nullopt, "b:2", false, std::nullopt});
    }
    connConfig input;
    Config d(input);
    d.setConfName("a");
    d.deleteButton->click();
    EXPECT_EQ(d.statusLine->text(), "Configuration removed.");
    EXPECT_EQ(countOf(d.confCombo, "a"), 0);
    EXPECT_EQ(cfgManager(file).names(), std::vector<std::string>{"b"});
    // Which name is selected after a deletion is left open. The test only demands that name and
    // host agree: either "b" with "b:2", or neither of them.
    EXPECT_EQ(d.confCombo->currentText().toStdString() == "b", d.hostEdit->text() == "b:2");
}

TEST_F(ConfigDialogTest, PasswordThatCannotBeUsedEmptiesTheFieldAndSaysWhy)
{
    // A well-formed token made with another key, so it is the signature check that refuses it.
    const std::string foreign = Fernet(Fernet::generateKey()).encrypt("x");
    std::string damaged = *cfgManager::encode("pw");
    // Swaps one character in the middle for 'A', or for 'B' if it already was 'A'. The token is
    // sure to change but still consists of valid base64 characters.
    damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == 'A' ? 'B' : 'A';
    // The entries cover the forms a password can have in the file: a binary node for "a" and
    // "otherkey", plain text for "damaged", and a sequence for "list". Only "a" has SSL on, so a
    // leftover from it shows in the others.
    dir.write("connections.yaml", "a: {dbi: HDB, user: A, pwd: !!binary \"" + base64Encode(*cfgManager::encode("pwA")) +
                                      "\", hostport: \"a:1\", ssl: true}\n"
                                      "otherkey: {dbi: HDB, user: O, pwd: !!binary \"" + base64Encode(foreign) +
                                      "\", hostport: \"o:2\", ssl: false}\n"
                                      "damaged: {dbi: HDB, user: D, pwd: " + damaged + ", hostport: \"d:3\", ssl: false}\n"
                                      "list: {dbi: HDB, user: L, pwd: [1, 2], hostport: \"l:4\", ssl: false}\n");
    struct Case {
        const char* name;
        const char* host;
        const char* why;
    };
    const Case cases[] = {
        {"otherkey", "o:2", "Invalid token: signature does not match"},
        {"damaged", "d:3", "Invalid token"},
        {"list", "l:4", "a list stands where the password token belongs"},
    };
    connConfig input;
    Config d(input);
    for (const auto& [name, host, why] : cases) {
        SCOPED_TRACE(name);
        // Every round starts from the usable entry, so that there is a password and an SSL choice
        // that could wrongly stay behind. From the second round on, this step also shows that the
        // previous message was cleared.
        d.setConfName("a");
        ASSERT_EQ(d.pwdEdit->text(), "pwA");
        EXPECT_EQ(d.statusLine->text(), "");
        d.setConfName(name);
        // nothing of entry "a" stays: not its password, not its SSL choice
        EXPECT_EQ(d.hostEdit->text(), host);
        EXPECT_EQ(d.pwdEdit->text(), "");
        EXPECT_FALSE(d.sslBox->isChecked());
        EXPECT_FALSE(d.connectionConfig().password);
        EXPECT_TRUE(isRed(d.statusLine));
        EXPECT_TRUE(d.statusLine->text().startsWith("The saved password cannot be used (")) << d.statusLine->text().toStdString();
        EXPECT_TRUE(d.statusLine->text().contains(why)) << d.statusLine->text().toStdString();
    }
    EXPECT_NE(logText().find("[!] setConf exception: "), std::string::npos);
    d.show();
    d.grab().save("/tmp/configDialog_badpassword.png");
    // a usable entry afterwards clears the message and its colour
    d.setConfName("a");
    EXPECT_EQ(d.statusLine->text(), "");
    EXPECT_FALSE(isRed(d.statusLine));
}

TEST_F(ConfigDialogTest, ServerSettingTakesTheTokenAsBinaryOrAsText)
{
    const std::string token = *cfgManager::encode("serverpw");
    // Two key names, password and pwd, times two ways to write the token, binary and plain text.
    const std::string cases[] = {
        "password: !!binary \"" + base64Encode(token) + "\"",
        "pwd: !!binary \"" + base64Encode(token) + "\"",
        "password: " + token,
        "pwd: " + token,
    };
    for (const std::string& pw : cases) {
        SCOPED_TRACE(pw);
        // The setting takes the whole way from the config file through loadConfig and fromYaml
        // into the dialog, instead of a connConfig filled in by the test.
        dir.write("config.yaml", "connectionsFile: " + file + "\nconnectionsKey: " + key +
                                     "\nserver: {host: srv, port: 30015, user: SYSTEM, " + pw + ", ssl: true, dbi: HDB}\n");
        setProgramFolder(dir.path());
        ASSERT_TRUE(loadConfig(true));
        setProgramFolder("");
        connConfig input = connConfig::fromYaml(cfgNode("server"));
        EXPECT_EQ(cfgManager::decode(input.password), "serverpw");
        Config d(input);
        EXPECT_EQ(d.hostEdit->text(), "srv:30015");
        EXPECT_EQ(d.pwdEdit->text(), "serverpw");
        EXPECT_EQ(d.statusLine->text(), "");
        // The decoded texts are compared, not the tokens: Fernet puts the time and random bytes
        // into each token, so encrypting the same password again gives a different one.
        EXPECT_EQ(cfgManager::decode(d.connectionConfig().password), "serverpw");
    }
}

TEST_F(ConfigDialogTest, FileWrittenByAnotherFernetImplementationOpens)
{
    // Python's cryptography makes the tokens, its YAML writer the file.
    const QString script = "import sys\n"
                           "try:\n"
                           "    import yaml\n"
                           "    from cryptography.fernet import Fernet\n"
                           "except ImportError:\n"
                           "    sys.exit(77)\n"
                           "f = Fernet(sys.argv[1].encode())\n"
                           "d = {'p1': {'dbi': 'HDB', 'user': 'U1', 'pwd': f.encrypt('Pässwort 1'.encode()),"
                           " 'hostport': 'h1:30015', 'ssl': True},\n"
                           "     'p2': {'dbi': 'HDB', 'user': 'U2', 'pwd': f.encrypt(b'two'), 'hostport': 'h2:30041',"
                           " 'ssl': False}}\n"
                           "open(sys.argv[2], 'w').write(yaml.dump(d, default_flow_style=None))\n";
    QProcess p;
    // Key and path are passed as arguments, so neither has to be quoted inside the script.
    p.start("/usr/bin/python3", {"-c", script, QString::fromStdString(key), QString::fromStdString(file)});
    // 77 is the script's own code for a missing module. That, a Python that does not start, a
    // crash or more than 30 seconds skip the test; any other exit code but 0 fails it below.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() == 77)
        GTEST_SKIP() << "/usr/bin/python3 with cryptography and yaml is not available "
                        "(apt-get install python3-cryptography python3-yaml)";
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    connConfig input;
    Config d(input);
    d.setConfName("p1");
    // The script encrypts the UTF-8 bytes of the password, so the umlaut only survives if the
    // decrypted bytes are read as UTF-8.
    EXPECT_EQ(d.pwdEdit->text(), QString::fromUtf8("Pässwort 1"));
    EXPECT_TRUE(d.sslBox->isChecked());
    d.setConfName("p2");
    EXPECT_EQ(d.pwdEdit->text(), "two");
    EXPECT_EQ(d.hostEdit->text(), "h2:30041");
}

TEST_F(ConfigDialogTest, GetConfigReportsConnectAndCancel)
{
    for (bool connect : {true, false}) {
        // getConfig blocks in the dialog's own event loop, so the clicks have to be queued before
        // the call. The timer fires once that loop runs and finds the dialog as the active modal
        // widget.
        QTimer::singleShot(0, [connect] {
            auto* d = qobject_cast<Config*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            d->hostEdit->setText("host:30013");
            d->pwdEdit->setText("pw");
            (connect ? d->connectButton : d->cancelButton)->click();
        });
        connConfig input;
        auto [conf, accepted] = Config::getConfig(input);
        // Cancel also returns the configuration as typed; only this flag tells the caller not to
        // use it.
        EXPECT_EQ(accepted, connect);
        EXPECT_TRUE(conf.ok);
        EXPECT_EQ(conf.host, "host");
        EXPECT_EQ(conf.port, 30013);
        EXPECT_EQ(conf.dbi, "HDB");
        EXPECT_EQ(cfgManager::decode(conf.password), "pw");
    }
}

TEST_F(ConfigDialogTest, FailedWriteSaysSoInRedAndAddsNothing)
{
    // Root is not bound by permission bits, so the writes below would succeed for it.
    RUN_AS_NOBODY();
    struct Case {
        const char* what;
        mode_t fileMode; // 0: no file yet
        mode_t folderMode;
    };
    // In the first case no file can be created. In the second the folder would allow replacing the
    // file, so the file's own write protection is what has to stop the save.
    for (const Case& c : {Case{"read-only folder", 0, 0555}, Case{"write-protected file", 0444, 0755}}) {
        SCOPED_TRACE(c.what);
        const std::string original = "old: {dbi: HDB, user: A, pwd: ~, hostport: \"a:1\", ssl: false}\n";
        // Removes what an earlier round left, so that the first case really starts without a file.
        std::remove(file.c_str());
        if (c.fileMode) {
            dir.write("connections.yaml", original);
            ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
        }
        ASSERT_EQ(::chmod(dir.path().c_str(), c.folderMode), 0);
        {
            connConfig input;
            Config d(input);
            fill(d, "new one", "h:1", "U", "pw");
            d.saveButton->click();
            EXPECT_TRUE(d.statusLine->text().startsWith("Configuration not saved: ")) << d.statusLine->text().toStdString();
            EXPECT_TRUE(d.statusLine->text().contains("Permission denied")) << d.statusLine->text().toStdString();
            EXPECT_TRUE(isRed(d.statusLine));
            EXPECT_EQ(countOf(d.confCombo, "new one"), 0);
            // Deleting needs an existing entry, which only the write-protected file has.
            if (c.fileMode) {
                d.setConfName("old");
                d.deleteButton->click();
                EXPECT_TRUE(d.statusLine->text().startsWith("Configuration not removed: "))
                    << d.statusLine->text().toStdString();
                EXPECT_EQ(countOf(d.confCombo, "old"), 1);
            }
        }
        ::chmod(dir.path().c_str(), 0755);
        // Neither the failed save nor the failed removal may have touched the file. Where there
        // was none, the empty text shows that nothing was written.
        EXPECT_EQ(readFile(file), c.fileMode ? original : "");
        ::chmod(file.c_str(), 0600);
    }
}

TEST_F(ConfigDialogTest, UnreadableFileIsReportedAndNotReplaced)
{
    RUN_AS_NOBODY();
    const std::string original = "mine: {dbi: HDB, user: A, pwd: ~, hostport: \"a:1\", ssl: false}\n";
    dir.write("connections.yaml", original);
    // The owner may write but not read. A save that took the unreadable file for an empty one
    // could overwrite the entry "mine".
    ASSERT_EQ(::chmod(file.c_str(), 0200), 0);
    connConfig input;
    Config d(input);
    EXPECT_TRUE(isRed(d.statusLine));
    EXPECT_TRUE(d.statusLine->text().contains("exists but cannot be read (Permission denied)"))
        << d.statusLine->text().toStdString();
    fill(d, "new one", "h:1", "U", "pw");
    d.saveButton->click();
    EXPECT_TRUE(d.statusLine->text().startsWith("Configuration not saved: ")) << d.statusLine->text().toStdString();
    EXPECT_TRUE(isRed(d.statusLine));
    // Reading has to be allowed again before the content can be compared.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    EXPECT_EQ(readFile(file), original);
}

TEST_F(ConfigDialogTest, EntryWithNameThatIsNotUtf8IsNamedAndNotOffered)
{
    // The byte E9 followed by a colon is not valid UTF-8. The second entry shows that one bad name
    // does not cost the others.
    const std::string original = "\"caf\xE9: 1\": {dbi: HDB, user: U, pwd: ~, hostport: \"c:1\", ssl: false}\n"
                                 "good: {dbi: HDB, user: G, pwd: ~, hostport: \"g:1\", ssl: false}\n";
    dir.write("connections.yaml", original);
    connConfig input;
    Config d(input);
    // The empty name and "good"; the unreadable entry is not offered.
    EXPECT_EQ(d.confCombo->count(), 2);
    EXPECT_EQ(d.confCombo->itemText(1), "good");
    EXPECT_TRUE(isRed(d.statusLine));
    EXPECT_TRUE(d.statusLine->text().contains("\"caf\\xE9: 1\" has a name that is not valid UTF-8"))
        << d.statusLine->text().toStdString();
    fill(d, "new one", "h:1", "U", "pw");
    d.saveButton->click();
    EXPECT_EQ(d.statusLine->text(), "Configuration added.");
    EXPECT_FALSE(isRed(d.statusLine));
    // The save leaves the entry with the bad name out of the new file, so the complete earlier
    // content must be kept beside it.
    EXPECT_EQ(readFile(file + ".unreadable"), original);
    EXPECT_EQ(cfgManager(file).names(), (std::vector<std::string>{"good", "new one"}));
}
