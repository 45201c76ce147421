/*
 * Implements the reads of a style record that need more than returning a field: text passes
 * through one process-wide substitution hook, and loosely typed values become booleans and
 * numbers. The accessors fetch the stored value, which throws when an optional field is absent,
 * substitute its text and only then convert, so a variable can supply a bound or a count.
 */
#include "kpi/style.h"

#include "common/log.h"

namespace {
StyleSubstitution& substitution()
{
    static StyleSubstitution hook;
    return hook;
}

// Truth of a "boolean or text" value: booleans as they are, numbers when not 0,
// texts when not empty.
bool loose(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return false;
    switch (v.userType()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::QString:
        return !v.toString().isEmpty();
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return !v.toList().isEmpty();
    default:
        return v.toDouble() != 0;
    }
}
} // namespace

void logStyleKeyMissing(const char* key)
{
    log(QStringLiteral("[!] Style key missing: %1").arg(QString::fromUtf8(key)), 1);
}

void setStyleSubstitution(StyleSubstitution hook)
{
    substitution() = std::move(hook);
}

QString Style::sub(const QString& text) const
{
    if (!sql || text.isEmpty())
        return text;
    const StyleSubstitution& hook = substitution();
    return hook ? hook(*sql, text) : text;
}

QVariant Style::subVar(const QVariant& v) const
{
    if (v.userType() == QMetaType::QString)
        return QVariant(sub(v.toString()));
    return v;
}

bool Style::noGroup() const
{
    const QString g = group();
    return g.isEmpty() || g == QLatin1String("0");
}

QStringList Style::y_range() const
{
    QStringList out = need(y_range_, "y_range");
    for (QString& s : out)
        s = sub(s);
    return out;
}

std::pair<double, double> Style::yRangeValues() const
{
    // Both bounds must convert or neither is used: {"10", "40"} gives (10, 40), while {"10", "x"}
    // or a list of three gives (0, 100).
    const QStringList r = y_range();
    bool ok1 = false, ok2 = false;
    double lo = r.size() == 2 ? r[0].trimmed().toDouble(&ok1) : 0;
    double hi = r.size() == 2 ? r[1].trimmed().toDouble(&ok2) : 0;
    if (!ok1 || !ok2)
        return {0, 100};
    return {lo, hi};
}

bool Style::titleEnabled() const
{
    const QVariant v = title();
    // The type is tested first, so the text "true" or the number 1 does not enable the title.
    return v.userType() == QMetaType::Bool && v.toBool();
}

bool Style::gradientEnabled() const
{
    const QVariant v = gradient();
    return v.userType() == QMetaType::Bool && v.toBool();
}

bool Style::stackedOn() const
{
    return loose(stacked());
}

bool Style::othersOn() const
{
    return loose(others());
}

int Style::legendCountValue() const
{
    bool ok = false;
    // Going through text accepts the number 7 and the text " 7 " alike; the boolean true becomes
    // "true" and so yields 5.
    const int n = legendCount().toString().trimmed().toInt(&ok);
    return ok ? n : 5;
}
