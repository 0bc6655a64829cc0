/*
 * Checks how a label fits a file path into at most two lines of its width. Paths of three lengths
 * are set on the same label in turn, and its text is split at the line break to look at each line.
 */
#include "ui/sheets/TwoLinePathLabel.h"

#include <gtest/gtest.h>

namespace lumaroo {

TEST(TwoLinePathLabel, APathTakesAtMostTwoLinesAndKeepsItsStartAndItsFileName)
{
    TwoLinePathLabel label;
    label.resize(240, 60);
    const QString folder = QStringLiteral("/home/writer/.local/share/");
    struct Case {
        QString path;
        int lines;
        bool cut;
    };
    // The first path fits one line and the second needs two. The third gains two folder names of
    // forty letters, too much for two lines, so it must be shortened with an ellipsis, U+2026.
    const Case cases[] = {
        {QStringLiteral("/home/writer/notes"), 1, false},
        {folder + QStringLiteral("LumarooMarkdown/PendingFileSaves"), 2, false},
        {folder + QString(40, QLatin1Char('x')) + QStringLiteral("/") + QString(40, QLatin1Char('y')) +
             QStringLiteral("/LumarooMarkdown/PendingFileSaves"),
         2, true},
    };
    for (const Case& c : cases) {
        label.setPath(c.path);
        const QStringList lines = label.text().split(QLatin1Char('\n'));
        EXPECT_EQ(lines.size(), c.lines) << c.path.toStdString();
        const QFontMetrics metrics(label.font());
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), label.contentsRect().width()) << line.toStdString();
        EXPECT_EQ(label.text().contains(QChar(0x2026)), c.cut) << c.path.toStdString();
        // Whole or cut, it starts and ends as the path does, and the tooltip holds all of it.
        EXPECT_TRUE(lines.first().startsWith(QStringLiteral("/home/")));
        EXPECT_TRUE(lines.last().endsWith(c.cut || c.lines == 2 ? QStringLiteral("Saves") : QStringLiteral("notes")));
        // Uncut, the line break is all that was added: the joined lines give the path back.
        if (!c.cut) {
            EXPECT_EQ(lines.join(QString()), c.path);
        }
        EXPECT_EQ(label.toolTip(), c.path);
    }
}

} // namespace lumaroo
