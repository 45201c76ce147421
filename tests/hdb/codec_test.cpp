// Byte-level codec: headers, messages, real-client requests, SCRAM, values.
#include "hdb/codec.h"
#include "hdb/scram.h"
#include "hdb/types.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace hdb;

namespace {

// Tokens must be split by whitespace, because one token gives one byte: "22 11" becomes two bytes,
// while "2211" would be cut down to the single byte 0x11. A token that is not hex makes std::stoi
// throw.
std::string unhex(const std::string& text)
{
    std::string out;
    std::istringstream in(text);
    std::string tok;
    while (in >> tok) out.push_back(char(std::stoi(tok, nullptr, 16)));
    return out;
}

// Lets byte strings be compared as text, so that a failed EXPECT_EQ prints readable digits.
std::string hex(std::string_view b)
{
    static const char* d = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned on purpose: with a signed char, a byte such as 0xe9 would be
    // negative and c >> 4 would index in front of the digit table.
    for (unsigned char c : b) {
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
    }
    return out;
}

// Gives predictable bytes without a random source: seq(1, 16) is 01 to 10 in hex, and seq(0x80,
// 64) runs from 80 to bf.
std::string seq(int from, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(char(from + i));
    return s;
}

// Lines "<name> <label>(<n>): hex bytes" of a captured client start.
std::string captured(const std::string& file, const std::string& label)
{
    // A missing file or label ends in an empty string, not an error, so callers have to check the
    // size before they use the bytes.
    std::ifstream in(std::string(TARNWICK_TESTDATA_DIR) + "/hana/" + file);
    std::string line;
    while (std::getline(in, line)) {
        auto colon = line.find("): ");
        if (colon == std::string::npos) continue;
        // The blank before the label and the bracket after it keep a label from matching inside a
        // longer word. The first matching line wins, and colon + 3 steps over the "): " in front
        // of the bytes.
        if (line.find(" " + label + "(") != std::string::npos) return unhex(line.substr(colon + 3));
    }
    return {};
}

}  // namespace

TEST(HdbScram, MatchesPublishedVectors)
{
    // The lengths are part of the expected values: 16 bytes of salt, 48 of server challenge, 64 of
    // client challenge. Changing one of them or a start value changes the proofs below.
    const std::string salt = seq(1, 16), server = seq(0x40, 48), client = seq(0x80, 64);
    struct Case {
        const char* method;
        const char* salted;
        const char* proof;
    } cases[] = {
        {scram::kSha256, "4fd593d92c1aa51429472d0183466585fc638e51cc7da1b667e1c57b954310ae",
         "df7e5d685c1ee0a168e7098a5aae9801f53a27cd1495d74e8ecd10dcd13e187b"},
        {scram::kPbkdf2, "f16dde2b0180416c00162592ffdc93432227803743253a89d98b6199de01cf76",
         "fb2eef0fbdf6920f0f25ebe9cf11834c30e12588b120cd29bc7d19345afc1f40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        std::string salted = scram::saltedPassword(c.method, "Manager1", salt, 15000);
        EXPECT_EQ(hex(salted), c.salted);
        std::string proof = scram::clientProof(salted, salt, server, client);
        EXPECT_EQ(hex(proof), c.proof);
        // Verification works from the stored key, which is derived from the salted password, so
        // the verifying side needs neither the password nor the salted form.
        std::string stored = scram::storedKey(salted);
        EXPECT_TRUE(scram::verifyClientProof(stored, salt, server, client, proof));
        std::string wrong = proof;
        // A single flipped bit has to be enough for a refusal.
        wrong[0] ^= 1;
        EXPECT_FALSE(scram::verifyClientProof(stored, salt, server, client, wrong));
        // A proof of 31 instead of 32 bytes must come back as false, not as an exception or a read
        // past its end.
        EXPECT_FALSE(scram::verifyClientProof(stored, salt, server, client, proof.substr(1)));
    }
    // The opposite direction: the proof with which the server shows the client that it knows the
    // password too. It is checked here for the PBKDF2 method.
    std::string salted = scram::saltedPassword(scram::kPbkdf2, "Manager1", salt, 15000);
    EXPECT_EQ(hex(scram::serverProof(scram::serverVerifier(salted, salt), salt, server, client)),
              "fbfb8cdd922009898c98f131d0161a144222ab80d89d640769f482a5e29cad84");
}

TEST(HdbScram, ChallengeAndProofBlocks)
{
    // Salt, challenge and round count travel in one block. The different lengths, 16 and 48, would
    // expose a decoder that swaps the two byte fields.
    std::string block = scram::encodeServerChallenge(scram::kPbkdf2, seq(1, 16), seq(0x40, 48), 15000);
    scram::ServerChallenge c = scram::decodeServerChallenge(scram::kPbkdf2, block);
    EXPECT_EQ(c.salt, seq(1, 16));
    EXPECT_EQ(c.challenge, seq(0x40, 48));
    EXPECT_EQ(c.rounds, 15000u);
    // With the last two bytes gone the block no longer holds all it announces, and the decoder
    // must throw instead of returning a shortened value.
    EXPECT_THROW(scram::decodeServerChallenge(scram::kPbkdf2, block.substr(0, block.size() - 2)), ProtocolError);
    std::string proof = seq(7, 32);
    EXPECT_EQ(scram::decodeProofBlock(scram::encodeProofBlock(proof)), proof);
    // the count in front of the proof arrives in either byte order
    EXPECT_EQ(scram::decodeProofBlock(std::string("\x00\x01\x20", 3) + proof), proof);
    // The count 01 00 is fine and the length byte 0x20 promises 32 bytes, but five follow. The
    // explicit 3 is needed because the literal contains a zero byte, at which a plain C string
    // would end.
    EXPECT_THROW(scram::decodeProofBlock(std::string("\x01\x00\x20", 3) + proof.substr(0, 5)), ProtocolError);
}

TEST(HdbCodec, DecodesAuthenticateRequestsOfRealClients)
{
    for (const std::string& client : {std::string("hdb"), std::string("hana-client")}) {
        SCOPED_TRACE(client);
        std::string file = client == "hdb" ? "authenticate-request-hdb-2.30.1.txt"
                                           : "authenticate-request-hana-client-2.30.32.txt";
        std::string init = captured(file, "init");
        // Stops here if the capture could not be read, since captured() then returned an empty
        // string.
        ASSERT_EQ(init.size(), kInitRequestSize);
        EXPECT_EQ(init.substr(0, 4), "\xff\xff\xff\xff");
        // The capture keeps header and body on separate lines, but decodeMessage wants them as one
        // contiguous message. The check for more than 32 bytes makes sure that something follows
        // the message header.
        std::string msg = captured(file, "hdr") + captured(file, "body");
        ASSERT_GT(msg.size(), 32u);
        Message m = decodeMessage(msg);
        EXPECT_EQ(m.header.sessionId, 0);
        EXPECT_EQ(m.segment.kind, SegmentKind::Request);
        EXPECT_EQ(m.segment.messageType, MessageType::Authenticate);
        ASSERT_EQ(m.parts.size(), 3u);
        const Part* ctx = m.find(PartKind::ClientContext);
        ASSERT_TRUE(ctx);
        Options o = decodeOptions(ctx->data);
        EXPECT_EQ(o.text(ClientContextOption::ClientType).value_or(""), client == "hdb" ? "node-hdb" : "Node.js");
        // The part is expected to be there with no data in it, so an empty part must be kept in
        // the list and not be taken for an absent one.
        ASSERT_TRUE(m.find(PartKind::DbConnectInfo));
        EXPECT_TRUE(m.find(PartKind::DbConnectInfo)->data.empty());
        const Part* auth = m.find(PartKind::Authentication);
        ASSERT_TRUE(auth);
        std::vector<std::string> f = decodeFields(auth->data);
        // One user name plus three pairs of method name and client data make 1 + 3 * 2 = 7 fields.
        // The names stand at 1, 3 and 5, their data at 2, 4 and 6.
        ASSERT_EQ(f.size(), 7u);
        EXPECT_EQ(f[0], "PROBEUSER");
        EXPECT_EQ(f[1], "LDAP");
        EXPECT_EQ(f[3], scram::kPbkdf2);
        EXPECT_EQ(f[4].size(), 64u);
        EXPECT_EQ(f[5], scram::kSha256);
        EXPECT_EQ(f[6].size(), 64u);
    }
}

TEST(HdbCodec, DecodesDummyReplyAndRebuildsItExactly)
{
    // Numbers are little-endian, so 22 11 is session 0x1122. The body length 0x80 = 128 adds up as
    // 24 for the segment header, 16 + 40 for the metadata part and twice 16 + 8 for the other two.
    // The metadata itself is 34 bytes long, padded to 40.
    const std::string reply = unhex(
        "22 11 00 00 00 00 00 00 05 00 00 00 80 00 00 00 80 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 "
        "80 00 00 00 00 00 00 00 03 00 01 00 02 00 05 00 00 00 00 00 00 00 00 00 "
        "30 00 01 00 00 00 00 00 22 00 00 00 28 00 00 00 02 09 00 00 01 00 00 00 00 00 00 00 06 00 00 00 "
        "00 00 00 00 00 00 00 00 05 44 55 4d 4d 59 03 53 59 53 00 00 00 00 00 00 "
        "0d 00 01 00 00 00 00 00 08 00 00 00 08 00 00 00 e9 03 00 00 00 00 00 00 "
        "05 11 01 00 00 00 00 00 02 00 00 00 08 00 00 00 01 58 00 00 00 00 00 00");
    Message m = decodeMessage(reply);
    EXPECT_EQ(m.header.sessionId, 0x1122);
    EXPECT_EQ(m.segment.kind, SegmentKind::Reply);
    EXPECT_EQ(m.segment.functionCode, FunctionCode::Select);
    std::vector<ColumnInfo> cols = decodeResultSetMetadata(*m.find(PartKind::ResultSetMetadata));
    ASSERT_EQ(cols.size(), 1u);
    EXPECT_EQ(cols[0].type, TypeCode::VarChar);
    EXPECT_EQ(cols[0].tableName, "DUMMY");
    EXPECT_EQ(cols[0].schemaName, "SYS");
    EXPECT_EQ(cols[0].name(), "DUMMY");
    const Part* rs = m.find(PartKind::ResultSet);
    EXPECT_EQ(rs->attributes, PartAttr::LastPacket | PartAttr::ResultSetClosed);
    // The row data is 01 58: a length of one, then the letter X.
    Reader r = rs->reader();
    EXPECT_EQ(std::get<std::string>(decodeResultValue(r, TypeCode::VarChar)), "X");

    // Rebuilding from the decoded columns shows that decoding lost nothing. The four name offsets
    // in the metadata are 0, 6, 0 and 0, so the encoder has to store "DUMMY" once and point to it
    // three times to get the same bytes.
    MessageBuilder b(0x1122, 5, SegmentKind::Reply, FunctionCode::Select);
    b.addPart(PartKind::ResultSetMetadata, encodeResultSetMetadata(cols), 1);
    b.addPart(PartKind::ResultSetId, std::string("\xe9\x03\0\0\0\0\0\0", 8));
    // The hex escape ends before X because X is not a hex digit, which leaves two bytes: the
    // length 1 and the letter.
    b.addPart(PartKind::ResultSet, std::string("\x01X"), 1, PartAttr::LastPacket | PartAttr::ResultSetClosed);
    EXPECT_EQ(hex(b.finish()), hex(reply));
}

TEST(HdbCodec, OptionsAndFieldsRoundTrip)
{
    Options o;
    o.add(ConnectOption::ConnectionId, int32_t(4711));
    o.add(ConnectOption::CompleteArrayExecution, true);
    o.add(ConnectOption::FullVersionString, std::string("2.00.070.00"));
    // Plain numbers work as option ids beside the named ones. The five entries cover 32-bit and
    // 64-bit integers, a boolean, a string and a double.
    o.add(7, int64_t(-5));
    o.add(8, 2.5);
    std::string buf;
    Writer w(buf);
    // The return value is the number of options written, while the buffer receives the bytes.
    EXPECT_EQ(encodeOptions(w, o), 5);
    Options back = decodeOptions(buf);
    EXPECT_EQ(back.integer(ConnectOption::ConnectionId), 4711);
    EXPECT_EQ(back.flag(ConnectOption::CompleteArrayExecution), true);
    EXPECT_EQ(back.text(ConnectOption::FullVersionString), "2.00.070.00");
    EXPECT_EQ(back.integer(7), -5);
    // An option that was not sent is reported as having no value, which differs from a zero.
    EXPECT_FALSE(back.integer(99).has_value());
    // a COMMITOPTIONS part with argc 0 but 3 data bytes: parsed by length
    EXPECT_EQ(decodeOptions(std::string("\x01\x1c\x00", 3)).flag(1), false);

    // 300 characters do not fit a one-byte length, so this field needs the longer length form. The
    // empty last field must survive as a field of its own.
    std::vector<std::string> fields{"user", std::string(300, 'x'), ""};
    EXPECT_EQ(decodeFields(encodeFields(fields)), fields);
}

TEST(HdbCodec, ErrorsAndRowsAffected)
{
    ErrorEntry e;
    e.code = 257;
    e.position = 8;
    e.text = "sql syntax error: incorrect syntax near \"form\": line 1 col 8 (at pos 8)";
    std::string buf = encodeErrors({e});
    // 18 fixed bytes, 71 of text and one more make 90.
    EXPECT_EQ(buf.size(), 18 + e.text.size() + 1);
    Part p{PartKind::Error, 0, 1, buf};
    std::vector<ErrorEntry> back = decodeErrors(p);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].code, 257);
    EXPECT_EQ(back[0].position, 8);
    // The test did not set a state, so this is the one an entry gets by default.
    EXPECT_EQ(back[0].sqlState, "HY000");
    EXPECT_EQ(back[0].text, e.text);
    ErrorEntry w = e;
    w.level = ErrorLevel::Warning;
    // The one-letter text puts the start of the second entry at a quite different place from the
    // first case, which the decoder must find from the length of the first.
    w.text = "w";
    std::string two = encodeErrors({w, e});
    EXPECT_EQ(decodeErrors(Part{PartKind::Error, 0, 2, two}).size(), 2u);

    std::string ra;
    // Both temporary writers append to the same string, giving two 32-bit numbers in eight bytes.
    Writer(ra).i32(3);
    Writer(ra).i32(-2);
    EXPECT_EQ(decodeRowsAffected(Part{PartKind::RowsAffected, 0, 2, ra}), (std::vector<int32_t>{3, -2}));
    // Three counts would need twelve bytes and the part has eight, so the argument count must not
    // be believed without checking the data.
    EXPECT_THROW(decodeRowsAffected(Part{PartKind::RowsAffected, 0, 3, ra}), ProtocolError);
}

// ---------------------------------------------------------------- malformed input

namespace {
// Base for the cases below, which patch it at fixed offsets: message header at 0, segment header
// at 32, first part header at 32 + 24 = 56. The ResultSetId part must stay first, because one
// expected error text names it.
std::string validReply()
{
    MessageBuilder b(7, 1, SegmentKind::Reply, FunctionCode::Select);
    b.addPart(PartKind::ResultSetId, std::string(8, '\1'));
    b.addPart(PartKind::ResultSet, std::string("\x01X"), 1, PartAttr::LastPacket);
    return b.finish();
}
// Overwrites four bytes in place, so the string keeps its length and the other offsets stay valid.
void setU32(std::string& s, size_t at, uint32_t v) { Writer(s).patchU32(at, v); }
}  // namespace

TEST(HdbCodec, MalformedMessagesGiveClearErrors)
{
    const std::string good = validReply();
    // Proves that the untouched message decodes. Without this, the errors below could come from
    // the base and not from the damage done to it.
    ASSERT_NO_THROW(decodeMessage(good));
    struct Case {
        const char* name;
        std::string bytes;
        const char* expect;
    };
    std::vector<Case> cases;
    // 20 bytes do not even fill the 32-byte message header, while the next case has a whole header
    // and a body three bytes short of the announced length.
    cases.push_back({"truncated header", good.substr(0, 20), "truncated"});
    cases.push_back({"truncated body", good.substr(0, good.size() - 3), "announces"});
    std::string big = good;
    // Offset 12 holds the body length. The value is far above the limit of 1 MiB used below, and
    // the size check has to answer before the missing bytes are noticed.
    setU32(big, 12, 0x7FFFFFF0u);
    cases.push_back({"oversized", big, "exceeds the limit"});
    std::string seg = good;
    setU32(seg, 32, 4000);
    cases.push_back({"segment longer than message", seg, "segment length"});
    std::string seg2 = good;
    // 10 is less than the 24 bytes of the segment header itself. Accepting it would put the end of
    // the segment before its first part.
    setU32(seg2, 32, 10);
    cases.push_back({"segment shorter than header", seg2, "smaller than its header"});
    std::string part = good;
    // The data length stands 8 bytes into the part header, at offset 64 of the message.
    setU32(part, 32 + 24 + 8, 9999);
    cases.push_back({"part longer than segment", part, "RESULTSETID part announces"});
    std::string neg = good;
    // Read as a signed 32-bit number, 0xFFFFFFF0 is -16. It needs a check of its own, as a test
    // for "too large" alone would let a negative length through.
    setU32(neg, 32 + 24 + 8, 0xFFFFFFF0u);
    cases.push_back({"negative part length", neg, "negative buffer length"});
    std::string kind = good;
    kind[32 + 24] = 99;
    cases.push_back({"unknown part kind", kind, "unknown part kind 99"});
    std::string segkind = good;
    segkind[32 + 12] = 9;
    cases.push_back({"segment kind", segkind, "invalid segment kind"});
    std::string parts = good;
    // The segment now claims five parts where two exist, so the decoder runs out of bytes when it
    // looks for the third.
    parts[32 + 8] = 5;
    cases.push_back({"too many parts", parts, "truncated"});
    std::string compressed = good;
    compressed[22] = 2;
    cases.push_back({"compressed", compressed, "compressed"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The limit is 1 MiB, and true makes unknown part kinds an error.
            decodeMessage(c.bytes, DecodeLimits{size_t(1) << 20, true});
            ADD_FAILURE() << "no error";
        } catch (const ProtocolError& e) {
            // Comparing a piece of the text ties the error to its cause, since a ProtocolError
            // raised by some other check would also land here. Another exception type is not
            // caught and fails the test.
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
        }
    }
    DecodeLimits lenient{size_t(1) << 20, false};
    // The same message with part kind 99 passes once strict checking is off.
    EXPECT_NO_THROW(decodeMessage(kind, lenient));
    // The 32 header bytes are enough to refuse the size, so a receiver can stop before it reads or
    // allocates the body.
    EXPECT_THROW(messageBodyLength(big.substr(0, 32), 1 << 20), ProtocolError);
}

TEST(HdbCodec, MalformedPartContentsGiveClearErrors)
{
    // Lets a case state an argument count that disagrees with the data.
    auto meta = [](int argc, std::string data) { return Part{PartKind::ResultSetMetadata, 0, argc, data}; };
    ColumnInfo c;
    c.type = TypeCode::Int;
    c.columnName = "A";
    std::string good = encodeResultSetMetadata({c});
    // The data describes one column, the count says two.
    EXPECT_THROW(decodeResultSetMetadata(meta(2, good)), ProtocolError);
    std::string badOffset = good;
    // Byte 16 lies among the name offsets of the 24-byte column entry; 500 points far behind the
    // end of this short part.
    Writer(badOffset).patchU32(16, 500);
    EXPECT_THROW(decodeResultSetMetadata(meta(1, badOffset)), ProtocolError);
    // Without its last byte the name is shorter than the length in front of it.
    std::string badLen = good.substr(0, good.size() - 1);
    EXPECT_THROW(decodeResultSetMetadata(meta(1, badLen)), ProtocolError);
    EXPECT_THROW(decodeOptions(std::string("\x01\x63\x00", 3)), ProtocolError);
    // Option 1 announces a value of 0x0010 = 16 bytes and two follow. The literal is split because
    // a and b are hex digits and would otherwise be swallowed by the \x00 escape.
    EXPECT_THROW(decodeOptions(std::string("\x01\x1d\x10\x00" "ab", 6)), ProtocolError);
    // F7 introduces a four-byte length, here 0x7FFFFFFF = 2147483647, with no data behind it.
    Reader li(std::string_view("\xF7\xFF\xFF\xFF\x7F", 5));
    EXPECT_THROW(readLI(li), ProtocolError);
    Reader bad(std::string_view("\xF9", 1));
    EXPECT_THROW(readLI(bad), ProtocolError);
    // Ten bytes are fewer than the 18 fixed bytes of an error entry.
    EXPECT_THROW(decodeErrors(Part{PartKind::Error, 0, 1, std::string(10, '\0')}), ProtocolError);
    EXPECT_THROW(decodeReadLobReply(std::string(12, '\0')), ProtocolError);
    Reader lob(std::string_view("\x03\x02\x00\x00", 4));
    EXPECT_THROW(decodeLobDescriptor(lob, TypeCode::NClob), ProtocolError);
    // There are bytes to read, so what must be refused is the type code 99.
    Reader unknown(std::string_view("\x01\x02", 2));
    EXPECT_THROW(decodeResultValue(unknown, TypeCode(99)), ProtocolError);
}

// ---------------------------------------------------------------- values

TEST(HdbTypes, DecimalEncoding)
{
    // The number is a little-endian integer with sign and exponent in the top two bytes. For
    // -123.45 the digits 12345 are 0x3039, stored as 39 30. The last bytes 3c b0 read as 0xb03c:
    // the top bit is the sign, and 0x303c / 2 = 6174, less the bias 6176, is the exponent -2.
    struct Case {
        const char* text;
        const char* bytes;
    } cases[] = {
        {"-123.45", "3930000000000000000000000000" "3cb0"},
        {"0", "0000000000000000000000000000" "4030"},
        {"1.5", "0f00000000000000000000000000" "3e30"},
    };
    for (const Case& c : cases) {
        std::string out;
        Writer w(out);
        encodeDecimal128(w, Decimal::parse(c.text));
        EXPECT_EQ(hex(out), c.bytes) << c.text;
        Reader r(out);
        Decimal d;
        ASSERT_TRUE(decodeDecimal128(r, d));
        EXPECT_EQ(d.toString(), c.text);
    }
    EXPECT_EQ(Decimal::parse("1.50").toString(2), "1.50");
    // Rounds the exact decimal half up, to 1.01. A detour through double would give 1.00, as 1.005
    // has no exact binary form.
    EXPECT_EQ(Decimal::parse("1.005").toString(2), "1.01");
    EXPECT_EQ(Decimal::parse("12e3").toString(), "12000");
    EXPECT_EQ(Decimal::parse("-0.001").toString(), "-0.001");
    EXPECT_EQ(Decimal::parse("1234567890123456789012345678901234").toString(),
              "1234567890123456789012345678901234");
    // Equality goes by value, not by the number of digits kept after the point.
    EXPECT_TRUE(Decimal::parse("1.50") == Decimal::parse("1.5"));
    // The last entry has 41 digits, more than the format can hold; the 34 digits above still fit.
    for (const char* bad : {"", "abc", "1.2.3", "1e", "--1", "12345678901234567890123456789012345678901"})
        EXPECT_THROW(Decimal::parse(bad), InterfaceError) << bad;
    // NULL is marked in the last byte. The decoder then returns false, so callers must look at the
    // result before they use the decimal.
    std::string null(15, '\0');
    null.push_back('\x70');
    Reader r(null);
    Decimal d;
    EXPECT_FALSE(decodeDecimal128(r, d));
}

TEST(HdbTypes, CalendarNumbers)
{
    EXPECT_EQ(dayDateFromDate({1, 1, 1}), 1);
    EXPECT_EQ(dayDateFromDate({1970, 1, 1}), 719165);
    EXPECT_EQ(dayDateFromDate({2000, 1, 1}), 730122);
    EXPECT_EQ(dayDateFromDate({9999, 12, 31}), 3652061);
    EXPECT_EQ(dayDateFromDate({2024, 2, 15}), 738933);
    EXPECT_EQ(dayDateFromDate({1582, 10, 15}) - dayDateFromDate({1582, 10, 4}), 1);  // calendar switch
    // 577736 and 577737 are 3 and 4 October 1582, the last two days before the switch, so both
    // calendars are covered in the direction from number to date.
    for (int v : {1, 500000, 577736, 577737, 719165, 738933, 3652061}) {
        Date d = dateFromDayDate(v);
        EXPECT_EQ(dayDateFromDate(d), v);
    }
    // Counts steps of 100 ns and starts at 1: 719164 full days * 86400 s * 10000000 + 1 =
    // 621357696000000001.
    Timestamp ts{{1970, 1, 1}, {0, 0, 0, 0}};
    EXPECT_EQ(longDateFromTimestamp(ts), 621357696000000001LL);
    Timestamp t2{{2024, 2, 15}, {13, 45, 30, 250000000}};
    EXPECT_EQ(timestampFromLongDate(longDateFromTimestamp(t2)), t2);
    // 13 * 3600 + 45 * 60 + 30 = 49530, plus 1 because midnight is 1 and not 0.
    EXPECT_EQ(secondTimeFromTime(t2.time), 49531);
    // This type counts whole seconds and loses the quarter second of t2, which is why just the
    // dates are compared.
    EXPECT_EQ(timestampFromSecondDate(secondDateFromTimestamp(t2)).date, t2.date);
    EXPECT_DOUBLE_EQ(Timestamp::fromEpoch(t2.toEpoch()).toEpoch(), t2.toEpoch());
    EXPECT_EQ(Timestamp::fromEpoch(0).date, (Date{1970, 1, 1}));

    std::string out;
    Writer w(out);
    encodeResultValue(w, TypeCode::Date, t2.date);
    encodeResultValue(w, TypeCode::Time, t2.time);
    // e8 87 is the year 2024 (0x07e8) with the top bit set as "not null", 01 is February because
    // months count from 0, and 0f is day 15. Then 8d is hour 13 with its top bit set, 2d is minute
    // 45, and 2a 76 is 30250 milliseconds.
    EXPECT_EQ(hex(out), "e887010f8d2d2a76");
    EXPECT_EQ(parseTimestamp("2024-02-15 13:45:30.25"), t2);
    EXPECT_THROW(parseTimestamp("2024-13-01"), InterfaceError);
    EXPECT_THROW(parseTime("25:00:00"), InterfaceError);
}

TEST(HdbTypes, Cesu8)
{
    std::string utf8 = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a ä € 😀 z
    std::string cesu = utf8ToCesu8(utf8);
    // The emoji takes four bytes in UTF-8 but six in CESU-8, where both halves of its surrogate
    // pair are written as three bytes. The text grows from 11 to 13 bytes.
    EXPECT_EQ(cesu.size(), utf8.size() + 2);
    // Offset 6 follows from the characters before it: 1 + 2 + 3 bytes. The bytes are the
    // surrogates D83D and DE00 of U+1F600.
    EXPECT_EQ(hex(cesu.substr(6, 6)), "eda0bdedb880");
    EXPECT_EQ(cesu8ToUtf8(cesu), utf8);
    // Counted in UTF-16 units the emoji is two and the other four characters one each. Both
    // encodings have to give the same count.
    EXPECT_EQ(utf16Length(utf8), 6);
    EXPECT_EQ(utf16Length(cesu), 6);
    // Three units are a, ä and €, which take 1 + 2 + 3 = 6 bytes.
    EXPECT_EQ(cesu8PrefixBytes(cesu, 3), 6u);
    EXPECT_EQ(cesu8ToUtf8(std::string("\xED\xA0", 2)), std::string("\xED\xA0", 2));  // broken: passes through
}

TEST(HdbTypes, ResultValuesRoundTripWithNulls)
{
    // Many values sit on an edge: 255 shows that TINYINT is unsigned, the 300-character string
    // needs more than a one-byte length, and the fraction 250000100 tests the last 100 ns step of
    // LONGDATE.
    struct Case {
        TypeCode type;
        Value v;
    } cases[] = {
        {TypeCode::TinyInt, int64_t(255)},
        {TypeCode::SmallInt, int64_t(-32768)},
        {TypeCode::Int, int64_t(-7)},
        {TypeCode::BigInt, int64_t(INT64_MIN)},
        {TypeCode::Decimal, Decimal::parse("-12345.678")},
        {TypeCode::Fixed8, Decimal::parse("-12.34")},
        {TypeCode::Fixed16, Decimal::parse("98765432109876543210.12")},
        {TypeCode::Real, 1.5},
        {TypeCode::Double, -2.25e300},
        {TypeCode::Boolean, true},
        {TypeCode::Boolean, false},
        {TypeCode::NVarChar, std::string("Grüße \xF0\x9F\x98\x80")},
        {TypeCode::VarChar, std::string(300, 'v')},
        {TypeCode::VarBinary, Binary{std::string("\0\1\xff", 3)}},
        {TypeCode::Date, Date{2024, 2, 29}},
        {TypeCode::Time, Time{23, 59, 58, 0}},
        {TypeCode::Timestamp, Timestamp{{1999, 12, 31}, {23, 59, 59, 123000000}}},
        {TypeCode::LongDate, Timestamp{{2024, 2, 15}, {13, 45, 30, 250000100}}},
        {TypeCode::SecondDate, Timestamp{{1, 1, 1}, {0, 0, 1, 0}}},
        {TypeCode::DayDate, Date{1582, 10, 4}},
        {TypeCode::SecondTime, Time{0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(typeName(c.type));
        // Fixed-point values travel as scaled integers, so both sides must be given the same
        // scale: with 2, -12.34 is sent as -1234.
        int fraction = c.type == TypeCode::Fixed8 || c.type == TypeCode::Fixed16 ? 2 : 0;
        std::string buf;
        Writer w(buf);
        encodeResultValue(w, c.type, c.v, fraction);
        // The NULL right behind the value also checks the length read: if the first decode took a
        // byte too few or too many, the second would start in the wrong place.
        encodeResultValue(w, c.type, Value{}, fraction);
        Reader r(buf);
        Value back = decodeResultValue(r, c.type, fraction);
        EXPECT_EQ(toString(back), toString(c.v));
        EXPECT_TRUE(isNull(decodeResultValue(r, c.type, fraction)));
        EXPECT_TRUE(r.atEnd());
        Reader skip(buf);
        // Skipping has to move exactly as far as decoding, for the value and for the NULL, and it
        // gets no scale to do so.
        skipResultValue(skip, c.type);
        skipResultValue(skip, c.type);
        EXPECT_TRUE(skip.atEnd());
        Reader cut(std::string_view(buf).substr(0, 1));
        // BOOLEAN is left out because a single byte already is a complete value of that type.
        if (c.type != TypeCode::Boolean) EXPECT_THROW(decodeResultValue(cut, c.type, fraction), ProtocolError);
    }
}

TEST(HdbTypes, ParameterRowsWithLobsRoundTrip)
{
    std::vector<ParameterInfo> in(6);
    in[0].type = TypeCode::Int;
    in[1].type = TypeCode::NVarChar;
    in[2].type = TypeCode::NClob;
    in[3].type = TypeCode::Decimal;
    in[4].type = TypeCode::Blob;
    in[5].type = TypeCode::LongDate;
    // The decimal and the timestamp are passed as text. The encoder converts them to the type of
    // the parameter, and they come back below as Decimal and Timestamp.
    std::vector<Value> row1{int64_t(5), std::string("x"), std::string("long text"), std::string("-1.25"),
                            Binary{std::string("\0\1", 2)}, std::string("2024-02-15 13:45:30")};
    std::vector<Value> row2{Value{}, Value{}, Value{}, Value{}, Value{}, Value{}};
    std::string part;
    Writer w(part);
    encodeParameterRow(w, 0, in, row1);
    // The start argument is 0 again although this row begins further on in the buffer, so it does
    // not mean the start of the row.
    encodeParameterRow(w, 0, in, row2);
    // NCLOB header: options, length, position right after the row's fields
    EXPECT_EQ(uint8_t(part[1 + 4 + 3]), uint8_t(TypeCode::NClob));
    std::vector<std::vector<Value>> rows = decodeParameters(Part{PartKind::Parameters, 0, 2, part}, 6);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(std::get<int64_t>(rows[0][0]), 5);
    EXPECT_EQ(std::get<std::string>(rows[0][1]), "x");
    EXPECT_EQ(std::get<std::string>(rows[0][2]), "long text");
    EXPECT_EQ(std::get<Decimal>(rows[0][3]).toString(), "-1.25");
    EXPECT_EQ(std::get<Binary>(rows[0][4]).bytes, std::string("\0\1", 2));
    EXPECT_EQ(std::get<Timestamp>(rows[0][5]), (Timestamp{{2024, 2, 15}, {13, 45, 30, 0}}));
    for (const Value& v : rows[1]) EXPECT_TRUE(isNull(v));

    // One value for six parameters must be refused before a shortened row goes out.
    EXPECT_THROW(encodeParameterRow(w, 0, in, {int64_t(1)}), InterfaceError);
    std::vector<ParameterInfo> small(1);
    small[0].type = TypeCode::TinyInt;
    // 300 is above the TINYINT maximum of 255, and "abc" on the next line is no number. Both are
    // caller mistakes, hence InterfaceError and not ProtocolError.
    EXPECT_THROW(encodeParameterRow(w, 0, small, {int64_t(300)}), InterfaceError);
    EXPECT_THROW(encodeParameterRow(w, 0, small, {std::string("abc")}), InterfaceError);
    // a LOB position pointing outside the part
    std::string badLob = std::string("\x1a\x06", 2) + std::string("\x05\0\0\0\xf0\0\0\0", 8);
    // The header asks for 5 bytes at position 0xf0 = 240, while the whole part is 10 bytes long.
    EXPECT_THROW(decodeParameters(Part{PartKind::Parameters, 0, 1, badLob}, 1), ProtocolError);
}
