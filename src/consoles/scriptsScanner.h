#pragma once
// The file list behind the SQL browser: a walk of the scripts folder into entries
// (tree place, real file, description), and the description scanner that reads the
// first lines of every file on a thread of its own.
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>
#include <vector>

struct scriptEntry {
    QStringList treePath;       // folders below the scripts folder, then the shown name
    QString filePath;           // the real file
    QString description;        // empty until the scanner found one
    int mode = 1;               // 1: first "--" comment line, 2: "[DESCRIPTION]" section
    std::optional<int> offset;  // mode 1: length of the comment line that gave the description

    // What the filter searches: the scripts folder, its sub-folders and the name.
    QString searchText(const QString& root) const;
};

using scriptList = std::vector<scriptEntry>;

// True when more than 90 % of the names start with "HANA_" and end with ".txt".
bool isFlatFolder(const QStringList& fileNames);

// Walks the folder and its sub-folders (names in file-system order, sub-folders
// before files). Ordinary folders give one mode-1 entry per file; flat folders give
// mode-2 entries for their "HANA_" files only, with the name split into folder levels.
scriptList buildScriptList(const QString& root);

// Fills the entry's description (and offset) from at most the first 16 lines of the
// file; false with the reason in error when the file cannot be read.
bool readDescription(scriptEntry& entry, QString* error = nullptr);

// The text of a script, or "-- [E]: " and the reason when it cannot be read.
QString readScriptText(const QString& path);
// A script's text made to end with an empty line, for inserting into a console:
// a text of at least two characters gets one more line end when it ends with
// one, two when it ends without.
QString textForInsert(const QString& text);

// Reads all descriptions of a copy of the list and hands the copy back. It lives
// on its own thread; cancel() makes a running scan stop early (its result is then
// of no interest to anyone).
class descriptionScanner : public QObject {
    Q_OBJECT
public:
    descriptionScanner(scriptList list, int generation);
    void cancel() { cancelled_ = true; }

public slots:
    void run();

signals:
    void finished(int generation, const scriptList& list);

private:
    scriptList list_;
    int generation_;
    std::atomic<bool> cancelled_{false};
};

Q_DECLARE_METATYPE(scriptList)
