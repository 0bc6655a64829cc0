/*
 * Tests the help page against live preferences, the menus' shortcuts and an overlong text, then
 * checks that symbol names resolve in the bundled table. The page tests build a view over a fresh
 * workspace fixture and find its rows by object name, so they judge the widgets really built and
 * not the static lists behind them.
 */
#include "app/help/HelpGuideView.h"

#include "ai/prompts/AITextAction.h"
#include "app/shortcuts/MenuShortcuts.h"
#include "markdown/page/ExportFormat.h"
#include "platform/symbols/SymbolTable.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/support/WorkspaceFixture.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// Searches all descendants of the scrolled content. Hidden rows count too, so a row that is merely
// hidden would not lower the number.
int rowsNamed(const QScrollArea& view, const QString& prefix)
{
    int count = 0;
    for (const QWidget* child : view.widget()->findChildren<QWidget*>()) {
        if (child->objectName().startsWith(prefix))
            ++count;
    }
    return count;
}

int topics(const HelpGuideView& view)
{
    return rowsNamed(view, QStringLiteral("helpTopic:"));
}

int shortcuts(const HelpGuideView& view)
{
    return rowsNamed(view, QStringLiteral("helpShortcut:"));
}

} // namespace

TEST(HelpGuideView, TheWechatTopicAndThePublishingShortcutsFollowTheSwitchesWhileOpen)
{
    test::WorkspaceFixture w;
    WritingPreferences& preferences = w.writingPreferences();
    preferences.setPublishingEnabled(false);
    HelpGuideView view(w.writingPreferences(), w.announcements());
    view.show();
    EXPECT_EQ(topics(view), 8);
    EXPECT_EQ(shortcuts(view), 19);

    // With the Chinese platforms off, publishing alone is measured: it brings two shortcuts, 19 to
    // 21, and no topic.
    preferences.setShowsChinesePlatforms(false);
    preferences.setPublishingEnabled(true);
    EXPECT_EQ(topics(view), 8);
    EXPECT_EQ(shortcuts(view), 21);

    // The ninth topic needs both switches on; the shortcuts do not depend on this one.
    preferences.setShowsChinesePlatforms(true);
    EXPECT_EQ(topics(view), 9);
    EXPECT_EQ(shortcuts(view), 21);

    // Publishing off takes away the topic and both shortcuts, although the Chinese platforms stay
    // on.
    preferences.setPublishingEnabled(false);
    EXPECT_EQ(topics(view), 8);
    EXPECT_EQ(shortcuts(view), 19);
}

TEST(HelpGuideView, EachShortcutShowsTheMenusShortcutInOneColumnWideEnoughForIt)
{
    test::WorkspaceFixture w;
    w.writingPreferences().setPublishingEnabled(true);
    HelpGuideView view(w.writingPreferences(), w.announcements());
    view.show();
    // Stays -1 until the first row sets the width that the later rows must match.
    int glyphWidth = -1;
    for (const HelpGuideView::Shortcut& shortcut : HelpGuideView::shortcuts()) {
        const auto* row = view.widget()->findChild<QWidget*>(QStringLiteral("helpShortcut:") + shortcut.action);
        ASSERT_NE(row, nullptr) << shortcut.action;
        const auto* glyphs = row->findChild<QLabel*>(QStringLiteral("glyphs"));
        const QString expected =
            MenuShortcuts::forAction(QLatin1String(shortcut.action)).toString(QKeySequence::NativeText);
        // Without this, an action that has no menu shortcut would pass with a blank label.
        EXPECT_FALSE(expected.isEmpty()) << shortcut.action;
        EXPECT_EQ(glyphs->text(), expected);
        // Linux spells modifiers out: the column keeps one width for all and cuts none of them.
        EXPECT_GE(glyphs->width(), HelpGuideView::minimumGlyphColumnWidth);
        // Measured in the label's own font, since a narrower label would cut the text.
        EXPECT_GE(glyphs->width(), glyphs->fontMetrics().horizontalAdvance(expected));
        if (glyphWidth < 0)
            glyphWidth = glyphs->width();
        EXPECT_EQ(glyphs->width(), glyphWidth);
    }
    EXPECT_EQ(view.size(), QSize(HelpGuideView::pageWidth, HelpGuideView::pageHeight));
}

TEST(HelpGuideView, ALongDetailWrapsInsideThePageAndThePageScrolls)
{
    test::WorkspaceFixture w;
    // 400 times five characters make a text of 2,000, too long for one line of the page. It is
    // installed before the view is built.
    installLocalizedStringTable(
        {{QStringLiteral("help.guide.tabs.detail"), QString(QStringLiteral("word ")).repeated(400)}});
    HelpGuideView view(w.writingPreferences(), w.announcements());
    view.show();
    // Lets pending layout and resize events run, so that the sizes below are settled ones.
    QCoreApplication::processEvents();
    installLocalizedStringTable({});
    // Both bounds are needed: text that did not wrap would widen the content, while wrapped text
    // makes it taller than the page.
    EXPECT_LE(view.widget()->width(), HelpGuideView::pageWidth);
    EXPECT_GT(view.widget()->height(), HelpGuideView::pageHeight);
    EXPECT_TRUE(view.verticalScrollBar()->isVisible());
}

// Every symbol the application's own views name is one the bundled table draws.
TEST(HelpGuideView, EverySymbolTheViewsNameIsInTheSymbolTable)
{
    QStringList names;
    for (const HelpGuideView::Topic& topic : HelpGuideView::topics())
        names.append(QLatin1String(topic.symbol));
    for (const AITextAction& action : AITextAction::allActions())
        names.append(action.symbolName());
    for (ExportFormat format : exportFormatAllCases)
        names.append(exportFormatSymbolName(format));
    // These names are written out by hand, so a symbol newly named in a view is checked only once
    // it is added here.
    for (const char* name : {"chevron.down", "checkmark.circle.fill", "circle", "circle.lefthalf.filled", "sparkles",
                             "snowflake", "moon.stars", "sun.max", "diamond", "globe", "character.book.closed",
                             "textformat.abc", "textformat", "wand.and.stars", "command", "xmark"})
        names.append(QLatin1String(name));
    // An expectation, not an assertion, so one run reports every missing symbol.
    for (const QString& name : names)
        EXPECT_TRUE(SymbolTable::bundled().iconPath(name).has_value()) << name.toStdString();
}

} // namespace lumaroo
