#include "ui/pane/EditorPane.h"

#include "PaneFixture.h"
#include "editor/source/MarkdownTextViewCoordinator.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QPointer>
#include <algorithm>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// A manuscript of about three million characters: paragraphs of a few wrapped lines each, far more than
// any viewport shows.
QString largeManuscript()
{
    QString text;
    text.reserve(3'100'000);
    const QString sentence = QStringLiteral("The river kept its own counsel while the town argued about the bridge. ");
    for (int paragraph = 0; text.size() < 3'000'000; ++paragraph) {
        text += QStringLiteral("## Section %1\n\n").arg(paragraph);
        for (int i = 0; i < 6; ++i)
            text += sentence;
        text += QStringLiteral("\n\n");
    }
    return text;
}

// Qt lays out in steps of up to 200,000 characters, whatever it was asked for.
constexpr qsizetype layoutStep = 200'000;

} // namespace

// The caret a tab comes back to is revealed, and the layout goes down to it, but never to the end of a long
// text: neither when the tab first shows nor when a switch brings it back.
TEST(EditorPaneTabs, ASwitchShowsTheKeptEditorAndLaysOutOnlyDownToWhatShows)
{
    struct Case {
        const char* name;
        double caretAt; // a fraction of the text
    };
    for (const Case& c : {Case{"caret near the top", 0.0001}, Case{"caret in the middle", 0.5}}) {
        SCOPED_TRACE(c.name);
        test::PaneFixture p;
        const QString large = largeManuscript();
        const QUuid big = p.f.openUntitled(large);
        p.settle();
        MarkdownTextView* kept = p.pane->sourceEditor();
        ASSERT_NE(kept, nullptr);
        EXPECT_FALSE(kept->textView().isLaidOutCompletely()) << "the first showing laid out the whole text";
        EXPECT_LT(kept->textView().laidOutLength(), large.size() / 4) << "the first paint laid out far below the view";
        const qsizetype caret = qsizetype(large.size() * c.caretAt);
        // The caret the writer left there, reported to the workspace as the editor does.
        kept->textView().setSelectedRange(TextRange{caret, 0}, true);
        p.settle();
        ASSERT_EQ(p.f->tabs().activeSession().selectedTextRange, (DocumentTextRange{caret, 0}));
        const QUuid small = p.f.openUntitled(QStringLiteral("# Notes\n"));
        p.settle();
        ASSERT_NE(p.pane->sourceEditor(), kept);

        // What Qt's background layout has done so far is no part of the switch.
        ASSERT_FALSE(kept->textView().isLaidOutCompletely());
        const qsizetype bound = std::max(kept->textView().laidOutLength(), caret + 5'000) + layoutStep;
        kept->coordinator()->furthestLayoutDemand = 0;
        p.f.documentOperations().switchToSession(big);
        // Checked before the event loop runs: whatever is laid out now, the switch itself asked for.
        EXPECT_EQ(p.pane->sourceEditor(), kept) << "the switch built a new editor";
        EXPECT_TRUE(kept->isVisible());
        EXPECT_FALSE(kept->textView().isLaidOutCompletely()) << "the switch laid out the whole text";
        EXPECT_LE(kept->textView().laidOutLength(), bound);
        EXPECT_LE(kept->coordinator()->furthestLayoutDemand, bound);
        EXPECT_EQ(kept->textView().selectedRange(), (TextRange{caret, 0}));
        p.settle();
        MarkdownNSTextView& view = kept->textView();
        EXPECT_TRUE(view.viewport()->rect().contains(view.cursorRect().center())) << "the caret is out of view";
        EXPECT_FALSE(view.isLaidOutCompletely());
        Q_UNUSED(small);
    }
}

// The workspace changes a hidden tab's text (a reload, a replace across the project, an assistant's edit): the
// tab's kept editor shows the workspace's text and selection when it comes back.
TEST(EditorPaneTabs, AHiddenTabShowsTheWorkspacesTextWhenItComesBack)
{
    struct Case {
        const char* name;
        std::function<void(test::PaneFixture&, const QUuid&)> change;
    };
    const QString original = QStringLiteral("# One\n\nThe first draft.\n");
    const QString edited = QStringLiteral("# One\n\nThe second draft, longer.\n");
    const std::vector<Case> cases = {
        {"text replaced",
         [&](test::PaneFixture& p, const QUuid& id) {
             p.f.type(id, edited, DocumentTextRange{8, 3});
         }},
        {"cut short before the editor's caret",
         [&](test::PaneFixture& p, const QUuid& id) {
             p.f.type(id, QStringLiteral("# On"), DocumentTextRange{4, 0});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::PaneFixture p;
        const QUuid one = p.f.openUntitled(original);
        p.settle();
        MarkdownTextView* kept = p.pane->sourceEditor();
        kept->textView().setSelectedRange(TextRange{original.size() - 2, 0});
        const QUuid two = p.f.openUntitled(QStringLiteral("# Two\n"));
        p.settle();
        ASSERT_NE(p.pane->keptEditor(one), nullptr);
        c.change(p, one);
        p.settle();
        p.f.documentOperations().switchToSession(one);
        p.settle();
        ASSERT_EQ(p.pane->sourceEditor(), kept);
        const DocumentSession session = p.f->tabs().activeSession();
        EXPECT_EQ(p.text().rawText(), session.editingState.materializedText);
        EXPECT_EQ(p.text().selectedRange(),
                  (TextRange{session.selectedTextRange.location, session.selectedTextRange.length}));
        Q_UNUSED(two);
    }
}

// Typing the editor still holds goes to the workspace the moment its tab is left, not after the pause; the
// editor stays for the tab's return, and goes with the tab when it is closed.
TEST(EditorPaneTabs, ALeftEditorHandsOverItsTypingAndAClosedTabsEditorGoes)
{
    test::PaneFixture p;
    const QUuid one = p.f.openUntitled(QStringLiteral("# One\n"));
    p.settle();
    const QUuid two = p.f.openUntitled(QStringLiteral("# Two\n"));
    p.settle();
    QPointer<MarkdownTextView> second = p.pane->sourceEditor();
    p.text().setFocus();
    p.text().setSelectedRange(TextRange{5, 0});
    QTest::keyClicks(&p.text(), QStringLiteral(" and more"));
    ASSERT_EQ(p.f->editorContent().documentText(two), QStringLiteral("# Two\n")) << "the commit waits for its pause";

    p.f->tabs().setActiveSessionID(one);
    EXPECT_EQ(p.f->editorContent().documentText(two), QStringLiteral("# Two and more\n"));
    EXPECT_EQ(p.window->focusWidget(), &p.text()) << "typing goes on in the tab shown";
    EXPECT_EQ(p.text().rawText(), QStringLiteral("# One\n"));
    p.text().setSelectedRange(TextRange{5, 0});
    QTest::keyClicks(&p.text(), QStringLiteral("!"));
    p.f->tabs().setActiveSessionID(two);
    EXPECT_EQ(p.pane->sourceEditor(), second.data());
    EXPECT_EQ(p.text().rawText(), QStringLiteral("# Two and more\n"));
    EXPECT_EQ(p.f->editorContent().documentText(one), QStringLiteral("# One!\n"));

    QList<DocumentSession> sessions = p.f->tabs().sessions();
    sessions.removeIf([&](const DocumentSession& session) { return session.id == two; });
    p.f->tabs().setSessions(sessions);
    p.f->tabs().setActiveSessionID(one);
    p.settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull()) << "the closed tab's editor is still there";
    EXPECT_EQ(p.pane->keptEditor(two), nullptr);
    EXPECT_EQ(p.text().rawText(), QStringLiteral("# One!\n"));
}

} // namespace lumaroo
