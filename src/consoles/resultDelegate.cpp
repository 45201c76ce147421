/*
 * Paints grid cells from text layouts that are kept between paints. paint first hands the cells it
 * does not cover to the style; for the others it draws the panel, asks the cellTextCache for the
 * text and draws the layout it gets back. On a miss the cache calls layCellText, which lays the
 * whole text out, elides or cuts its lines, and lays the outcome out a second time only if it
 * differs from the text.
 */
#include "consoles/resultDelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTextLine>
#include <QTextOption>

#include <cstring>
#include <utility>

namespace {

// One line per line separator, each as wide as the text rectangle, one under the
// other (QCommonStyle's item text layout).
void layLines(QTextLayout& layout, int lineWidth)
{
    qreal height = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width has to be set before height is read: setting it lays out the glyphs of the
        // line and so gives the line its height.
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
}

std::unique_ptr<QTextLayout> laidOut(const QString& text, const QFont& font, const QTextOption& option, int width)
{
    auto layout = std::make_unique<QTextLayout>(text, font);
    layout->setCacheEnabled(true); // the glyphs stay for the next paints
    layout->setTextOption(option);
    layLines(*layout, width);
    return layout;
}

// The styles whose item view cells are QCommonStyle's: background panel, text,
// focus frame.
bool commonItemStyle(const QStyle* style)
{
    // The match is exact: a subclass with its own Q_OBJECT reports another name, and its cells are
    // left to the style.
    const char* name = style->metaObject()->className();
    return std::strcmp(name, "QFusionStyle") == 0 || std::strcmp(name, "QWindowsStyle") == 0;
}

} // namespace

cellTextCache::shaped layCellText(const QString& text, const QFont& font, int w, int h, Qt::Alignment alignment,
                                  Qt::LayoutDirection direction, Qt::TextElideMode mode)
{
    QTextOption option;
    // ManualWrap breaks only at line separators, so a line wider than w stays one line and is
    // caught as tooWide below.
    option.setWrapMode(QTextOption::ManualWrap);
    option.setTextDirection(direction);
    option.setAlignment(QStyle::visualAlignment(direction, alignment));
    const QRect textRect(0, 0, w, h);
    std::unique_ptr<QTextLayout> full = laidOut(text, font, option, w);
    // Only the top of this rectangle is used, and it is negative when centred text is taller than
    // h. Three lines of 20 in a height of 20 give 10 - 30 = -20: the first line ends at 0 and is
    // skipped, the second ends at 20 and gets the ellipsis because half of the third would reach
    // 30, and the loop stops there.
    const QRect layoutRect = QStyle::alignedRect(Qt::LeftToRight, alignment,
                                                 full->boundingRect().size().toSize(), textRect);
    QPointF at(0, layoutRect.top());
    QString shown;
    qreal height = 0;
    const int lines = full->lineCount();
    for (int i = 0; i < lines; ++i) {
        const QTextLine line = full->lineAt(i);
        height += line.height();
        if (height + layoutRect.top() <= textRect.top()) { // above the rectangle
            at.ry() += line.height();
            continue;
        }
        const bool tooWide = line.naturalTextWidth() > textRect.width();
        bool lastShown = false;
        if (!tooWide && i + 1 < lines) {
            // elided when less than half of the next line would show
            const int nextHeight = int(height + full->lineAt(i + 1).height() / 2);
            lastShown = nextHeight + layoutRect.top() > textRect.height() + textRect.top();
        }
        QString part = text.mid(line.textStart(), line.textLength());
        if (tooWide || lastShown) {
            if (lastShown) {
                // The separator has to go first, or the ellipsis would land on a line of its own.
                if (part.endsWith(QChar::LineSeparator))
                    part.chop(1);
                part += QChar(0x2026);
            }
            shown += QFontMetrics(font).elidedText(part, mode, textRect.width());
            // Eliding may have cut the separator off; without it the next line would run on in
            // this one.
            if (i < lines - 1 && !shown.endsWith(QChar::LineSeparator))
                shown += QChar::LineSeparator;
        } else {
            shown += part;
        }
        if (height + layoutRect.top() >= textRect.bottom())
            break; // the rest is below the rectangle
    }
    cellTextCache::shaped out;
    out.offset = at;
    out.layout = shown == text ? std::move(full) : laidOut(shown, font, option, w);
    return out;
}

cellTextCache::key::key(QString t, int w, int h, int align, int dir, int elideMode)
    : text(std::move(t)), width(w), height(h), alignment(align), direction(dir), elide(elideMode)
{
    // Reads the member, since t has been moved from. Multiplying by 31 at each step makes the
    // order count: from a text hash of 0, width 100 and height 20 give 3120, width 20 and height
    // 100 give 720.
    hash = qHash(text);
    for (int v : {width, height, alignment, direction, elide})
        hash = hash * 31u + uint(v);
}

const cellTextCache::shaped& cellTextCache::get(const key& k, const QFont& font)
{
    // The font is not part of the key, so texts laid out in another font have to go before the
    // lookup.
    if (!hasFont_ || font != font_) {
        texts_.clear();
        font_ = font;
        hasFont_ = true;
    }
    if (const shaped* s = texts_.object(k))
        return *s;
    ++laidOut_;
    auto* s = new shaped(layCellText(k.text, font, k.width, k.height, Qt::Alignment(k.alignment),
                                     Qt::LayoutDirection(k.direction), Qt::TextElideMode(k.elide)));
    // The cache owns s from here on and may delete it at a later insert, so the returned reference
    // holds only until the next get or clear. Each text costs 1, and keep must be at least 1:
    // insert deletes at once an object that costs more than the whole cache.
    texts_.insert(k, s);
    return *s;
}

void resultDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QStyleOptionViewItem::ViewItemFeatures other =
        QStyleOptionViewItem::WrapText | QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
    if ((opt.state & (QStyle::State_HasFocus | QStyle::State_Editing)) || (opt.features & other) ||
        !opt.showDecorationSelected || !commonItemStyle(style) || opt.text.contains(QChar(0x9c))) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        return;
    }
    // QCommonStyle's CE_ItemViewItem without icon, check box and focus frame: the
    // text rectangle is the cell less the focus frame's margin left and right.
    QString text;
    std::swap(text, opt.text); // the panel does not depend on it
    painter->save();
    // A text taller than its cell can start above it or end below it; the clip keeps it out of the
    // neighbouring rows until restore.
    painter->setClipRect(opt.rect);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    if (!text.isEmpty()) {
        // Disabled outranks Inactive: the window's active state counts only for an enabled cell.
        QPalette::ColorGroup cg = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        if (cg == QPalette::Normal && !(opt.state & QStyle::State_Active))
            cg = QPalette::Inactive;
        // The layout is drawn with the painter's pen, so one kept text serves selected and
        // unselected cells alike.
        painter->setPen(
            opt.palette.color(cg, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
        const cellTextCache::shaped& s =
            texts_.get(cellTextCache::key(std::move(text), textRect.width(), textRect.height(),
                                          int(opt.displayAlignment), int(opt.direction), int(opt.textElideMode)),
                       opt.font);
        // The offset is relative to the text rectangle, which lets a cell that has scrolled
        // elsewhere reuse its layout.
        s.layout->draw(painter, QPointF(textRect.topLeft()) + s.offset);
    }
    painter->restore();
}
