#pragma once
// The choice of autocomplete suggestions: a list that narrows while the user
// types (letters, digits and "_"; Backspace widens it again).
#include <QDialog>
#include <QListWidget>
#include <QStringList>

#include <utility>

class QLabel;

// A list widget that collects typed name characters into its filter.
class QListWidgetMod : public QListWidget {
    Q_OBJECT
public:
    using QListWidget::QListWidget;
    QString filter;

signals:
    void filterUpdated();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class autocompleteDialog : public QDialog {
    Q_OBJECT
public:
    autocompleteDialog(QWidget* parent, const QStringList& lines);

    // Shows the dialog modally: the chosen line (empty when the filter left
    // nothing) and whether the user accepted.
    static std::pair<QString, bool> getLine(QWidget* parent, const QStringList& lines);

    QStringList lines;
    QStringList filtered;
    QLabel* filterLabel = nullptr;
    QListWidgetMod* list = nullptr;

    QString chosen() const;

private:
    void applyFilter();
};
