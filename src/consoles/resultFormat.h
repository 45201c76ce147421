#pragma once
// The texts of result values: what a result grid shows in a cell, what it copies
// (csvVal), what goes into a generated filter condition, and the LOB dialog's
// text. No widgets here.
#include "db/dbi.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

// How a column is rendered; decided once per filling from the driver's type tests
// (first match: numeric, LOB, RAW, varchar, timestamp).
enum class colKind : uint8_t { integer, decimal, lob, blob, raw, varchar, timestamp, other };

// The kind of a column type. Without a driver, or when the driver does not know the
// type, the generic type texts "int", "decimal", "double", "varchar", "timestamp",
// "clob", "blob" and "raw" are understood (CSV preview, generated results).
colKind columnKind(const dbDriver* dbi, const dbColType& type);
inline bool isNumericKind(colKind k) { return k == colKind::integer || k == colKind::decimal; }
inline bool isLobKind(colKind k) { return k == colKind::lob || k == colKind::blob; }

// Groups the digits of an integer text ("-1234567" -> "-1,234,567" with ",").
std::string groupedDigits(const std::string& digits, const std::string& separator);
// A decimal text as the database wrote it ("-1234.5000"), rounded half away from
// zero to `digits` fraction digits, trailing fraction zeros cut, the integer part
// grouped when grouping is on, the configured decimal point. A text that is not a
// plain decimal number comes back unchanged.
std::string decimalText(const std::string& text, int digits, bool grouping);

// Bytes as an escaped byte-string literal: b'...' with printable ASCII as it is,
// \\, \', \t, \n, \r escaped and every other byte as \x and two hex digits.
std::string byteLiteral(const std::string& bytes);
// Lower-case hexadecimal, two digits per byte ("" for no bytes).
std::string hexBytes(const std::vector<uint8_t>& bytes);
// "YYYY-MM-DD HH:MM:SS" plus "." and the fraction without trailing zeros when it is
// not zero; dates and times alone print their own part.
std::string timestampText(const dbTimestamp& ts);
// UTF-8 text with every byte that does not belong to a valid UTF-8 sequence dropped.
QString utf8Dropping(const std::string& bytes);

// Settings a filling reads once (they are read at the moment of filling).
struct cellSettings {
    QString nullString = QStringLiteral("?");
    QString nullStringCSV;
    bool dev = false;
    std::string hostShown, hostActual; // maphost, under dev
    std::string portShown, portActual; // mapport, under dev
    static cellSettings fromConfig();
};

// The text of one value, as shown in a cell. maskHost / maskPort: the column is the
// HOST (varchar) or PORT (numeric) column under dev masking.
QString displayText(const dbValue& v, colKind kind, const cellSettings& s, bool maskHost = false,
                    bool maskPort = false);
// The copy text of one value (csvVal): nulls as nullStringCSV, numbers exactly and
// without grouping, BLOBs as byte literal, RAW as hex, timestamps as timestampText.
QString csvVal(const dbValue& v, colKind kind, const cellSettings& s, bool maskHost = false, bool maskPort = false);
// The raw text of a value for context SQLs and filters: numbers with "." as the
// decimal point, LOBs with the part that came with the row; null gives "".
QString rawText(const dbValue& v);
// "NAME = value" for a generated filter condition; nulls give "NAME is null".
QString filterCondition(const QString& normalizedName, const dbValue& v, colKind kind);
