// The walk's own checks on small windows built to hold each fault they name: a cut label, button, pop-up list
// item, tab title and header section, and a key shown as a text; and what they let pass: a text elided on
// purpose with the whole text in its tool tip, host and file names with dots.

#include "RealWindowWalkChecks.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using test::WalkFindings;

const QString longText = QStringLiteral("A text far too long for the narrow room it has been given here");

// A window whose one control is squeezed to a width, laid out and shown as the walk finds it.
struct Squeezed {
    QWidget window;
    explicit Squeezed(QWidget* control, int width)
    {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(control);
        column->addStretch();
        control->setFixedWidth(width);
        window.resize(400, 300);
        window.show();
    }
};

QStringList findingsIn(QWidget& window)
{
    WalkFindings findings;
    findings.caseName = QStringLiteral("en");
    findings.checkControls(&window, QStringLiteral("window"));
    findings.checkTexts(&window, QStringLiteral("window"));
    return findings.all;
}

TEST(RealWindowWalkChecks, ACutLabelOrButtonIsFoundUnlessElidedWithItsWholeTextInTheTip)
{
    {
        auto* label = new QLabel(longText);
        Squeezed s(label, 80);
        const QStringList found = findingsIn(s.window);
        ASSERT_EQ(found.size(), 1);
        EXPECT_TRUE(found.first().contains(QStringLiteral("[en] window: QLabel")));
        EXPECT_TRUE(found.first().contains(longText.left(40))) << found.first().toStdString();
    }
    {
        auto* button = new QPushButton(longText);
        Squeezed s(button, 80);
        EXPECT_EQ(findingsIn(s.window).size(), 1);
    }
    {
        // Elided on purpose: the start of the text with an ellipsis, the whole text in the tip.
        auto* label = new QLabel(QStringLiteral("A text far too l\u2026"));
        label->setToolTip(longText);
        Squeezed s(label, 80);
        EXPECT_TRUE(findingsIn(s.window).isEmpty()) << findingsIn(s.window).join('\n').toStdString();
    }
    {
        // An ellipsis that belongs to the text (the command asks more) excuses nothing.
        auto* button = new QPushButton(QStringLiteral("Custom Instruction For Every Request\u2026"));
        button->setToolTip(QStringLiteral("Write what the assistant should do"));
        Squeezed s(button, 60);
        EXPECT_EQ(findingsIn(s.window).size(), 1);
    }
}

TEST(RealWindowWalkChecks, ACutPopUpItemTabTitleOrHeaderSectionIsFound)
{
    {
        auto* list = new QComboBox;
        list->addItems({QStringLiteral("Short"), longText});
        Squeezed s(list, 90);
        const QStringList found = findingsIn(s.window);
        ASSERT_EQ(found.size(), 1) << found.join('\n').toStdString();
        EXPECT_TRUE(found.first().contains(longText)) << found.first().toStdString();
    }
    {
        auto* tabs = new QTabBar;
        tabs->setElideMode(Qt::ElideNone);
        tabs->setExpanding(false);
        tabs->setUsesScrollButtons(true);
        tabs->addTab(longText);
        tabs->setStyleSheet(QStringLiteral("QTabBar::tab { max-width: 60px; }"));
        Squeezed s(tabs, 200);
        const QStringList found = findingsIn(s.window);
        ASSERT_EQ(found.size(), 1) << found.join('\n').toStdString();
        EXPECT_TRUE(found.first().contains(QStringLiteral("cuts its tab"))) << found.first().toStdString();
    }
    {
        auto* table = new QTableView;
        auto* model = new QStandardItemModel(1, 2, table);
        model->setHorizontalHeaderLabels({longText, QStringLiteral("B")});
        table->setModel(model);
        table->horizontalHeader()->resizeSection(0, 50);
        Squeezed s(table, 300);
        const QStringList found = findingsIn(s.window);
        ASSERT_EQ(found.size(), 1) << found.join('\n').toStdString();
        EXPECT_TRUE(found.first().contains(QStringLiteral("cuts its title"))) << found.first().toStdString();
    }
}

TEST(RealWindowWalkChecks, AKeyShownInPlaceOfItsTextIsFound)
{
    const struct {
        QString text;
        bool isKey;
    } cases[] = {
        {QStringLiteral("section.typography"), true},          // a key of the tables
        {QStringLiteral("status.somethingNobodyWrote"), true}, // a key missing from the tables shows itself
        {QStringLiteral("&section.appLanguage"), true},        // with a mnemonic mark
        {QStringLiteral("Typography"), false},
        {QStringLiteral("app.name"), true},        // a key no table has any more
        {QStringLiteral("api.openai.com"), false}, // a host name
        {QStringLiteral("image.png"), false},      // a file name
        {QStringLiteral("1.72 x"), false},
        {QStringLiteral("Save as section.name"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::isLocalisationKey(c.text), c.isKey) << c.text.toStdString();

    auto* label = new QLabel(QStringLiteral("section.typography"));
    Squeezed s(label, 300);
    const QStringList found = findingsIn(s.window);
    ASSERT_EQ(found.size(), 1) << found.join('\n').toStdString();
    EXPECT_TRUE(found.first().contains(QStringLiteral("shows a key"))) << found.first().toStdString();

    // In a menu bar's title and in an item of a submenu, shown or not.
    QMenuBar bar;
    QMenu* application = bar.addMenu(QStringLiteral("app.name"));
    QMenu* file = bar.addMenu(QStringLiteral("&File"));
    file->addMenu(QStringLiteral("Open &Recent"))->addAction(QStringLiteral("menuItem.clearRecent"));
    application->addAction(QStringLiteral("About"));
    WalkFindings findings;
    findings.checkMenuTexts(&bar, QStringLiteral("menu bar"));
    ASSERT_EQ(findings.all.size(), 2) << findings.all.join('\n').toStdString();
    EXPECT_TRUE(findings.all[0].contains(QStringLiteral("the menu bar shows the key app.name")));
    EXPECT_TRUE(findings.all[1].contains(QStringLiteral("Open Recent shows the key menuItem.clearRecent")))
        << findings.all[1].toStdString();
}

} // namespace

} // namespace lumaroo
