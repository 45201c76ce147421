#pragma once
// The CSV import dialog: CSV text loaded or pasted, a target name and a create
// statement that the user may edit, a preview through the result grid, and the
// import into one of the chart's databases (csvImport.h does the work).
#include "csvImport.h"

#include <QDialog>
#include <QSize>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPlainTextEditLN;
class QResultSet;
class QTextEdit;

// A database the dialog can import into.
struct csvTarget {
    QString label;        // "[" driver name "]" and the tenant when known
    dbDriverPtr dbi;
    std::optional<connConfig> server;
};

class csvImportDialog : public QDialog {
    Q_OBJECT
public:
    csvImportDialog(QWidget* parent, std::vector<csvTarget> targets);

    // Kept for the whole run (the main window stores the size in the layout).
    static QString lastFolder;
    static QSize lastSize;

    bool loadFile(const QString& path);
    void doParse();
    void doImport();

    QPlainTextEditLN* csvText = nullptr;
    QLineEdit* fileName = nullptr;
    QLineEdit* targetName = nullptr;
    QPlainTextEdit* createText = nullptr;
    QResultSet* preview = nullptr;
    QTextEdit* logText = nullptr;
    QComboBox* targetBox = nullptr;

protected:
    void done(int r) override;

private:
    void say(const QString& text, importLine kind = importLine::plain);
    bool checkName();
    void takeNameFromCreate();

    std::vector<csvTarget> targets_;
    std::optional<csvData> data_;
    bool createEditedLast_ = false;
    bool settingCreate_ = false;
};
