/*
 * Checks how an image reference is written into the active document, using a workspace fixture
 * that holds one loaded tab. A helper builds that tab from raw bytes and a selection; the tests
 * then insert a reference and read back the session's text, caret or status message. Expected
 * messages and the default alt text appear here as their lookup keys, not as translated sentences.
 */
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

QUuid openFile(test::WorkspaceFixture& w, const QByteArray& bytes, DocumentTextRange selection)
{
    const MarkdownFileSnapshot snapshot{QUrl::fromLocalFile("/docs/a.md"), bytes, std::nullopt, std::nullopt};
    DocumentSession tab = DocumentSession::initLoadedFile(snapshot, std::nullopt, std::nullopt, {});
    tab.selectedTextRange = selection;
    w.tabs().setSessions({tab});
    w.tabs().setActiveSessionID(tab.id);
    return tab.id;
}

TEST(ImageReferenceInsertion, TheReferenceReplacesTheSelectionOnALineOfItsOwnWithTheCaretAfterIt)
{
    struct Case {
        QByteArray text;
        DocumentTextRange selection;
        QString destination;
        QString alt;
        QString expected;
        qint64 caret;
    };
    // Selections are a location and a length. In the first case "ab\n" takes 3 characters, the
    // reference 11 and the break after it 1, so the caret lands at 15, where "cd" starts. The
    // fourth case already has a break before the caret and gains just the one after it; the last
    // shows the path trimmed and the brackets dropped from the alt text.
    const Case cases[] = {
        {"abcd", {2, 0}, "a.png", "A", "ab\n![A](a.png)\ncd", 15},
        {"abcd", {0, 0}, "a.png", "A", "![A](a.png)\nabcd", 12},
        {"abcd", {4, 0}, "a.png", "A", "abcd\n![A](a.png)", 16},
        {"ab\ncd", {3, 0}, "a.png", "A", "ab\n![A](a.png)\ncd", 15},
        {"one two three", {4, 3}, "my image.png", "", "one \n![image.alt](<my image.png>)\n three", 34},
        {"x", {0, 1}, "  a.png\n", "[b]", "![b](a.png)", 11},
    };
    for (const Case& c : cases) {
        test::WorkspaceFixture w;
        openFile(w, c.text, c.selection);
        ASSERT_TRUE(w.assets().insertImageReference(c.destination, c.alt)) << c.text.toStdString();
        EXPECT_EQ(w.tabs().activeSession().text(), c.expected) << w.tabs().activeSession().text().toStdString();
        EXPECT_EQ(w.tabs().activeSession().selectedTextRange, (DocumentTextRange{c.caret, 0})) << c.text.toStdString();
    }
}

TEST(ImageReferenceInsertion, ARefusedEditKeepsItsStatusAndTheText)
{
    test::WorkspaceFixture w;
    // The selection spans both kinds of line ending, and the reference has fewer line breaks than it.
    openFile(w, "a\r\nb\nc", {0, 4});
    // Cleared first, so the message checked below can only come from the refused insertion.
    w.status().setStatusMessage(QString());
    EXPECT_FALSE(w.assets().insertImageReference("a.png", "A"));
    EXPECT_EQ(w.status().statusMessage(), "editor.mixedLineEndingFormatBlocked");
    EXPECT_EQ(w.tabs().activeSession().text(), "a\nb\nc");
}

TEST(ImageReferenceInsertion, OneUndoTakesTheReferenceAway)
{
    test::WorkspaceFixture w;
    openFile(w, "abcd", {2, 0});
    ASSERT_TRUE(w.assets().insertImageReference("a.png", "A"));
    ASSERT_TRUE(w.editing().undoFromEditor());
    EXPECT_EQ(w.tabs().activeSession().text(), "abcd");
}

} // namespace
} // namespace lumaroo
