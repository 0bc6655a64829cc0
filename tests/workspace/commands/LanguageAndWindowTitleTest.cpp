/*
 * Checks that a language change waits for a pending save, and that the window title marks unsaved
 * work. The tests put sessions into the tabs directly to reach states such as a save in progress,
 * then read the status, the stored defaults and the title.
 */
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceLanguage.h"

#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lumaroo {

TEST(LanguageCommand, APendingSaveKeepsTheLanguage)
{
    test::WorkspaceFixture w;
    QSignalSpy menus(&w.announcements(), &WorkspaceAnnouncements::mainMenuRebuildRequested);
    DocumentSession tab(QStringLiteral("text"));
    // Marks the document as being saved without starting a save, so the state lasts until the test
    // clears it.
    tab.editingState.session.pendingSave = MarkdownSaveRequest{};
    w.tabs().setSessions({tab});
    w.tabs().setActiveSessionID(tab.id);
    const AppLanguage before = w.language().appLanguage();
    const QUuid refresh = w.language().localizationRefreshID();

    w.commands().selectAppLanguage(AppLanguage::japanese);
    // The refusal has to come before any change: the language, the stored choice, the refresh id
    // and the menus are all checked to be as before.
    EXPECT_EQ(w.status().statusMessage(), localizedString("file.save.pending"));
    EXPECT_EQ(w.language().appLanguage(), before);
    EXPECT_FALSE(w.defaults.contains("appLanguage"));
    EXPECT_EQ(w.language().localizationRefreshID(), refresh);
    EXPECT_EQ(menus.count(), 0);

    // The workspace holds a copy of the tab, so the cleared one has to be handed over again.
    tab.editingState.session.pendingSave.reset();
    w.tabs().setSessions({tab});
    w.commands().selectAppLanguage(AppLanguage::english);
    EXPECT_EQ(w.language().appLanguage(), AppLanguage::english);
    EXPECT_EQ(w.defaults.string("appLanguage"), "en");
    EXPECT_EQ(menus.count(), 1) << "rebuilt now";
    w.deliverPostedEvents();
    EXPECT_EQ(menus.count(), 2) << "and once more on the next turn";
    // The string table outlives the fixture, so it is emptied to keep this language choice out of
    // later tests.
    installLocalizedStringTable({});
}

TEST(WindowTitle, NamesTheActiveDocumentAndMarksUnsavedWork)
{
    test::WorkspaceFixture w;
    w.tabs().setSessions({});
    EXPECT_EQ(w.tabs().windowTitle(), "Lumaroo Markdown");

    DocumentSession tab(QStringLiteral(""));
    w.tabs().setSessions({tab});
    w.tabs().setActiveSessionID(tab.id);
    const QString title = w.tabs().activeDocumentTitle();
    EXPECT_EQ(w.tabs().windowTitle(), title) << "an untouched draft";

    w.editing().noteEditorInput(tab.id);
    EXPECT_EQ(w.tabs().windowTitle(), title + " *") << "input not yet committed";

    ASSERT_TRUE(w.editing().updateSessionCursor(QStringLiteral("typed"), {5, 0}, tab.id));
    DocumentSession typed = w.tabs().activeSession();
    // Clears the mark for uncommitted input, so the star can now come only from the unsaved
    // revision.
    typed.hasPendingEditorInput = false;
    w.tabs().setSessions({typed});
    EXPECT_EQ(w.tabs().windowTitle(), w.tabs().activeDocumentTitle() + " *") << "an unsaved revision";
}

} // namespace lumaroo
