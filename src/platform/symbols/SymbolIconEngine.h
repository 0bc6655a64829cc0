#pragma once

#include <QColor>
#include <QIconEngine>
#include <QString>

namespace lumaroo {

// Draws one symbol in one colour at whatever size and pixel ratio the icon is asked for.
class SymbolIconEngine final : public QIconEngine {
public:
    // The opacity of the colour in the disabled form.
    static constexpr double disabledOpacity = 0.4;

    SymbolIconEngine(QString symbolName, QColor color);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QIconEngine* clone() const override;
    QString key() const override;
    QString iconName() override;
    bool isNull() override;

private:
    QColor colorFor(QIcon::Mode mode) const;

    QString m_symbolName;
    QColor m_color;
};

} // namespace lumaroo
