/*
 * Draws the symbol afresh for each request through renderSymbol, so no pixels are kept between
 * calls. paint and scaledPixmap both work out a pixel size and take their colour from colorFor;
 * pixmap is scaledPixmap at scale 1. The name and the base colour are the whole state, and clone
 * hands both to a new engine.
 */
#include "platform/symbols/SymbolIconEngine.h"

#include "platform/symbols/SymbolTable.h"

#include <QPainter>
#include <QPixmap>

namespace lumaroo {

SymbolIconEngine::SymbolIconEngine(QString symbolName, QColor color)
    : m_symbolName(std::move(symbolName)), m_color(std::move(color))
{
}

QColor SymbolIconEngine::colorFor(QIcon::Mode mode) const
{
    QColor color = m_color;
    // The alpha is multiplied, not replaced: a colour at alpha 0.5 drops to 0.2 when disabled, and
    // a fully transparent one stays transparent.
    if (mode == QIcon::Disabled)
        color.setAlphaF(color.alphaF() * disabledOpacity);
    return color;
}

void SymbolIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State)
{
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // At ratio 1.5 a 16 by 16 rect asks for 24 by 24 pixels, which drawImage fits back into the
    // rect.
    const QSize pixels(qRound(rect.width() * ratio), qRound(rect.height() * ratio));
    const QImage image = renderSymbol(m_symbolName, colorFor(mode), pixels);
    if (!image.isNull())
        painter->drawImage(rect, image);
}

QPixmap SymbolIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return scaledPixmap(size, mode, state, 1.0);
}

QPixmap SymbolIconEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale)
{
    const QSize pixels(qRound(size.width() * scale), qRound(size.height() * scale));
    QPixmap pixmap = QPixmap::fromImage(renderSymbol(m_symbolName, colorFor(mode), pixels));
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

QIconEngine* SymbolIconEngine::clone() const
{
    return new SymbolIconEngine(m_symbolName, m_color);
}

QString SymbolIconEngine::key() const
{
    return QStringLiteral("LumarooSymbol");
}

QString SymbolIconEngine::iconName()
{
    return m_symbolName;
}

bool SymbolIconEngine::isNull()
{
    return !SymbolTable::bundled().iconPath(m_symbolName).has_value();
}

} // namespace lumaroo
