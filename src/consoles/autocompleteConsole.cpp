// The console's writing aids: Ctrl+Space completes the name in front of the
// cursor from the database catalogue, Ctrl+Shift+X explains the selected statement.
#include "chart/indicator.h"
#include "common/format.h"
#include "common/log.h"
#include "consoles/autocomplete.h"
#include "consoles/autocompleteDialog.h"
#include "consoles/resultFormat.h"
#include "consoles/sqlConsole.h"
#include "consoles/sqlEditor.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTextBlock>

#include <optional>

namespace {

// The statements that show the plan of statement on a driver; none where there is no plan.
std::optional<QStringList> explainQueue(const std::string& driverCode, const QString& statement)
{
    // The driver's capability record picks the form. Styles other than queryPlan and none fall
    // through to the three statements at the end.
    const dbPlanStyle style = driverCapabilities(driverCode).plan;
    // SQLite answers its own form with the plan's rows: one statement, one tab
    if (style == dbPlanStyle::queryPlan)
        return QStringList{QStringLiteral("explain query plan ") + statement};
    if (style == dbPlanStyle::none)
        return std::nullopt;
    // HANA writes the plan into a table, read and cleaned up under a fixed name
    const QString name = QStringLiteral("rf");
    // The order matters: the first statement fills the plan table, the second reads the rows and
    // the third deletes them, so the next explain under the same name does not find old ones. Name
    // and statement go through one arg call, so a "%1" inside the user's statement stays as typed.
    return QStringList{QStringLiteral("explain plan set statement_name = '%1' for %2").arg(name, statement),
                       QStringLiteral("select * from explain_plan_table where statement_name = '%1'").arg(name),
                       QStringLiteral("delete from sys.explain_plan_table where statement_name = '%1'").arg(name)};
}

} // namespace

// Checks whether a request is possible, posts it to the worker and returns before the answer is
// there. The insertion happens later, in completeName, called from the request's callback on the
// UI thread.
void sqlConsole::autocompleteHint()
{
    if (!runner->conn) {
        log(QStringLiteral("The console is not connected to the DB"), true);
        return;
    }
    if (runner->sqlRunning()) {
        log(QStringLiteral("Autocomplete is blocked while the sql is still running..."));
        return;
    }
    if (!runner->dbi || !runner->dbi->hasAutoComplete()) {
        log(QStringLiteral("Autocomplete is not implemented for this DBI."));
        return;
    }
    QTextCursor cursor = cons->textCursor();
    // The block is kept together with positions counted from its start, so lines added above it
    // while the request runs do not shift the place to replace.
    const QTextBlock block = cursor.block();
    const int pos = cursor.positionInBlock();
    // For the line "select * from sys.ta" with the cursor at 20, the schema is "SYS", the term
    // "ta", replaceFrom 18 and the pattern "ta%".
    const std::optional<autocompleteRequest> req = autocompleteFor(block.text(), pos);
    if (!req)
        return;
    ::log("get autocomplete input (" + block.text().mid(req->replaceFrom, pos - req->replaceFrom) + ")... ", 3);
    emit statusMessage(req->dotted ? QStringLiteral("Autocomplete request: %1.%2...").arg(req->schema, req->term)
                                   : QStringLiteral("Autocomplete request: %1...").arg(req->term),
                       true);
    setStatus("sync", true);
    const auto [sql, params] = runner->dbi->getAutoComplete(req->schema.toStdString(), req->pattern().toStdString());
    // Shared between the worker, which fills it, and the callback, which reads it. Both run after
    // this function has returned, so a local variable would be gone.
    auto rows = std::make_shared<dbResultSet>();
    auto t = std::make_shared<QElapsedTimer>();
    t->start();
    // the catalogue is read on the console's worker thread; the window goes on meanwhile
    consoleRequest(
        "autocomplete",
        [sql = sql, params = params, rows](dbDriver& d, const dbConnectionPtr& c) {
            *rows = d.execute_query_limited(c, sql, params, internalQueryRows);
        },
        [this, rows, t, block, pos, from = req->replaceFrom](const QString& error, bool) {
            if (!error.isEmpty()) {
                emit statusMessage("db error: " + error, false);
                setStatus("error");
                return;
            }
            setStatus("idle");
            ::log("autocomplete: " + std::to_string(rows->size()) + " rows, " + formatTime(t->nsecsElapsed() / 1e9), 3);
            completeName(*rows, block, pos, from);
        });
}

// One row is inserted without asking, several open the choice dialog, and none leaves only a
// status message. pos and replaceFrom are those of the moment of the request.
void sqlConsole::completeName(const dbResultSet& rows, const QTextBlock& block, int pos, int replaceFrom)
{
    if (rows.empty()) {
        emit statusMessage(QStringLiteral("No suggestions found"), false);
        return;
    }
    emit statusMessage(QString(), false);
    QString name;
    if (rows.size() == 1) {
        name = rawText(rows.front().at(0));
    } else {
        QStringList lines;
        // The second column, when the row has one, is shown in parentheses as a hint and is cut
        // off again after the choice.
        for (const dbRow& r : rows)
            lines << QStringLiteral("%1 (%2)").arg(rawText(r.at(0)), r.size() > 1 ? rawText(r[1]) : QString());
        const auto [line, ok] = autocompleteDialog::getLine(this, lines);
        if (!ok || line.isEmpty())
            return;
        // "ORDERS (TABLE)" gives "ORDERS".
        name = line.left(line.indexOf(QLatin1String(" (")));
    }
    // the editor may have changed meanwhile: replace in the same block
    if (!block.isValid() || block.text().size() < pos)
        return;
    // Only the span from replaceFrom to pos is selected and overwritten, so a typed schema and its
    // dot stay: in "sys.ta" just "ta" is replaced.
    QTextCursor cursor = cons->textCursor();
    cursor.setPosition(block.position() + replaceFrom);
    cursor.setPosition(block.position() + pos, QTextCursor::KeepAnchor);
    cursor.insertText(normalize_header(name));
    cons->setTextCursor(cursor);
}

// The plan statements go through the runner's normal statement queue, which is why a running
// statement blocks them. The queue must be set before it is launched.
void sqlConsole::explainPlan(const QString& statement)
{
    if (!runner->conn) {
        log(QStringLiteral("The console is not connected to the DB"), true);
        return;
    }
    if (runner->sqlRunning()) {
        log(QStringLiteral("SQL still running..."));
        return;
    }
    const std::optional<QStringList> queue = explainQueue(runner->config.dbi, statement);
    if (!queue) {
        log(QStringLiteral("Explain plan is not supported for this connection"), true);
        return;
    }
    runner->setQueue(*queue);
    runner->launchStatementQueue();
}
