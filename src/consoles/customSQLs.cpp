/*
 * Keeps three lookup tables of user-defined statements and offers them in the context menu of a
 * result grid. loadSQLs empties the tables and fills them again through loadFile, one YAML file at
 * a time. addMenuEntries looks up the current column and, on a click, emits executeSQL with the
 * key into sqls and the cell's raw text. fillValue puts such a value into a statement.
 */
#include "consoles/customSQLs.h"

#include "common/log.h"
#include "common/settings.h"
#include "common/folders.h"
#include "consoles/QResultSet.h"
#include "consoles/resultFormat.h"

#include <QDir>
#include <QFile>
#include <QMenu>

#include <yaml-cpp/yaml.h>

namespace customSQLs {

QStringList columns;
QMap<QString, QStringList> menu;
QMap<QString, QStringList> sqls;

namespace {

// Lets column and sql be given as one text or as a list. An empty list comes back empty and is
// refused by loadFile, which also catches the exception thrown here.
QStringList texts(const YAML::Node& n)
{
    QStringList out;
    if (n.IsScalar())
        out << QString::fromStdString(n.as<std::string>());
    else if (n.IsSequence())
        for (const YAML::Node& e : n)
            out << QString::fromStdString(e.as<std::string>());
    else
        throw std::runtime_error("a text or a list of texts expected");
    return out;
}

QString trimmedStatement(QString s)
{
    s = s.trimmed();
    // Trimming after each cut uncovers a semicolon that stood before blanks: "select 1 ; ;" ends
    // as "select 1".
    while (s.endsWith(QLatin1Char(';'))) {
        s.chop(1);
        s = s.trimmed();
    }
    return s;
}

void loadFile(const QString& path)
{
    log("loading " + path + "...", 4);
    QFile f(path);
    try {
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error(f.errorString().toStdString());
        const YAML::Node doc = YAML::Load(f.readAll().toStdString());
        if (!doc.IsMap() || !doc["name"] || !doc["column"] || !doc["sql"])
            throw std::runtime_error("name, column and sql are required");
        const QString name = QString::fromStdString(doc["name"].as<std::string>());
        const QStringList cols = texts(doc["column"]);
        QStringList statements;
        for (const QString& s : texts(doc["sql"]))
            statements << trimmedStatement(s);
        if (name.isEmpty() || cols.isEmpty() || statements.isEmpty())
            throw std::runtime_error("name, column and sql must not be empty");
        // The tables are touched only after all checks have passed, so a refused file leaves no
        // partial entries. If a column and name pair occurs again, the later statements replace
        // the earlier ones, while the menu lists the name twice.
        for (const QString& c : cols) {
            columns << c;
            menu[c] << name;
            sqls[c + "." + name] = statements;
        }
    } catch (const std::exception& e) {
        log("Error loading custom SQL file " + path.toStdString() + ": " + e.what(), 1);
    }
}

} // namespace

void loadSQLs(const QString& folderIn)
{
    // Cleared before the folder is looked at, so a missing folder leaves the tables empty rather
    // than with old entries.
    columns.clear();
    menu.clear();
    sqls.clear();
    const QString folder =
        folderIn.isEmpty() ? QString::fromStdString(defaultFolder("contextSQLsFolder", "ContextSQLs")) : folderIn;
    const QDir dir(folder);
    if (!dir.exists()) {
        log("no context sqls folder exist (" + folder + "), skipping");
        return;
    }
    // The files come unsorted, so neither the order of the menu entries nor which of two equal
    // pairs wins follows from the file names.
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        if (!fi.fileName().endsWith(QLatin1String(".yaml"), Qt::CaseInsensitive))
            continue;
        loadFile(fi.filePath());
    }
}

QString fillValue(const QString& statement, const QString& value)
{
    static const QString marker = QStringLiteral("$value");
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    QString out;
    bool literal = false;
    // One pass over the statement; the inserted value is not scanned again, so a "$value" or a
    // quote inside it has no effect on the rest. With O'Neil, '$value' becomes 'O''Neil'. A
    // doubled quote in the statement flips literal twice and so leaves it unchanged.
    for (int i = 0; i < statement.size();) {
        if (statement.midRef(i, marker.size()) == marker) {
            out += literal ? quoted : value;
            i += marker.size();
            continue;
        }
        if (statement[i] == QLatin1Char('\''))
            literal = !literal;
        out += statement[i++];
    }
    return out;
}

void addMenuEntries(QMenu& m, QResultSet& grid)
{
    const QModelIndex current = grid.currentIndex();
    if (!current.isValid())
        return;
    const QString column = grid.model()->header(current.column());
    if (!columns.contains(column))
        return;
    m.addSeparator();
    for (const QString& name : menu.value(column)) {
        // column and name are copied into the lambda because it runs after this function has
        // returned. The selection and the value are read at the click, not when the menu is built.
        QObject::connect(m.addAction(name), &QAction::triggered, &grid, [&grid, column, name] {
            const QModelIndexList sel = grid.selectionModel()->selectedIndexes();
            if (sel.size() != 1) {
                if (grid.log)
                    grid.log(QStringLiteral("Only single value supported for this action."), true);
                return;
            }
            const QModelIndex i = grid.currentIndex();
            const dbValue& v = grid.model()->value(i.row(), i.column());
            if (isNull(v)) {
                if (grid.log)
                    grid.log("The value of " + column + " is null, \"" + name + "\" not run.", true);
                return;
            }
            // The same column + "." + name key that loadFile stores in sqls.
            emit grid.executeSQL(column + "." + name, rawText(v));
        });
    }
}

} // namespace customSQLs
