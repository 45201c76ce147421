#pragma once
// Alert strings in result data: the setting alertTriggerOn either names a value
// that alerts as it is, or, enclosed in braces ("{W}"), a pattern W: a cell
// "{W[:sound][!volume]}" alerts with that sound file name and volume in percent.
#include <QString>

#include <optional>
#include <utility>

struct alertHit {
    QString sound; // empty: the default sound (setting alertSound)
    int volume;    // percent; -1: the setting alertVolume
};

// The alert a value raises under the trigger (the setting's text), or nothing.
// An empty trigger raises nothing.
std::optional<alertHit> alertFor(const QString& value, const QString& trigger);

// The braced form's sound and volume (alertVolume, default 80, when the value
// names none); nothing when the trigger is not braced or the value does not match.
std::optional<std::pair<QString, int>> parseAlertString(const QString& value, const QString& trigger);
