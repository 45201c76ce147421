#pragma once
// lobDialog: one value of a result grid in full, in a modal window.
#include <QDialog>

class QLabel;
class QPlainTextEdit;

class lobDialog : public QDialog {
    Q_OBJECT
public:
    explicit lobDialog(const QString& value, QWidget* parent = nullptr);

    QPlainTextEdit* text = nullptr;
    QLabel* length = nullptr;
};
