#pragma once
// Numbers of the HANA SQL command network protocol: message types, segment
// kinds, function codes, part kinds and attributes, type codes, option keys.
// Shared by the client and by the test server.
#include <cstddef>
#include <cstdint>

namespace hdb {

constexpr size_t kInitRequestSize = 14;
constexpr size_t kInitReplySize = 8;
constexpr size_t kMessageHeaderSize = 32;
constexpr size_t kSegmentHeaderSize = 24;
constexpr size_t kPartHeaderSize = 16;

enum class MessageType : int8_t {
    Nil = 0,
    ExecuteDirect = 2,
    Prepare = 3,
    Execute = 13,
    ReadLob = 16,
    WriteLob = 17,
    FindLob = 18,
    Ping = 25,
    Authenticate = 65,
    Connect = 66,
    Commit = 67,
    Rollback = 68,
    CloseResultSet = 69,
    DropStatementId = 70,
    FetchNext = 71,
    FetchAbsolute = 72,
    FetchRelative = 73,
    FetchFirst = 74,
    FetchLast = 75,
    Disconnect = 77,
    DbConnectInfo = 82,
};

enum class SegmentKind : int8_t { Invalid = 0, Request = 1, Reply = 2, Error = 5 };

enum class FunctionCode : int16_t {
    Nil = 0,
    Ddl = 1,
    Insert = 2,
    Update = 3,
    Delete = 4,
    Select = 5,
    SelectForUpdate = 6,
    Explain = 7,
    DbProcedureCall = 8,
    DbProcedureCallWithResult = 9,
    Fetch = 10,
    Commit = 11,
    Rollback = 12,
    Savepoint = 13,
    Connect = 14,
    WriteLob = 15,
    ReadLob = 16,
    Ping = 17,
    Disconnect = 18,
    CloseCursor = 19,
    FindLob = 20,
};

// True for INSERT, UPDATE, DELETE (replies carry ROWSAFFECTED).
inline bool isDml(FunctionCode fc)
{
    return fc == FunctionCode::Insert || fc == FunctionCode::Update || fc == FunctionCode::Delete;
}

enum class PartKind : int8_t {
    Nil = 0,
    Command = 3,
    ResultSet = 5,
    Error = 6,
    StatementId = 10,
    TransactionId = 11,
    RowsAffected = 12,
    ResultSetId = 13,
    TopologyInformation = 15,
    TableLocation = 16,
    ReadLobRequest = 17,
    ReadLobReply = 18,
    TableName = 19,
    CommandInfo = 27,
    WriteLobRequest = 28,
    ClientContext = 29,
    WriteLobReply = 30,
    Parameters = 32,
    Authentication = 33,
    SessionContext = 34,
    ClientId = 35,
    Profile = 38,
    StatementContext = 39,
    PartitionInformation = 40,
    OutputParameters = 41,
    ConnectOptions = 42,
    CommitOptions = 43,
    FetchOptions = 44,
    FetchSize = 45,
    ParameterMetadata = 47,
    ResultSetMetadata = 48,
    FindLobRequest = 49,
    FindLobReply = 50,
    ClientInfo = 57,
    TransactionFlags = 64,
    DbConnectInfo = 67,
    LobFlags = 68,
    ClientPing = 82,
};

// Part kinds a peer may send that this implementation knows how to skip or read.
bool isKnownPartKind(int8_t kind);
const char* partKindName(int8_t kind);

// Part attribute bits (part header byte 1).
namespace PartAttr {
constexpr uint8_t LastPacket = 0x01;
constexpr uint8_t NextPacket = 0x02;
constexpr uint8_t FirstPacket = 0x04;
constexpr uint8_t RowNotFound = 0x08;
constexpr uint8_t ResultSetClosed = 0x10;
}

// Request segment command option bits.
namespace CommandOption {
constexpr uint8_t HoldCursorsOverCommit = 0x08;
}

enum class TypeCode : uint8_t {
    Null = 0,
    TinyInt = 1,
    SmallInt = 2,
    Int = 3,
    BigInt = 4,
    Decimal = 5,
    Real = 6,
    Double = 7,
    Char = 8,
    VarChar = 9,
    NChar = 10,
    NVarChar = 11,
    Binary = 12,
    VarBinary = 13,
    Date = 14,
    Time = 15,
    Timestamp = 16,
    Clob = 25,
    NClob = 26,
    Blob = 27,
    Boolean = 28,
    String = 29,
    NString = 30,
    BLocator = 31,
    NLocator = 32,
    BString = 33,
    VarChar2 = 35,
    SmallDecimal = 47,
    Text = 51,
    ShortText = 52,
    BinText = 53,
    AlphaNum = 55,
    LongDate = 61,
    SecondDate = 62,
    DayDate = 63,
    SecondTime = 64,
    StGeometry = 74,
    StPoint = 75,
    Fixed16 = 76,
    Fixed8 = 81,
    Fixed12 = 82,
};

// The protocol's name of a type code ("BIGINT", "NVARCHAR", ...); "TYPE_<n>" when unknown.
const char* typeName(uint8_t code);
inline const char* typeName(TypeCode code) { return typeName(static_cast<uint8_t>(code)); }

bool isLobType(TypeCode t);       // CLOB, NCLOB, BLOB, TEXT, BINTEXT, locators
bool isCharLobType(TypeCode t);   // CLOB, NCLOB, TEXT (character offsets)
bool isStringType(TypeCode t);    // CHAR..NVARCHAR, STRING, NSTRING, SHORTTEXT, ALPHANUM, VARCHAR2
bool isBinaryType(TypeCode t);    // BINARY, VARBINARY, BSTRING, geometries

constexpr uint8_t kNullTypeFlag = 0x80;  // parameter type byte | 0x80 = NULL value

// Parameter directions in PARAMETERMETADATA.
namespace ParamDirection {
constexpr uint8_t In = 1;
constexpr uint8_t InOut = 2;
constexpr uint8_t Out = 4;
}

// Column / parameter options.
namespace ColumnOption {
constexpr uint8_t Mandatory = 0x01;
constexpr uint8_t Optional = 0x02;
}

// LOB descriptor / READLOBREPLY option bits.
namespace LobOption {
constexpr uint8_t Null = 0x01;
constexpr uint8_t DataIncluded = 0x02;
constexpr uint8_t LastData = 0x04;
}

enum class LobSourceType : uint8_t { Undefined = 0, Blob = 1, Clob = 2, NClob = 3 };

// CONNECTOPTIONS keys.
namespace ConnectOption {
constexpr uint8_t ConnectionId = 1;
constexpr uint8_t CompleteArrayExecution = 2;
constexpr uint8_t ClientLocale = 3;
constexpr uint8_t SupportsLargeBulkOperations = 4;
constexpr uint8_t SystemId = 11;
constexpr uint8_t DataFormatVersion = 12;
constexpr uint8_t SelectForUpdateSupported = 14;
constexpr uint8_t ClientDistributionMode = 15;
constexpr uint8_t EngineDataFormatVersion = 16;
constexpr uint8_t DistributionProtocolVersion = 17;
constexpr uint8_t SplitBatchCommands = 18;
constexpr uint8_t DataFormatVersion2 = 23;
constexpr uint8_t OsUser = 32;
constexpr uint8_t FullVersionString = 44;
constexpr uint8_t DatabaseName = 45;
constexpr uint8_t CompressionLevelAndFlags = 49;
}

// CLIENTCONTEXT keys.
namespace ClientContextOption {
constexpr uint8_t ClientVersion = 1;
constexpr uint8_t ClientType = 2;
constexpr uint8_t ApplicationProgram = 3;
}

// TRANSACTIONFLAGS keys.
namespace TransactionFlag {
constexpr uint8_t RolledBack = 0;
constexpr uint8_t Committed = 1;
constexpr uint8_t NewIsolationLevel = 2;
constexpr uint8_t DdlCommitModeChanged = 3;
constexpr uint8_t WriteTransactionStarted = 4;
constexpr uint8_t NoWriteTransactionStarted = 5;
constexpr uint8_t SessionClosingTransactionError = 6;
}

// ERROR part levels.
namespace ErrorLevel {
constexpr int8_t Warning = 0;
constexpr int8_t Error = 1;
constexpr int8_t Fatal = 2;
}

// The 14 bytes a client sends first (product 4.20, protocol 4.1, little-endian).
extern const uint8_t kInitRequest[kInitRequestSize];
// The 8 bytes the test server answers.
extern const uint8_t kInitReply[kInitReplySize];

}  // namespace hdb
