#pragma once
// Geometry of the chart canvas: margins, the mapping between pixels and time, the
// widget width, the vertical layout and the time grid's line classification.
// Pure logic without widgets, so it can be checked without painting.
#include <QString>
#include <ctime>
#include <optional>
#include <vector>

// One of the nine time scales the grid knows.
struct timeScaleDef {
    QString text;          // as shown in the scale selector and the legend
    int t_scale;           // seconds per grid cell
    const char* timeFormat; // strftime format of the time label
    int major;             // major line when divisible (seconds or minute of day)
    int date;              // date label under a major line when divisible
    bool bySeconds;        // divisibility of epoch seconds instead of minute of day
};

const std::vector<timeScaleDef>& timeScales();
// Nullptr for a scale value the grid does not know.
const timeScaleDef* findTimeScale(int t_scale);
// "10 minutes" -> 600; nullopt when the text is not a number and a known unit.
std::optional<int> parseScaleText(const QString& text);

// Index into timeScales() of the finest scale at which a window of span seconds
// fits into width pixels (cells of step pixels plus margins); the coarsest when
// none does.
size_t fitTimeScale(double span, int width, int step, double margins);

// Remainder in 0 <= r < divisor for any sign of value.
double positiveMod(double value, double divisor);

// Epoch seconds of local midnight at the start of 3 September 2023, mod 86400,
// mod t_scale: where whole grid cells fall relative to local midnight.
double gridCompensation(int t_scale);

// Local broken-down time of epoch seconds.
std::tm localTm(double epoch);
// strftime of a local time.
QString formatLocal(double epoch, const char* format);

struct gridLine {
    double x;
    double time;
    bool major = false;
    bool withDate = false;
};

class chartGeometry {
public:
    std::optional<double> t_from, t_to; // local wall-clock times, epoch seconds
    int t_scale = 600;
    int step_size = 16;
    double side_margin = 10;
    double left_margin = 0;
    double top_margin = 8;
    double bottom_margin = 20;
    int y_delta = 0;
    double delta = 0;
    double font_height = 8;
    double font_width1 = 0, font_width2 = 0, font_width3 = 0;
    bool bug795 = false;

    double margin() const { return side_margin + left_margin; }

    // Margins from the label font's metrics (height, half widths of "12:00",
    // "12:00:00" and "2019-06-17"), multiplied by scale.
    void setFontMetrics(double fontHeight, double w1, double w2, double w3, double scale = 1);

    // Grid cells of the window and the widget width; nullopt without a window.
    std::optional<int> cells() const;
    std::optional<int> widgetWidth() const;

    // Vertical layout for a widget of height H: sets y_delta, returns the cell height.
    int layoutVertical(int H);
    double plotTop() const { return top_margin + y_delta; }
    // Plot height used for value scaling.
    double plotHeight(int H) const { return H - plotTop() - bottom_margin - 3; }

    // Time origin: sets delta from t_from, the scale and the grid compensation.
    double computeDelta();
    double origin() const { return t_from.value_or(0) - delta; }

    double timeToPos(double t) const;
    double posToTime(double x) const;

    // Vertical grid lines whose x lies within [startX - font_width3, stopX + font_width3].
    std::vector<gridLine> gridLines(double startX, double stopX) const;
};
