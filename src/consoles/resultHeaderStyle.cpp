/*
 * Wraps a separate Fusion instance in a proxy that puts one retained palette into the header
 * options it forwards. Both draw overrides pass their option through samePalette, which swaps the
 * palette for header sections and sort arrows and hands other elements on untouched. The retained
 * palette is mutable because drawing is const.
 */
#include "consoles/resultHeaderStyle.h"

#include <QApplication>
#include <QStyleFactory>

#include <cstring>

resultHeaderStyle* resultHeaderStyle::forHeaders(QObject* parent)
{
    if (std::strcmp(QApplication::style()->metaObject()->className(), "QFusionStyle") != 0)
        return nullptr;
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    if (!fusion)
        return nullptr;
    auto* s = new resultHeaderStyle(fusion); // owns fusion
    s->setParent(parent);
    return s;
}

const QStyleOption* resultHeaderStyle::samePalette(bool header, const QStyleOption* option,
                                                   QStyleOptionHeader& copy) const
{
    const auto* h = header ? qstyleoption_cast<const QStyleOptionHeader*>(option) : nullptr;
    if (!h)
        return option;
    // isCopyOf is the cheap test for shared data, and brushes are compared only when it fails. An
    // equal palette leaves palette_ alone, so its cache key stays the same between sections.
    if (!palette_.isCopyOf(h->palette) && palette_ != h->palette)
        palette_ = h->palette;
    copy = *h;
    copy.palette = palette_;
    return &copy;
}

void resultHeaderStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const
{
    // Lives in this frame because samePalette may return a pointer to it.
    QStyleOptionHeader copy;
    QProxyStyle::drawControl(element, samePalette(element == CE_HeaderSection, option, copy), painter, widget);
}

void resultHeaderStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                      const QWidget* widget) const
{
    QStyleOptionHeader copy;
    QProxyStyle::drawPrimitive(element, samePalette(element == PE_IndicatorHeaderArrow, option, copy), painter,
                               widget);
}
