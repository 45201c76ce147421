#pragma once
// The filter field above a result grid: the text typed (applied after a short
// pause in typing) and the count of the rows it keeps ("123 of 200,000 rows").
#include <QWidget>

class QLabel;
class QLineEdit;
class QTimer;

// "200,000 rows", or "123 of 200,000 rows" when not all rows are shown.
QString rowCountText(int shown, int total);

class resultFilterBar : public QWidget {
    Q_OBJECT
public:
    explicit resultFilterBar(QWidget* parent = nullptr);
    QString text() const;
    void setCount(int shown, int total);
    // Shows the bar and puts the cursor into the field.
    void open();
    // Empty and hidden, without filterChanged.
    void clearQuietly();
    QLineEdit* edit() const { return edit_; }
    static constexpr int pauseMs = 250;

signals:
    // The text to filter by changed ("" when the field was cleared).
    void filterChanged(const QString& text);
    // Escape in the field: cleared and hidden.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* edit_;
    QLabel* count_;
    QTimer* pause_;
};
