/*
 * Turns the from and to texts into a time window. readTimeFields settles from first, and a failure
 * there returns before to is completed or parsed. Times derived from now get the provider's zone
 * delta, typed times do not.
 */
#include "timeFields.h"

#include <cmath>

QString completeDateTime(const QString& text)
{
    static const QString tail = QStringLiteral(" 00:00:00");
    if (text.size() < 10 || text.size() >= 19)
        return text;
    // A text of 13 characters takes the last 6 of the tail: "2023-09-03 14" gets ":00:00".
    return text + tail.right(19 - text.size());
}

bool parseLocalDateTime(const QString& text, double& epoch)
{
    if (text.size() != 19)
        return false;
    QDateTime dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid())
        return false;
    dt.setTimeSpec(Qt::LocalTime);
    epoch = double(dt.toSecsSinceEpoch());
    return true;
}

timeFieldsResult readTimeFields(const QString& fromIn, const QString& toIn, double now, int64_t timeZoneDelta)
{
    timeFieldsResult r;
    r.fromText = fromIn.trimmed();
    r.toText = toIn.trimmed();

    if (r.fromText.startsWith(QLatin1Char('-'))) {
        bool ok = false;
        const int hours = r.fromText.mid(1).toInt(&ok);
        if (!r.toText.isEmpty() || !ok || hours < 0) {
            r.fromError = true;
            return r;
        }
        const double start = std::floor(now) - hours * 3600.0 + double(timeZoneDelta);
        // With now 10000.5, the text "-1" and no delta, start is 6400 and from becomes 3600, the
        // full hour before it.
        r.from = start - std::fmod(start, 3600.0);
    } else {
        r.fromText = completeDateTime(r.fromText);
        if (!parseLocalDateTime(r.fromText, r.from)) {
            r.fromError = true;
            return r;
        }
    }

    if (r.toText.isEmpty()) {
        r.to = std::floor(now) + double(timeZoneDelta);
    } else {
        // A bare date closes the window at that day's last second, not at its midnight.
        if (r.toText.size() == 10)
            r.toText += QStringLiteral(" 23:59:59");
        else if (r.toText.size() >= 12 && r.toText.size() <= 18)
            r.toText = completeDateTime(r.toText);
        if (!parseLocalDateTime(r.toText, r.to)) {
            r.toError = true;
            return r;
        }
    }
    r.ok = true;
    return r;
}
