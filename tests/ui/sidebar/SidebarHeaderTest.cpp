/*
 * Drives a real SidebarHeader against a workspace fixture and reads back its labels, symbols, tool
 * tips and colours. The tests change tabs, sessions and projects through the workspace objects and
 * never ask the header to refresh, so the expectations also check that it follows those changes by
 * itself. Button presses go through click(), and the dialogs they lead to are recorded in the
 * fixture's dialogs, which also hold answers queued beforehand. Expected texts are localization
 * keys, since no English texts are loaded here. Opening a project ends in the background, so
 * finishBackgroundWork() must run before the result is read.
 */
#include "ui/sidebar/SidebarHeader.h"

#include "support/TemporaryDirectory.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/support/OpeningFiles.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// The order of the members matters: header takes references into w, so it must be declared after
// w, which also makes it the first to be destroyed.
struct HeaderFixture {
    test::TemporaryDirectory root;
    test::WorkspaceFixture w;
    SidebarHeader header{w.tabs(), w.projects(), w.commands(), w.announcements(), w.defaults};

    // The sessions and the active ID are set separately, so both are cleared: an ID left behind
    // would name a tab that is no longer in the list.
    void closeEveryTab()
    {
        w.tabs().setSessions({});
        w.tabs().setActiveSessionID(std::nullopt);
    }

    // One untitled draft as the only tab.
    void openDraft()
    {
        closeEveryTab();
        w.commands().newDocumentCommand();
        // A failed ASSERT leaves only this helper, not the test that called it. It also needs the
        // function to return void.
        ASSERT_EQ(w.tabs().sessions().size(), 1);
        ASSERT_FALSE(w.tabs().activeSession().fileURL);
    }

    // Asks for the explicit hidden flag because the header is never shown here: isVisible() would
    // be false for the mark in either state.
    bool dirtyMarkShown() const { return !header.dirtyMark()->isHidden(); }
};

} // namespace

TEST(SidebarHeader, WithoutTabsOffersANewDocument)
{
    HeaderFixture f;
    f.closeEveryTab();

    EXPECT_EQ(f.header.titleLabel()->text(), QStringLiteral("document.noOpen.title"));
    EXPECT_FALSE(f.dirtyMarkShown());
    EXPECT_EQ(f.header.iconSymbol(), QStringLiteral("doc.text"));
    EXPECT_EQ(f.header.locationLabel()->text(), QStringLiteral("document.localDraft"));
    EXPECT_EQ(f.header.documentButtonSymbol(), QStringLiteral("square.and.pencil"));
    EXPECT_EQ(f.header.documentButton()->accessibleName(), QStringLiteral("command.newDocument"));
    EXPECT_EQ(f.header.documentButton()->toolTip(), QStringLiteral("command.newDocument"));

    // With no tab open the button runs the new document command, so a draft appears without any
    // dialog. Line by line below, the same button then changes its role.
    f.header.documentButton()->click();
    ASSERT_EQ(f.w.tabs().sessions().size(), 1);
    EXPECT_FALSE(f.w.tabs().activeSession().fileURL);
    // The new draft turns the button into the one that names it.
    EXPECT_EQ(f.header.documentButtonSymbol(), QStringLiteral("pencil"));
    EXPECT_EQ(f.header.documentButton()->accessibleName(), QStringLiteral("command.setFilename"));
    // No save location was asked for: that happens only on a press made while the draft is already
    // there.
    EXPECT_TRUE(f.w.dialogs.saveLocationChoices.isEmpty());
}

TEST(SidebarHeader, AnUntitledDraftLivesLocallyOrInTheProject)
{
    HeaderFixture f;
    f.openDraft();
    EXPECT_EQ(f.header.titleLabel()->text(), f.w.tabs().activeDocumentTitle());
    EXPECT_EQ(f.header.locationLabel()->text(), QStringLiteral("document.localDraft"));
    EXPECT_EQ(f.header.documentButton()->accessibleName(), QStringLiteral("command.setFilename"));
    EXPECT_EQ(f.header.documentButton()->toolTip(), QStringLiteral("help.setFilename"));
    EXPECT_FALSE(f.dirtyMarkShown());

    const QUrl project = test::makeFolder(f.root, QStringLiteral("Book"));
    test::writeFile(f.root, QStringLiteral("Book/one.md"), "# One\n");
    // The project's files are written before it is opened, and its background work is finished
    // before the draft is made. openDraft() then clears whatever tabs are open, so the header
    // describes the draft alone.
    ASSERT_TRUE(f.w.documentOperations().openProject(project));
    test::finishBackgroundWork();
    f.openDraft();
    EXPECT_EQ(f.header.iconSymbol(), QStringLiteral("folder"));
    // Both sides go through cleanPath() so that only the folder counts, not how its path is
    // spelled.
    EXPECT_EQ(QDir::cleanPath(f.header.locationLabel()->text()),
              QDir::cleanPath(f.root.filePath(QStringLiteral("Book"))));

    // Pressing it asks where to save the draft.
    f.header.documentButton()->click();
    // The size is asserted first because back() on an empty list is undefined.
    ASSERT_EQ(f.w.dialogs.saveLocationChoices.size(), 1);
    EXPECT_EQ(f.w.dialogs.saveLocationChoices.back().title, QStringLiteral("command.setFilename"));
}

TEST(SidebarHeader, ASavedFileShowsItsFolderAndOffersARename)
{
    HeaderFixture f;
    f.closeEveryTab();
    const QUrl file = test::writeFile(f.root, QStringLiteral("Notes/todo.md"), "- one\n");
    ASSERT_TRUE(f.w.documentOperations().openDocument(file));

    EXPECT_EQ(f.header.titleLabel()->text(), f.w.tabs().activeDocumentTitle());
    EXPECT_EQ(f.header.locationLabel()->text(), f.root.filePath(QStringLiteral("Notes")));
    EXPECT_FALSE(f.dirtyMarkShown());
    EXPECT_EQ(f.header.documentButtonSymbol(), QStringLiteral("pencil"));
    EXPECT_EQ(f.header.documentButton()->accessibleName(), QStringLiteral("command.renameShort"));
    EXPECT_EQ(f.header.documentButton()->toolTip(), QStringLiteral("help.renameDocument"));

    // Renaming goes through the same save location dialog as naming a draft; the title passed to
    // it is what tells the two apart.
    f.header.documentButton()->click();
    ASSERT_EQ(f.w.dialogs.saveLocationChoices.size(), 1);
    EXPECT_EQ(f.w.dialogs.saveLocationChoices.back().title, QStringLiteral("command.renameShort"));
}

TEST(SidebarHeader, PendingEditorInputShowsTheTabUnsaved)
{
    HeaderFixture f;
    f.closeEveryTab();
    ASSERT_TRUE(f.w.documentOperations().openDocument(test::writeFile(f.root, QStringLiteral("a.md"), "a\n")));
    const QUuid id = *f.w.tabs().activeSessionID();
    EXPECT_FALSE(f.dirtyMarkShown());

    ASSERT_TRUE(f.w.editorContent().updateSession(id, [](DocumentSession& s) { s.hasPendingEditorInput = true; }));
    // The editing state itself has nothing to save at this point, so the mark can only come from
    // the pending input flag.
    ASSERT_FALSE(f.w.tabs().activeSession().editingState.editingStateRequiresSave());
    EXPECT_TRUE(f.dirtyMarkShown());
    EXPECT_EQ(f.header.dirtyMark()->toolTip(), QStringLiteral("help.documentDirty"));

    // Lowering the flag takes the mark away again and leaves the next step to test the editing
    // state alone.
    ASSERT_TRUE(f.w.editorContent().updateSession(id, [](DocumentSession& s) { s.hasPendingEditorInput = false; }));
    EXPECT_FALSE(f.dirtyMarkShown());

    // A change the editing state needs to save shows the same mark.
    ASSERT_TRUE(f.w.editorContent().updateSession(id, [](DocumentSession& s) {
        // Replaces the whole text with itself plus one character while the pending flag stays
        // false.
        s.editingState.replaceMaterializedText(s.text() + u'!', {0, 0}, DocumentEditOrigin::source);
    }));
    EXPECT_TRUE(f.dirtyMarkShown());
}

TEST(SidebarHeader, OpenProjectButtonRunsTheOpenPanelFlow)
{
    HeaderFixture f;
    f.closeEveryTab();
    EXPECT_EQ(f.header.openProjectButton()->accessibleName(), QStringLiteral("command.openProjectFolder"));
    EXPECT_EQ(f.header.openProjectButton()->toolTip(), QStringLiteral("help.openProjectFolder"));
    const QUrl project = test::makeFolder(f.root, QStringLiteral("Book"));
    test::writeFile(f.root, QStringLiteral("Book/one.md"), "# One\n");
    // The answer has to be queued before the press, since the folder dialog takes it from this
    // list.
    f.w.dialogs.folderAnswers.push_back(project);

    f.header.openProjectButton()->click();
    test::finishBackgroundWork();
    EXPECT_EQ(f.w.dialogs.folderChoices.size(), 1);
    ASSERT_TRUE(f.w.projects().selectedProject());
    EXPECT_EQ(f.header.iconSymbol(), QStringLiteral("folder"));
}

TEST(SidebarHeader, ButtonsShareOneLookWhoseOutlineFollowsTheTheme)
{
    HeaderFixture f;
    for (QToolButton* button : {f.header.documentButton(), f.header.openProjectButton()})
        EXPECT_EQ(button->size(), QSize(26, 26));
    for (InterfaceTheme theme : interfaceThemeAllCases) {
        // The two dark themes expect a fainter outline, 0.24 against 0.42 for the others.
        const bool dark = theme == InterfaceTheme::obsidianJade || theme == InterfaceTheme::sapphireNight;
        const QColor stroke = SidebarHeader::buttonStrokeColor(theme);
        // rgb() reports the colour as opaque, so this compares the channels only and leaves the
        // alpha to the next check.
        EXPECT_EQ(stroke.rgb(), QColor(Qt::white).rgb());
        EXPECT_NEAR(stroke.alphaF(), dark ? 0.24 : 0.42, 0.005) << interfaceThemeRawValue(theme).toStdString();
    }
}

TEST(SidebarHeader, TextsTakeTheirPaletteRoles)
{
    HeaderFixture f;
    const SidebarPalette palette = SidebarPalette::forTheme(InterfaceTheme::warmQuartz, f.w.defaults);
    // The palette is handed in directly, so the label colours can be compared with its roles
    // without changing the theme in the defaults.
    f.header.setSidebarPalette(InterfaceTheme::warmQuartz, palette);
    EXPECT_EQ(f.header.titleLabel()->palette().color(QPalette::WindowText), palette.primary);
    EXPECT_EQ(f.header.locationLabel()->palette().color(QPalette::WindowText), palette.secondary);

    // A long path is cut to the card's width instead of widening it.
    EXPECT_EQ(f.header.locationLabel()->minimumSizeHint().width(), 0);
    EXPECT_EQ(f.header.titleLabel()->minimumSizeHint().width(), 0);
}

} // namespace lumaroo
