// The SQL menu's browser and scripts folder: what the main window does with the
// SQL browser's answer, and the scripts folder in the desktop's file manager.
#include "hslWindow.h"

#include "common/log.h"
#include "common/settings.h"
#include "consoles/SQLBrowserDialog.h"
#include "consoles/sqlConsole.h"
#include "consoles/sqlEditor.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QTabWidget>
#include <QTextCursor>
#include <QUrl>

namespace {

// Turns the SQL browser's answer into editor text: a new console holding a copy of the script, the
// file itself opened for editing, or the script inserted at the cursor of the current console.
// Both the answer's mode and the current tab decide which, and placeCursor finishes the copy and
// insert paths. The scripts folder action shares no state with them.
void placeCursor(console* editor, int position)
{
    QTextCursor c = editor->textCursor();
    // characterCount() includes the closing paragraph separator, so the last valid position is one
    // less: a text of 10 characters counts 11 and the limit is 10.
    c.setPosition(qBound(0, position, editor->document()->characterCount() - 1));
    editor->setTextCursor(c);
}

} // namespace

void hslWindow::menuSQLBrowser()
{
    const SQLBrowserDialog::Answer a = SQLBrowserDialog::getFile(this);
    auto* current = qobject_cast<sqlConsole*>(tabs->currentWidget());
    if (a.mode == QLatin1String("open") || (!a.file.isEmpty() && !current)) {
        sqlConsole* c = newConsole({}, true);
        if (!c)
            return;
        c->cons->edit()->insertPlainText(readScriptText(a.file));
        placeCursor(c->cons, a.offset.value_or(0));
        c->cons->setFocus();
    } else if (a.mode == QLatin1String("edit")) {
        newConsole(QFileInfo(a.file).absoluteFilePath());
    } else if (a.mode == QLatin1String("insert")) {
        if (!current) {
            statusMessage("Warning: SQL Console needs to be open to use this option.");
            return;
        }
        // Read before the insertion, which moves the cursor: position 120 and an offset of 15 put
        // it at 135.
        const int at = current->cons->textCursor().position();
        current->cons->edit()->insertPlainText(textForInsert(readScriptText(a.file)));
        if (a.offset)
            placeCursor(current->cons, at + *a.offset);
        current->cons->setFocus();
    }
}

void hslWindow::menuScriptsFolder()
{
    const QString folder = QString::fromStdString(cfg("scriptsFolder", std::string("scripts")));
    // mkpath also succeeds when the folder exists already.
    if (!QDir().mkpath(folder)) {
        statusMessage("Cannot create the scripts folder \"" + folder + "\"");
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(folder).absoluteFilePath())))
        log("[W] no file manager opened the scripts folder " + folder.toStdString(), 2);
}
