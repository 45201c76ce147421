/*
 * Holds the fixed handshake bytes and answers questions about raw protocol numbers: whether a part
 * kind is expected, what a part kind or type code is called, and which family a type belongs to.
 * The functions are plain switches with no shared state, apart from one per-thread text buffer for
 * unnamed type codes. The family tests decide how a value is decoded; result sets, for example,
 * use the LOB test to choose between a descriptor and an inline value.
 */
#include "hdb/protocol.h"

#include <cstdio>

namespace hdb {

const uint8_t kInitRequest[kInitRequestSize] = {0xFF, 0xFF, 0xFF, 0xFF, 4, 20, 0, 4, 1, 0, 0, 1, 1, 1};
const uint8_t kInitReply[kInitReplySize] = {4, 20, 0, 4, 1, 0, 0, 0};

// Takes the raw byte rather than a PartKind because the accepted set is wider than the enum: 25,
// 26 and 69 to 73 pass here but have no enumerator. A new PartKind must be added to this list by
// hand as well.
bool isKnownPartKind(int8_t kind)
{
    switch (kind) {
    case 0: case 3: case 5: case 6: case 10: case 11: case 12: case 13: case 15: case 16:
    case 17: case 18: case 19: case 25: case 26: case 27: case 28: case 29: case 30:
    case 32: case 33: case 34: case 35: case 38: case 39: case 40: case 41: case 42:
    case 43: case 44: case 45: case 47: case 48: case 49: case 50: case 57: case 64:
    case 67: case 68: case 69: case 70: case 71: case 72: case 73: case 82:
        return true;
    default:
        return false;
    }
}

// "part" does not mean the kind is unknown. Kind 16, for instance, is accepted by isKnownPartKind
// but has no name here, so use this for message text and never to test a kind.
const char* partKindName(int8_t kind)
{
    switch (kind) {
    case 3: return "COMMAND";
    case 5: return "RESULTSET";
    case 6: return "ERROR";
    case 10: return "STATEMENTID";
    case 11: return "TRANSACTIONID";
    case 12: return "ROWSAFFECTED";
    case 13: return "RESULTSETID";
    case 15: return "TOPOLOGYINFORMATION";
    case 17: return "READLOBREQUEST";
    case 18: return "READLOBREPLY";
    case 28: return "WRITELOBREQUEST";
    case 29: return "CLIENTCONTEXT";
    case 30: return "WRITELOBREPLY";
    case 32: return "PARAMETERS";
    case 33: return "AUTHENTICATION";
    case 34: return "SESSIONCONTEXT";
    case 35: return "CLIENTID";
    case 39: return "STATEMENTCONTEXT";
    case 41: return "OUTPUTPARAMETERS";
    case 42: return "CONNECTOPTIONS";
    case 43: return "COMMITOPTIONS";
    case 44: return "FETCHOPTIONS";
    case 45: return "FETCHSIZE";
    case 47: return "PARAMETERMETADATA";
    case 48: return "RESULTSETMETADATA";
    case 57: return "CLIENTINFO";
    case 64: return "TRANSACTIONFLAGS";
    case 67: return "DBCONNECTINFO";
    default: return "part";
    }
}

// Expects the bare type code. With kNullTypeFlag still set, INT (3) arrives as 131 and comes back
// as "TYPE_131", so mask the flag off first.
const char* typeName(uint8_t code)
{
    switch (code) {
    case 0: return "NULL";
    case 1: return "TINYINT";
    case 2: return "SMALLINT";
    case 3: return "INT";
    case 4: return "BIGINT";
    case 5: return "DECIMAL";
    case 6: return "REAL";
    case 7: return "DOUBLE";
    case 8: return "CHAR";
    case 9: return "VARCHAR";
    case 10: return "NCHAR";
    case 11: return "NVARCHAR";
    case 12: return "BINARY";
    case 13: return "VARBINARY";
    case 14: return "DATE";
    case 15: return "TIME";
    case 16: return "TIMESTAMP";
    case 25: return "CLOB";
    case 26: return "NCLOB";
    case 27: return "BLOB";
    case 28: return "BOOLEAN";
    case 29: return "STRING";
    case 30: return "NSTRING";
    case 31: return "BLOCATOR";
    case 32: return "NLOCATOR";
    case 33: return "BSTRING";
    case 35: return "VARCHAR2";
    case 47: return "SMALLDECIMAL";
    case 51: return "TEXT";
    case 52: return "SHORTTEXT";
    case 53: return "BINTEXT";
    case 55: return "ALPHANUM";
    case 61: return "LONGDATE";
    case 62: return "SECONDDATE";
    case 63: return "DAYDATE";
    case 64: return "SECONDTIME";
    case 74: return "ST_GEOMETRY";
    case 75: return "ST_POINT";
    case 76: return "FIXED16";
    case 81: return "FIXED8";
    case 82: return "FIXED12";
    default: {
        // The next unnamed code on the same thread overwrites this text, so copy it before calling
        // again. The longest result, "TYPE_255", needs 9 bytes with its terminator.
        static thread_local char buf[16];
        std::snprintf(buf, sizeof buf, "TYPE_%u", unsigned(code));
        return buf;
    }
    }
}

bool isLobType(TypeCode t)
{
    switch (t) {
    case TypeCode::Clob: case TypeCode::NClob: case TypeCode::Blob: case TypeCode::Text:
    case TypeCode::BinText: case TypeCode::BLocator: case TypeCode::NLocator:
        return true;
    default:
        return false;
    }
}

// NLOCATOR counts as character data here, while BLOCATOR, BLOB and BINTEXT are LOBs that do not.
bool isCharLobType(TypeCode t)
{
    return t == TypeCode::Clob || t == TypeCode::NClob || t == TypeCode::Text || t == TypeCode::NLocator;
}

// TEXT is absent because isLobType claims it. The LOB, string and binary families do not overlap,
// and numeric, date and boolean types belong to none of them.
bool isStringType(TypeCode t)
{
    switch (t) {
    case TypeCode::Char: case TypeCode::VarChar: case TypeCode::NChar: case TypeCode::NVarChar:
    case TypeCode::String: case TypeCode::NString: case TypeCode::ShortText: case TypeCode::AlphaNum:
    case TypeCode::VarChar2:
        return true;
    default:
        return false;
    }
}

bool isBinaryType(TypeCode t)
{
    switch (t) {
    case TypeCode::Binary: case TypeCode::VarBinary: case TypeCode::BString:
    case TypeCode::StGeometry: case TypeCode::StPoint:
        return true;
    default:
        return false;
    }
}

}  // namespace hdb
