#pragma once
// "Find string...": a line edit with the last search and a Find button. Modal;
// every press of Find emits findSignal and the dialog stays open until closed.
#include <QDialog>

class QLineEdit;

class searchDialog : public QDialog {
    Q_OBJECT
public:
    searchDialog(QWidget* parent, const QString& lastSearch);

    QLineEdit* edit() const { return edit_; }

signals:
    void findSignal(const QString& text);

private:
    QLineEdit* edit_;
};
