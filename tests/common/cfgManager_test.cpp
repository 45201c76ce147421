// The saved-connections store: file format, order, unknown keys, password tokens
// and the key kept beside the file.
#include "common/cfgManager.h"
#include "common/fernet.h"
#include "common/settings.h"
#include "asNobody.h"
#include "testutil.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
// Settings are global, so each test starts with none and puts the former ones back at the end.
class CfgManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A copy, so replacing the settings afterwards doesn't change what is restored.
        saved_ = *cfgSnapshot();
        cfgReplace({});
    }
    void TearDown() override { cfgReplace(saved_); }
    // Log lines written since the test started (the log lives in the working folder).
    std::string logText() const { return readFile(dir.file("tarnwick.log")); }

    TempDir dir;
    // Declared after dir because it needs the path, and so destroyed before it: the process leaves
    // the folder before the folder is removed.
    ScopedCwd cwd{dir.path()};
    SettingsMap saved_;
};

// The password is encrypted with the cipher in use at the time of the call. Tests therefore build
// a cfgManager on their file first, as its constructor sets up the key. An empty password gives no
// token at all.
connEntry hana(const std::string& name, const std::string& pwd, const std::string& hostport = "db1:30015")
{
    connEntry e;
    e.name = name;
    e.dbi = "HDB";
    e.user = "SYSTEM";
    e.pwd = cfgManager::encode(pwd);
    e.hostport = hostport;
    e.ssl = true;
    return e;
}
} // namespace

TEST_F(CfgManagerTest, WritesFlowEntriesWithBinaryTokensAndNulls)
{
    const std::string file = dir.file("connections.yaml");
    {
        // The scope ends the first store, so all that is checked below comes from the file.
        cfgManager m(file);
        m.updateConf(hana("prod", "s3cret pass"));
        m.updateConf(hana("nopwd", ""));
        connEntry lite;
        lite.name = "lite";
        lite.dbi = "SLT";
        // The typed user and password must not reach the file: an SLT entry is written without
        // either, and carries readonly instead.
        lite.user = "typed anyway";
        lite.pwd = cfgManager::encode("ignored");
        lite.hostport = "/data/hist.db";
        lite.readonly = true;
        m.updateConf(lite);
    }
    const std::string text = readFile(file);
    // One flow-style line per entry, in the order they were added.
    EXPECT_NE(text.find("prod: {dbi: HDB, user: SYSTEM, pwd: !!binary \""), std::string::npos) << text;
    EXPECT_NE(text.find("nopwd: {dbi: HDB, user: SYSTEM, pwd: ~, hostport: db1:30015, ssl: true}"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("lite: {dbi: SLT, hostport: /data/hist.db, ssl: false, readonly: true}"), std::string::npos)
        << text;
    EXPECT_LT(text.find("prod:"), text.find("nopwd:"));
    EXPECT_LT(text.find("nopwd:"), text.find("lite:"));

    // A second store reads the entries back, which shows that order, tokens and missing passwords
    // survive the round trip.
    cfgManager again(file);
    ASSERT_EQ(again.names(), (std::vector<std::string>{"prod", "nopwd", "lite"}));
    EXPECT_EQ(cfgManager::decode(again.entry("prod")->pwd), "s3cret pass");
    EXPECT_FALSE(again.entry("nopwd")->pwd);
    EXPECT_FALSE(cfgManager::decode(again.entry("nopwd")->pwd));
    auto lite = again.entry("lite");
    EXPECT_EQ(lite->user, "");
    EXPECT_FALSE(lite->pwd);
    EXPECT_EQ(lite->readonly, true);

    // Neither the password nor the key reaches the log.
    const std::string logged = logText();
    EXPECT_EQ(logged.find("s3cret"), std::string::npos);
    // Looks for the first 20 characters of the key, so a shortened key in the log would be found
    // too.
    EXPECT_EQ(logged.find(readFile(cfgManager::keyFilePath(file)).substr(0, 20)), std::string::npos);
}

TEST_F(CfgManagerTest, ReplacingKeepsPositionOtherEntriesAndHandAddedKeys)
{
    // Mixes flow and block style and gives each entry a key the program doesn't know (note,
    // colour, owner), as a user editing by hand might.
    const std::string file = dir.write("connections.yaml",
                                       "first: {dbi: HDB, user: A, pwd: ~, hostport: \"h1:1\", ssl: false, note: keep me}\n"
                                       "second:\n"
                                       "  dbi: HDB\n"
                                       "  user: B\n"
                                       "  pwd: ~\n"
                                       "  hostport: h2:2\n"
                                       "  ssl: false\n"
                                       "  colour: [1, 2]\n"
                                       "third: {dbi: SLT, hostport: x.db, readonly: false, owner: me}\n");
    cfgManager m(file);
    connEntry e = hana("second", "new", "h9:9");
    // Replaces the fields the program knows and keeps the entry in second place. Its colour list
    // has to survive, since connEntry isn't given it and only the file holds it.
    m.updateConf(e);
    m.removeConf("not there"); // rewrites, changes nothing

    cfgManager again(file);
    ASSERT_EQ(again.names(), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(again.entry("second")->hostport, "h9:9");
    EXPECT_EQ(cfgManager::decode(again.entry("second")->pwd), "new");
    const auto& raw = again.configs();
    EXPECT_EQ(raw[0].second["note"].as<std::string>(), "keep me");
    EXPECT_EQ(raw[0].second["hostport"].as<std::string>(), "h1:1");
    EXPECT_EQ(raw[1].second["colour"].size(), 2u);
    EXPECT_EQ(raw[2].second["owner"].as<std::string>(), "me");

    again.removeConf("first");
    EXPECT_EQ(cfgManager(file).names(), (std::vector<std::string>{"second", "third"}));
}

TEST_F(CfgManagerTest, MissingEmptyAndBrokenFiles)
{
    struct Case {
        const char* content; // nullptr: no file
        const char* logLine;
    };
    // An empty file is a valid empty store and logs no error. Broken YAML and a list at the top
    // level are both read errors, since entries need a map.
    for (const Case& c : {Case{nullptr, "Cannot open the file, using defaults..."}, Case{"", nullptr},
                          Case{"a: [unclosed", "Error reading yaml file"}, Case{"- just\n- a list\n", "Error reading yaml file"}}) {
        TempDir d;
        std::string file = c.content ? d.write("connections.yaml", c.content) : d.file("connections.yaml");
        // All cases log to the same working folder, so the old log goes first; otherwise a line
        // from an earlier case could satisfy or spoil the checks.
        std::remove(dir.file("tarnwick.log").c_str());
        cfgManager m(file);
        EXPECT_TRUE(m.names().empty());
        std::string logged = logText();
        EXPECT_NE(logged.find("Opening connections file: " + file), std::string::npos);
        if (c.logLine)
            EXPECT_NE(logged.find(c.logLine), std::string::npos) << logged;
        else
            EXPECT_EQ(logged.find("Error"), std::string::npos) << logged;
        // The next save creates or replaces the file; an unreadable one is kept aside.
        m.updateConf(hana("x", "y"));
        EXPECT_EQ(cfgManager(file).names(), std::vector<std::string>{"x"});
        // Only files that exist but can't be parsed are kept aside. A missing or empty one has no
        // content to lose.
        const bool unreadable = c.logLine && std::string(c.logLine) == "Error reading yaml file";
        EXPECT_EQ(QFile::exists(QString::fromStdString(file + ".unreadable")), unreadable);
        if (unreadable)
            EXPECT_EQ(readFile(file + ".unreadable"), c.content);
    }
}

TEST_F(CfgManagerTest, GeneratedKeyIsPrivateAndReused)
{
    const std::string file = dir.file("connections.yaml");
    const std::string keyFile = cfgManager::keyFilePath(file);
    EXPECT_EQ(keyFile, dir.file("connections.key"));

    cfgManager m(file);
    m.updateConf(hana("a", "pw1"));
    struct stat st {};
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    // The key opens every stored password, so only the owner may read or write its file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string key = readFile(keyFile);

    // A later store (a new dialog, a new run) uses the same key.
    cfgManager::prepareCipher(dir.file("elsewhere/other.yaml"));
    cfgManager again(file);
    EXPECT_EQ(cfgManager::decode(again.entry("a")->pwd), "pw1");
    EXPECT_EQ(readFile(keyFile), key);

    // A key file opened up by mistake is restricted again.
    ::chmod(keyFile.c_str(), 0644);
    cfgManager third(file);
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CfgManagerTest, ConfiguredKeyIsUsedAndOtherKeysFail)
{
    const std::string key = Fernet::generateKey();
    cfgSet("connectionsKey", key);
    const std::string file = dir.file("connections.yaml");
    cfgManager m(file);
    m.updateConf(hana("a", "pw"));
    // With a key in the settings, no key file is made beside the connections.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(cfgManager::keyFilePath(file))));
    EXPECT_EQ(Fernet(key).decrypt(*m.entry("a")->pwd), "pw");

    // The entries still load, because the token is stored as it is. The wrong key shows only when
    // the token is decoded.
    cfgSet("connectionsKey", Fernet::generateKey());
    cfgManager other(file);
    EXPECT_THROW(cfgManager::decode(other.entry("a")->pwd), fernetError);

    // A malformed key doesn't stop the store from opening; encoding is what throws. The key's text
    // must stay out of the log even then.
    cfgSet("connectionsKey", "not a key");
    cfgManager broken(file);
    EXPECT_THROW(cfgManager::encode("pw"), std::runtime_error);
    EXPECT_EQ(logText().find("not a key"), std::string::npos);
}

TEST_F(CfgManagerTest, UnwritableFileKeepsStoreInMemory)
{
    // With a configured key no key file is needed, so the missing folder affects only the
    // connections file.
    cfgSet("connectionsKey", Fernet::generateKey());
    const std::string file = dir.file("no/such/folder/connections.yaml");
    cfgManager m(file);
    m.updateConf(hana("a", "pw"));
    // The new entry stays usable for this run although it couldn't be saved.
    EXPECT_EQ(m.names(), std::vector<std::string>{"a"});
    EXPECT_NE(logText().find("layout dump issue:"), std::string::npos);
}

TEST_F(CfgManagerTest, PasswordTokenAsBinaryOrAsTextAndWhatIsNoToken)
{
    cfgSet("connectionsKey", Fernet::generateKey());
    cfgManager::prepareCipher(dir.file("connections.yaml"));
    const std::string token = *cfgManager::encode("pw");
    // !!binary needs Base64, so the token, itself already text, is encoded once more. In the plain
    // text form it stands as it is.
    std::string wrapped = base64Encode(token);
    wrapped.insert(20, "\n    "); // a block scalar's line break, as other writers make it
    const std::string file = dir.write("connections.yaml",
                                       "binary: {dbi: HDB, user: U, pwd: !!binary \"" + base64Encode(token) +
                                           "\", hostport: \"h:1\", ssl: false}\n"
                                           "text: {dbi: HDB, user: U, pwd: " + token + ", hostport: \"h:1\", ssl: false}\n"
                                           "wrapped:\n  pwd: !!binary |\n    " + wrapped + "\n"
                                           "empty: {pwd: ''}\n"
                                           "null: {pwd: ~}\n"
                                           "list: {pwd: [a, b]}\n"
                                           "map: {pwd: {a: b}}\n"
                                           "notbase64: {pwd: !!binary \"%%%\"}\n");
    cfgManager m(file);
    // All three spellings must give the same token, whichever program wrote the file.
    for (const char* name : {"binary", "text", "wrapped"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(m.entry(name)->pwd, token);
        EXPECT_EQ(cfgManager::decode(m.entry(name)->pwd), "pw");
        EXPECT_EQ(m.entry(name)->pwdProblem, "");
    }
    // An empty or null password simply means that none is saved, so no problem is reported.
    for (const char* name : {"empty", "null"}) {
        EXPECT_FALSE(m.entry(name)->pwd) << name;
        EXPECT_EQ(m.entry(name)->pwdProblem, "") << name;
    }
    // A value that can't be a token leaves the password unset and says why, so it can be told
    // apart from a password that was never saved.
    const std::pair<const char*, const char*> bad[] = {
        {"list", "a list stands where the password token belongs"},
        {"map", "a map stands where the password token belongs"},
        {"notbase64", "the !!binary password token is not Base64"},
    };
    for (const auto& [name, problem] : bad) {
        EXPECT_FALSE(m.entry(name)->pwd) << name;
        EXPECT_EQ(m.entry(name)->pwdProblem, problem);
    }
}

TEST_F(CfgManagerTest, FileThatCannotBeReadIsNeverReplaced)
{
    // Permission bits don't hold root back, so the checks mean something only under another user.
    RUN_AS_NOBODY();
    cfgSet("connectionsKey", Fernet::generateKey());
    const std::string original = "mine: {dbi: HDB, user: A, pwd: ~, hostport: \"a:1\", ssl: false}\n";
    const std::string file = dir.write("connections.yaml", original);
    // Write-only: the file can't be read but could still be overwritten, which would lose entries
    // the store has never seen.
    ASSERT_EQ(::chmod(file.c_str(), 0200), 0);
    cfgManager m(file);
    EXPECT_TRUE(m.names().empty());
    ASSERT_EQ(m.problems().size(), 1u);
    EXPECT_NE(m.problems()[0].find("exists but cannot be read (Permission denied)"), std::string::npos)
        << m.problems()[0];

    // Saving is refused because the store in memory doesn't know the file's entries. Removing is
    // refused as well, since it would also rewrite the file.
    EXPECT_FALSE(m.updateConf(hana("new", "pw")));
    EXPECT_NE(m.lastError().find("connections.yaml exists but cannot be read (Permission denied); it was left as it is"),
              std::string::npos)
        << m.lastError();
    EXPECT_FALSE(m.removeConf("mine"));
    EXPECT_NE(logText().find("layout dump issue:the connections file"), std::string::npos);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file + ".unreadable")));
    // Reading is allowed again so that the content can be compared.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    EXPECT_EQ(readFile(file), original);
}

TEST_F(CfgManagerTest, FailedWriteTellsWhyAndLeavesTheFile)
{
    RUN_AS_NOBODY();
    cfgSet("connectionsKey", Fernet::generateKey());
    struct Case {
        const char* what;
        mode_t fileMode;   // 0: no file
        mode_t folderMode;
        const char* reason;
    };
    // In the last case the folder is writable, so a rename could replace the file in spite of its
    // 0400 mode. The write protection has to be honoured all the same.
    for (const Case& c : {Case{"read-only folder, no file", 0, 0555, "cannot create"},
                          Case{"read-only folder", 0600, 0555, "cannot create"},
                          Case{"write-protected file", 0400, 0755, "cannot write"}}) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, because its mode is changed.
        TempDir d;
        const std::string original = "old: {dbi: HDB, user: A, pwd: ~, hostport: \"a:1\", ssl: false}\n";
        const std::string file = c.fileMode ? d.write("connections.yaml", original) : d.file("connections.yaml");
        if (c.fileMode)
            ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
        // Comes after the file has been written, which a read-only folder would prevent.
        ASSERT_EQ(::chmod(d.path().c_str(), c.folderMode), 0);
        cfgManager m(file);
        EXPECT_FALSE(m.updateConf(hana("new", "pw")));
        EXPECT_NE(m.lastError().find(c.reason), std::string::npos) << m.lastError();
        EXPECT_NE(m.lastError().find("Permission denied"), std::string::npos) << m.lastError();
        ::chmod(d.path().c_str(), 0755);
        // For the case without a file the expected text is empty, as the failed save must not
        // leave a new file.
        EXPECT_EQ(readFile(file), c.fileMode ? original : "");
        EXPECT_FALSE(QFile::exists(QString::fromStdString(file + ".tmp")));
    }
}

TEST_F(CfgManagerTest, NamesThatAreNotUtf8AreLeftOutAndTheFileKeptAside)
{
    cfgSet("connectionsKey", Fernet::generateKey());
    // A lone E9 byte is Latin-1 and not valid UTF-8, while C3 A9 is. The second entry has the bad
    // byte in its name, the third in its path, next to a valid pair. In C++ a \x escape takes in
    // all hex digits that follow, so the next character must not be one.
    const std::string original = "good: {dbi: HDB, user: U, pwd: ~, hostport: \"g:1\", ssl: false}\n"
                                 "\"caf\xE9: 1\": {dbi: HDB, user: U, pwd: ~, hostport: \"c:1\", ssl: false}\n"
                                 "latin1path: {dbi: SLT, hostport: \"/data/\xC3\xA9t\xE9.db\", ssl: false}\n"
                                 "\xC3\xA9t\xC3\xA9: {dbi: HDB, user: U, pwd: ~, hostport: \"e:1\", ssl: false}\n";
    const std::string file = dir.write("connections.yaml", original);
    cfgManager m(file);
    EXPECT_EQ(m.names(), (std::vector<std::string>{"good", "\xC3\xA9t\xC3\xA9"}));
    ASSERT_EQ(m.problems().size(), 2u);
    // The bad byte is written out as \xE9, so the message itself is valid text.
    EXPECT_NE(m.problems()[0].find("The connection entry \"caf\\xE9: 1\" has a name that is not valid UTF-8"),
              std::string::npos)
        << m.problems()[0];
    EXPECT_NE(m.problems()[1].find("The connection entry \"latin1path\" holds text that is not valid UTF-8"),
              std::string::npos)
        << m.problems()[1];
    EXPECT_NE(logText().find("caf\\xE9"), std::string::npos);

    // Saving another entry writes only what YAML can hold; the original bytes are kept.
    ASSERT_TRUE(m.updateConf(hana("new", "pw")));
    EXPECT_EQ(readFile(file + ".unreadable"), original);
    const std::string text = readFile(file);
    // U+FFFD would mean that bad bytes had been replaced and saved as a changed name or path.
    EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << text; // no U+FFFD
    EXPECT_EQ(cfgManager(file).names(), (std::vector<std::string>{"good", "\xC3\xA9t\xC3\xA9", "new"}));
}
