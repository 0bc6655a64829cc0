// Find on its own, over a context and a tab list of the test's making rather than a whole workspace: a replace
// changes only the match it names, found in the text as it is now, and an edit's search waits for its pause
// and is dropped when another tab came in front meanwhile.

#include "workspace/find/WorkspaceFind.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/support/ComponentContext.h"
#include "workspace/tabs/DocumentSession.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

class WorkspaceFindOverAContext : public ::testing::Test, protected test::ComponentContext {
protected:
    WorkspaceSheets sheets{{[] {}, [] {}, [] {}}};
    // The texts find committed, in order, and how often it asked for the saves of a changed text.
    QStringList committed;
    int savesScheduled = 0;
    WorkspaceFind find{
        context,
        runner,
        defaults,
        {sheets},
        {
            .requireOpenDocument = [this] { return tabs.activeSessionIndex().has_value(); },
            .confirmEditorContent = [](QUuid) { return true; },
            .updateSession =
                [this](QUuid id, const std::function<void(DocumentSession&)>& change) { return updateTab(id, change); },
            .replaceSessionText =
                [this](const QString& text, DocumentSession& session) {
                    committed.append(text);
                    session.editingState.materializedText = text;
                },
            .refreshDerivedState = [] {},
            .scheduleSaves = [this] { ++savesScheduled; },
        },
        [] {}};

    bool updateTab(QUuid id, const std::function<void(DocumentSession&)>& change)
    {
        QList<DocumentSession> list = tabs.sessions();
        const std::optional<qsizetype> index = indexOfSession(list, id);
        if (!index)
            return false;
        change(list[*index]);
        tabs.storeSessions(list);
        return true;
    }

    QUuid open(const QString& text, const QString& query, const QString& replacement = {})
    {
        DocumentSession tab(text);
        tab.searchQuery = query;
        tab.replaceText = replacement;
        tabs.storeSessions(tabs.sessions() + QList<DocumentSession>{tab});
        tabs.storeActiveSessionID(tab.id);
        return tab.id;
    }

    const DocumentSession& tab(QUuid id) const { return tabs.sessions()[*indexOfSession(tabs.sessions(), id)]; }
};

TEST_F(WorkspaceFindOverAContext, AReplaceChangesOnlyTheSelectedMatchAsTheTextHasItNow)
{
    struct Case {
        const char* name;
        QString searchedText; // the text the tab's matches were found in
        QString text;         // the text when the replace runs
        int selected;
        QString expected;
    };
    const QList<Case> cases{
        {"the second of three", "cat cat cat", "cat cat cat", 1, "cat dog cat"},
        {"the last", "cat cat cat", "cat cat cat", 2, "cat cat dog"},
        {"matches found before text came in front of them", "cat cat cat", "a cat cat cat", 1, "a cat dog cat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tabs.storeSessions({});
        committed.clear();
        savesScheduled = 0;
        const QUuid id = open(c.searchedText, QStringLiteral("cat"), QStringLiteral("dog"));
        find.refreshSearchMatches(false);
        updateTab(id, [&](DocumentSession& t) {
            t.selectedSearchMatchIndex = c.selected;
            t.editingState.materializedText = c.text;
        });

        find.replaceCurrentMatch();

        EXPECT_EQ(committed, QStringList{c.expected});
        EXPECT_EQ(tab(id).text(), c.expected);
        EXPECT_EQ(savesScheduled, 1);
        EXPECT_EQ(tab(id).searchMatches.size(), 2) << "the matches are found again in the new text";
    }
}

TEST_F(WorkspaceFindOverAContext, AnEditsSearchWaitsForThePauseAndOnlyForTheTabItWasFor)
{
    const QUuid first = open(QStringLiteral("fox fox"), QStringLiteral("fox"));
    find.scheduleSearchRefresh(false);
    runner.advance(WorkspaceFind::searchRefreshDelay - 0.1);
    EXPECT_TRUE(tab(first).searchMatches.isEmpty()) << "nothing is searched before the pause ends";
    runner.advance(0.2);
    EXPECT_EQ(tab(first).searchMatches.size(), 2);

    updateTab(first, [](DocumentSession& t) { t.editingState.materializedText = QStringLiteral("fox fox fox"); });
    find.scheduleSearchRefresh(false);
    const QUuid second = open(QStringLiteral("fox"), QStringLiteral("fox"));
    runner.advance(WorkspaceFind::searchRefreshDelay + 0.1);
    EXPECT_EQ(tab(first).searchMatches.size(), 2) << "the tab left behind keeps its matches";
    EXPECT_TRUE(tab(second).searchMatches.isEmpty()) << "the tab in front was not what the pause was for";
}

} // namespace
} // namespace lumaroo
