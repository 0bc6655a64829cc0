// The autosaved drafts on their own, over a context and components of the test's making rather than a whole
// workspace: a persist put off by more changes writes the list once, when the pause after the last one has
// passed, and an untitled tab gives a draft only when it holds something the user wrote.

#include "workspace/files/WorkspaceDrafts.h"
#include "platform/tasks/DelayedTask.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/LowerComponents.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QUrl>

#include <stdexcept>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

const QString sampleText = QStringLiteral("# Welcome\n");

class WorkspaceDraftsOverAContext : public ::testing::Test, protected test::LowerComponents {
protected:
    QUuid openUntitled(const QString& text, bool unsaved = false)
    {
        const DocumentSession tab(text, std::nullopt, unsaved);
        tabs.storeSessions(tabs.sessions() + QList<DocumentSession>{tab});
        return tab.id;
    }

    const DocumentSession& tab(const QUuid& id) const
    {
        for (const DocumentSession& session : tabs.sessions()) {
            if (session.id == id)
                return session;
        }
        throw std::logic_error("no such tab");
    }

    // The history is still restoring the persisted history, as before the launch read ends: a persist writes no
    // history here.
    DelayedTask persistTask{runner};
    WorkspaceDrafts drafts{
        context,
        defaults,
        AutosavedDraftWriter::Thread::caller,
        persistTask,
        {history},
        {
            .isUntouchedSampleText = [](const DocumentSession&, const QString& text) { return text == sampleText; },
            .tabTitle = [](const DocumentSession&) { return QStringLiteral("Untitled"); },
            .panelStartingFolder = [] { return QUrl(); },
        }};
};

TEST_F(WorkspaceDraftsOverAContext, APersistPutOffByMoreChangesWritesTheDraftsOnceWhenItsPausePasses)
{
    openUntitled(QStringLiteral("notes"));
    QList<QList<AutosavedSessionDraft>> written;
    drafts.autosavedDraftWriter().writeHook = [&](const QList<AutosavedSessionDraft>& list) { written.append(list); };

    drafts.scheduleAutosavedDraftPersist();
    runner.advance(WorkspaceDrafts::autosavedDraftPersistDelay - 1);
    drafts.scheduleAutosavedDraftPersist();
    runner.advance(WorkspaceDrafts::autosavedDraftPersistDelay - 0.5);
    EXPECT_TRUE(written.isEmpty()) << "a change within the pause puts the persist off";
    EXPECT_FALSE(defaults.data(WorkspaceDrafts::autosavedSessionDraftsKey));

    runner.advance(1);
    ASSERT_EQ(written.size(), 1);
    ASSERT_EQ(written.first().size(), 1);
    EXPECT_EQ(written.first().first().text, "notes");
    EXPECT_TRUE(defaults.data(WorkspaceDrafts::autosavedSessionDraftsKey));
    const QList<AutosavedSessionDraft> loaded = drafts.loadAutosavedSessionDrafts();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded.first().rawData, "notes");

    runner.advance(WorkspaceDrafts::autosavedDraftPersistMaximumWait);
    EXPECT_EQ(written.size(), 1) << "the bound of a run that already ended writes nothing more";
}

TEST_F(WorkspaceDraftsOverAContext, AnUntitledTabGivesADraftOnlyWhenItHoldsSomethingWritten)
{
    struct Case {
        QString text;
        bool unsaved;
        bool draft;
    };
    const QList<Case> cases = {
        {QString(), false, false},
        {QStringLiteral(" \n \n"), false, false},
        {QStringLiteral("# \n\n"), false, false},
        {sampleText, false, false},
        {QStringLiteral("kept"), false, true},
        // Blanks are kept once they are unsaved work.
        {QStringLiteral(" \n \n"), true, true},
    };
    QList<QUuid> expected;
    for (const Case& c : cases) {
        const QUuid id = openUntitled(c.text, c.unsaved);
        EXPECT_EQ(drafts.makeAutosavedSessionDraft(tab(id)).has_value(), c.draft)
            << c.text.toStdString() << (c.unsaved ? " (unsaved)" : "");
        if (c.draft && !c.text.trimmed().isEmpty())
            expected.append(id);
    }

    QList<QUuid> listed;
    for (const DocumentSession& session : drafts.unsavedDraftSessions())
        listed.append(session.id);
    EXPECT_EQ(listed, expected) << "an export takes only what the user wrote";
}

} // namespace
} // namespace lumaroo
