/*
 * Turns a scripts folder into a list of entries and later fills in their descriptions.
 * buildScriptList() walks the tree without opening a file and decides for each folder whether the
 * file names carry folder levels themselves; the mode it stores tells readDescription() which
 * format to look for. descriptionScanner applies that reading to its own list and emits the list
 * with the generation number it was given. The remaining functions load a script's text and
 * prepare it for a console.
 */
#include "scriptsScanner.h"

#include "common/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

QString scriptEntry::searchText(const QString& root) const
{
    return root + '/' + treePath.join('/');
}

namespace {

bool isFlatName(const QString& name)
{
    return name.startsWith(QLatin1String("HANA_")) && name.endsWith(QLatin1String(".txt"));
}

// "HANA_A_B_C_D.txt" -> {"A", "B", "C_D.txt"}
QStringList flatParts(const QString& name)
{
    // Cuts the five characters of "HANA_", so the caller must have checked the prefix.
    const QString rest = name.mid(5);
    QStringList parts;
    int from = 0;
    for (int k = 0; k < 2; ++k) {
        const int us = rest.indexOf('_', from);
        // Too few underscores give fewer levels: "HANA_A.txt" becomes just {"A.txt"}.
        if (us < 0)
            break;
        parts << rest.mid(from, us - from);
        from = us + 1;
    }
    parts << rest.mid(from);
    return parts;
}

void walk(const QString& folder, const QStringList& prefix, scriptList& out)
{
    QDir dir(folder);
    const QStringList subs = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable, QDir::Name);
    for (const QString& s : subs)
        walk(dir.filePath(s), prefix + QStringList{s}, out);

    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    if (files.isEmpty())
        return;
    // Judged from this folder's own files, so a flat folder may sit inside an ordinary tree.
    const bool flat = isFlatFolder(files);
    for (const QString& f : files) {
        scriptEntry e;
        e.filePath = dir.filePath(f);
        if (!flat) {
            e.treePath = prefix + QStringList{f};
            e.mode = 1;
        } else {
            // Up to a tenth of a flat folder may have other names; without the prefix flatParts()
            // would cut into the name itself.
            if (!f.startsWith(QLatin1String("HANA_")))
                continue;
            e.treePath = prefix + flatParts(f);
            e.mode = 2;
        }
        out.push_back(std::move(e));
    }
}

} // namespace

bool isFlatFolder(const QStringList& fileNames)
{
    if (fileNames.isEmpty())
        return false;
    int flat = 0;
    for (const QString& n : fileNames)
        flat += isFlatName(n) ? 1 : 0;
    // Whole numbers avoid rounding at the limit: 9 of 10 gives 90 > 90, not flat; 10 of 11 gives
    // 100 > 99, flat.
    return flat * 10 > fileNames.size() * 9;
}

scriptList buildScriptList(const QString& root)
{
    scriptList out;
    if (QFileInfo(root).isDir())
        walk(root, {}, out);
    return out;
}

bool readDescription(scriptEntry& entry, QString* error)
{
    QFile f(entry.filePath);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    QTextStream in(&f);
    bool afterSection = false;
    int position = 0; // characters of the text before the current line
    for (int i = 0; i < 16 && !in.atEnd(); ++i) {
        const QString raw = in.readLine();
        const QString line = raw.trimmed();
        if (entry.mode == 1) {
            if (line.startsWith(QLatin1String("--"))) {
                entry.description = line.mid(2).trimmed();
                // the end of the comment line in the text, also when it is not the
                // first line or is indented
                entry.offset = position + raw.size();
                return true;
            }
            // One more for the line end that readLine() removed. A 10-character line before a
            // 7-character comment gives the offset 10 + 1 + 7 = 18.
            position += raw.size() + 1;
        } else if (afterSection) {
            if (!line.isEmpty()) {
                entry.description = line;
                return true;
            }
        } else if (line == QLatin1String("[DESCRIPTION]")) {
            afterSection = true;
        }
    }
    // A file without a description is no error; the entry just keeps its empty text.
    return true;
}

descriptionScanner::descriptionScanner(scriptList list, int generation)
    : list_(std::move(list)), generation_(generation)
{
}

void descriptionScanner::run()
{
    for (scriptEntry& e : list_) {
        // Checked between files, so a file already being read is finished first; the list is
        // emitted even after a cancel.
        if (cancelled_)
            break;
        QString error;
        // One unreadable file is logged and the scan goes on with the next.
        if (!readDescription(e, &error))
            log("[E] " + e.filePath + ":" + error, 2);
    }
    emit finished(generation_, list_);
}

QString readScriptText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return "-- [E]: " + f.errorString();
    return QTextStream(&f).readAll();
}

QString textForInsert(const QString& text)
{
    if (text.size() < 2)
        return text;
    if (text.endsWith('\n'))
        return text.endsWith(QLatin1String("\n\n")) ? text : text + '\n';
    return text + QStringLiteral("\n\n");
}
