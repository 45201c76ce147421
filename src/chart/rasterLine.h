#pragma once
// Polylines with a solid, opaque, one-pixel aliased pen written straight into a
// 32-bit raster image. The pixels are exactly those of the raster paint
// engine's cosmetic stroker (26.6 fixed-point stepping along the major axis,
// pixel centres, dropped and inserted join pixels, square or flat caps, and
// the same rough clipping of line ends outside the device), so a chart drawn
// this way matches one drawn through QPainter pixel for pixel, without the
// per-segment cost of the painter.
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <climits>

class QPainter;
class QPen;

class rasterPolyline {
public:
    // device: the image's rect; clip: pixels written only inside it (device
    // coordinates); offset: translation from the points to device coordinates.
    rasterPolyline(QImage& image, const QRect& clip, QPointF offset, QRgb color);

    // Draws the polyline; squareCap extends both ends by half a pixel (QPen's
    // default cap) instead of leaving the last pixel out. Closed polylines
    // (first point equal to the last) are not handled: false, nothing drawn.
    bool draw(const QPoint* points, int count, bool squareCap);

    // One line the way QPainter::drawLine draws it with this pen (both ends
    // capped unless flat). A single point is left to the painter: false.
    bool drawLine(QPoint a, QPoint b, bool squareCap);
    // Vertical lines of square-capped pens, rows y0 to y1 both included, line
    // k at xs[k] in colors[k] (later lines over earlier ones): the pixels of
    // drawLine for each, written row by row. False, nothing drawn, for single
    // points or when the painter's translation is not whole pixels.
    bool drawColumns(const int* xs, const QRgb* colors, int count, int y0, int y1);
    // Pixel rectangles, both edges included, in painter coordinates.
    struct rect {
        int left, top, right, bottom;
        QRgb color;
    };
    // The rectangles in order (each over those before it), then the vertical
    // lines of drawColumns over rows y0 to y1: the same pixels, written one
    // image row at a time, each row once (a background with its grid in one
    // pass over the memory). False, nothing drawn, where drawColumns would
    // refuse.
    bool fillRows(const rect* rects, int rectCount, const int* xs, const QRgb* colors, int count, int y0, int y1);
    // Later lines in another opaque colour.
    void setColor(QRgb color) { color_ = color | 0xff000000u; }

    // A rasterPolyline for the painter's current state when its output would be
    // the painter's own: raster engine on a 32-bit image, translation only,
    // SourceOver, no antialiasing, a rectangular clip, a solid opaque pen of
    // width 0 or 1 (the engine's cosmetic stroker draws both). Otherwise
    // nullopt-like: ok() is false.
    static rasterPolyline forPainter(QPainter& p);
    bool ok() const { return bits_ != nullptr; }
    // The same for the painter's current device, transformation, clip and
    // modes, the pen to be told later (several pens over one painter state).
    static rasterPolyline forTarget(QPainter& p);
    // Takes the pen's colour when the painter would draw this pen with the
    // cosmetic stroker as well; false otherwise.
    bool usePen(const QPen& pen);

private:
    rasterPolyline() = default;
    enum { NoDir = 0, TopToBottom = 1, BottomToTop = 2, LeftToRight = 4, RightToLeft = 8 };
    enum { CapBegin = 1, CapEnd = 2 };
    struct pixel {
        int x = INT_MIN, y = INT_MIN;
    };
    bool clipLine(double& x1, double& y1, double& x2, double& y2);
    void verticalRun(int x, int a, int b);
    void vertical(int X, int Y1, int Y2, int caps);
    void line(double rx1, double ry1, double rx2, double ry2, int caps);
    // The stepping of one segment whose 26.6 ends lie inside the rough clip.
    void lineFixed(int x1, int y1, int x2, int y2, int caps);
    inline void plot(int x, int y)
    {
        if (x < clip_.left() || x > clip_.right() || y < clip_.top() || y > clip_.bottom())
            return;
        bits_[size_t(y) * size_t(stride_) + size_t(x)] = color_;
    }

    QRgb* bits_ = nullptr;
    qsizetype stride_ = 0; // in pixels
    QRect clip_;
    QPointF offset_;
    QRgb color_ = 0;
    double xmin_ = 0, xmax_ = 0, ymin_ = 0, ymax_ = 0;
    pixel last_;
    int lastDir_ = NoDir;
    bool lastAxisAligned_ = false;
    int colX_ = INT_MIN, colLo_ = 0, colHi_ = 0; // rows colored in one column
};
