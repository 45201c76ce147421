#pragma once
// "History": the statements the consoles ran, newest first, narrowed by a text
// typed into the search field; a double click (or Enter) hands the statement over
// to be inserted at the editor's cursor.
#include <QDialog>

#include <functional>

class QLineEdit;
class QTimer;
class QTreeWidget;
class statementHistory;

class historyDialog : public QDialog {
    Q_OBJECT
public:
    historyDialog(statementHistory& history, std::function<void(const QString&)> insert, QWidget* parent = nullptr);
    QLineEdit* search() const { return search_; }
    QTreeWidget* list() const { return list_; }
    // Reads the entries that match the search text.
    void reload();

private:
    void choose();

    statementHistory& history_;
    std::function<void(const QString&)> insert_;
    QLineEdit* search_;
    QTreeWidget* list_;
    QTimer* pause_;
};

// Ctrl+H in console (with its children): opens the history of the program's folder;
// the chosen statement goes to insert.
void addHistoryShortcut(QWidget* console, std::function<void(const QString&)> insert);
