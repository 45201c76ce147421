#pragma once
// The style of a result grid's headers where the application's style is Fusion:
// Fusion itself, handed one palette object for equal palettes. The headers'
// style sheet gives every section it paints a fresh copy of the palette, and
// Fusion keys the pixmaps it caches for sections (and sort arrows) by the
// palette's cache key, so each row number painted made a new pixmap and a new
// QPixmapCache key; the keys piled up until the cache's periodic flush freed a
// hundred thousand of them within one frame. With one palette object the
// sections come from the cache; what is painted does not change (the palettes
// are equal brush for brush).
#include <QPalette>
#include <QProxyStyle>
#include <QStyleOptionHeader>

class resultHeaderStyle : public QProxyStyle {
    Q_OBJECT
public:
    // A new style for headers, or nullptr when the application's style is not
    // Fusion (its headers are left as they are).
    static resultHeaderStyle* forHeaders(QObject* parent);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    explicit resultHeaderStyle(QStyle* fusion) : QProxyStyle(fusion) {}
    // option itself, or when header holds a copy of it with the kept palette
    // object (option's palette is kept when it differs).
    const QStyleOption* samePalette(bool header, const QStyleOption* option, QStyleOptionHeader& copy) const;

    mutable QPalette palette_;
};
