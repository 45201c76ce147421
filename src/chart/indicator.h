#pragma once
// The status indicator: a small coloured square in the status bar telling what
// the chart or a console is doing. Its owner writes the fields and repaints; the
// indicator itself only draws, shows the running/countdown tooltip and reports
// clicks.
#include <QColor>
#include <QDateTime>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QTimer;

class indicator : public QWidget {
    Q_OBJECT
public:
    explicit indicator(QWidget* parent = nullptr);

    QString status = QStringLiteral("idle");
    QString bkpStatus = QStringLiteral("idle");
    std::optional<double> t0;               // statement start, epoch seconds
    std::optional<QDateTime> nextAutorefresh;
    std::optional<QString> runtime;         // tooltip text
    QTimer* runtimeTimer = nullptr;         // exists only while counting

    // Fill and frame colour of a status; unknown names are red with a dark red frame.
    static QColor fillColor(const QString& status);
    static QColor frameColor(const QString& status);
    // Top left corner of the 10 x 10 square in a widget of the given size.
    static QPoint squareOrigin(int width, int height);

    // mode: "on", "off", "stop" or empty (timer tick).
    void updateRuntime(const QString& mode = QString());
    void updateRuntimeTT();

    // Clock in epoch seconds; replaceable for tests.
    std::function<double()> clock;

signals:
    void iClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void stopTimer();
};
