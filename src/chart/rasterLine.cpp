/*
 * Draws solid one-pixel lines, columns and filled rectangles straight into the 32-bit pixels of a
 * QImage, following the fixed-point stepping of Qt's raster painter. forTarget and forPainter
 * first test whether a painter's device, transform and clip allow this; otherwise the result has
 * no pixel pointer, and the drawing calls return false so that the caller can use the painter. A
 * target from forTarget still needs a colour, through usePen or setColor, before it draws lines.
 * draw() sends each segment through clipping and stepping, and the segments pass on their last
 * pixel and direction so that joins neither repeat nor lose a pixel. drawColumns and fillRows take
 * their own colours and do not use that join state. The pointer is borrowed, so the image must
 * outlive the object and keep its pixel buffer.
 */
#include "rasterLine.h"

#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// 26.6 fixed point counts 64ths of a pixel: 1.5 becomes 96. Smaller fractions are cut off towards
// zero.
inline int toF26Dot6(double v)
{
    return int(v * 64.);
}

// Slope in 16.16 fixed point from two 26.6 lengths: 64 / 128 gives 32768, half a pixel per step. y
// must not be 0 unless x is; the callers divide by the longer axis, which is not zero.
inline int fixedDiv16(int x, int y)
{
    if (x == 0)
        return 0; // axis-parallel: most segments of a chart
    // Below this limit the scaled value still fits 32 bits (32766 * 65536 is just under 2^31);
    // longer lengths need the 64-bit product.
    if (x < 0x7fff && x > -0x7fff)
        return (x * (1 << 16)) / y;
    return int((static_cast<long long>(x) * (1 << 16)) / y);
}

// A run of pixels in one colour; the compiler leaves std::fill of 32-bit
// values a loop of single stores at this optimisation level.
inline void fillPixels(QRgb* p, int n, QRgb c)
{
#ifdef __SSE2__
    // Stores 16 pixels per round, then 4, then single ones: 23 pixels take one round of 16, one of
    // 4 and three singles. The stores are the unaligned kind because a run can start at any pixel.
    const __m128i v = _mm_set1_epi32(int(c));
    int k = 0;
    for (; k + 16 <= n; k += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + k), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + k + 4), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + k + 8), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + k + 12), v);
    }
    for (; k + 4 <= n; k += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + k), v);
    for (; k < n; ++k)
        p[k] = c;
#else
    std::fill(p, p + n, c);
#endif
}

// Exchanges the begin and end bits (1 becomes 2, 2 becomes 1, 3 stays 3), needed whenever the two
// ends of a segment are swapped.
inline int swapCaps(int caps)
{
    return ((caps & 1) << 1) | ((caps & 2) >> 1);
}

// Half a pixel more at the begin or end of the major axis.
inline void capAdjust(int caps, int& a1, int& a2, int& minor, int inc)
{
    if (caps & 1) {
        // 32 is half a pixel in 26.6. The minor coordinate goes back by half an increment so that
        // the longer line keeps its slope; the end needs no such step because the stepping starts
        // from a1.
        a1 -= 32;
        minor -= inc >> 1;
    }
    if (caps & 2)
        a2 += 32;
}

} // namespace

// The stride is counted in pixels, 4 bytes each. Cutting the clip to the image is what keeps
// writes tested against it inside the buffer.
rasterPolyline::rasterPolyline(QImage& image, const QRect& clip, QPointF offset, QRgb color)
    : bits_(reinterpret_cast<QRgb*>(image.bits())),
      stride_(image.bytesPerLine() / 4),
      clip_(clip & image.rect()),
      offset_(offset),
      color_(color)
{
    const QRect dev = image.rect();
    // The bounds lie just outside the image, so ends moved onto them are not visible: a width of
    // 100 gives -1 and 101.
    xmin_ = dev.left() - 1;
    xmax_ = dev.right() + 2;
    ymin_ = dev.top() - 1;
    ymax_ = dev.bottom() + 2;
}

rasterPolyline rasterPolyline::forPainter(QPainter& p)
{
    rasterPolyline r = forTarget(p);
    // A pen that cannot be drawn here turns the target into one that refuses, so callers need only
    // one test.
    if (!r.usePen(p.pen()))
        r.bits_ = nullptr;
    return r;
}

// Accepts only targets where a line is a plain overwrite of pixels inside one rectangle. Anything
// else returns an object without pixels.
rasterPolyline rasterPolyline::forTarget(QPainter& p)
{
    rasterPolyline none;
    QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster)
        return none;
    // The engine is asked for its device rather than the painter, since painting on a widget can
    // end up in a backing image.
    QPaintDevice* dev = engine->paintDevice();
    if (!dev || dev->devType() != QInternal::Image)
        return none;
    auto* img = static_cast<QImage*>(dev);
    // Both formats hold an opaque colour as the same 32-bit value, so it can be stored without
    // conversion. With another pixel ratio, one logical pixel would not be one image pixel.
    if ((img->format() != QImage::Format_RGB32 && img->format() != QImage::Format_ARGB32_Premultiplied) ||
        img->devicePixelRatioF() != 1.0)
        return none;
    const QTransform tf = p.deviceTransform();
    // Scaling or rotation would change the line's shape, antialiasing would spread it over
    // neighbours, and other composition modes would not simply replace the pixel.
    if (tf.type() > QTransform::TxTranslate || (p.renderHints() & QPainter::Antialiasing) ||
        p.compositionMode() != QPainter::CompositionMode_SourceOver)
        return none;

    QRect clip = img->rect();
    const QRegion sys = engine->systemClip();
    // An empty system clip means no restriction. A region of several rectangles is refused because
    // clip_ holds just one.
    if (!sys.isEmpty()) {
        if (sys.rectCount() != 1)
            return none;
        clip &= sys.boundingRect();
    }
    if (p.hasClipping()) {
        const QRegion r = p.clipRegion();
        if (r.rectCount() != 1)
            return none;
        // The painter's clip is in logical coordinates and has to be moved by the translation; the
        // system clip is already in device coordinates.
        clip &= tf.mapRect(r.boundingRect());
    }
    // The colour 0 is a placeholder until a pen is set.
    return rasterPolyline(*img, clip, QPointF(tf.dx(), tf.dy()), 0);
}

// Widths 0 and 1 both mean a one-pixel line here. The colour must be opaque because pixels are
// overwritten, not blended. A refused pen leaves the current colour unchanged.
bool rasterPolyline::usePen(const QPen& pen)
{
    if (pen.style() != Qt::SolidLine || (pen.widthF() != 0 && pen.widthF() != 1) ||
        pen.brush().style() != Qt::SolidPattern || !pen.brush().transform().isIdentity() ||
        pen.color().alpha() != 255)
        return false;
    setColor(pen.color().rgba());
    return true;
}

// Returns true if the segment lies outside and is to be dropped; otherwise its ends are moved onto
// the bounds. Setting last_.x to INT_MIN forgets the previous pixel, so no join is made from a
// point that was cut off.
bool rasterPolyline::clipLine(double& x1, double& y1, double& x2, double& y2)
{
    // Rough clipping in floating point against the device (one pixel around it).
    if (x1 < xmin_) {
        if (x2 <= xmin_)
            goto clipped;
        // Follows the slope to the bound: from (-11, 0) to (19, 30) with the bound at -1, y1
        // becomes 10. The test above leaves x2 on the other side of the bound, so the divisor is
        // not zero.
        y1 += (y2 - y1) / (x2 - x1) * (xmin_ - x1);
        x1 = xmin_;
    } else if (x1 > xmax_) {
        if (x2 >= xmax_)
            goto clipped;
        y1 += (y2 - y1) / (x2 - x1) * (xmax_ - x1);
        x1 = xmax_;
    }
    if (x2 < xmin_) {
        last_.x = INT_MIN;
        y2 += (y2 - y1) / (x2 - x1) * (xmin_ - x2);
        x2 = xmin_;
    } else if (x2 > xmax_) {
        last_.x = INT_MIN;
        y2 += (y2 - y1) / (x2 - x1) * (xmax_ - x2);
        x2 = xmax_;
    }
    // Works on the ends already cut in x. Moving along the segment between them keeps x within its
    // bounds.
    if (y1 < ymin_) {
        if (y2 <= ymin_)
            goto clipped;
        x1 += (x2 - x1) / (y2 - y1) * (ymin_ - y1);
        y1 = ymin_;
    } else if (y1 > ymax_) {
        if (y2 >= ymax_)
            goto clipped;
        x1 += (x2 - x1) / (y2 - y1) * (ymax_ - y1);
        y1 = ymax_;
    }
    if (y2 < ymin_) {
        last_.x = INT_MIN;
        x2 += (x2 - x1) / (y2 - y1) * (ymin_ - y2);
        y2 = ymin_;
    } else if (y2 > ymax_) {
        last_.x = INT_MIN;
        x2 += (x2 - x1) / (y2 - y1) * (ymax_ - y2);
        y2 = ymax_;
    }
    return false;
clipped:
    last_.x = INT_MIN;
    return true;
}

void rasterPolyline::line(double rx1, double ry1, double rx2, double ry2, int caps)
{
    if (clipLine(rx1, ry1, rx2, ry2))
        return;
    lineFixed(toF26Dot6(rx1), toF26Dot6(ry1), toF26Dot6(rx2), toF26Dot6(ry2), caps);
}

// Steps one pixel at a time along the longer axis, from the smaller coordinate to the larger.
// Without caps the pixel at the larger end is left out: x from 10 to 13 colours 10, 11 and 12,
// whichever way the segment runs. The join tests then add or drop a pixel where this does not meet
// the previous segment.
void rasterPolyline::lineFixed(int x1, int y1, int x2, int y2, int caps)
{
    const QRgb color = color_;
    const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    // A segment too short to cover a pixel leaves this copy unchanged, so the next one still joins
    // to the last pixel really drawn.
    pixel last = last_;

    if (dx < dy) {
        // y is the major axis
        int dir = TopToBottom;
        bool swapped = false;
        // The loop only runs downwards, so an upward segment is turned round. The flag keeps the
        // true direction for the caps and joins.
        if (y1 > y2) {
            swapped = true;
            std::swap(y1, y2);
            std::swap(x1, x2);
            caps = swapCaps(caps);
            dir = BottomToTop;
        }
        const int xinc = fixedDiv16(x2 - x1, y2 - y1);
        // From 26.6 to 16.16. A multiplication, because coordinates can be negative and shifting
        // those left is not portable.
        int x = x1 * (1 << 10);
        // True when this segment runs exactly opposite to the last one. The cap at its true start
        // makes the turning point part of the line.
        if ((lastDir_ ^ (TopToBottom | BottomToTop)) == dir)
            caps |= swapped ? CapEnd : CapBegin;
        capAdjust(caps, y1, y2, x, xinc);
        // Rounds to whole rows, halves upwards: 10.5 gives row 11. ye is the row after the last
        // one.
        int ys = (y1 + 32) >> 6;
        int ye = (y2 + 32) >> 6;
        if (ys < ye) {
            // Moves x along the slope from the exact start to the first row drawn, so that x >> 16
            // is that row's column.
            x += ((((y1 + 32) & ~63) + (xinc < 0 ? 0 : 32) - y1) * xinc) >> 6;
            pixel first;
            first.x = x >> 16;
            first.y = ys;
            last.x = (x + (ye - ys - 1) * xinc) >> 16;
            last.y = ye - 1;
            // From here on, first and last follow the direction of travel, not the stepping order.
            if (swapped)
                std::swap(first, last);
            // Less than a quarter pixel sideways per row counts as axis-parallel.
            const bool axisAligned = std::abs(xinc) < (1 << 14);
            if (last_.x > INT_MIN) {
                if (first.x == last_.x && first.y == last_.y) {
                    // the previous segment drew this pixel
                    if (swapped) {
                        // For a turned segment the true start is the bottom row, so the range
                        // shrinks there. Otherwise the top row is dropped, and x has to move on
                        // with it.
                        --ye;
                    } else {
                        ++ys;
                        x += xinc;
                    }
                } else if (lastDir_ != dir &&
                           (((axisAligned && lastAxisAligned_) && last_.x != first.x && last_.y != first.y) ||
                            (std::abs(last_.x - first.x) > 1 || std::abs(last_.y - first.y) > 1))) {
                    // a pixel would be missing at the corner
                    if (swapped) {
                        ++ye;
                    } else {
                        --ys;
                        x -= xinc;
                    }
                } else if (lastDir_ == dir && std::abs(last_.x - first.x) <= 1 && std::abs(last_.y - first.y) > 1) {
                    // Shifts the line by half a minor step, then works out the end pixel again
                    // where it moved, because the next segment is compared with it.
                    x += xinc >> 1;
                    if (swapped)
                        last.x = x >> 16;
                    else
                        last.x = (x + (ye - ys - 1) * xinc) >> 16;
                }
            }
            // Direction and alignment are stored only when rows were covered, so a very short
            // segment does not disturb the next join.
            lastDir_ = dir;
            lastAxisAligned_ = axisAligned;
            // The column changes in one direction only, so testing both ends against the clip
            // covers the rows between them.
            const int xa = x >> 16, xb = (x + (ye - ys - 1) * xinc) >> 16;
            // (like the painter, at least one pixel even when the join emptied the range)
            if (ys < ye && ys >= clip_.top() && ye - 1 <= clip_.bottom() && std::min(xa, xb) >= clip_.left() &&
                std::max(xa, xb) <= clip_.right()) {
                // wholly inside the clip: no test per pixel
                QRgb* row = bits_ + size_t(ys) * size_t(stride_);
                if (xinc == 0) {
                    // Takes the path that skips rows already coloured in this column.
                    verticalRun(xa, ys, ye - 1);
                } else {
                    const size_t stride = size_t(stride_);
                    for (int k = ys; k < ye; ++k, row += stride, x += xinc)
                        row[x >> 16] = color;
                }
            } else {
                do {
                    plot(x >> 16, ys);
                    x += xinc;
                } while (++ys < ye);
            }
        }
    } else {
        // x is the major axis
        if (!dx) {
            last_ = last;
            return;
        }
        int dir = LeftToRight;
        bool swapped = false;
        if (x1 > x2) {
            swapped = true;
            std::swap(x1, x2);
            std::swap(y1, y2);
            caps = swapCaps(caps);
            dir = RightToLeft;
        }
        // The same method with the axes exchanged; exact diagonals come here too. From (0, 0) to
        // (4, 2) the increment is 32768 and the columns 0 to 3 get the rows 0, 0, 1, 1.
        const int yinc = fixedDiv16(y2 - y1, x2 - x1);
        int y = y1 * (1 << 10);
        if ((lastDir_ ^ (LeftToRight | RightToLeft)) == dir)
            caps |= swapped ? CapEnd : CapBegin;
        capAdjust(caps, x1, x2, y, yinc);
        int xs = (x1 + 32) >> 6;
        int xe = (x2 + 32) >> 6;
        if (xs < xe) {
            y += ((((x1 + 32) & ~63) + (yinc < 0 ? 0 : 32) - x1) * yinc) >> 6;
            pixel first;
            first.x = xs;
            first.y = y >> 16;
            last.x = xe - 1;
            last.y = (y + (xe - xs - 1) * yinc) >> 16;
            if (swapped)
                std::swap(first, last);
            const bool axisAligned = std::abs(yinc) < (1 << 14);
            if (last_.x > INT_MIN) {
                if (first.x == last_.x && first.y == last_.y) {
                    // For a turned segment the true start is the right end. At the left end, y has
                    // to advance together with the column.
                    if (swapped) {
                        --xe;
                    } else {
                        ++xs;
                        y += yinc;
                    }
                } else if (lastDir_ != dir &&
                           (((axisAligned && lastAxisAligned_) && last_.x != first.x && last_.y != first.y) ||
                            (std::abs(last_.x - first.x) > 1 || std::abs(last_.y - first.y) > 1))) {
                    if (swapped) {
                        ++xe;
                    } else {
                        // The added column lies before the start, so y steps back by one increment
                        // to match it.
                        --xs;
                        y -= yinc;
                    }
                } else if (lastDir_ == dir && std::abs(last_.x - first.x) <= 1 && std::abs(last_.y - first.y) > 1) {
                    y += yinc >> 1;
                    if (swapped)
                        last.y = y >> 16;
                    else
                        last.y = (y + (xe - xs - 1) * yinc) >> 16;
                }
            }
            lastDir_ = dir;
            lastAxisAligned_ = axisAligned;
            const int ya = y >> 16, yb = (y + (xe - xs - 1) * yinc) >> 16;
            if (xs < xe && xs >= clip_.left() && xe - 1 <= clip_.right() && std::min(ya, yb) >= clip_.top() &&
                std::max(ya, yb) <= clip_.bottom()) {
                QRgb* const bits = bits_;
                const size_t stride = size_t(stride_);
                for (; xs < xe; ++xs, y += yinc)
                    bits[size_t(y >> 16) * stride + size_t(xs)] = color;
            } else {
                do {
                    plot(xs, y >> 16);
                    y += yinc;
                } while (++xs < xe);
            }
        }
    }
    last_ = last;
}

// lineFixed for a vertical segment of whole pixels, (X, Y1) to (X, Y2), Y1 != Y2,
// without its general stepping: no minor-axis increment, so the cap and the
// same-direction half step move nothing but the rows.
inline void rasterPolyline::vertical(int X, int Y1, int Y2, int caps)
{
    int dir = TopToBottom;
    bool swapped = false;
    if (Y1 > Y2) {
        swapped = true;
        std::swap(Y1, Y2);
        caps = swapCaps(caps);
        dir = BottomToTop;
    }
    if ((lastDir_ ^ (TopToBottom | BottomToTop)) == dir)
        caps |= swapped ? CapEnd : CapBegin;
    int ys = Y1;
    // Rows 5 to 8 colour 5, 6 and 7, and row 8 only with an end cap. A begin cap moves the start
    // by half a pixel, which rounds back to the same row.
    int ye = (caps & CapEnd) ? Y2 + 1 : Y2;
    pixel first, last;
    first.x = last.x = X;
    first.y = ys;
    last.y = ye - 1;
    if (swapped)
        std::swap(first, last);
    if (last_.x > INT_MIN) {
        if (first.x == last_.x && first.y == last_.y) {
            if (swapped)
                --ye;
            else
                ++ys;
        } else if (lastDir_ != dir && ((lastAxisAligned_ && last_.x != first.x && last_.y != first.y) ||
                                       std::abs(last_.x - first.x) > 1 || std::abs(last_.y - first.y) > 1)) {
            if (swapped)
                ++ye;
            else
                --ys;
        }
    }
    lastDir_ = dir;
    // A slope of zero is within lineFixed's limit for axis-parallel, so the next segment must see
    // it as such.
    lastAxisAligned_ = true;
    if (ys < ye && ys >= clip_.top() && ye - 1 <= clip_.bottom() && X >= clip_.left() && X <= clip_.right()) {
        verticalRun(X, ys, ye - 1);
    } else {
        do {
            plot(X, ys);
        } while (++ys < ye);
    }
    last_ = last;
}

// Rows a to b are both included and must lie inside the clip, since nothing is tested here.
void rasterPolyline::verticalRun(int x, int a, int b)
{
    // Rows of this column that this polyline has colored already are skipped:
    // the column pass of the chart goes up and down the same column.
    auto fill = [this, x](int from, int to) {
        const QRgb color = color_;
        const size_t stride = size_t(stride_);
        QRgb* px = bits_ + size_t(from) * stride + size_t(x);
        for (int k = from; k <= to; ++k, px += stride)
            *px = color;
    };
    // Applies only if the new run overlaps or touches the remembered one, so that both form a
    // single range. With 10 to 20 coloured, a run from 15 to 25 fills 21 to 25 and the range
    // becomes 10 to 25. A run reaching past both ends fills two pieces.
    if (colX_ == x && a <= colHi_ + 1 && b >= colLo_ - 1) {
        if (a < colLo_)
            fill(a, std::min(b, colLo_ - 1));
        if (b > colHi_)
            fill(std::max(a, colHi_ + 1), b);
        colLo_ = std::min(colLo_, a);
        colHi_ = std::max(colHi_, b);
        return;
    }
    fill(a, b);
    // A separate run replaces the remembered range; rows coloured before it may then be written
    // twice, which does no harm in a single colour.
    colX_ = x;
    colLo_ = a;
    colHi_ = b;
}

// False means nothing was drawn and the painter has to do it. Fewer than two points count as done.
bool rasterPolyline::draw(const QPoint* points, int count, bool squareCap)
{
    if (!bits_ || count < 2)
        return count < 2;
    // A polyline that ends where it starts is left to the painter.
    if (points[0] == points[count - 1])
        return false;
    // With a square cap the painter sometimes leaves out the last point or the
    // pixel next to it; such an end is left to the painter unless it lies at
    // least two pixels outside the clip (the chart's polylines end beyond the
    // repainted strip).
    if (squareCap && clip_.adjusted(-2, -2, 2, 2).contains(QPointF(points[count - 1] + offset_).toPoint()))
        return false;
    // The join state and the coloured column belong to one polyline. Leftovers from an earlier one
    // could alter the first pixel or leave rows of the new colour unpainted.
    last_ = pixel();
    colX_ = INT_MIN;
    lastDir_ = NoDir;
    lastAxisAligned_ = false;
    const double ox = offset_.x(), oy = offset_.y();
    const int ix = int(ox), iy = int(oy);
    // With a whole-pixel translation, segments inside the rough clip bounds
    // go to the 26.6 stepping directly, in integers.
    const bool whole = ix == ox && iy == oy;
    const int xlo = int(xmin_), xhi = int(xmax_), ylo = int(ymin_), yhi = int(ymax_);
    int caps = squareCap ? CapBegin : 0;
    for (int i = 1; i < count; ++i) {
        // Only the outer ends get caps: the begin cap goes to the first segment and the end cap to
        // the last. A line of two points has both on one segment.
        if (squareCap && i == count - 1)
            caps |= CapEnd;
        const QPoint& a = points[i - 1];
        const QPoint& b = points[i];
        if (whole) {
            const int x1 = a.x() + ix, y1 = a.y() + iy, x2 = b.x() + ix, y2 = b.y() + iy;
            // Both ends are within the device bounds, so no clipping is needed and the factor of
            // 64 stays small.
            if (std::min(x1, x2) >= xlo && std::max(x1, x2) <= xhi && std::min(y1, y2) >= ylo &&
                std::max(y1, y2) <= yhi) {
                if (x1 == x2 && y1 != y2)
                    vertical(x1, y1, y2, caps);
                else
                    lineFixed(x1 * 64, y1 * 64, x2 * 64, y2 * 64, caps);
                // Cleared after the first segment, since inner points are handled by the join
                // tests.
                caps = 0;
                continue;
            }
        }
        line(a.x() + ox, a.y() + oy, b.x() + ox, b.y() + oy, caps);
        caps = 0;
    }
    return true;
}

// A line of zero length is refused and left to the caller.
bool rasterPolyline::drawLine(QPoint a, QPoint b, bool squareCap)
{
    if (!bits_ || a == b)
        return false;
    const int ox = int(offset_.x()), oy = int(offset_.y());
    if (squareCap && ox == offset_.x() && oy == offset_.y() && (a.x() == b.x() || a.y() == b.y())) {
        // Axis-parallel, whole pixels, both ends included: its pixels inside the clip.
        const int left = std::max(std::min(a.x(), b.x()) + ox, clip_.left());
        const int right = std::min(std::max(a.x(), b.x()) + ox, clip_.right());
        const int top = std::max(std::min(a.y(), b.y()) + oy, clip_.top());
        const int bottom = std::min(std::max(a.y(), b.y()) + oy, clip_.bottom());
        // Parts outside the clip give left > right or top > bottom, and then nothing is written.
        if (left <= right)
            for (int y = top; y <= bottom; ++y) {
                QRgb* row = bits_ + size_t(y) * size_t(stride_);
                std::fill(row + left, row + right + 1, color_);
            }
        return true;
    }
    // Any other line is drawn as a polyline with one segment, so it starts with the same clean
    // state as in draw().
    last_ = pixel();
    colX_ = INT_MIN;
    lastDir_ = NoDir;
    lastAxisAligned_ = false;
    line(a.x() + offset_.x(), a.y() + offset_.y(), b.x() + offset_.x(), b.y() + offset_.y(),
         squareCap ? CapBegin | CapEnd : 0);
    return true;
}

// Draws vertical lines that share the rows y0 to y1, both included, each in its own colour. It
// writes row by row, which follows the memory layout of the image. Equal rows or a fractional
// translation are refused before anything is written.
bool rasterPolyline::drawColumns(const int* xs, const QRgb* colors, int count, int y0, int y1)
{
    const int ox = int(offset_.x()), oy = int(offset_.y());
    if (!bits_ || y0 == y1 || ox != offset_.x() || oy != offset_.y())
        return false;
    // A line of whole pixels is exactly its pixels inside the clip.
    const int top = std::max(std::min(y0, y1) + oy, clip_.top());
    const int bottom = std::min(std::max(y0, y1) + oy, clip_.bottom());
    // Device columns and opaque colours of the lines inside the clip, in order.
    constexpr int chunk = 256;
    int cols[chunk];
    QRgb cs[chunk];
    // Handles the lines in groups that fit the fixed arrays: 600 lines make groups of 256, 256 and
    // 88.
    for (int from = 0; from < count; from += chunk) {
        int n = 0;
        for (int k = from; k < std::min(count, from + chunk); ++k) {
            const int x = xs[k] + ox;
            if (x >= clip_.left() && x <= clip_.right()) {
                cols[n] = x;
                // The order is kept, so where two lines share a column the later colour wins. The
                // alpha byte is forced to opaque.
                cs[n++] = colors[k] | 0xff000000u;
            }
        }
        // Bottom up: the rows filled last are the likeliest still in cache.
        for (int y = bottom; y >= top; --y) {
            QRgb* row = bits_ + size_t(y) * size_t(stride_);
            for (int k = 0; k < n; ++k)
                row[cols[k]] = cs[k];
        }
    }
    return true;
}

// Paints the rectangles in their order and the columns over them, with right and bottom edges
// included. Each band of equal rows is painted once and then copied downwards.
bool rasterPolyline::fillRows(const rect* rects, int rectCount, const int* xs, const QRgb* colors, int count,
                              int y0, int y1)
{
    const int ox = int(offset_.x()), oy = int(offset_.y());
    if (!bits_ || (count > 0 && y0 == y1) || ox != offset_.x() || oy != offset_.y())
        return false;
    // The rectangles in device coordinates, inside the clip.
    std::vector<rect> rs;
    rs.reserve(size_t(rectCount));
    // Starting values that the first visible shape replaces. If there is none, top stays above
    // bottom and the function ends early.
    int top = INT_MAX, bottom = INT_MIN;
    for (int k = 0; k < rectCount; ++k) {
        const rect& r = rects[k];
        const rect d{std::max(r.left + ox, clip_.left()), std::max(r.top + oy, clip_.top()),
                     std::min(r.right + ox, clip_.right()), std::min(r.bottom + oy, clip_.bottom()),
                     r.color | 0xff000000u};
        if (d.left > d.right || d.top > d.bottom)
            continue;
        rs.push_back(d);
        top = std::min(top, d.top);
        bottom = std::max(bottom, d.bottom);
    }
    // The columns' rows and device x inside the clip, as drawColumns.
    const int colTop = std::max(std::min(y0, y1) + oy, clip_.top());
    const int colBottom = std::min(std::max(y0, y1) + oy, clip_.bottom());
    std::vector<int> cols;
    std::vector<QRgb> cs;
    if (colTop <= colBottom)
        for (int k = 0; k < count; ++k) {
            const int x = xs[k] + ox;
            if (x >= clip_.left() && x <= clip_.right()) {
                cols.push_back(x);
                cs.push_back(colors[k] | 0xff000000u);
            }
        }
    if (!cols.empty()) {
        top = std::min(top, colTop);
        bottom = std::max(bottom, colBottom);
    }
    if (top > bottom)
        return true; // all outside the clip
    const int n = int(cols.size());
    // Later rectangles cover earlier ones and the columns come last, so this order decides which
    // colour stays.
    auto paintRow = [&](int y) {
        QRgb* row = bits_ + size_t(y) * size_t(stride_);
        for (const rect& r : rs)
            if (y >= r.top && y <= r.bottom)
                fillPixels(row + r.left, r.right - r.left + 1, r.color);
        if (y >= colTop && y <= colBottom)
            for (int k = 0; k < n; ++k)
                row[cols[size_t(k)]] = cs[size_t(k)];
    };
    // Rows between two of the rectangles' or columns' edges get the same
    // pixels: the first is painted, the others copy it (from the cache).
    std::vector<int> cuts = {top, bottom + 1};
    // Bands start at each edge: a rectangle on rows 0 to 9 and columns on rows 5 to 19 give the
    // cuts 0, 5, 10 and 20, so the bands are 0 to 4, 5 to 9 and 10 to 19.
    for (const rect& r : rs) {
        cuts.push_back(r.top);
        cuts.push_back(r.bottom + 1);
    }
    if (n > 0) {
        cuts.push_back(colTop);
        cuts.push_back(colBottom + 1);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<std::pair<int, int>> spans; // pixels written in a row of the band
    for (size_t i = 0; i + 1 < cuts.size() && cuts[i] <= bottom; ++i) {
        const int first = cuts[i], last = cuts[i + 1] - 1;
        if (first < top)
            continue;
        paintRow(first);
        if (last == first)
            continue;
        // Only runs that were painted may be copied; copying the whole row would overwrite pixels
        // between and beside the shapes.
        spans.clear();
        for (const rect& r : rs)
            if (first >= r.top && first <= r.bottom)
                spans.emplace_back(r.left, r.right);
        // Sorted by left edge, one pass is enough to merge: 0 to 9, 5 to 14 and 15 to 20 become 0
        // to 20.
        std::sort(spans.begin(), spans.end());
        size_t m = 0; // merged in place: touching or overlapping runs
        for (size_t k = 1; k < spans.size(); ++k) {
            if (spans[k].first <= spans[m].second + 1)
                spans[m].second = std::max(spans[m].second, spans[k].second);
            else
                spans[++m] = spans[k];
        }
        // Without this test an empty list would grow to one run at column 0, and that pixel would
        // be copied down the band.
        if (!spans.empty())
            spans.resize(m + 1);
        // Remembers where the rectangle runs end, because the loop appends to the same list and
        // should compare columns with those runs only.
        const size_t merged = spans.size();
        if (first >= colTop && first <= colBottom)
            for (int x : cols) // columns outside the rectangles (none under a background)
                if (std::none_of(spans.begin(), spans.begin() + long(merged),
                                 [x](const std::pair<int, int>& sp) { return x >= sp.first && x <= sp.second; }))
                    spans.emplace_back(x, x);
        const QRgb* src = bits_ + size_t(first) * size_t(stride_);
        for (int y = first + 1; y <= last; ++y) {
            QRgb* row = bits_ + size_t(y) * size_t(stride_);
            for (const auto& sp : spans)
                std::memcpy(row + sp.first, src + sp.first, size_t(sp.second - sp.first + 1) * sizeof(QRgb));
        }
    }
    return true;
}
