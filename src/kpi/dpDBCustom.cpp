// Reading custom KPI files into KPI lists, styles, the custom SQL map and the
// variables store.
#include "kpi/dpDBCustom.h"

#include "common/exceptions.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/folders.h"
#include "kpi/dataProvider.h"
#include "kpi/variables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <yaml-cpp/yaml.h>

// Turns the YAML files of the custom KPI folder into list entries, styles and SQL texts. scanKPIsN
// walks the folder and gives each file to makeKPIsN, which lets readKpiFile parse and check it and
// puts the path in front of error texts. Each KPI definition becomes a QVariantMap through
// toVariant, and createStyle builds the style from it. The set in headersAdded lasts across files,
// so a scan has to clear it first. A vrsException costs one file, while a customKPIException ends
// the scan.
const char* const customKpiTabMessage =
    "Please review custom KPIs documentation and YAML formatting rules.\n"
    "Do not use [TABS] to format YAML files, use spaces. Stopped loading custom KPIs.";

namespace {

// group + "/" + type of the headers added in this scan
QSet<QString>& headersAdded()
{
    // Lives as long as the program: a direct makeKPIsN call sees the headers of the calls before
    // it until resetCustomGroups empties the set.
    static QSet<QString> s;
    return s;
}

// The keys a KPI definition may use. A key outside this set does not reject the file: readKpiFile
// logs a warning and goes on.
const QSet<QString>& knownKpiKeys()
{
    static const QSet<QString> keys{
        "type",   "name",        "sqlname", "label",    "description", "group",         "sUnit",
        "dUnit",  "color",       "style",   "nofilter", "subtype",     "splitby",       "orderby",
        "desc",   "legendCount", "others",  "stacked",  "multicolor",  "async",         "width",
        "fontSize", "titleFontSize", "shift", "title",  "gradient",    "gradientTo",    "y_range"};
    return keys;
}

// A YAML node as a QVariant: plain scalars true/false -> bool, integers ->
// qlonglong, decimals -> double, null -> invalid; quoted scalars stay text.
QVariant toVariant(const YAML::Node& n)
{
    switch (n.Type()) {
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined:
        return QVariant();
    case YAML::NodeType::Sequence: {
        QVariantList l;
        // Elements are converted one by one by the same rules, so a list may mix numbers, texts
        // and nested maps.
        for (const YAML::Node& e : n)
            l << toVariant(e);
        return l;
    }
    case YAML::NodeType::Map: {
        QVariantMap m;
        for (const auto& kv : n)
            m.insert(QString::fromStdString(kv.first.Scalar()), toVariant(kv.second));
        return m;
    }
    case YAML::NodeType::Scalar:
        break;
    }
    const QString s = QString::fromStdString(n.Scalar());
    // yaml-cpp gives quoted scalars the tag "!". Returning here keeps "12" or "true" in quotes as
    // text, before the type guesses below.
    if (n.Tag() == "!")
        return s;
    static const QRegularExpression intRe(QStringLiteral("^[-+]?[0-9]+$"));
    static const QRegularExpression hexRe(QStringLiteral("^0x[0-9a-fA-F]+$"));
    // A decimal needs a point: 1.5, .5 and 5. become doubles, but 1e5 matches none of the patterns
    // and stays text.
    static const QRegularExpression floatRe(QStringLiteral("^[-+]?([0-9]+\\.[0-9]*|\\.[0-9]+)([eE][-+]?[0-9]+)?$"));
    const QString l = s.toLower();
    if (l == QLatin1String("true"))
        return true;
    if (l == QLatin1String("false"))
        return false;
    if (l == QLatin1String("null") || s == QLatin1String("~"))
        return QVariant();
    bool ok = false;
    if (intRe.match(s).hasMatch()) {
        // Base 10 even with leading zeros: 012 gives 12. A number too large for qlonglong leaves
        // ok false, matches neither pattern below and ends as text.
        const qlonglong v = s.toLongLong(&ok);
        if (ok)
            return v;
    }
    if (hexRe.match(s).hasMatch()) {
        // The prefix is cut off before the conversion: 0x1F is read as 1F and gives 31. A signed
        // form such as -0x10 does not match and stays text.
        const qlonglong v = s.mid(2).toLongLong(&ok, 16);
        if (ok)
            return v;
    }
    if (floatRe.match(s).hasMatch()) {
        const double v = s.toDouble(&ok);
        if (ok)
            return v;
    }
    return s;
}

// Logs the error with its path but throws the bare text, because makeKPIsN adds the path to the
// exception. Being noreturn, it lets readFile end in a catch block without a return value.
[[noreturn]] void fail(const QString& path, const QString& error)
{
    log(QStringLiteral("Error loading custom KPI file %1: %2").arg(path, error), 1);
    throw customKPIException(error.toStdString());
}

YAML::Node readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail(path, QStringLiteral("cannot read the file: ") + f.errorString());
    const QString text = QString::fromUtf8(f.readAll());
    // Checked before parsing, so that the user gets the advice about tabs instead of a parser
    // message. Only a tab as the very first character of a line counts; one after spaces is left
    // to the parser.
    for (const QStringRef& line : text.splitRef(QLatin1Char('\n')))
        if (line.startsWith(QLatin1Char('\t')))
            fail(path, QString::fromUtf8(customKpiTabMessage));
    try {
        return YAML::Load(text.toStdString());
    } catch (const YAML::Exception& e) {
        fail(path, QString::fromStdString(e.what()));
    }
}

// Gives an empty text for a list or a mapping, so callers that need a text must check the node
// type themselves.
QString scalarText(const YAML::Node& n)
{
    return n.IsScalar() ? QString::fromStdString(n.Scalar()) : QString();
}

// Registers the variables of one file under its file name. Errors of any std::exception type leave
// as vrsException, the type for which scanKPIsN skips just this file.
void readVariables(const QString& file, const YAML::Node& doc)
{
    try {
        const YAML::Node repl = doc["variablesReplace"];
        if (repl) {
            // The only accepted form is a list of two scalars, such as [a, b]. Any other form is
            // logged and the variables are still read.
            if (repl.IsSequence() && repl.size() == 2 && repl[0].IsScalar() && repl[1].IsScalar()) {
                const QString a = scalarText(repl[0]), b = scalarText(repl[1]);
                log(QStringLiteral("Variables replace: '%1' -> '%2'").arg(a, b));
                addVarsRepl(file, {a, b});
            } else {
                YAML::Emitter e;
                // Flow style writes the unexpected node in compact bracket form, which suits a log
                // message.
                e << YAML::Flow << repl;
                log(QStringLiteral("Unexpected variablesReplace format: ") + QString::fromUtf8(e.c_str()), 2);
            }
        }
        const QString text = scalarText(doc["variables"]);
        addVarsDef(file, text);
        addVars(file, text, false);
    } catch (const vrsException& e) {
        log(QStringLiteral("[!] addVars processing error: vrsException %1").arg(e.what()));
        throw vrsException(std::string("vrsException: ") + e.what());
    } catch (const std::exception& e) {
        log(QStringLiteral("[!] addVars processing error: exception %1").arg(e.what()));
        throw vrsException(std::string("exception: ") + e.what());
    }
}

} // namespace

void resetCustomGroups()
{
    headersAdded().clear();
}

namespace {

// Checks the parts of the file first and only then adds anything. A KPI definition that fails
// later in the loop leaves the earlier ones of the same file in the lists and styles.
void readKpiFile(const QString& path, const QString& file, KpiList& hostKPIs, KpiList& srvcKPIs, StyleTable& styles,
                 const QString& group)
{
    // The node is const on purpose: a lookup in a const yaml-cpp node does not add the missing
    // key, so the tests for absent keys below work.
    const YAML::Node doc = readFile(path);
    if (!doc.IsMap())
        fail(path, QStringLiteral("the file is not a YAML mapping"));
    const YAML::Node kpis = doc["kpis"];
    if (!kpis)
        fail(path, QStringLiteral("missing key: kpis"));
    if (!doc["sql"])
        fail(path, QStringLiteral("missing key: sql"));
    if (!kpis.IsSequence())
        fail(path, QStringLiteral("kpis must be a list of KPI definitions"));
    if (!doc["sql"].IsScalar())
        fail(path, QStringLiteral("sql must be a text"));

    // "variables:" without a text declares nothing
    if (doc["variables"] && !doc["variables"].IsNull())
        readVariables(file, doc);

    // Comes after the variables, so a file whose variables fail leaves neither its SQL nor any KPI
    // behind. The key is the bare file name, the same value createStyle gets below.
    customSql()[file] = scalarText(doc["sql"]);

    for (const YAML::Node& node : kpis) {
        if (!node.IsMap())
            fail(path, QStringLiteral("every KPI definition must be a mapping"));
        KpiDefinition def = toVariant(node).toMap();
        for (auto it = def.cbegin(); it != def.cend(); ++it)
            if (!knownKpiKeys().contains(it.key()))
                log(QStringLiteral("[W] unknown key '%1' in %2, ignored").arg(it.key(), path), 2);
        if (!def.contains(QStringLiteral("name")) || def.value(QStringLiteral("name")).toString().isEmpty())
            fail(path, QStringLiteral("a KPI definition without name"));
        // Only the exact text "service" selects the service list; a missing or different type
        // counts as host.
        const QString type = def.value(QStringLiteral("type")).toString() == QLatin1String("service")
                                 ? QStringLiteral("service")
                                 : QStringLiteral("host");
        KpiList& list = type == QLatin1String("host") ? hostKPIs : srvcKPIs;
        StyleMap& map = styles[type];

        // The header is added with the first KPI of a group and type, so a list without such KPIs
        // gets none. Two files in the top folder share "Custom/host" and thus a single ".Custom"
        // entry in the host list.
        const QString headerKey = group + QLatin1Char('/') + type;
        if (!headersAdded().contains(headerKey)) {
            headersAdded().insert(headerKey);
            list << QLatin1Char('.') + group;
        }

        const QString base = def.value(QStringLiteral("name")).toString();
        QString name = QStringLiteral("cs-") + base;
        bool duplicate = false;
        // Names must be unique per type, across all files read into this table. If cs-load exists,
        // a second one becomes cs-load#, a third cs-load##.
        while (map.contains(name)) {
            name += QLatin1Char('#');
            duplicate = true;
        }
        if (duplicate) {
            // A duplicate stays visible but disabled, with the reason in its label and the file to
            // correct in its description.
            log(QStringLiteral("[W] custom KPI with this name already exists: %1, disabeling").arg(name), 2);
            def[QStringLiteral("label")] = QStringLiteral("[E] the KPI name must be unique! (label: %1, name: %2)")
                                              .arg(def.value(QStringLiteral("label")).toString(), base);
            def[QStringLiteral("description")] =
                QStringLiteral("change the KPI name in YAML definition: ") + file;
            // Drops the three characters "cs-", so that the definition carries the changed name
            // too: cs-load# gives load#.
            def[QStringLiteral("name")] = name.mid(3);
        }
        list << name;

        StylePtr style = createStyle(def, true, file);
        if (!style)
            continue;
        if (duplicate)
            style->disabled = true;
        map.set(name, style);
    }
}

} // namespace

void makeKPIsN(const QString& folder, const QString& file, KpiList& hostKPIs, KpiList& srvcKPIs,
               StyleTable& styles, const QString& group)
{
    const QString path = QDir(folder).filePath(file);
    log(QStringLiteral("loading custom kpis file: ") + path);
    // The error texts reach message boxes: they name the file.
    const std::string prefix = path.toStdString() + ": ";
    // Each type is caught and thrown again as itself, since scanKPIsN treats the two differently.
    // A missing SQL text in sql/a.yaml reads "sql/a.yaml: missing key: sql".
    try {
        readKpiFile(path, file, hostKPIs, srvcKPIs, styles, group);
    } catch (const customKPIException& e) {
        throw customKPIException(prefix + e.what());
    } catch (const vrsException& e) {
        throw vrsException(prefix + e.what());
    }
}

void scanKPIsN(KpiList& hostKPIs, KpiList& srvcKPIs, StyleTable& styles)
{
    // Without this a second scan into fresh lists would find its headers already marked as added
    // and leave them out.
    resetCustomGroups();
    const QString folder = QString::fromStdString(defaultFolder("customKPIsFolder", "sql"));
    QDir dir(folder);
    // A missing folder means no custom KPIs and is no error.
    if (!dir.exists())
        return;
    const auto isYaml = [](const QFileInfo& fi) { return fi.fileName().endsWith(QLatin1String(".yaml"), Qt::CaseInsensitive); };
    // Bad variables cost only their own file; the first such error is raised at
    // the end. Any other bad file stops the scan.
    std::optional<std::string> variablesError;
    const auto read = [&](const QString& dirPath, const QString& file, const QString& group) {
        try {
            makeKPIsN(dirPath, file, hostKPIs, srvcKPIs, styles, group);
        } catch (const vrsException& e) {
            if (!variablesError)
                variablesError = e.what();
        } catch (const customKPIException& e) {
            // The scan ends here, so an earlier variables error would be lost; it is put in front,
            // on a line of its own.
            throw customKPIException(variablesError ? *variablesError + "\n" + e.what() : std::string(e.what()));
        }
    };
    // Sorting by name makes the result repeatable, including which of two KPIs with the same name
    // keeps it.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& fi : entries) {
        if (fi.isDir()) {
            // Lists files only, so folders inside a group folder are not entered.
            const QFileInfoList inner = QDir(fi.filePath()).entryInfoList(QDir::Files, QDir::Name);
            for (const QFileInfo& f : inner)
                if (isYaml(f))
                    read(fi.filePath(), f.fileName(), fi.fileName());
        } else if (isYaml(fi)) {
            read(folder, fi.fileName(), QStringLiteral("Custom"));
        }
    }
    // Raised only after the whole folder was read: the KPIs of the good files are already in the
    // lists when the caller gets the exception.
    if (variablesError)
        throw vrsException(*variablesError);
}

void installCustomKpis()
{
    installVariableSubstitution();
    setCustomKpiScan(scanKPIsN);
}
