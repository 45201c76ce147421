#pragma once
// Reading the from and to fields of the chart into a time window.
#include <QDateTime>
#include <QString>
#include <cstdint>

struct timeFieldsResult {
    bool ok = false;
    bool fromError = false;
    bool toError = false;
    QString fromText; // as the field shows it afterwards (completed when a date-time)
    QString toText;
    double from = 0;  // local wall-clock epoch seconds
    double to = 0;
};

// " 00:00:00" completion: a text of 10 to 18 characters gets the missing tail.
QString completeDateTime(const QString& text);

// Parses "%Y-%m-%d %H:%M:%S" as a local time; false when it does not parse.
bool parseLocalDateTime(const QString& text, double& epoch);

// Reads the two texts (trimmed) against `now` (epoch seconds) and the provider's
// time zone delta (seconds).
timeFieldsResult readTimeFields(const QString& fromText, const QString& toText, double now, int64_t timeZoneDelta);
