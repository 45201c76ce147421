// Fernet tokens: the published test vectors and interoperability with another
// implementation (Debian's python3-cryptography).
#include "common/fernet.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {
// The macro must be a string literal, since it is joined with the text after it at compile time.
// The closing slash is needed because file names are appended directly.
const QString kVectors = QStringLiteral(TARNWICK_TESTDATA_DIR "/fernet/");

// Gives an empty array for a missing file and also for invalid JSON, so both end in a skipped
// test.
QJsonArray vectors(const QString& name)
{
    QFile f(kVectors + name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).array();
}

// Reads an ISO time from a vector, including its UTC offset, as the seconds the Fernet calls
// expect.
int64_t epoch(const QJsonValue& v)
{
    return QDateTime::fromString(v.toString(), Qt::ISODate).toSecsSinceEpoch();
}

// Has to be a macro: GTEST_SKIP returns from the function it stands in, which must be the test
// itself, and var has to be declared in the scope of that test.
#define VECTORS_OR_SKIP(var, name)                                                                            \
    QJsonArray var = vectors(name);                                                                           \
    if (var.isEmpty())                                                                                        \
        GTEST_SKIP() << "Fernet test vectors not found in " << kVectors.toStdString();

// Runs a Python snippet with the system interpreter; nullopt when python3 or its
// cryptography package is not available.
std::optional<QString> python(const QString& code, const QStringList& args)
{
    QProcess p;
    // With -c, the entries of args reach the snippet as sys.argv[1] and onwards.
    p.start("/usr/bin/python3", QStringList{"-c", code} + args);
    // Covers a missing interpreter, a run longer than 30 seconds and a crash.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    // Must match the exit code that kPyPrelude uses when the import fails.
    if (p.exitCode() == 77)
        return std::nullopt;
    // Any other failure is a real error. ASSERT_EQ cannot be used in a function that returns a
    // value, so the output is still returned afterwards.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Trimming drops the newline added by print, but would also strip spaces at the ends of a
    // decrypted text.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Ends with a newline so that a snippet can be appended directly.
const QString kPyPrelude = "import sys\n"
                           "try:\n"
                           "    from cryptography.fernet import Fernet\n"
                           "except ImportError:\n"
                           "    sys.exit(77)\n";
} // namespace

TEST(Fernet, GenerateVectors)
{
    VECTORS_OR_SKIP(cases, "generate.json");
    for (const auto& c : cases) {
        QJsonObject o = c.toObject();
        std::array<uint8_t, 16> iv{};
        QJsonArray ivs = o["iv"].toArray();
        ASSERT_EQ(ivs.size(), 16);
        for (int i = 0; i < 16; ++i)
            iv[size_t(i)] = uint8_t(ivs[i].toInt());
        // A token normally depends on the clock and a random IV. With both taken from the vector,
        // encryptAt gives a fixed result that can be compared as a whole.
        Fernet f(o["secret"].toString().toStdString());
        EXPECT_EQ(f.encryptAt(o["src"].toString().toStdString(), uint64_t(epoch(o["now"])), iv),
                  o["token"].toString().toStdString());
    }
}

TEST(Fernet, VerifyVectors)
{
    VECTORS_OR_SKIP(cases, "verify.json");
    for (const auto& c : cases) {
        QJsonObject o = c.toObject();
        Fernet f(o["secret"].toString().toStdString());
        const std::string token = o["token"].toString().toStdString();
        // The vector supplies the current time too, so its age limit gives the same result
        // whenever the test runs.
        EXPECT_EQ(f.decrypt(token, o["ttl_sec"].toInt(), epoch(o["now"])), o["src"].toString().toStdString());
        // Stored passwords are read without an age limit.
        EXPECT_EQ(f.decrypt(token), o["src"].toString().toStdString());
    }
}

TEST(Fernet, InvalidVectorsAreRefused)
{
    VECTORS_OR_SKIP(cases, "invalid.json");
    for (const auto& c : cases) {
        QJsonObject o = c.toObject();
        Fernet f(o["secret"].toString().toStdString());
        // Age limit and time are passed on purpose: decrypt without them would not refuse a token
        // merely for its age.
        EXPECT_THROW(f.decrypt(o["token"].toString().toStdString(), o["ttl_sec"].toInt(), epoch(o["now"])),
                     fernetError)
            << o["desc"].toString().toStdString();
    }
}

TEST(Fernet, RoundTripAndWrongKey)
{
    Fernet a(Fernet::generateKey());
    Fernet b(Fernet::generateKey());
    // The lengths sit at the edges of the 16-byte cipher block: nothing, one byte, and exactly one
    // block, which needs a further block of padding. The last text has multi-byte characters and a
    // trailing space that must survive.
    for (std::string text : {std::string(""), std::string("x"), std::string(16, 'a'), std::string("p\xC3\xA4ss w\xE2\x82\xAC ")}) {
        std::string t = a.encrypt(text);
        EXPECT_EQ(a.decrypt(t), text);
        EXPECT_THROW(b.decrypt(t), fernetError);
    }
    // Two tokens of the same text differ (random IV).
    EXPECT_NE(a.encrypt("same"), a.encrypt("same"));
    // An old token still decodes when no age limit is asked for.
    std::array<uint8_t, 16> iv{};
    // The time 1000 is 00:16:40 UTC on the first day of 1970, far beyond any sensible age limit.
    EXPECT_EQ(a.decrypt(a.encryptAt("old", 1000, iv)), "old");
}

TEST(Fernet, BadKeysAndGarbage)
{
    // Among these are a key with "/" and "+" instead of the URL-safe "_" and "-", one with
    // characters outside the alphabet, and one that is too short. The braces in Fernet{key}
    // matter: with parentheses the statement would declare a variable called key.
    for (std::string key : {"", "short", "cw/0x689RpI+jtRR7oE8h/eQsKImvJapLeSbXpwF4e4=",
                            "!!!!x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=", "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLe=="})
        EXPECT_THROW(Fernet{key}, std::invalid_argument) << key;
    Fernet f(Fernet::generateKey());
    // The key is valid here, so a bad token is reported by decrypt as fernetError, unlike the
    // std::invalid_argument of the constructor.
    for (const char* t : {"", "gAAAA", "not a token at all", "====", "gAAAAAAdwJ6wAAECAwQFBgcICQoLDA0ODy021cpGVWKZ"})
        EXPECT_THROW(f.decrypt(t), fernetError) << t;
}

TEST(Fernet, InteroperatesWithPythonCryptography)
{
    const std::string key = Fernet::generateKey();
    // Non-ASCII text shows that both sides agree on UTF-8 bytes. It must not start or end with a
    // space, because python() trims its output.
    const std::string secret = "Pa\xC3\x9F w\xC3\xB6rd \xE2\x82\xAC!";
    Fernet ours(key);

    // Made there, read here.
    auto theirs = python(kPyPrelude + "print(Fernet(sys.argv[1].encode()).encrypt(sys.argv[2].encode()).decode())",
                         {QString::fromStdString(key), QString::fromStdString(secret)});
    if (!theirs)
        GTEST_SKIP() << "/usr/bin/python3 with the cryptography package is not available "
                        "(apt-get install python3-cryptography)";
    EXPECT_EQ(ours.decrypt(theirs->toStdString()), secret);

    // Made here, read there.
    auto back = python(kPyPrelude + "sys.stdout.buffer.write(Fernet(sys.argv[1].encode()).decrypt(sys.argv[2].encode()))",
                       {QString::fromStdString(key), QString::fromStdString(ours.encrypt(secret))});
    // The first call proved that Python and the package are present, so a missing result is now a
    // failure, not a reason to skip.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toStdString(), secret);
}
