// Fuzz target: a reply message as the client receives it. Every decoder the
// client applies to replies runs on the parts; the only acceptable failure is
// an hdb::Error.
#include "hdb/codec.h"
#include "hdb/types.h"

#include <cstddef>
#include <cstdint>

using namespace hdb;

namespace {

// Rows carry no types of their own, so they can be read only with the columns of an earlier
// metadata part.
void decodeRows(const Part& rows, const std::vector<ColumnInfo>& cols)
{
    if (cols.empty()) return;
    Reader r = rows.reader();
    // The row count comes from the input; the cap keeps a huge count from stalling a run.
    for (int32_t i = 0; i < rows.argumentCount && i < 100000; ++i)
        for (const ColumnInfo& c : cols) {
            // LOB columns hold a descriptor instead of a value. Other values also go through
            // toString, so formatting is exercised with odd contents too.
            if (isLobType(c.type)) decodeLobDescriptor(r, c.type);
            else toString(decodeResultValue(r, c.type, c.fraction));
        }
}

void decodeAll(std::string_view bytes)
{
    DecodeLimits limits;
    limits.maxMessageSize = 1 << 20;
    // Unknown part kinds are let through, so one of them does not end the run before the other
    // parts are decoded.
    limits.strictPartKinds = false;
    Message m = decodeMessage(bytes, limits);
    // Both lists outlive the loop step: metadata parts fill them for the row parts that follow.
    std::vector<ColumnInfo> cols;
    std::vector<ParameterInfo> params;
    for (const Part& p : m.parts) {
        // Caught per part, so a broken part does not hide the ones behind it.
        try {
            switch (p.kind) {
            case PartKind::ResultSetMetadata: cols = decodeResultSetMetadata(p); break;
            case PartKind::ParameterMetadata: params = decodeParameterMetadata(p); break;
            case PartKind::ResultSet: decodeRows(p, cols); break;
            case PartKind::OutputParameters: {
                std::vector<ColumnInfo> outCols;
                for (const ParameterInfo& pi : params) {
                    ColumnInfo c;
                    c.type = pi.type;
                    outCols.push_back(c);
                }
                decodeRows(p, outCols);
                break;
            }
            case PartKind::Error: decodeErrors(p); break;
            case PartKind::RowsAffected: decodeRowsAffected(p); break;
            case PartKind::ReadLobReply: decodeReadLobReply(p.data); break;
            case PartKind::Authentication: {
                std::vector<std::string> f = decodeFields(p.data);
                // A field may itself be a packed list, as the method data of a login is.
                for (const std::string& x : f) decodeFields(x);
                break;
            }
            case PartKind::ConnectOptions: case PartKind::TransactionFlags: case PartKind::StatementContext:
                decodeOptions(p.data);
                break;
            case PartKind::ResultSetId: case PartKind::StatementId: decodeId(p, "id"); break;
            case PartKind::Parameters: decodeParameters(p, 3); break;
            default: break;
            }
        } catch (const Error&) {
        }
    }
}

}  // namespace

// An exception other than Error leaves this function and is reported by the fuzzer as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        decodeAll(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const Error&) {
    }
    return 0;
}
