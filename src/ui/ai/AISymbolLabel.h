#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

namespace lumaroo {

// A text led by a system symbol, both in one colour, the symbol as tall as the text's line: the labels
// of the assistant's sheets and settings ("lock" before a privacy note, a warning triangle before a message).
class AISymbolLabel final : public QWidget {
    Q_OBJECT
public:
    AISymbolLabel(const QString& symbol, const QString& text, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    void setText(const QString& text);
    QString text() const;
    const QString& symbol() const { return m_symbol; }
    // The text's font; the symbol follows its size.
    void setTextFont(const QFont& font);
    void setColor(const QColor& color);
    const QColor& color() const { return m_color; }
    // Wraps onto as many lines as the width needs; off, the label keeps one line.
    void setWordWrap(bool wrap);
    // The text may be selected with the mouse and copied.
    void setSelectable(bool selectable);
    QLabel* textLabel() const { return m_text; }

private:
    void refreshSymbol();

    QLabel* m_icon;
    QLabel* m_text;
    QString m_symbol;
    QColor m_color;
};

} // namespace lumaroo
