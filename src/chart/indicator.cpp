/*
 * Draws a small status square and, while the pointer is over it, a tooltip with elapsed or
 * remaining time. Entering the widget calls updateRuntime with "on", which may start a one-second
 * timer that calls it again with an empty mode; leaving calls it with "off", which removes the
 * timer and hides the tooltip. A tick derives the text from t0 or nextAutorefresh, stores it in
 * runtime and hands over to updateRuntimeTT.
 */
#include "chart/indicator.h"

#include "common/format.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <cmath>

namespace {

struct StatusColors {
    const char* name;
    const char* fill;
    const char* frame;
};

const StatusColors kStatuses[] = {
    {"idle", "#CCC", "#888"},        {"sync", "#44F", "#888"},     {"running", "#8F8", "#4A4"},
    {"render", "#FFF", "#888"},      {"error", "#CCC", "#F00"},    {"disconnected", "#888", "#888"},
    {"alert", "#FAC", "#888"},       {"autorefresh", "#cfc", "#888"}, {"detach", "#CCC", "#444"},
};

const StatusColors* colorsOf(const QString& status)
{
    for (const auto& s : kStatuses)
        if (status == QLatin1String(s.name))
            return &s;
    return nullptr;
}

} // namespace

indicator::indicator(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(15, 15);
    clock = [] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; };
}

QColor indicator::fillColor(const QString& status)
{
    const StatusColors* s = colorsOf(status);
    return QColor(s ? s->fill : "#F00");
}

QColor indicator::frameColor(const QString& status)
{
    const StatusColors* s = colorsOf(status);
    return QColor(s ? s->frame : "#A00");
}

QPoint indicator::squareOrigin(int width, int height)
{
    // At the minimum size of 15 this gives 2; with the one-pixel pen the outline covers pixels 2
    // to 12, leaving two free on either side.
    return QPoint((width - 10) / 2, (height - 10) / 2);
}

void indicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setBrush(QBrush(fillColor(status), Qt::SolidPattern));
    p.setPen(frameColor(status));
    p.drawRect(QRect(squareOrigin(width(), height()), QSize(10, 10)));
}

void indicator::mousePressEvent(QMouseEvent*)
{
    emit iClicked();
}

void indicator::enterEvent(QEvent*)
{
    updateRuntime(QStringLiteral("on"));
}

void indicator::leaveEvent(QEvent*)
{
    updateRuntime(QStringLiteral("off"));
}

void indicator::stopTimer()
{
    // Clearing the pointer lets the next "on" create a timer again.
    if (runtimeTimer) {
        runtimeTimer->stop();
        runtimeTimer->deleteLater();
        runtimeTimer = nullptr;
    }
}

void indicator::updateRuntime(const QString& mode)
{
    const bool autorefresh = status == QLatin1String("autorefresh");
    if (mode == QLatin1String("on")) {
        // The null test keeps repeated "on" calls from stacking timers.
        if ((t0 || autorefresh) && !runtimeTimer) {
            runtimeTimer = new QTimer(this);
            connect(runtimeTimer, &QTimer::timeout, this, [this] { updateRuntime(); });
            runtimeTimer->start(1000);
        }
    } else if (mode == QLatin1String("off") || mode == QLatin1String("stop")) {
        // During autorefresh "stop" hides the tooltip but keeps the timer, so the next tick can
        // bring it back.
        if (mode == QLatin1String("off") || !autorefresh)
            stopTimer();
        runtime.reset();
        updateRuntimeTT();
        return;
    }

    // A statement start takes precedence over the countdown.
    if (t0) {
        runtime = QString::fromStdString(formatTimeShort(clock() - *t0));
    } else if (autorefresh) {
        if (nextAutorefresh) {
            const double now = clock();
            const double left = std::round(nextAutorefresh->toMSecsSinceEpoch() / 1000.0 - now);
            runtime = QStringLiteral("Run in: ") + QString::fromStdString(formatTimeShort(left));
        }
    } else {
        runtime.reset();
    }
    updateRuntimeTT();
}

void indicator::updateRuntimeTT()
{
    if (runtime)
        QToolTip::showText(mapToGlobal(QPoint(5, 5)), *runtime, this);
    else
        QToolTip::hideText();
}
