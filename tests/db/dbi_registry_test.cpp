// The driver registry, driver codes, the exception's text form and the shared
// value/configuration records.
#include "common/settings.h"
#include "db/dbi.h"
#include "testutil.h"

#include <gtest/gtest.h>

namespace {
// A driver that only counts destroy() calls; stands in for a code whose real driver
// is not part of this build.
class probeDriver : public dbDriver {
public:
    // `name` belongs to the base class, so it is set in the body and not in the initialiser list.
    // The counter is borrowed and must outlive the driver.
    explicit probeDriver(std::string code, int* destroyed) : destroyed_(destroyed) { name = std::move(code); }
    dbConnectionPtr create_connection(const connConfig&, dbProperties*) override { return nullptr; }
    dbConnectionPtr console_connection(const connConfig&) override { return nullptr; }
    void close_connection(const dbConnectionPtr&) override {}
    dbResultSet execute_query(const dbConnectionPtr&, const std::string&, const dbParams&) override { return {}; }
    dbQueryResult execute_query_desc(const dbConnectionPtr&, const std::string&, const dbParams&,
                                     std::optional<int64_t>, bool) override
    {
        return {};
    }
    void drop_statement(const dbConnectionPtr&, std::optional<dbStatementId>) override {}
    std::optional<int64_t> get_connection_id(const dbConnectionPtr&) override { return std::nullopt; }
    bool checkTable(const dbConnectionPtr&, const std::string&) override { return false; }
    void destroy() override { ++*destroyed_; }
    bool ifNumericType(const dbColType&) const override { return false; }
    bool ifRAWType(const dbColType&) const override { return false; }
    bool ifTSType(const dbColType&) const override { return false; }
    bool ifVarcharType(const dbColType&) const override { return false; }
    bool ifDecimalType(const dbColType&) const override { return false; }
    bool ifLOBType(const dbColType&) const override { return false; }
    bool ifBLOBType(const dbColType&) const override { return false; }

private:
    int* destroyed_;
};

// Gives each test both codes in a fresh working directory. A code without a registered driver gets
// a probe, and `probes` records which ones, so that teardown and the tests can tell a probe from a
// real driver.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A driver left current by an earlier test would make the first request a reuse, and the
        // log lines expected below would differ.
        resetDriverRegistry();
        // Use the real drivers where this build has them.
        for (const char* code : {"HDB", "SLT"})
            if (!driverRegistered(code)) {
                std::string c = code;
                // The factory runs after this loop has ended, so it holds its own copy of the
                // code. It looks up the counter when called; std::map never moves its elements, so
                // the address stays valid when further codes are added.
                registerDriver(c, [this, c] { return std::make_unique<probeDriver>(c, &destroyed[c]); });
                probes.push_back(c);
            }
    }
    void TearDown() override
    {
        // The reset comes first, while the factories are still registered and the counters, which
        // are members of this fixture, are still alive for a destroy() call.
        resetDriverRegistry();
        for (const auto& c : probes)
            unregisterDriver(c);
    }
    std::map<std::string, int> destroyed;
    std::vector<std::string> probes;
    // Must be declared before `cwd`, which is built from its path. Destruction runs in reverse, so
    // the working directory guard ends before the directory object does.
    TempDir dir;
    ScopedCwd cwd{dir.path()};
};
} // namespace

TEST_F(RegistryTest, SameCodeReusesAnotherCodeReplaces)
{
    dbDriverPtr first = dbi("HDB").dbinterface;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "HDB");
    // Compares the pointers, so this asks for the very same object and not just another driver of
    // that code.
    EXPECT_EQ(dbi("HDB").dbinterface, first);
    EXPECT_EQ(currentDriver(), first);

    // A weak pointer does not keep the driver alive, so it can show later whether any owner is
    // left.
    std::weak_ptr<dbDriver> old = first;
    dbDriverPtr lite = dbi("SLT").dbinterface;
    ASSERT_TRUE(lite);
    EXPECT_EQ(lite->name, "SLT");
    EXPECT_NE(lite, first);
    EXPECT_EQ(currentDriver(), lite);
    // Only a probe counts. The count is already 1 while `first` still owns the driver, so
    // destroy() has to come from the replacement and not from the release of the last pointer.
    if (std::count(probes.begin(), probes.end(), "HDB"))
        EXPECT_EQ(destroyed["HDB"], 1);
    // The caller that still holds the old driver keeps a working object; once it
    // lets go, nothing else holds it.
    EXPECT_EQ(first->name, "HDB");
    first.reset();
    EXPECT_TRUE(old.expired());

    // The log is found here because the fixture made this directory the working directory.
    const std::string logged = readFile(dir.file("tarnwick.log"));
    for (const char* line : {"[DBI] init: HDB", "[DBI] seems initial DBI instance request",
                             "[DBI] reusing existing instance", "[DBI] init: SLT", "[DBI] stopping the old DBI instance"})
        EXPECT_NE(logged.find(line), std::string::npos) << line;
}

TEST_F(RegistryTest, UnknownCodeIsAGeneralErrorAndKeepsTheCurrentDriver)
{
    dbDriverPtr current = dbi("SLT").dbinterface;
    // The empty code is refused like any other unknown one; its message simply ends after the dash
    // and space.
    for (const char* code : {"XYZ", ""}) {
        try {
            dbi bad(code);
            FAIL() << "no error for " << code;
        } catch (const dbException&) {
            FAIL() << "a database error for an unknown driver";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Unknown DB driver name: unknown - ") + code);
        }
    }
    // A failed request must leave the earlier driver in place, neither dropped nor replaced.
    EXPECT_EQ(currentDriver(), current);
}

TEST(DriverCodes, ProxyOnlyWithS2JSetting)
{
    // This is a copy, so the replacement below cannot change it. The EXPECT checks go on after a
    // failure, so the settings are put back at the end even then.
    SettingsMap saved = *cfgSnapshot();
    using Dict = std::vector<std::pair<std::string, std::string>>;
    cfgReplace({});
    EXPECT_EQ(dbidict(), (Dict{{"HANA DB", "HDB"}, {"SQLite DB", "SLT"}}));
    EXPECT_EQ(dbiCode("ABAP Proxy"), "");
    cfgSet("S2J", true);
    // The vectors are compared in order, so the proxy has to appear between the other two and not
    // at the end.
    EXPECT_EQ(dbidict(), (Dict{{"HANA DB", "HDB"}, {"ABAP Proxy", "S2J"}, {"SQLite DB", "SLT"}}));
    EXPECT_EQ(dbiCode("ABAP Proxy"), "S2J");
    EXPECT_EQ(dbiDisplayName("SLT"), "SQLite DB");
    EXPECT_EQ(dbiDisplayName("S2J"), "ABAP Proxy");
    cfgReplace(saved);
}

// What the dialog, the consoles and the chart ask of a driver code, without an
// instance; a code that is not built in can do nothing.
TEST(DriverCapabilities, EachBuiltInDriverHasItsRecord)
{
    const dbCapabilities& hana = driverCapabilities("HDB");
    EXPECT_TRUE(hana.credentials && hana.tls && hana.keepalive && hana.largeSQL && hana.stop);
    EXPECT_FALSE(hana.usesFile || hana.readOnly);
    EXPECT_EQ(hana.plan, dbPlanStyle::planTable);
    const dbCapabilities& lite = driverCapabilities("SLT");
    EXPECT_TRUE(lite.usesFile && lite.readOnly && lite.stop);
    EXPECT_FALSE(lite.credentials || lite.tls || lite.keepalive || lite.largeSQL || lite.statisticsServer);
    EXPECT_EQ(lite.plan, dbPlanStyle::queryPlan);
    const dbCapabilities& proxy = driverCapabilities("S2J");
    EXPECT_FALSE(proxy.usesFile || proxy.credentials || proxy.stop);
    EXPECT_EQ(proxy.plan, dbPlanStyle::none);
    // Unlike a request for a driver, which throws for this code, the lookup of capabilities
    // returns a record with these flags off.
    const dbCapabilities& none = driverCapabilities("XYZ");
    EXPECT_FALSE(none.usesFile || none.credentials || none.keepalive || none.stop);
    for (const dbDriverInfo& d : builtinDrivers())
        EXPECT_TRUE(driverRegistered(d.code)) << d.code;
}

TEST(DbException, TextIsTheMessageWhateverTheType)
{
    // The type travels beside the message and adds no prefix to it; the last case leaves the type
    // out altogether.
    const dbException lost("Lost connection to HANA server", dbException::CONN);
    EXPECT_EQ(lost.text(), "Lost connection to HANA server");
    EXPECT_EQ(lost.type, dbException::CONN);
    EXPECT_EQ(dbException("syntax error", dbException::SQL).text(), "syntax error");
    EXPECT_EQ(dbException("plain").text(), "plain");
}

TEST(DbValues, ReadableForms)
{
    // 123456000 ns is 0.123456 s: valueToString prints six digits, toString(3) cuts to .123 and
    // toString() leaves the fraction out.
    dbTimestamp ts{2024, 2, 29, 23, 5, 9, 123456000};
    dbTimestamp d{2024, 1, 2};
    // The kind decides the text form: as a date the value prints without its 00:00:00.
    d.kind = dbTimestamp::Date;
    struct Case {
        dbValue v;
        const char* text;
    };
    // Bytes print as two upper-case hex digits each, so 0x00 gives "00", and a decimal keeps its
    // trailing zeros. In the text case the x after \xA4 is no hex digit, so the escape ends there.
    for (const Case& c : {Case{dbValue{}, "None"}, Case{int64_t(-42), "-42"}, Case{0.5, "0.5"},
                          Case{std::string("t\xC3\xA4xt"), "t\xC3\xA4xt"}, Case{dbBytes{{0x00, 0xAB, 0x10}}, "00AB10"},
                          Case{ts, "2024-02-29 23:05:09.123456"}, Case{d, "2024-01-02"},
                          Case{dbDecimal{"12.3400"}, "12.3400"}})
        EXPECT_EQ(valueToString(c.v), c.text);
    EXPECT_EQ(ts.toString(), "2024-02-29 23:05:09");
    EXPECT_EQ(ts.toString(3), "2024-02-29 23:05:09.123");
}

TEST(ConnConfig, YamlRoundTripAndLooseInput)
{
    connConfig c;
    c.name = "prod";
    c.dbi = "HDB";
    c.host = "db1";
    c.port = 30015;
    c.user = "SYSTEM";
    c.password = "gAAAAtoken";
    c.ssl = true;
    connConfig back = connConfig::fromYaml(c.toYaml());
    EXPECT_EQ(back.name, "prod");
    EXPECT_EQ(back.port, 30015);
    EXPECT_EQ(back.password, c.password);
    EXPECT_TRUE(back.ssl);
    // `readonly` was not set above, so it has to come back as false.
    EXPECT_FALSE(back.readonly);
    EXPECT_FALSE(back.isEmpty());

    // The `server` setting as a user writes it: port as text, a pwd key.
    connConfig s = connConfig::fromYaml(YAML::Load("{host: h, port: '30041', user: u, pwd: tok, ssl: yes}"));
    EXPECT_EQ(s.port, 30041);
    EXPECT_EQ(s.password, "tok");
    EXPECT_TRUE(s.ssl);
    // Text that is not wholly a number gives no port: "3x" must not be read as 3, and an empty
    // text must not become 0.
    EXPECT_EQ(connConfig::fromYaml(YAML::Load("{port: ''}")).port, std::nullopt);
    EXPECT_EQ(connConfig::fromYaml(YAML::Load("{port: 3x}")).port, std::nullopt);
    // A null node and a list are no maps; both give an empty configuration instead of an
    // exception.
    EXPECT_TRUE(connConfig::fromYaml(YAML::Load("~")).isEmpty());
    EXPECT_TRUE(connConfig::fromYaml(YAML::Load("[1, 2]")).isEmpty());
}
