// Parameter rows of EXECUTE requests.
#include "parameters.h"


namespace hanasim {

using hdb::TypeCode;

namespace {

// value * 10^-fraction from a little-endian two's complement integer of 8, 12 or 16 bytes
hdb::Decimal readFixed(hdb::Reader& r, int bytes, int fraction)
{
    // The integer is little-endian, so the loop starts at the last byte and shifts each lower one
    // in below it. Bytes 39 30 followed by zeros give 0x3039 = 12345, which with fraction 2 reads
    // as 123.45.
    const std::string_view b = r.bytes(size_t(bytes), "fixed-point value");
    unsigned __int128 v = 0;
    for (int i = std::min(bytes, 16) - 1; i >= 0; --i)
        v = (v << 8) | uint8_t(b[size_t(i)]);
    const bool negative = uint8_t(b[size_t(bytes - 1)]) & 0x80;
    // Sixteen bytes already fill v, and shifting a 128-bit value by 128 would be undefined, so
    // only the shorter widths are extended.
    if (negative && bytes < 16)
        v |= ~((static_cast<unsigned __int128>(1) << (8 * bytes)) - 1);  // sign extension
    hdb::Decimal d;
    d.negative = negative;
    // The coefficient holds the magnitude and the sign is kept apart. Eight FF bytes extend to all
    // ones, and ~v + 1 makes that 1; with fraction 2 the value is -0.01.
    d.coefficient = negative ? ~v + 1 : v;
    d.exponent = -fraction;
    return d;
}

bool isLobParameter(TypeCode t)
{
    return t == TypeCode::Clob || t == TypeCode::NClob || t == TypeCode::Blob || t == TypeCode::Text ||
           t == TypeCode::BinText;
}

// Remembers a LOB field until the row's remaining fields are read, because the bytes only come
// after the last of them.
struct PendingLob {
    size_t column;
    TypeCode type;
    int32_t length;
    bool last;
};

}  // namespace

hdb::Value lobParameterValue(TypeCode type, std::string_view data)
{
    if (type == TypeCode::Blob || type == TypeCode::BinText)
        return hdb::Binary{std::string(data)};
    return hdb::cesu8ToUtf8(data);
}

ParameterRows decodeParameterRows(const hdb::Part& part, const std::vector<hdb::ParameterInfo>& inputs)
{
    ParameterRows out;
    std::vector<std::vector<hdb::Value>>& rows = out.rows;
    hdb::Reader r = part.reader();
    for (int32_t k = 0; k < part.argumentCount; ++k) {
        std::vector<hdb::Value> row;
        row.reserve(inputs.size());
        std::vector<PendingLob> lobs;
        for (size_t i = 0; i < inputs.size(); ++i) {
            // Each value carries its own type byte, and that byte selects the decoding; from
            // `inputs` only the fraction is used. A set null flag means no value bytes follow, so
            // the next byte read belongs to the next parameter.
            const uint8_t tb = r.u8();
            if (tb & hdb::kNullTypeFlag) {
                row.emplace_back();
                continue;
            }
            const TypeCode t = TypeCode(tb);
            switch (t) {
            case TypeCode::TinyInt: row.emplace_back(int64_t(r.u8())); break;
            case TypeCode::SmallInt: row.emplace_back(int64_t(r.i16())); break;
            case TypeCode::Int: row.emplace_back(int64_t(r.i32())); break;
            case TypeCode::BigInt: row.emplace_back(r.i64()); break;
            case TypeCode::Fixed8: row.emplace_back(readFixed(r, 8, inputs[i].fraction)); break;
            case TypeCode::Fixed12: row.emplace_back(readFixed(r, 12, inputs[i].fraction)); break;
            case TypeCode::Fixed16: row.emplace_back(readFixed(r, 16, inputs[i].fraction)); break;
            case TypeCode::Boolean: {
                // Three states share this byte: 0 is false, 1 is NULL, and anything else, such as
                // 2, is true.
                const uint8_t b = r.u8();
                if (b == 1)
                    row.emplace_back();
                else
                    row.emplace_back(b != 0);
                break;
            }
            default:
                if (isLobParameter(t)) {
                    const uint8_t options = r.u8();
                    const int32_t length = r.i32();
                    r.i32();  // position: see above
                    // Must come before the casts to size_t below, which would turn a negative
                    // length into a huge one.
                    if (length < 0)
                        throw hdb::ProtocolError("negative LOB parameter length");
                    lobs.push_back({i, t, length, (options & hdb::LobOption::LastData) != 0});
                    // Placeholder that keeps the index in `row` equal to the parameter's column.
                    // It is overwritten below if the data is complete and stays NULL while the LOB
                    // is open.
                    row.emplace_back();
                } else if (hdb::isBinaryType(t)) {
                    const auto s = hdb::readLI(r);
                    if (!s)
                        row.emplace_back();
                    else
                        row.emplace_back(hdb::Binary{std::string(*s)});
                } else {
                    row.push_back(hdb::decodeResultValue(r, t, inputs[i].fraction));
                }
            }
        }
        // The reader now stands right behind the row's fields. The LOBs must be taken in the order
        // they were queued, since each one's data starts where the previous one's ended.
        for (const PendingLob& l : lobs) {
            if (size_t(l.length) > r.remaining())
                throw hdb::ProtocolError("LOB parameter data outside the PARAMETERS part");
            const std::string_view data = r.bytes(size_t(l.length), "LOB data");
            // The current row is appended only after this loop, so rows.size() is its own index: 0
            // for the first row of a batch.
            if (l.last)
                row[l.column] = lobParameterValue(l.type, data);
            else
                out.open.push_back({rows.size(), l.column, l.type, std::string(data)});
        }
        rows.push_back(std::move(row));
    }
    return out;
}

}  // namespace hanasim
