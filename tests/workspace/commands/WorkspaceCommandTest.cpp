/*
 * Checks a command as a value: its place in the palette, its id, equality and hash, symbol and
 * title. A command is either a plain case or a case carrying a payload such as a theme, a platform
 * or a quick insert, and the tests probe both kinds. Titles are the only part that depends on
 * outside state: they are looked up through a localization object, so that test switches the
 * language first and empties the string table at the end.
 */
#include "workspace/commands/WorkspaceCommand.h"

#include "platform/defaults/UserDefaults.h"
#include "workspace/core/AppLanguage.h"
#include "workspace/core/AppLocalization.h"

#include <QSet>

#include <gtest/gtest.h>

#include <unordered_set>

namespace lumaroo {
namespace {

// Joined by single spaces in palette order, which lets one string comparison catch a missing,
// added, renamed or moved command.
const char* const paletteIDs =
    "new open open-project open-containing-project new-project-file new-project-folder save rename "
    "close-current-tab close-other-tabs close-all-tabs close-project close-project-and-tabs find insert-image "
    "authorize-image-access refresh-images copy-markdown copy-rich-text copy-platform-content preflight export-html "
    "export-pdf export-long-image focus typewriter previous-tab next-tab set-default-markdown-app "
    "platform-standard platform-zhihu platform-toutiao platform-wechat "
    "quick-heading1 quick-heading2 quick-heading3 quick-quote quick-codeBlock quick-taskList quick-table quick-image "
    "theme-qingyu theme-inkBlue theme-orangeGold theme-warmRose theme-graphite theme-lotus theme-journal "
    "theme-academic theme-mint theme-midnight";

TEST(WorkspaceCommand, ThePaletteListsItsFiftyOneCommandsInOrder)
{
    const QList<WorkspaceCommand> commands = WorkspaceCommand::allPaletteCommands();
    QStringList ids;
    for (const WorkspaceCommand& command : commands)
        ids.append(command.id());
    EXPECT_EQ(ids.join(u' '), QString::fromLatin1(paletteIDs));
    EXPECT_EQ(commands.size(), 51);
    // This command has an id and a symbol yet is left out of the palette, so the list of 51 does
    // not cover every command that exists.
    EXPECT_FALSE(commands.contains(WorkspaceCommand(WorkspaceCommand::Plain::togglePublishingTools)));
    EXPECT_EQ(WorkspaceCommand(WorkspaceCommand::Plain::togglePublishingTools).id(), "toggle-publishing-tools");
}

TEST(WorkspaceCommand, EqualityAndHashingFollowCaseAndPayload)
{
    const QList<WorkspaceCommand> commands = WorkspaceCommand::allPaletteCommands();
    QSet<WorkspaceCommand> set(commands.cbegin(), commands.cend());
    // Both containers drop duplicates, so a size of 51 in each proves that no two palette commands
    // compare equal. QSet hashes through qHash and unordered_set through std::hash, so both hashes
    // are exercised.
    std::unordered_set<WorkspaceCommand> standard(commands.cbegin(), commands.cend());
    EXPECT_EQ(set.size(), 51);
    EXPECT_EQ(standard.size(), 51u);
    EXPECT_NE(WorkspaceCommand::theme(PublishingTheme::qingyu), WorkspaceCommand::theme(PublishingTheme::mint));
    EXPECT_EQ(WorkspaceCommand::quickInsert(SlashCommand::table), WorkspaceCommand::quickInsert(SlashCommand::table));
    EXPECT_EQ(qHash(WorkspaceCommand::platform(PreviewPlatform::zhihu)),
              qHash(WorkspaceCommand::platform(PreviewPlatform::zhihu)));
    // The position belongs to the case and not to the palette: the image insert is the last of
    // eight quick inserts in the palette but has position 30. Platforms come before quick inserts
    // in the palette, so neither order can be derived from the other.
    EXPECT_EQ(WorkspaceCommand::quickInsert(SlashCommand::image).casePosition(), 30);
    EXPECT_EQ(WorkspaceCommand::theme(PublishingTheme::lotus).casePosition(), 32);
    EXPECT_EQ(WorkspaceCommand(WorkspaceCommand::Plain::setDefaultMarkdownApp).casePosition(), 29);
}

TEST(WorkspaceCommand, SymbolsComeFromTheTables)
{
    using P = WorkspaceCommand::Plain;
    EXPECT_EQ(WorkspaceCommand(P::newDocument).systemImageName(), "square.and.pencil");
    EXPECT_EQ(WorkspaceCommand(P::exportHTML).systemImageName(), "chevron.left.forwardslash.chevron.right");
    EXPECT_EQ(WorkspaceCommand(P::togglePublishingTools).systemImageName(), "paperplane");
    EXPECT_EQ(WorkspaceCommand::platform(PreviewPlatform::toutiao).systemImageName(), "newspaper");
    EXPECT_EQ(WorkspaceCommand::quickInsert(SlashCommand::quote).systemImageName(), "quote.opening");
    // The symbol asserted here is a general palette and not one named after the theme.
    EXPECT_EQ(WorkspaceCommand::theme(PublishingTheme::midnight).systemImageName(), "paintpalette");
}

TEST(WorkspaceCommand, TitlesFollowTheInterfaceLanguage)
{
    UserDefaults defaults;
    // The localization reads and writes these defaults, so they are declared first and outlive it.
    AppLocalization localization(defaults, {{QStringLiteral("en-US")}, QLocale(QLocale::English)});
    struct Case {
        AppLanguage language;
        QString exportPDF;
        QString quickTable;
        QString theme;
    };
    const Case cases[] = {
        {AppLanguage::english, "Export as PDF", "Insert Table", "Publishing Theme: Qingyu"},
        {AppLanguage::zhHans, "导出为 PDF", "插入表格", QString()},
        {AppLanguage::japanese, "PDF 形式で書き出し", "表を挿入", QString()},
    };
    for (const Case& c : cases) {
        // Storing the language also switches the string table, so the titles below are looked up
        // anew in each pass.
        localization.storeAppLanguage(c.language);
        EXPECT_EQ(WorkspaceCommand(WorkspaceCommand::Plain::exportPDF).title(localization), c.exportPDF);
        EXPECT_EQ(WorkspaceCommand::quickInsert(SlashCommand::table).title(localization), c.quickTable);
        // Only the English row names a theme title; the other rows leave it out and skip this
        // check.
        if (!c.theme.isEmpty()) {
            EXPECT_EQ(WorkspaceCommand::theme(PublishingTheme::qingyu).title(localization), c.theme);
        }
    }
    // The table is shared by the whole process, so emptying it also keeps the last language,
    // Japanese, from reaching later tests.
    installLocalizedStringTable({});
    // Without a table every title is its key, formats included.
    EXPECT_EQ(WorkspaceCommand(WorkspaceCommand::Plain::find).title(localization), "command.findReplace");
    EXPECT_EQ(WorkspaceCommand::platform(PreviewPlatform::wechat).title(localization), "command.switchPlatform");
}

} // namespace
} // namespace lumaroo
