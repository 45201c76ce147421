/*
 * Converts between times and pixels on the chart's horizontal axis and decides which vertical grid
 * lines get drawn and labelled. The scale table drives both the choice of a scale for a given
 * width and the major and date marks of the lines. A chartGeometry is filled in steps:
 * setFontMetrics sets the bottom margin that layoutVertical subtracts, and computeDelta sets the
 * delta that timeToPos, posToTime and gridLines read, so it has to run again after t_from, t_scale
 * or bug795 changes.
 */
#include "timeAxis.h"

#include <QStringList>
#include <cmath>

const std::vector<timeScaleDef>& timeScales()
{
    // The order from finest to coarsest matters, because fitTimeScale takes the first row that
    // fits. The table lives until the program ends, so pointers from findTimeScale stay valid.
    static const std::vector<timeScaleDef> scales = {
        {"1 second", 1, "%H:%M:%S", 10, 60, true},
        {"10 seconds", 10, "%H:%M:%S", 60, 300, true},
        {"1 minute", 60, "%H:%M:%S", 5, 20, false},
        {"5 minutes", 300, "%H:%M:%S", 30, 120, false},
        {"10 minutes", 600, "%H:%M:%S", 60, 240, false},
        {"15 minutes", 900, "%H:%M:%S", 120, 480, false},
        {"30 minutes", 1800, "%H:%M:%S", 120, 480, false},
        {"1 hour", 3600, "%H:%M:%S", 240, 720, false},
        {"4 hours", 14400, "%H:%M", 1440, 5760, false},
    };
    return scales;
}

const timeScaleDef* findTimeScale(int t_scale)
{
    for (const auto& s : timeScales())
        if (s.t_scale == t_scale)
            return &s;
    return nullptr;
}

size_t fitTimeScale(double span, int width, int step, double margins)
{
    const auto& scales = timeScales();
    for (size_t i = 0; i < scales.size(); ++i) {
        // A span of 3600 s with 16-pixel steps, margins of 20 and a width of 200 needs 13 cells or
        // 228 pixels at 5 minutes, but 7 cells or 132 pixels at 10 minutes, so index 4 is
        // returned.
        const double cells = std::floor(span / scales[i].t_scale) + 1;
        if (cells * step + margins <= width)
            return i;
    }
    return scales.size() - 1;
}

std::optional<int> parseScaleText(const QString& text)
{
    QStringList parts = text.trimmed().split(' ', Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return std::nullopt;
    bool ok = false;
    int n = parts[0].toInt(&ok);
    if (!ok || n <= 0)
        return std::nullopt;
    const QString unit = parts[1];
    if (unit.startsWith("second"))
        return n;
    if (unit.startsWith("minute"))
        return n * 60;
    if (unit.startsWith("hour"))
        return n * 3600;
    return std::nullopt;
}

double positiveMod(double value, double divisor)
{
    // fmod keeps the sign of the value: -100 with divisor 600 gives -100, which is lifted to 500.
    double r = std::fmod(value, divisor);
    if (r < 0)
        r += divisor;
    return r;
}

double gridCompensation(int t_scale)
{
    std::tm tm{};
    tm.tm_year = 2023 - 1900;
    tm.tm_mon = 8;
    tm.tm_mday = 3;
    // -1 lets mktime find out whether daylight saving time applies on that day.
    tm.tm_isdst = -1;
    double midnight = double(std::mktime(&tm));
    return positiveMod(positiveMod(midnight, 86400), t_scale);
}

std::tm localTm(double epoch)
{
    // Floor rather than a plain cast, which would round times before 1970 towards zero: -0.5
    // belongs to second -1.
    std::time_t t = std::time_t(std::floor(epoch));
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

QString formatLocal(double epoch, const char* format)
{
    std::tm tm = localTm(epoch);
    char buf[64];
    size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return QString::fromLatin1(buf, int(n));
}

void chartGeometry::setFontMetrics(double fontHeight, double w1, double w2, double w3, double scale)
{
    font_height = scale * fontHeight - 2;
    bottom_margin = 2 * font_height + 4;
    font_width1 = scale * w1 / 2;
    font_width2 = scale * w2 / 2;
    font_width3 = scale * w3 / 2;
}

std::optional<int> chartGeometry::cells() const
{
    if (!t_from || !t_to)
        return std::nullopt;
    return int(std::floor((*t_to - *t_from) / t_scale)) + 1;
}

std::optional<int> chartGeometry::widgetWidth() const
{
    auto c = cells();
    if (!c)
        return std::nullopt;
    return int(*c * step_size + 2 * side_margin + left_margin);
}

int chartGeometry::layoutVertical(int H)
{
    int drawing = int(H - top_margin - bottom_margin - 1);
    if (drawing < 0)
        drawing = 0;
    // The cell height is a whole number and the remainder moves the plot down through plotTop: 407
    // drawable pixels give cells of 40 and a y_delta of 7.
    int cell = drawing / 10;
    y_delta = drawing - cell * 10;
    return cell;
}

double chartGeometry::computeDelta()
{
    double from = t_from.value_or(0);
    // The origin lies at or before t_from, so no point of the window falls left of
    // the plot: the compensation is applied before taking the remainder.
    double comp = bug795 ? 0 : gridCompensation(t_scale);
    // With t_scale 600, a remainder of 100 and a compensation of 300 give -200, so delta becomes
    // 400.
    delta = positiveMod(positiveMod(from, t_scale) - comp, t_scale);
    return delta;
}

double chartGeometry::timeToPos(double t) const
{
    return (t - t_from.value_or(0) + delta) / t_scale * step_size + margin();
}

double chartGeometry::posToTime(double x) const
{
    // Exact inverse of timeToPos; both must change together.
    return t_from.value_or(0) + ((x - margin()) / step_size * t_scale - delta);
}

std::vector<gridLine> chartGeometry::gridLines(double startX, double stopX) const
{
    std::vector<gridLine> out;
    if (!t_from || !t_to)
        return out;
    const timeScaleDef* def = findTimeScale(t_scale);
    const double m = margin();
    const double limit = ((*t_to - *t_from) / t_scale + 1) * step_size;
    // Lines sit at m + k * step_size, k >= 1; start right at the first one that can
    // touch the strip instead of walking from the left edge of a very wide widget.
    double lo = startX - font_width3, hi = stopX + font_width3;
    // With m 10, step 16 and lo 1000 the quotient 61.875 rounds up to k = 62, a line at x = 1002.
    long k = std::max(1L, long(std::ceil((lo - m) / step_size)));
    for (;; ++k) {
        double x = m + double(k) * step_size;
        if (!(x < limit) || x > hi)
            break;
        if (x < lo)
            continue;
        gridLine g{x, posToTime(x)};
        // A scale that is not in the table still gets its lines, but none is major or dated.
        if (def) {
            if (def->bySeconds) {
                // The time comes from floating-point pixel arithmetic, so it is rounded to the
                // nearest second before the divisibility test.
                long long s = (long long)std::llround(g.time);
                g.major = s % def->major == 0;
                g.withDate = g.major && s % def->date == 0;
            } else {
                std::tm tm = localTm(g.time);
                // Minute of the local day: at the 10 minute scale 09:00 is 540, major but undated,
                // while 08:00 is 480, divisible by 240 as well, and gets the date.
                int mod = tm.tm_hour * 60 + tm.tm_min;
                g.major = mod % def->major == 0;
                g.withDate = g.major && mod % def->date == 0;
            }
        }
        out.push_back(g);
    }
    return out;
}
