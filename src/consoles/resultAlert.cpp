/*
 * Decides for one cell value whether it raises an alert, and with which sound and volume. A
 * trigger without braces must equal the value; a braced one first passes a plain prefix test, so
 * that the regular expression runs only for values that begin like the trigger.
 */
#include "consoles/resultAlert.h"

#include "common/log.h"
#include "common/profiler.h"
#include "common/settings.h"

#include <QRegularExpression>

namespace {

bool braced(const QString& trigger)
{
    return trigger.size() >= 2 && trigger.startsWith(QLatin1Char('{')) && trigger.endsWith(QLatin1Char('}'));
}

} // namespace

std::optional<std::pair<QString, int>> parseAlertString(const QString& value, const QString& trigger)
{
    if (!braced(trigger))
        return std::nullopt;
    std::pair<QString, int> out{QString(), cfg<int>("alertVolume", 80)};
    if (value != trigger) {
        const QString word = trigger.mid(1, trigger.size() - 2);
        // the word is a regular expression of the user's, used as it is
        static thread_local QString lastWord;
        static thread_local QRegularExpression re;
        // The pattern is compiled again only when the word changes; each thread keeps its own
        // copy, so no lock is needed.
        if (word != lastWord || !re.isValid()) {
            lastWord = word;
            re = QRegularExpression(QStringLiteral("^\\{") + word + QStringLiteral("(:[^!]*)?(!\\d{1,3})?\\}$"));
        }
        const QRegularExpressionMatch m = re.match(value);
        if (!m.hasMatch())
            return std::nullopt;
        // With the trigger {ALERT} the value {ALERT:ding.wav!50} captures ":ding.wav" and "!50";
        // mid(1) drops the marker, which leaves ding.wav and 50. A part that is missing keeps its
        // default.
        if (m.capturedLength(1) > 0)
            out.first = m.captured(1).mid(1);
        if (m.capturedLength(2) > 0)
            out.second = m.captured(2).mid(1).toInt();
    }
    log("alert parsed: " + out.first.toStdString() + "/" + std::to_string(out.second), 5);
    return out;
}

std::optional<alertHit> alertFor(const QString& value, const QString& trigger)
{
    PROFILE_FUNCTION("alertChecker");
    if (trigger.isEmpty())
        return std::nullopt;
    if (!braced(trigger)) {
        if (value == trigger)
            return alertHit{QString(), -1};
        return std::nullopt;
    }
    if (!value.startsWith(trigger.left(trigger.size() - 1)))
        return std::nullopt;
    const auto parsed = parseAlertString(value, trigger);
    if (!parsed)
        return std::nullopt;
    return alertHit{parsed->first, parsed->second};
}
