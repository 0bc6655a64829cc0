#include "ui/pane/EditorContentRecoveryBar.h"

#include "document/editing/EditorContentParticipantFakes.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

struct BarFixture {
    test::WorkspaceFixture w;
    QWidget window;
    EditorContentRecoveryBar* bar;

    // In a shown window, as the content view holds it: the bar decides itself whether it shows.
    BarFixture() : bar(new EditorContentRecoveryBar(w.editorInputRecovery(), w.announcements(), &window)) { window.show(); }

    // The boundary announces its changes on the next turn.
    void settle() { QCoreApplication::processEvents(); }

    void detachTypedEditor(const QString& typed)
    {
        const QUuid document = QUuid::createUuid();
        const auto editor = std::make_shared<test::FakeSourceEditor>("closing", document, QStringLiteral("a"));
        editor->selection = {1, 0};
        MarkdownEditorContentBoundary& boundary = w.editorContentBoundary();
        const auto registration = boundary.registerParticipant(editor, document);
        editor->type(typed);
        boundary.unregisterParticipant(registration, editor->discardsOnTeardown());
        settle();
    }

    // An editor whose view is gone: its input is known to exist but cannot be read.
    void detachGoneEditor()
    {
        const QUuid document = QUuid::createUuid();
        const auto editor = std::make_shared<test::FakeSourceEditor>("gone", document, QString());
        editor->viewExists = false;
        MarkdownEditorContentBoundary& boundary = w.editorContentBoundary();
        boundary.unregisterParticipant(boundary.registerParticipant(editor, document), editor->discardsOnTeardown());
        settle();
    }

    bool shows(QWidget* widget) const { return widget->isVisible(); }
};

} // namespace

TEST(EditorContentRecoveryBar, TakesNoSpaceWithNothingToRecover)
{
    BarFixture f;
    EXPECT_FALSE(f.bar->isVisible());
}

TEST(EditorContentRecoveryBar, UnreadableDetachedInputShowsTheNoteAndButtonOnly)
{
    BarFixture f;
    f.detachGoneEditor();
    ASSERT_TRUE(f.shows(f.bar));
    EXPECT_TRUE(f.shows(f.bar->message()));
    EXPECT_TRUE(f.shows(f.bar->recoverButton()));
    EXPECT_FALSE(f.shows(f.bar->copyMenuButton()));
    // Nothing can be opened from it; the workspace says so and the bar stays.
    f.bar->recoverButton()->click();
    EXPECT_EQ(f.w.status().statusMessage(), "editor.content.unconfirmed");
    EXPECT_TRUE(f.shows(f.bar));
}

TEST(EditorContentRecoveryBar, RecoveringLeavesOnlyTheCopiesWhichGoToTheClipboard)
{
    BarFixture f;
    const int tabs = int(f.w.tabs().sessions().size());
    f.detachTypedEditor(QStringLiteral(" typed"));
    EXPECT_TRUE(f.shows(f.bar->recoverButton()));
    ASSERT_TRUE(f.shows(f.bar->copyMenuButton()));
    ASSERT_EQ(f.bar->copyMenuButton()->menu()->actions().size(), 1);

    f.bar->recoverButton()->click();
    f.settle();
    EXPECT_EQ(int(f.w.tabs().sessions().size()), tabs + 1);
    EXPECT_TRUE(f.shows(f.bar));
    EXPECT_FALSE(f.shows(f.bar->message()));
    EXPECT_FALSE(f.shows(f.bar->recoverButton()));
    ASSERT_TRUE(f.shows(f.bar->copyMenuButton()));

    // Choosing a copy twice puts the same text there twice and leaves the bar as it was.
    QAction* copy = f.bar->copyMenuButton()->menu()->actions().first();
    EXPECT_EQ(copy->text(), "document.untitled \u00B7 1");
    for (int time = 0; time < 2; ++time) {
        QApplication::clipboard()->setText(QStringLiteral("other"));
        copy->trigger();
        EXPECT_EQ(QApplication::clipboard()->text(), "a typed");
    }
    EXPECT_TRUE(f.shows(f.bar->copyMenuButton()));
    EXPECT_EQ(f.bar->copyMenuButton()->menu()->actions().size(), 1);
}

} // namespace lumaroo
