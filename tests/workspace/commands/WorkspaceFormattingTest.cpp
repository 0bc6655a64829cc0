// The formatting commands on their own, over a context and components of the test's making rather than a whole
// workspace, with an edit primitive that writes down what it is handed: a command makes exactly one guarded edit
// (none when the editor's content cannot be confirmed), and the article title is found and rewritten where the
// title field expects it.

#include "workspace/commands/WorkspaceFormatting.h"
#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/LowerComponents.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

namespace lumaroo {
namespace {

using Format = WorkspaceFormatting::FormatCommand;

// What the workspace's formatting primitive was asked to do.
struct Replacement {
    // The range refers to the text before the edit, as a start and a length.
    DocumentTextRange range;
    QString text;
    // The selection refers to the text after the edit, so its start shifts with the markers:
    // wrapping {4, 3} in two asterisks leaves the word at {6, 3}.
    DocumentTextRange selectionAfter;
    DocumentEditOrigin origin;
    // Compares all four members, which is what lets whole lists of replacements be compared below.
    bool operator==(const Replacement&) const = default;
};

// The formatting member is declared last because its callbacks read the members above it and its
// components come from the base. The callbacks look at those members when called, so a test can
// change the selection or either answer after construction.
class WorkspaceFormattingOverAContext : public ::testing::Test, protected test::LowerComponents {
protected:

    DocumentTextRange selection;
    bool confirms = true;
    bool accepts = true;
    QList<Replacement> replacements;
    WorkspaceFormatting formatting{context, {sheets, history}, callbacks()};

    WorkspaceFormatting::Callbacks callbacks()
    {
        return {
            .requireOpenDocument = [this] { return tabs.activeSessionIndex().has_value(); },
            .confirmEditorContent = [this](QUuid) { return confirms; },
            .activeSelectionRange = [this] { return selection; },
            .applyFormattingReplacement =
                [this](DocumentTextRange range, const QString& text, DocumentTextRange after,
                       DocumentEditOrigin origin) {
                    // Recorded before the answer is given, so a refused edit still leaves an
                    // entry. The tab's text is never changed here, and the ranges therefore refer
                    // to the text passed to open.
                    replacements.append({range, text, after, origin});
                    return accepts;
                },
            .captureContentActionOrigin = [] { return ContentActionOrigin{}; },
            .verifyContentActionOrigin = [](const ContentActionOrigin&) { return true; },
            .liveRoutes = [] { return QList<std::shared_ptr<MacEditorRouteController>>(); },
            .isProjectedRecoveryBusy = [] { return false; },
            .insertImageDialog = [] { return std::function<void()>(); },
        };
    }

    // Starts a row with one active tab and empty records, but leaves confirms and accepts as the
    // test last set them.
    void open(const QString& text, DocumentTextRange selected = {})
    {
        const DocumentSession tab(text);
        tabs.storeSessions({tab});
        tabs.storeActiveSessionID(tab.id);
        selection = selected;
        // The message is reset before the delivered list is cleared, because a change of status
        // can itself be announced and would otherwise be counted for the command.
        status.setStatusMessage(QString());
        replacements.clear();
        delivered.clear();
    }
};

TEST_F(WorkspaceFormattingOverAContext, BoldHandsExactlyOneReplacementToTheEditPrimitiveAndReportsOnceItsOperationEnds)
{
    struct Case {
        const char* name;
        QString text;
        DocumentTextRange selection;
        Replacement expected;
    };
    // In "one two" the word starts at 4 and is 3 long, and a caret at 5 lies inside it, so the
    // first two rows expect the same edit. In "one **two**" the selection is the bare word at 6;
    // the edit widens to the markers, {4, 7}, and leaves the word selected at {4, 3}.
    const Case cases[] = {
        {"a selection is wrapped", "one two", {4, 3}, {{4, 3}, "**two**", {6, 3}, DocumentEditOrigin::formatting}},
        {"a caret takes the word around it",
         "one two",
         {5, 0},
         {{4, 3}, "**two**", {6, 3}, DocumentEditOrigin::formatting}},
        {"markers just around the selection come off",
         "one **two**",
         {6, 3},
         {{4, 7}, "two", {4, 3}, DocumentEditOrigin::formatting}},
    };
    for (const Case& c : cases) {
        open(c.text, c.selection);
        formatting.applyFormatCommand(Format::bold, true);
        EXPECT_EQ(replacements, QList<Replacement>{c.expected}) << c.name;
        EXPECT_EQ(status.statusMessage(), localizedString(QStringLiteral("status.formattedInline"))) << c.name;
        // A single entry means that the whole command made one announcement and that it was the
        // status line's.
        EXPECT_EQ(delivered, QStringList{QStringLiteral("status")}) << c.name;
    }

    // A refused edit says nothing more; content that cannot be confirmed is not edited at all.
    open(QStringLiteral("one two"), {4, 3});
    accepts = false;
    formatting.applyFormatCommand(Format::bold, true);
    // The primitive was asked once and not tried again after it refused; the empty message shows
    // that success was not reported.
    EXPECT_EQ(replacements.size(), 1);
    EXPECT_TRUE(status.statusMessage().isEmpty());
    open(QStringLiteral("one two"), {4, 3});
    // The primitive still refuses from the step before, but it would record an attempt all the
    // same, so an empty list proves that the command stopped before reaching it.
    confirms = false;
    formatting.applyFormatCommand(Format::bold, true);
    EXPECT_TRUE(replacements.isEmpty());
}

TEST_F(WorkspaceFormattingOverAContext, TheArticleTitleIsReadAndRewrittenOnItsOwnLine)
{
    struct Case {
        const char* name;
        QString text;
        QString title;
        QString newTitle;
        std::optional<Replacement> expected;
    };
    // "intro" and its line break take 6 characters, so the heading's edit is {6, 5} and leaves the
    // line break alone. The front matter takes 4 + 5 + 4 = 13 characters, so the new heading is
    // inserted at 13 with a length of 0. A title of blanks counts as empty and leaves only the
    // marker and its space.
    const Case cases[] = {
        {"the heading's line is rewritten", "intro\n# Old\nbody", "Old", "New",
         Replacement{{6, 5}, "# New", {0, 0}, DocumentEditOrigin::formatting}},
        {"a heading in a code block is no title; one goes after the front matter", "---\na: 1\n---\n```\n# x\n```", "",
         "T", Replacement{{13, 0}, "# T\n\n", {0, 0}, DocumentEditOrigin::formatting}},
        {"an emptied title keeps the marker", "# Old\nbody", "Old", "  ",
         Replacement{{0, 5}, "# ", {0, 0}, DocumentEditOrigin::formatting}},
        {"the same title makes no edit", "# Same\n", "Same", "Same", std::nullopt},
        {"no title and an empty one makes no edit", "body", "", "", std::nullopt},
    };
    for (const Case& c : cases) {
        open(c.text);
        EXPECT_EQ(formatting.articleTitle(), c.title) << c.name;
        formatting.setArticleTitle(c.newTitle);
        // A row without an expected edit requires an empty list, so rewriting the line with
        // identical text would fail too.
        EXPECT_EQ(replacements, c.expected ? QList<Replacement>{*c.expected} : QList<Replacement>{}) << c.name;
        // When no edit is made the message stays as open left it, so an unchanged title reports
        // nothing.
        EXPECT_EQ(status.statusMessage(),
                  c.expected ? localizedString(QStringLiteral("status.updatedArticleTitle")) : QString())
            << c.name;
    }
}

} // namespace
} // namespace lumaroo
