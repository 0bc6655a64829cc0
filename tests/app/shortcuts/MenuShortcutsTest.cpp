/*
 * Checks the table that gives menu actions their key sequences on Linux, comparing them as
 * portable text such as "Ctrl+S", which does not change with the language. One test pins chosen
 * actions and the numbered platform items, and the other walks the whole table for empty or
 * doubled entries.
 */
#include "app/shortcuts/MenuShortcuts.h"

#include <QSet>

#include <gtest/gtest.h>

namespace lumaroo {

TEST(MenuShortcuts, CommandKeysBecomeTheirLinuxForms)
{
    struct Case {
        // The name is looked up with its trailing colon. A known action without a shortcut and an
        // unknown name both give an empty sequence.
        const char* action;
        const char* expected;
    };
    const Case cases[] = {
        {"save:", "Ctrl+S"},
        {"openProject:", "Ctrl+Alt+O"},
        {"newProjectFolder:", "Ctrl+Alt+Shift+N"},
        {"toggleFullScreen:", "F11"},
        {"refreshImages:", "Ctrl+Alt+Shift+R"},
        {"openHelpGuide:", "F1"},
        {"selectPreviousTab:", "Ctrl+Shift+["},
        {"selectNextTab:", "Ctrl+Shift+]"},
        {"openCommandPalette:", "Ctrl+K"},
        {"openSettings:", "Ctrl+,"},
        {"copyPlatformContent:", "Ctrl+Alt+C"},
        {"openContainingFolderAsProject:", ""},
        {"noSuchAction:", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MenuShortcuts::forAction(QLatin1String(c.action)).toString(QKeySequence::PortableText),
                  QLatin1String(c.expected))
            << c.action;
    }
    EXPECT_EQ(MenuShortcuts::forPlatformItem(1).toString(QKeySequence::PortableText), QStringLiteral("Ctrl+Alt+1"));
    EXPECT_EQ(MenuShortcuts::forPlatformItem(4).toString(QKeySequence::PortableText), QStringLiteral("Ctrl+Alt+4"));
    // Positions count from 1, so 0 gives no shortcut.
    EXPECT_TRUE(MenuShortcuts::forPlatformItem(0).isEmpty());
}

TEST(MenuShortcuts, NoTwoActionsShareAShortcutAndNoneCollidesWithThePlatformItems)
{
    QSet<QString> seen;
    QSet<QString> actions;
    for (const MenuShortcuts::Entry& entry : MenuShortcuts::all()) {
        const QString keys = entry.sequence.toString(QKeySequence::PortableText);
        EXPECT_FALSE(keys.isEmpty()) << entry.action.toStdString();
        EXPECT_FALSE(seen.contains(keys)) << keys.toStdString();
        EXPECT_FALSE(actions.contains(entry.action)) << entry.action.toStdString();
        seen.insert(keys);
        actions.insert(entry.action);
    }
    // Runs after the loop above, when seen holds the keys of the whole table.
    for (int position = 1; position <= 4; ++position)
        EXPECT_FALSE(seen.contains(MenuShortcuts::forPlatformItem(position).toString(QKeySequence::PortableText)));
}

} // namespace lumaroo
