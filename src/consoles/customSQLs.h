#pragma once
// Context SQLs: statements the user attaches to result column names in YAML files
// of the folder contextSQLsFolder (default "ContextSQLs"). A result grid with such
// a column offers them in its context menu; the console runs them with the
// clicked cell's value in place of "$value".
#include <QMap>
#include <QString>
#include <QStringList>

class QMenu;
class QResultSet;

namespace customSQLs {

// Column names that have at least one context SQL (a name may occur twice).
extern QStringList columns;
// Column name -> context SQL names, in load order.
extern QMap<QString, QStringList> menu;
// Column name + "." + context SQL name -> statements.
extern QMap<QString, QStringList> sqls;

// Clears and rebuilds the tables from the files directly inside folder (empty:
// the setting contextSQLsFolder, default "ContextSQLs"), whose names end in
// ".yaml" in any case. Broken or incomplete files are logged and skipped.
void loadSQLs(const QString& folder = {});

// Every "$value" of the statement replaced by value. Inside a single-quoted
// literal of the statement each quote of the value is doubled, so that the value
// stays one literal; elsewhere it is inserted as it is (numbers, names).
QString fillValue(const QString& statement, const QString& value);

// Appends a separator and one entry per context SQL of the grid's current column
// (exact name) to the grid's context menu; nothing when the column has none.
void addMenuEntries(QMenu& menu, QResultSet& grid);

} // namespace customSQLs
