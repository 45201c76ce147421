/*
 * Computes positions, text lines and colours for Gantt charts without painting. ganttRangeOf()
 * parses the percent range, ganttBandOf() turns it into a band, and ganttRowExact() and
 * ganttRowY() place an entity's row with that band. The other functions do not depend on it, and
 * no state is kept here.
 */
#include "ganttLayout.h"

#include "kpi/kpiDescriptions.h"

#include <algorithm>

// P = 400, N = 4 and range (0, 50) give shift0 = 400 and band = 100 * (50 - 100) / 100 = -50, so
// rows climb from the bottom.
ganttBand ganttBandOf(double P, int N, int lo, int hi)
{
    const double a = 100 - std::max(0, lo);
    const double b = 100 - std::min(100, hi);
    const double cell = N > 0 ? P / N : P;
    return ganttBand{P * a / 100, cell * (b - a) / 100};
}

double ganttRowExact(const ganttBand& b, int i, int width)
{
    return i * b.band + b.band / 2 - width / 2.0 + b.shift0;
}

int ganttRowY(const ganttBand& b, int i, int width)
{
    return int(ganttRowExact(b, i, width));
}

std::optional<std::pair<int, int>> ganttRangeOf(const QStringList& yRange)
{
    if (yRange.size() != 2)
        return std::nullopt;
    bool ok1 = false, ok2 = false;
    const int lo = yRange[0].trimmed().toInt(&ok1);
    const int hi = yRange[1].trimmed().toInt(&ok2);
    if (!ok1 || !ok2)
        return std::nullopt;
    return std::make_pair(lo, hi);
}

// For x = 950, dw = 100, W = 1000 and margin 10 the offset is -64. The left-edge test comes second
// and so wins for a box too wide for both.
int descriptionBoxOffset(int x, int dw, int W, double side_margin)
{
    int xo = 0;
    if (x + dw > W)
        xo = int(W - (dw + x + side_margin) - 4);
    if (x + xo <= 0)
        xo = int(-x + side_margin / 2);
    return xo;
}

QStringList descriptionLines(const QString& desc)
{
    QString t = desc.trimmed();
    t.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return t.split(QLatin1Char('\n'));
}

int longestLine(const QStringList& lines)
{
    int best = 0;
    for (int i = 1; i < lines.size(); ++i)
        if (lines[i].size() > lines[best].size())
            best = i;
    return best;
}

QColor scaledColor(const QColor& c, double f)
{
    return QColor(int(c.red() * f), int(c.green() * f), int(c.blue() * f));
}

QColor gradientColor(const QColor& base, const QColor& fade, double v)
{
    auto ch = [v](int a, int b) { return std::clamp(int(a + (b - a) * v), 0, 255); };
    return QColor(ch(base.red(), fade.red()), ch(base.green(), fade.green()), ch(base.blue(), fade.blue()));
}

std::optional<QColor> customColorOf(const QString& kpiKey)
{
    auto it = customColors().find(kpiKey);
    if (it == customColors().end())
        return std::nullopt;
    return QColor(it->second.r, it->second.g, it->second.b);
}
