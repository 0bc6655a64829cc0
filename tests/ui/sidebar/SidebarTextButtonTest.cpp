#include "ui/sidebar/SidebarTextButton.h"

#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

const QString help = QStringLiteral("Opens the folder as a project.");

} // namespace

// In a column narrower than its title the button keeps to the column, ends its title in an ellipsis and
// leads its tool tip with the whole title; given the room again it shows the title whole and only the help.
TEST(SidebarTextButton, LongTitleIsCutToTheColumnAndKeptWholeInTheToolTip)
{
    const QString title = QStringLiteral("このファイルのフォルダをプロジェクトとして開く");
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(16, 0, 16, 0);
    auto* button = new SidebarTextButton(title, help, &column);
    layout->addWidget(button);

    struct Case {
        int columnWidth;
        bool cut;
    };
    for (const Case c : {Case{200, true}, Case{button->sizeHint().width() + 40, false}, Case{120, true}}) {
        column.show();
        column.resize(c.columnWidth, 60);
        layout->activate();
        EXPECT_LE(button->width(), c.columnWidth - 32) << c.columnWidth;
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width())
            << "the text shown fits: " << c.columnWidth;
        EXPECT_EQ(button->text().endsWith(QChar(0x2026)), c.cut)
            << c.columnWidth << " " << button->width() << " " << button->sizeHint().width() << " "
            << button->text().toStdString();
        EXPECT_EQ(button->text() == title, !c.cut);
        EXPECT_EQ(button->toolTip(), c.cut ? title + QLatin1Char('\n') + help : help) << c.columnWidth;
        EXPECT_EQ(button->title(), title);
    }
    EXPECT_LT(button->minimumSizeHint().width(), 120 - 32) << "the column may be narrower than the title";
}

} // namespace lumaroo
