#pragma once
// The cells of a result grid, painted as QStyledItemDelegate paints them under the
// Fusion and Windows styles, but with each text shaped once: the style lays a
// cell's text out up to four times a paint (its size, the elision, the elided text
// and the drawn layout). Here the laid-out text of a cell (elided as the style
// elides it, placed where the style places it) is kept, keyed by the text and the
// cell's size, for the cells of the last screens; a page of new rows lays each new
// text out once (an elided one once more, elided), and a repaint of rows already
// seen lays out nothing.
//
// Cells the style would paint differently (a focus frame, an icon, a check box,
// word wrap, another style) go to QStyledItemDelegate itself.
#include <QCache>
#include <QFont>
#include <QPointF>
#include <QString>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <cstddef>
#include <memory>

// Laid-out cell texts, the ones used last kept: past keep texts, each new one
// drops the one used longest ago (one at a time: a page never frees a whole cache).
class cellTextCache {
public:
    explicit cellTextCache(std::size_t keep) : texts_(int(keep)) {}

    // A text in a text rectangle of width x height, with its alignment, direction
    // and elide mode; hashed once (a lookup and a drop each need the hash).
    struct key {
        key(QString t, int w, int h, int align, int dir, int elideMode);
        QString text;
        int width, height; // the text rectangle
        int alignment, direction, elide;
        uint hash;
        bool operator==(const key& o) const
        {
            return hash == o.hash && width == o.width && height == o.height && alignment == o.alignment &&
                   direction == o.direction && elide == o.elide && text == o.text;
        }
    };
    // What the style draws for a text: the layout of the shown (perhaps elided)
    // text, drawn at the text rectangle's top left plus offset.
    struct shaped {
        std::unique_ptr<QTextLayout> layout;
        QPointF offset;
    };

    // The laid-out text for a cell's text in the font; a font other than the last
    // one drops all texts.
    const shaped& get(const key& k, const QFont& font);
    void clear() { texts_.clear(); }
    std::size_t size() const { return std::size_t(texts_.size()); }
    std::size_t keep() const { return std::size_t(texts_.maxCost()); }
    // Texts laid out so far (those not found kept).
    std::size_t laidOut() const { return laidOut_; }

private:
    QCache<key, shaped> texts_;
    QFont font_;
    bool hasFont_ = false;
    std::size_t laidOut_ = 0;
};

inline uint qHash(const cellTextCache::key& k, uint seed = 0)
{
    return k.hash ^ seed;
}

// The text a style shows for an item's text in a text rectangle of w x h pixels:
// lines split at line separators, each elided with mode when wider than w, lines
// below the rectangle cut and the last visible one elided when the next would not
// show by half; laid out as the style draws it.
cellTextCache::shaped layCellText(const QString& text, const QFont& font, int w, int h, Qt::Alignment alignment,
                                  Qt::LayoutDirection direction, Qt::TextElideMode mode);

class resultDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit resultDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Some fifteen pages of a full-screen grid of twenty columns (about 5 MB).
    static constexpr std::size_t keepTexts = 4096;
    const cellTextCache& texts() const { return texts_; }
    // Drops the kept texts (a grid that is not shown keeps none).
    void forgetTexts() { texts_.clear(); }

private:
    mutable cellTextCache texts_{keepTexts};
};
