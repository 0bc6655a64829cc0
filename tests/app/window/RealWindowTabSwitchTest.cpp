// Tab switches in the real window with a large document in one tab: the tab's editor is kept while the tab is
// open, typing goes on the moment the tab shows, and nothing typed on either side of a switch is lost.

#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/MarkdownTextViewCoordinator.h"
#include "support/AppFixture.h"
#include "ui/content/ContentView.h"
#include "ui/pane/EditorPane.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using test::AppFixture;

// About two megabytes of paragraphs, made at run time.
QByteArray largeManuscript()
{
    QByteArray text;
    text.reserve(2'100'000);
    const QByteArray sentence = "Every lamp on the quay went out at once, and the ferry waited for nobody. ";
    for (int paragraph = 0; text.size() < 2'000'000; ++paragraph) {
        text += "## Chapter " + QByteArray::number(paragraph) + "\n\n";
        for (int i = 0; i < 5; ++i)
            text += sentence;
        text += "\n\n";
    }
    return text;
}

// Clicks a tab's own button, as the user does, and answers the editor then shown.
MarkdownTextView* clickTab(AppFixture& f, int index)
{
    const QList<QToolButton*> buttons = f.tabSelectButtons();
    if (index >= buttons.size())
        return nullptr;
    QTest::mouseClick(buttons[index], Qt::LeftButton);
    return f.content().editorPane()->sourceEditor();
}

// Types with key events into whatever holds the focus, without putting it anywhere first.
void typeIntoFocus(const QString& text)
{
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClicks(focused, text);
}

} // namespace

TEST(RealWindowTabSwitch, ALargeTabKeepsItsEditorAndTakesTypingRightAfterTheSwitch)
{
    AppFixture f;
    const QByteArray large = largeManuscript();
    f.openFile(QStringLiteral("manuscript.md"), large);
    const QUuid largeID = *f.tabs().activeSessionID();
    MarkdownTextView* kept = f.content().editorPane()->sourceEditor();
    ASSERT_NE(kept, nullptr);
    f.openFile(QStringLiteral("notes.md"), "# Notes\n");
    const QUuid notesID = *f.tabs().activeSessionID();
    ASSERT_EQ(f.tabSelectButtons().size(), 2);
    ASSERT_NE(f.content().editorPane()->sourceEditor(), kept);

    // Back to the manuscript: the same editor, the caret where it was, the keys taken at once.
    ASSERT_EQ(clickTab(f, 0), kept) << "the switch built a new editor";
    EXPECT_EQ(f.tabs().activeSessionID(), largeID);
    EXPECT_EQ(QApplication::focusWidget(), &kept->textView());
    const qsizetype caret = kept->textView().selectedRange().location;
    typeIntoFocus(QStringLiteral("Dawn. "));
    QString expected = QString::fromUtf8(large);
    expected.insert(caret, QStringLiteral("Dawn. "));
    EXPECT_EQ(kept->textView().rawText(), expected);

    // Away before the commit's pause is over: the workspace holds the typing as the notes show.
    MarkdownTextView* notes = clickTab(f, 1);
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(f.tabs().activeSessionID(), notesID);
    EXPECT_EQ(f.editorContent().documentText(largeID), expected);
    QString expectedNotes = QStringLiteral("# Notes\n");
    expectedNotes.insert(notes->textView().selectedRange().location, QStringLiteral("ok "));
    typeIntoFocus(QStringLiteral("ok "));
    EXPECT_EQ(notes->textView().rawText(), expectedNotes);

    // And back once more, typing at once again.
    ASSERT_EQ(clickTab(f, 0), kept);
    typeIntoFocus(QStringLiteral("Dusk."));
    expected.insert(caret + 6, QStringLiteral("Dusk."));
    kept->coordinator()->flushPendingTextCommit();
    QCoreApplication::processEvents();
    EXPECT_EQ(kept->textView().rawText(), expected);
    EXPECT_EQ(f.editorContent().documentText(largeID), expected);
    EXPECT_EQ(f.editorContent().documentText(notesID), expectedNotes);
}

// The workspace changes a hidden tab's text (as a reload from disk or a replace across the project would; the
// window offers neither for a hidden tab yet): when its tab is clicked, the tab's kept editor shows the
// workspace's text and selection, and typing goes on from there.
TEST(RealWindowTabSwitch, AHiddenTabsKeptEditorShowsWhatTheWorkspaceChanged)
{
    AppFixture f;
    f.openFile(QStringLiteral("chapter.md"), "# Chapter\n\nThe first version.\n");
    const QUuid chapterID = *f.tabs().activeSessionID();
    MarkdownTextView* kept = f.content().editorPane()->sourceEditor();
    f.openFile(QStringLiteral("notes.md"), "# Notes\n");
    ASSERT_NE(f.content().editorPane()->sourceEditor(), kept);

    const QString changed = QStringLiteral("# Chapter\n\nThe second version, written elsewhere.\n");
    ASSERT_TRUE(f.editing().updateSessionCursor(changed, DocumentTextRange{15, 6}, chapterID));
    ASSERT_EQ(clickTab(f, 0), kept);
    EXPECT_EQ(kept->textView().rawText(), changed);
    EXPECT_EQ(kept->textView().selectedRange(), (TextRange{15, 6}));
    typeIntoFocus(QStringLiteral("third"));
    kept->coordinator()->flushPendingTextCommit();
    QCoreApplication::processEvents();
    const QString expected = QStringLiteral("# Chapter\n\nThe third version, written elsewhere.\n");
    EXPECT_EQ(kept->textView().rawText(), expected);
    EXPECT_EQ(f.editorContent().documentText(chapterID), expected);
}

} // namespace lumaroo

namespace lumaroo {

// A small tab's editor is made anew when its tab shows again: the caret comes back where the user left it,
// and typing goes there.
TEST(RealWindowTabSwitch, ASmallTabsCaretComesBackWhereItWas)
{
    AppFixture f;
    f.openFile(QStringLiteral("a.md"), "first line\nsecond line\n");
    const QUuid aID = *f.tabs().activeSessionID();
    MarkdownNSTextView* view = f.editorView();
    ASSERT_NE(view, nullptr);
    view->setFocus();
    view->setSelectedRange(TextRange{17, 0}, true);
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().selectedTextRange.location == 17; }));
    f.openFile(QStringLiteral("b.md"), "other\n");

    ASSERT_NE(clickTab(f, 0), nullptr);
    ASSERT_EQ(f.tabs().activeSessionID(), aID);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.tabs().activeSession().selectedTextRange, (DocumentTextRange{17, 0}));
    ASSERT_NE(f.editorView(), nullptr);
    EXPECT_EQ(f.editorView()->selectedRange().location, 17);
    typeIntoFocus(QStringLiteral("X"));
    EXPECT_TRUE(AppFixture::waitFor([&] {
        return f.editorContent().documentText(aID) == "first line\nsecondX line\n";
    })) << f.editorContent().documentText(aID)->toStdString();
}

} // namespace lumaroo
