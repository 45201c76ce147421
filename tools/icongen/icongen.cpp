// Draws the program's icons with QPainter: the program icon (favicon.png,
// favicon.ico with several sizes, logo.png) and the SQL console toolbar icons.
// Every drawing works in a 32 x 32 design grid and is rendered at the target size,
// so strokes stay on whole pixels at 16 and 32 pixels.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using Draw = std::function<void(QPainter&)>;

// palette shared by all icons
const QColor ink(0x37, 0x41, 0x4f);
const QColor green(0x2e, 0x9d, 0x4f);
const QColor greenDark(0x1f, 0x7a, 0x3b);
const QColor blue(0x2b, 0x6c, 0xc4);
const QColor blueLight(0x8c, 0xb6, 0xea);
const QColor red(0xd0, 0x3b, 0x35);
const QColor amber(0xe8, 0xa3, 0x2e);
const QColor amberDark(0xb9, 0x7b, 0x17);
const QColor teal(0x11, 0x5e, 0x67);
const QColor tealLight(0x1c, 0x8a, 0x94);

// Width is in grid units and grows with the image: 2.5 becomes 1.25 pixels at size 16 and 5 at 64.
// Round caps reach half the width past the end points, so strokes near the border need that much
// room.
QPen pen(const QColor& c, double w)
{
    QPen p(c, w);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

QImage render(int size, const Draw& draw)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; without this fill the area around the icon would
    // show garbage.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(size / 32.0, size / 32.0);
    draw(p);
    p.end();
    return img;
}

// --- program icon --------------------------------------------------------

void programIcon(QPainter& p, bool detailed)
{
    QLinearGradient bg(0, 0, 0, 32);
    bg.setColorAt(0, tealLight);
    bg.setColorAt(1, teal);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    // These lines are 0.5 units wide, just 0.25 pixels at size 16, where they would blur into the
    // background; main asks for them from 48 pixels up.
    if (detailed) {
        p.setPen(QPen(QColor(255, 255, 255, 50), 0.5));
        for (double y : {10.0, 16.0, 22.0})
            p.drawLine(QPointF(5, y), QPointF(27, y));
    }
    // time axis
    p.setPen(pen(QColor(255, 255, 255, 170), 1.5));
    p.drawLine(QPointF(5.5, 26), QPointF(26.5, 26));
    // secondary series
    QPainterPath second;
    second.moveTo(6, 21);
    second.lineTo(11, 18);
    second.lineTo(16, 19.5);
    second.lineTo(21, 14);
    second.lineTo(26, 15);
    p.setPen(pen(QColor(0xff, 0xc8, 0x5a), 2));
    // The gradient brush of the plate is still set; left on, drawPath would fill the area under
    // the open line. This also covers the main series below.
    p.setBrush(Qt::NoBrush);
    p.drawPath(second);
    // main series
    QPainterPath main;
    // Uses the same x positions as the second series (6 to 26 in steps of 5) and is painted later,
    // so it lies on top where they meet.
    main.moveTo(6, 16);
    main.lineTo(11, 10);
    main.lineTo(16, 14);
    main.lineTo(21, 6.5);
    main.lineTo(26, 9);
    p.setPen(pen(Qt::white, 2.5));
    p.drawPath(main);
}

// --- toolbar icons -------------------------------------------------------

void playTriangle(QPainter& p, const QRectF& r, const QColor& fill, const QColor& edge)
{
    QPainterPath tri;
    tri.moveTo(r.left(), r.top());
    tri.lineTo(r.right(), r.center().y());
    tri.lineTo(r.left(), r.bottom());
    tri.closeSubpath();
    p.setPen(pen(edge, 1.5));
    p.setBrush(fill);
    p.drawPath(tri);
}

// Leaves the white pen and the fill brush set on the painter; callers choose their own pen for the
// mark they draw on it. The ring adds 0.75 to the radius: centre 24 with radius 7 ends at 31.75,
// just inside the grid.
void badge(QPainter& p, const QPointF& c, double radius, const QColor& fill)
{
    p.setPen(pen(Qt::white, 1.5));
    p.setBrush(fill);
    p.drawEllipse(c, radius, radius);
}

void execute(QPainter& p)
{
    playTriangle(p, QRectF(8, 5, 18, 22), green, greenDark);
}

void executeSelection(QPainter& p)
{
    // run only the marked text: triangle beside a selection bracket
    playTriangle(p, QRectF(12, 6, 16, 20), green, greenDark);
    p.setPen(pen(ink, 2.5));
    // playTriangle leaves its green fill set, which would otherwise colour the inside of the
    // bracket.
    p.setBrush(Qt::NoBrush);
    QPainterPath bracket;
    bracket.moveTo(9, 5);
    bracket.lineTo(4.5, 5);
    bracket.lineTo(4.5, 27);
    bracket.lineTo(9, 27);
    p.drawPath(bracket);
}

void executeNewTab(QPainter& p)
{
    // run into a new result tab: triangle with a "+" badge
    playTriangle(p, QRectF(4, 4, 17, 21), green, greenDark);
    badge(p, QPointF(24, 24), 7, blue);
    p.setPen(pen(Qt::white, 2.5));
    p.drawLine(QPointF(24, 20), QPointF(24, 28));
    p.drawLine(QPointF(20, 24), QPointF(28, 24));
}

void beautify(QPainter& p)
{
    // indented lines of code
    const struct {
        double x1, x2, y;
        QColor c;
    } lines[] = {{4, 22, 6, blue}, {10, 28, 12, ink}, {10, 24, 18, ink}, {4, 18, 24, blue}};
    // Rows are 6 units apart and 3 thick, so gaps equal the strokes. Starting x is 4 for the outer
    // lines and 10 for the indented ones.
    for (const auto& l : lines) {
        p.setPen(pen(l.c, 3));
        p.drawLine(QPointF(l.x1, l.y), QPointF(l.x2, l.y));
    }
    // a small spark
    p.setPen(pen(amber, 2));
    p.drawLine(QPointF(26, 21), QPointF(26, 29));
    p.drawLine(QPointF(22, 25), QPointF(30, 25));
}

void sqlBrowser(QPainter& p)
{
    // folder
    QPainterPath folder;
    folder.moveTo(2.5, 8);
    folder.lineTo(2.5, 26);
    folder.lineTo(24, 26);
    folder.lineTo(24, 10);
    folder.lineTo(13, 10);
    folder.lineTo(11, 7);
    folder.lineTo(4, 7);
    folder.closeSubpath();
    p.setPen(pen(amberDark, 1.5));
    p.setBrush(amber);
    p.drawPath(folder);
    // magnifier
    p.setPen(pen(ink, 2.5));
    // Slightly see-through, so the folder behind the lens still shows faintly.
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawEllipse(QPointF(20, 17), 6, 6);
    p.setPen(pen(ink, 3.5));
    // Starts at the lower right rim of the lens: at 45 degrees the circle passes through about
    // (24.2, 21.2).
    p.drawLine(QPointF(24.5, 21.5), QPointF(29, 26));
}

// Paints the body first, then the lid ellipse over its upper edge, then one band line. The badge
// of the calling icon has to come afterwards to lie on top.
void database(QPainter& p, const QColor& body, const QColor& top)
{
    const QRectF r(3, 4, 20, 24);
    const double eh = 6;
    QPainterPath cyl;
    cyl.moveTo(r.left(), r.top() + eh / 2);
    cyl.lineTo(r.left(), r.bottom() - eh / 2);
    // Angles run counter-clockwise in degrees from three o'clock, so 180 plus 180 goes from the
    // left side through the bottom to the right. The sides run from y 7 to 25, and this arc bulges
    // down to 28.
    cyl.arcTo(QRectF(r.left(), r.bottom() - eh, r.width(), eh), 180, 180);
    cyl.lineTo(r.right(), r.top() + eh / 2);
    // The negative span returns from right to left along the front rim of the lid, closing the
    // body under the ellipse drawn next.
    cyl.arcTo(QRectF(r.left(), r.top(), r.width(), eh), 0, -180);
    p.setPen(pen(body.darker(140), 1.5));
    p.setBrush(body);
    p.drawPath(cyl);
    p.setBrush(top);
    p.drawEllipse(QRectF(r.left(), r.top(), r.width(), eh));
    p.setBrush(Qt::NoBrush);
    // drawArc counts in sixteenths of a degree, unlike arcTo above. The lower half of the ellipse
    // is drawn, from y 15 at the sides down to 18 in the middle.
    p.drawArc(QRectF(r.left(), r.top() + 8, r.width(), eh), 180 * 16, 180 * 16);
}

void connectIcon(QPainter& p)
{
    database(p, blue, blueLight);
    badge(p, QPointF(24, 23), 7.5, green);
    // check mark
    p.setPen(pen(Qt::white, 2.5));
    QPainterPath tick;
    tick.moveTo(20.5, 23);
    tick.lineTo(23, 25.5);
    tick.lineTo(27.5, 20);
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
}

void disconnectIcon(QPainter& p)
{
    // Same layout as connectIcon with a grey body, so the pair differs in colour and mark but not
    // in position.
    database(p, QColor(0x8a, 0x94, 0xa3), QColor(0xc6, 0xcd, 0xd6));
    badge(p, QPointF(24, 23), 7.5, red);
    p.setPen(pen(Qt::white, 2.5));
    p.drawLine(QPointF(21, 20), QPointF(27, 26));
    p.drawLine(QPointF(27, 20), QPointF(21, 26));
}

void abortIcon(QPainter& p)
{
    // stop sign
    QPolygonF oct;
    const double a = 7.5, b = 14.5; // half side pieces of an octagon in a 29 box
    const QPointF c(16, 16);
    // Corners go clockwise on screen from (8.5, 1.5) and (23.5, 1.5); drawPolygon joins the last
    // one to the first.
    oct << c + QPointF(-a, -b) << c + QPointF(a, -b) << c + QPointF(b, -a) << c + QPointF(b, a) << c + QPointF(a, b)
        << c + QPointF(-a, b) << c + QPointF(-b, a) << c + QPointF(-b, -a);
    p.setPen(pen(red.darker(130), 1.5));
    p.setBrush(red);
    p.drawPolygon(oct);
    p.setPen(pen(Qt::white, 3.5));
    p.drawLine(QPointF(9, 16), QPointF(23, 16));
}

void stopIcon(QPainter& p)
{
    // a red square: stop what runs now
    p.setPen(pen(red.darker(130), 1.5));
    p.setBrush(red);
    p.drawRoundedRect(QRectF(7, 7, 18, 18), 3, 3);
}

void refreshIcon(QPainter& p)
{
    // one circular arrow
    const QPointF c(16, 16);
    // Degrees counter-clockwise from three o'clock: the arc starts just left of the top and ends
    // at 385, which is 25 degrees, leaving an 85 degree gap at the upper right for the arrow head.
    const double r = 10, start = 110, span = 275;
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(green, 3.5));
    p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), int(start * 16), int(span * 16));
    // Here the end is cos 0.91, sin 0.42, giving about (25.1, 11.8). The sine is negated because y
    // grows downwards on screen; `ahead` is the derivative of `radial` by the angle, so the head
    // follows if start or span changes.
    const double a = (start + span) * M_PI / 180;
    const QPointF radial(std::cos(a), -std::sin(a));  // outwards, screen coordinates
    const QPointF ahead(-std::sin(a), -std::cos(a));  // direction of travel
    const QPointF end = c + r * radial;
    QPolygonF head;
    // The tip lies 6.5 units ahead, and the base, 11 wide, sits 1 unit back so that it overlaps
    // the arc. The round cap of the arc disappears under the head.
    head << end + 6.5 * ahead << end + 5.5 * radial - 1.0 * ahead << end - 5.5 * radial - 1.0 * ahead;
    p.setPen(pen(green, 1));
    p.setBrush(green);
    p.drawPolygon(head);
}

void sheet(QPainter& p, const QRectF& r, bool grid)
{
    p.setPen(pen(ink, 1.5));
    p.setBrush(Qt::white);
    p.drawRoundedRect(r, 1.5, 1.5);
    if (!grid)
        return;
    p.setPen(pen(blue, 1.5));
    const double top = r.top() + 5.5;
    // Inset by half the outline width to keep the ink border visible, and filled before the grid
    // lines so they stay on top.
    p.fillRect(QRectF(r.left() + 0.75, r.top() + 0.75, r.width() - 1.5, 4.75), blueLight);
    // Both loops stop 1 unit short of the border to avoid doubling it. For the sheet in abapCopy,
    // rows fall at 14.5, 19.5 and 24.5, and columns at about 16.3 and 22.7.
    for (double y = top; y < r.bottom() - 1; y += 5)
        p.drawLine(QPointF(r.left() + 1, y), QPointF(r.right() - 1, y));
    for (double x = r.left() + r.width() / 3; x < r.right() - 1; x += r.width() / 3)
        p.drawLine(QPointF(x, r.top() + 1), QPointF(x, r.bottom() - 1));
}

void abapCopy(QPainter& p)
{
    sheet(p, QRectF(3, 3, 17, 19), false);
    // Painted second, so its white fill hides the overlapped corner of the first sheet.
    sheet(p, QRectF(10, 9, 19, 20), true);
}

void helpIcon(QPainter& p)
{
    p.setPen(pen(blue.darker(130), 1.5));
    p.setBrush(blue);
    p.drawEllipse(QRectF(2, 2, 28, 28));
    p.setPen(pen(Qt::white, 3.5));
    p.setBrush(Qt::NoBrush);
    QPainterPath q;
    q.moveTo(11.5, 12);
    q.cubicTo(11.5, 6, 21, 6, 20.5, 12);
    q.cubicTo(20.2, 15.5, 16, 15.5, 16, 19.5);
    p.drawPath(q);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(16, 24.5), 2.2, 2.2);
}

bool savePng(const QImage& img, const QString& path)
{
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// An ICO file whose images are stored as PNG (supported since Windows Vista and
// by every current reader).
bool saveIco(const QList<QImage>& images, const QString& path)
{
    // The images are encoded up front because the directory, written before the data, needs their
    // byte sizes.
    QList<QByteArray> pngs;
    for (const QImage& img : images) {
        QByteArray data;
        QBuffer buf(&data);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        pngs << data;
    }
    QByteArray out;
    // Low byte first, as ICO requires, whatever the byte order of the machine.
    auto put16 = [&out](quint16 v) { out.append(char(v & 0xff)).append(char(v >> 8)); };
    auto put32 = [&](quint32 v) { put16(v & 0xffff); put16(v >> 16); };
    put16(0);
    put16(1);
    put16(quint16(images.size()));
    // The first image follows the 6-byte header and one 16-byte entry per image: 6 + 16 * 7 = 118
    // for the seven sizes main passes. Each entry then moves the offset on by its PNG size.
    quint32 offset = 6 + 16 * images.size();
    for (int i = 0; i < images.size(); ++i) {
        const int s = images[i].width();
        // One byte cannot hold 256, so ICO writes it as 0. The width also serves as the height, so
        // images must be square, as render makes them.
        out.append(char(s >= 256 ? 0 : s)).append(char(s >= 256 ? 0 : s));
        out.append(char(0)).append(char(0));
        put16(1);
        put16(32);
        put32(quint32(pngs[i].size()));
        put32(offset);
        offset += pngs[i].size();
    }
    // Must keep the order of the directory entries, since their offsets were summed in that order.
    for (const QByteArray& png : pngs)
        out += png;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// All icons side by side at 16, 24 and 32 pixels on light and dark ground.
QImage previewSheet(const QList<Draw>& draws)
{
    const int sizes[] = {16, 24, 32};
    const int cell = 40;
    QImage sheetImg(cell * draws.size(), cell * 6, QImage::Format_ARGB32);
    sheetImg.fill(QColor(0xf4, 0xf4, 0xf4));
    QPainter p(&sheetImg);
    p.fillRect(0, cell * 3, sheetImg.width(), cell * 3, QColor(0x30, 0x30, 0x30));
    for (int row = 0; row < 6; ++row) {
        const int s = sizes[row % 3];
        // Icons are rendered anew at each size rather than scaled, so the sheet shows the real
        // result. Centring a 16-pixel icon in a 40-pixel cell leaves 12 pixels on each side.
        for (int i = 0; i < draws.size(); ++i)
            p.drawImage(i * cell + (cell - s) / 2, row * cell + (cell - s) / 2, render(s, draws[i]));
    }
    return sheetImg;
}

} // namespace

int main(int argc, char** argv)
{
    // Painting on images needs no display connection, so no application object.
    if (argc < 2) {
        std::fprintf(stderr, "usage: icongen <output folder> [<preview.png>]\n");
        return 2;
    }
    // QDir just builds the paths here; the folder has to exist already, or the saves fail.
    const QDir dir(argv[1]);
    bool ok = true;

    const Draw simple = [](QPainter& p) { programIcon(p, false); };
    const Draw detailed = [](QPainter& p) { programIcon(p, true); };
    // `&=` evaluates its right side even after a failure, so the remaining files are still written
    // and the exit code becomes 1.
    ok &= savePng(render(128, detailed), dir.filePath("favicon.png"));
    ok &= savePng(render(256, detailed), dir.filePath("logo.png"));
    QList<QImage> icoImages;
    for (int s : {16, 24, 32, 48, 64, 128, 256})
        icoImages << render(s, s < 48 ? simple : detailed);
    ok &= saveIco(icoImages, dir.filePath("favicon.ico"));

    const QList<QPair<QString, Draw>> toolbar = {
        {"F8_icon.png", execute},          {"F8alt_icon.png", executeSelection}, {"F8ctrl_icon.png", executeNewTab},
        {"format.png", beautify},          {"sqlbrowser.png", sqlBrowser},       {"connect.png", connectIcon},
        {"disconnect.png", disconnectIcon}, {"abort.png", abortIcon},            {"stop.png", stopIcon},
        {"refresh.png", refreshIcon},
        {"abapcopy.png", abapCopy},        {"help.png", helpIcon},
    };
    QList<Draw> all{simple};
    for (const auto& t : toolbar) {
        ok &= savePng(render(32, t.second), dir.filePath(t.first));
        QString hi = t.first;
        hi.replace(".png", "@2x.png");
        ok &= savePng(render(64, t.second), dir.filePath(hi));
        all << t.second;
    }
    if (argc > 2)
        ok &= savePng(previewSheet(all), argv[2]);
    return ok ? 0 : 1;
}
