#include "ui/shortcuts/ShortcutRowLayout.h"

#include "ui/shortcuts/ShortcutButton.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace lumaroo {

namespace {

// Two rows of 50-pixel buttons, 10 apart, in 5-pixel margins: "a b | c d" then "e f g". The divider is 1 x 20,
// with the layout's padding on each side.
struct Rows {
    QWidget host;
    ShortcutRowLayout* layout = new ShortcutRowLayout(&host, 10, 4);
    std::vector<QWidget*> buttons;
    QWidget* divider = nullptr;

    Rows()
    {
        layout->setContentsMargins(5, 5, 5, 5);
        const auto button = [&](const char* name) {
            auto* widget = new QWidget(&host);
            widget->setObjectName(QString::fromLatin1(name));
            widget->setFixedSize(50, 20);
            layout->addWidget(widget);
            buttons.push_back(widget);
        };
        layout->startRow();
        button("a");
        button("b");
        divider = new SoftDivider(&host);
        layout->addDivider(divider);
        button("c");
        button("d");
        layout->startRow();
        button("e");
        button("f");
        button("g");
    }

    // The buttons' top-left corners, line by line, after a layout at this width.
    QList<QList<QString>> linesAt(int width)
    {
        host.resize(width, layout->heightForWidth(width));
        layout->setGeometry(QRect(0, 0, width, host.height()));
        QList<QList<QString>> lines;
        int lastY = -1;
        for (QWidget* button : buttons) {
            if (button->y() != lastY)
                lines.append(QList<QString>());
            lastY = button->y();
            lines.last().append(button->objectName());
        }
        return lines;
    }
};

} // namespace

TEST(ShortcutRowLayout, RowsGoOnOverFurtherLinesInTheirOrderAndStayInside)
{
    using Lines = QList<QList<QString>>;
    struct Case {
        int width;
        Lines lines;
    };
    // One row at full width: 5 + 50 + 10 + 50 + 10 + (2 + 1 + 2) + 10 + 50 + 10 + 50 + 5 = 255.
    const Case cases[] = {
        {255, {{"a", "b", "c", "d"}, {"e", "f", "g"}}},          {254, {{"a", "b", "c"}, {"d"}, {"e", "f", "g"}}},
        {180, {{"a", "b"}, {"c", "d"}, {"e", "f", "g"}}},        {179, {{"a", "b"}, {"c", "d"}, {"e", "f"}, {"g"}}},
        {60, {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}, {"g"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Rows rows;
        EXPECT_EQ(rows.linesAt(c.width), c.lines);
        const QRect inside = rows.host.rect();
        for (QWidget* button : rows.buttons) {
            EXPECT_TRUE(inside.contains(button->geometry())) << button->objectName().toStdString();
            EXPECT_EQ(button->size(), QSize(50, 20));
        }
        // As tall as its lines: 20 each, 4 between them, and the margins.
        const int lines = int(c.lines.size());
        EXPECT_EQ(rows.host.height(), 5 + lines * 20 + (lines - 1) * 4 + 5);
    }
}

TEST(ShortcutRowLayout, ADividerStandsOnlyBetweenButtonsOfOneLine)
{
    Rows rows;
    rows.linesAt(255);
    EXPECT_EQ(rows.divider->geometry(), QRect(5 + 50 + 10 + 50 + 10 + 2, 5, 1, 20));
    // Where the line breaks just after it, it would end the first line: it takes no room at all.
    rows.linesAt(180);
    EXPECT_TRUE(rows.divider->geometry().isEmpty());
}

TEST(ShortcutRowLayout, HintsAreEachRowOnOneLineAndTheWidestButtonAlone)
{
    Rows rows;
    EXPECT_EQ(rows.layout->sizeHint(), QSize(255, 5 + 20 + 4 + 20 + 5));
    EXPECT_EQ(rows.layout->minimumSize().width(), 60);
    EXPECT_EQ(rows.layout->minimumSize().height(), rows.layout->heightForWidth(60));
    // A hidden button leaves no gap.
    rows.buttons[0]->hide();
    EXPECT_EQ(rows.layout->sizeHint().width(), 255 - 60);
}

} // namespace lumaroo
