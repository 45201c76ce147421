#pragma once
// The Variables dialog: current variable values of every custom KPI file, one
// row per variable, the value editable; Ok applies them, "Reset all to
// defaults" refills the table from the files' defaults.
#include <QDialog>
#include <QPoint>
#include <QSize>
#include <functional>
#include <optional>

class QTableWidget;
class QPushButton;

class Variables : public QDialog {
    Q_OBJECT
public:
    // `file`: the file whose first row is made current, or null.
    Variables(QWidget* parent, const std::optional<QString>& file);

    QTableWidget* table = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* resetButton = nullptr;
    QPushButton* cancelButton = nullptr;
    bool fromDefaults = false;

    // Error box of a rejected file (title, text); a message box by default.
    std::function<void(const QString&, const QString&)> messageBox;

    // Remembered for the rest of the run (the layout keeps width and height).
    static std::optional<QSize> lastSize;
    static std::optional<QPoint> lastPos;

public slots:
    void fill(bool defaults);
    void resetDefaults() { fill(true); }
    void applyVariables();

private:
    std::optional<QString> file_;
};
