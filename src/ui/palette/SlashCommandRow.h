#pragma once

#include "workspace/commands/SlashCommand.h"

#include <QAbstractButton>
#include <QColor>
#include <QIcon>

namespace lumaroo {

// One command of the quick-insert list: its symbol beside the title and a one-line description. A plain
// button that never takes the keyboard; the pointer moving over it asks for the highlight, a click inserts.
class SlashCommandRow final : public QAbstractButton {
    Q_OBJECT
public:
    // The colours a row draws in; the list hands the same set to all its rows.
    struct Colors {
        QColor muted;     // symbol and description of a row that is not highlighted
        QColor rowText;   // title of a row that is not highlighted
        QColor strong;    // symbol, title and (fainter) description of the highlighted row
        QColor highlight; // the highlighted row's fill

        bool operator==(const Colors&) const = default;
    };

    SlashCommandRow(SlashCommand command, int index, QWidget* parent = nullptr);

    SlashCommand command() const { return m_command; }
    int index() const { return m_index; }
    bool isHighlighted() const { return m_highlighted; }
    QString title() const { return m_title; }
    QString detail() const { return m_detail; }

    void setHighlighted(bool highlighted);
    void setColors(const Colors& colors);
    // Takes the title and description anew from the current language, with the help text the list made.
    void retranslate(const QString& help);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // The pointer moved over the row, now at this global position.
    void hovered(int index, QPoint globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QFont titleFont() const;
    QFont detailFont() const;

    SlashCommand m_command;
    int m_index;
    bool m_highlighted = false;
    Colors m_colors;
    QIcon m_mutedSymbol;
    QIcon m_strongSymbol;
    QString m_title;
    QString m_detail;
};

} // namespace lumaroo
