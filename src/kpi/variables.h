#pragma once
// Variables of custom KPI files: per file (source index) the defaults declared in
// the file, the current values the user set, an optional replacement pair applied
// to values, and the substitution of "$name" in SQL texts and style fields.
//
// The state is process-wide and used on the UI thread only.
#include "kpi/orderedMap.h"

#include <QString>
#include <QVariant>
#include <map>
#include <optional>
#include <utility>

// Variable name -> value text, in order of first definition.
using VarValues = OrderedMap<QString, QString>;

// file -> the `variables` text as written in the file (the defaults text)
OrderedMap<QString, QString>& vrsStrDef();
// file -> defaults parsed
std::map<QString, VarValues>& vrsDef();
// file -> replacement pair (text, replacement)
std::map<QString, std::pair<QString, QString>>& vrsRepl();
// file -> current variables text (KPI table, layout)
OrderedMap<QString, QString>& vrsStr();
// file -> current values
std::map<QString, VarValues>& vrs();
// file -> error text of the last rejected edit; absent when there is none
std::map<QString, QString>& vrsStrErr();

// Empties every map (tests, a fresh start).
void resetVariables();

// Items of a variables text: trimmed name and trimmed value; an item without a
// colon after its first character gives (item, "").
std::vector<std::pair<QString, QString>> parseVariables(const QString& text);
// True when every item has a colon after its first character.
bool validVariables(const QString& text);

void addVarsRepl(const QString& file, const std::pair<QString, QString>& pair);
void addVarsDef(const QString& file, const QString& text);
// Validates and merges a variables text into the file's current values. A null
// text does nothing. Throws vrsException "Variables cannot have commas inside".
void addVars(const QString& file, const std::optional<QString>& text, bool overwrite = false);

// Text with every "$name" of the file's variables replaced, in definition order.
QString processVars(const std::optional<QString>& file, const QString& source);
// Lists: text elements are substituted, others pass unchanged; any other
// single value is turned into text first.
QVariant processVars(const std::optional<QString>& file, const QVariant& source);

// Makes style records of custom KPIs read their text fields through processVars.
void installVariableSubstitution();
