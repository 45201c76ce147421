// The variables store, its merge rules and the substitution.
#include "kpi/variables.h"

#include "common/exceptions.h"
#include "common/log.h"
#include "kpi/style.h"

#include <QStringList>

// Default definitions per file as raw text. Like the stores below, it is a function-local static,
// built on first call and handed out by reference, so callers change the one shared instance.
OrderedMap<QString, QString>& vrsStrDef()
{
    static OrderedMap<QString, QString> m;
    return m;
}
std::map<QString, VarValues>& vrsDef()
{
    static std::map<QString, VarValues> m;
    return m;
}
std::map<QString, std::pair<QString, QString>>& vrsRepl()
{
    static std::map<QString, std::pair<QString, QString>> m;
    return m;
}
OrderedMap<QString, QString>& vrsStr()
{
    static OrderedMap<QString, QString> m;
    return m;
}
std::map<QString, VarValues>& vrs()
{
    static std::map<QString, VarValues> m;
    return m;
}
// Holds a message only for files whose last text given to addVars was rejected; the next valid
// text erases it.
std::map<QString, QString>& vrsStrErr()
{
    static std::map<QString, QString> m;
    return m;
}

void resetVariables()
{
    vrsStrDef().clear();
    vrsDef().clear();
    vrsRepl().clear();
    vrsStr().clear();
    vrs().clear();
    vrsStrErr().clear();
}

namespace {

const char* const commaError = "Variables cannot have commas inside";

// Colon position after the first character, or -1.
int colonOf(const QString& item)
{
    // Only the first colon counts, and one at position 0 yields -1 because the name would be
    // empty: "a:b:c" gives 1, ":b" gives -1.
    const int p = item.indexOf(QLatin1Char(':'));
    return p >= 1 ? p : -1;
}

QString replaced(const QString& file, const QString& value)
{
    auto it = vrsRepl().find(file);
    // An empty search text has to be caught here, since QString::replace would match it at every
    // position and insert the replacement between the characters.
    if (it == vrsRepl().end() || it->second.first.isEmpty())
        return value;
    QString v = value;
    return v.replace(it->second.first, it->second.second);
}

} // namespace

std::vector<std::pair<QString, QString>> parseVariables(const QString& text)
{
    std::vector<std::pair<QString, QString>> out;
    // "a: 1, b:x:y" becomes (a, 1) and (b, x:y). An item without a usable colon is kept whole as a
    // name with an empty value.
    for (const QString& raw : text.split(QLatin1Char(','))) {
        const QString item = raw.trimmed();
        const int p = colonOf(item);
        if (p < 0)
            out.emplace_back(item, QString());
        else
            out.emplace_back(item.left(p).trimmed(), item.mid(p + 1).trimmed());
    }
    return out;
}

bool validVariables(const QString& text)
{
    // Splitting an empty text still yields one empty item, so empty text and a trailing comma are
    // both rejected.
    for (const QString& raw : text.split(QLatin1Char(',')))
        if (colonOf(raw.trimmed()) < 0) {
            log(QStringLiteral("Not a valid variable definition: [%1]").arg(raw.trimmed()), 3);
            return false;
        }
    return true;
}

void addVarsRepl(const QString& file, const std::pair<QString, QString>& pair)
{
    vrsRepl()[file] = pair;
}

void addVarsDef(const QString& file, const QString& text)
{
    if (vrsDef().count(file))
        log(QStringLiteral("Variables defaults of %1 parsed again").arg(file), 4);
    vrsStrDef().set(file, text);
    VarValues parsed;
    // Defaults are stored as written; the replacement pair is applied when addVars fills in a
    // missing one.
    for (const auto& [name, value] : parseVariables(text))
        if (!name.isEmpty())
            parsed.set(name, value);
    vrsDef()[file] = std::move(parsed);
}

void addVars(const QString& file, const std::optional<QString>& text, bool overwrite)
{
    if (!text)
        return;
    // The check runs before any value is touched, so a rejected text leaves the file's earlier
    // values intact.
    if (!validVariables(*text)) {
        log("[E] Variables parsing error!", 2);
        vrsStrErr()[file] = QStringLiteral("[!] ") + commaError;
        throw vrsException(commaError);
    }
    vrsStrErr().erase(file);
    VarValues& values = vrs()[file];
    if (!vrsStr().contains(file) || overwrite)
        vrsStr().set(file, *text);

    QStringList named;
    for (const auto& [name, value] : parseVariables(*text)) {
        named << name;
        // Without overwrite a stored value wins: with a=1 stored, the text "a:2" leaves 1, while
        // overwrite makes it 2.
        const QString* current = values.get(name);
        if (current && !overwrite)
            values.set(name, replaced(file, *current));
        else
            values.set(name, replaced(file, value));
    }

    auto def = vrsDef().find(file);
    // The named values are already stored at this point; only the completion from defaults is
    // skipped.
    if (def == vrsDef().end()) {
        log(QStringLiteral("[W] how come %1 is missing in vrsDed??").arg(file), 2);
        return;
    }
    for (auto& [name, value] : values) {
        if (named.contains(name))
            continue;
        if (const QString* d = def->second.get(name)) {
            log(QStringLiteral("Variable '%1' seems missing in %2, restoring default from YAML").arg(name, file));
            value = *d;
        } else {
            log(QStringLiteral("Seems variable '%1' is excluded from %2, it will be IGNORED").arg(name, file));
        }
    }
    // Adds defaults that were neither named nor stored: defaults "a:1,b:2" with the text "a:5" end
    // as a=5, b=2.
    for (const auto& [name, value] : def->second)
        if (!values.contains(name))
            values.set(name, replaced(file, value));
}

QString processVars(const std::optional<QString>& file, const QString& source)
{
    if (!file)
        return source;
    auto it = vrs().find(*file);
    if (it == vrs().end() || it->second.empty())
        return source;
    QString out = source;
    // Replacements run in turn on the same string, so a value containing "$x" is expanded too when
    // x comes later.
    for (const auto& [name, value] : it->second)
        if (!name.isEmpty())
            out.replace(QLatin1Char('$') + name, value);
    return out;
}

QVariant processVars(const std::optional<QString>& file, const QVariant& source)
{
    // count() goes first because operator[] would insert an empty entry for an unknown file.
    if (!file || !vrs().count(*file) || vrs()[*file].empty())
        return source;
    // Only direct string elements are substituted; numbers and nested lists pass through with
    // their type.
    if (source.type() == QVariant::List) {
        QVariantList out;
        for (const QVariant& v : source.toList())
            out << (v.type() == QVariant::String ? QVariant(processVars(file, v.toString())) : v);
        return out;
    }
    if (source.type() == QVariant::StringList) {
        QStringList out;
        for (const QString& s : source.toStringList())
            out << processVars(file, s);
        return out;
    }
    return processVars(file, source.toString());
}

void installVariableSubstitution()
{
    // The lambda captures nothing and looks up vrs() at each call, so variables changed later take
    // effect without installing it again.
    setStyleSubstitution([](const QString& source, const QString& text) { return processVars(source, text); });
}
