#pragma once
// The CSV import without its window: the target name check, the name taken back
// from an edited create statement, the generated create statement, and the import
// itself over a connection of its own with one batch of rows and one commit.
#include "common/csv.h"
#include "db/dbi.h"

#include <QString>
#include <functional>
#include <optional>

// Letters and digits not starting with a digit, or one or two "."-separated parts,
// each (without surrounding double quotes) a letter or "_" followed by word characters.
bool isValidName(const QString& name);

// The name after "create table" (up to a blank or "(") in the first six lines of the create text (empty
// lines and "--" lines left out); nullopt when there is none.
std::optional<QString> nameFromCreate(const QString& createText);

// "-- Generated create table statement, ..." and the create statement for the
// parsed columns ("int" of 1073741824 or more becomes "bigint").
QString generateCreate(const std::vector<csvColumn>& columns, const QString& target);

// "insert into <target> values (?, ?, ...)".
QString insertStatement(const QString& target, size_t columns);

dbParams csvRowParams(const csvRow& row);

// What the import writes to the dialog log: plain, error (red) or note (blue).
enum class importLine { plain, error, note };
using importLog = std::function<void(const QString& text, importLine kind)>;

// Opens a connection with conf, creates the table with createText when it does
// not exist, inserts all rows in order as one batch and commits once; on any
// failure nothing is committed. True on success.
bool runImport(dbDriver& drv, const connConfig& conf, const QString& target, const QString& createText,
               const csvData& data, const importLog& out);
