#pragma once
// Cell widgets of the KPI table: the style sample and the check box that knows
// which host and KPI it switches.
#include <QCheckBox>
#include <QColor>
#include <QPen>
#include <QString>
#include <QWidget>
#include <optional>

class QPainter;

class myCheckBox : public QCheckBox {
    Q_OBJECT
public:
    myCheckBox(int host, const QString& name, QWidget* parent = nullptr)
        : QCheckBox(parent), host(host), name(name)
    {
    }
    int host;
    QString name;

protected:
    // A 10 x 10 box with a tick, drawn the same on every platform style so that
    // it fits the table's 10-pixel rows.
    void paintEvent(QPaintEvent* event) override;
    // The whole cell toggles.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// A sample of a KPI's line or bar style.
class kpiCell : public QWidget {
    Q_OBJECT
public:
    kpiCell(std::optional<QPen> pen, std::optional<QColor> brush = std::nullopt, QString style = QString(),
            bool multicolor = false, QWidget* parent = nullptr);

    std::optional<QPen> pen;
    std::optional<QColor> brush;
    QString style;     // "bar", "candle", "multiline" or empty for a line
    bool multicolor;

    // Paints the sample into a cell of width w and height h.
    void paintSample(QPainter& p, int w, int h) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
