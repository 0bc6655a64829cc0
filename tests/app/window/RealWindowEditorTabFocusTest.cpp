// Tab and Shift+Tab in either editor of the real window: they are the editor's own keys (list and quote commands,
// or nothing), and the focus never leaves the editor with them, so the keys typed next still reach the document.

#include "editor/source/MarkdownNSTextView.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "support/AppFixture.h"
#include "support/Keyboard.h"
#include "support/VisualWindowSteps.h"
#include "ui/pane/MacExperimentalEditorRouteHost.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using test::activeVisualView;
using test::AppFixture;
using test::chooseEditorMode;
using test::clickAfterInVisualEditor;
using test::pressKey;
using test::pressKeys;
using test::readFileBytes;
using Route = MacExperimentalEditorRoute;

// A paragraph, a list and a quote, one for each place the tests click. "item" is the second entry
// of its list, so it has an entry above it to nest under.
const QByteArray document = "Intro words\n\n- one\n- item\n\n> quoted\n";

// Describes the focused widget by class and object name for failure messages. Qt gives null when
// no widget of the application has the focus, hence "nothing".
std::string focusName()
{
    QWidget* focus = QApplication::focusWidget();
    return focus ? std::string(focus->metaObject()->className()) + " '" + focus->objectName().toStdString() + "'"
                 : std::string("nothing");
}

// Clicks right after `text` in the source editor.
void clickAfterInSourceEditor(AppFixture& f, const QString& text)
{
    // The search gives a cursor that selects the first match, with its position at the match's
    // end. Clearing the selection keeps that position, which is where the caret must land.
    MarkdownNSTextView* view = f.editorView();
    ASSERT_NE(view, nullptr);
    QTextCursor found = view->document()->find(text);
    ASSERT_FALSE(found.isNull()) << text.toStdString();
    found.clearSelection();
    // cursorRect is in viewport coordinates, so the click goes to the viewport and not to the view
    // itself.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(found).center());
    ASSERT_TRUE(AppFixture::waitFor([&] { return view->textCursor().position() == found.position(); }));
}

TEST(RealWindowEditorTabFocus, ShiftTabAndTabKeepTheFocusInTheSourceEditor)
{
    AppFixture f;
    const QString path = f.openFile(QStringLiteral("tabs.md"), document);
    MarkdownNSTextView* view = f.editorView();
    ASSERT_NE(view, nullptr);
    for (const QString& place : {QStringLiteral("Intro"), QStringLiteral("item"), QStringLiteral("quoted")}) {
        // A failed ASSERT inside the helper returns only from the helper. This wrapper stops the
        // test as well, so no key is pressed with the caret in the wrong place.
        ASSERT_NO_FATAL_FAILURE(clickAfterInSourceEditor(f, place));
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, not as Key_Tab. The helper
        // is given no widget, so the focus check after each key matters for the next one.
        pressKey(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), view)
            << "Shift+Tab after " << place.toStdString() << ": " << focusName();
        pressKey(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), view) << "Tab after " << place.toStdString() << ": " << focusName();
    }
    // Shift+Tab in a paragraph changes nothing, and the keys after it reach the text.
    ASSERT_NO_FATAL_FAILURE(clickAfterInSourceEditor(f, QStringLiteral("Intro")));
    // The Tabs in the loop may have changed the text, so the starting point is read from the
    // editor and not taken from the document constant.
    const QString before = view->rawText();
    pressKey(Qt::Key_Backtab, Qt::ShiftModifier);
    pressKeys(QStringLiteral(" and more"), 30);
    QString expected = before;
    // "Intro" is five characters long, so the words typed after it go in at offset 5 and the line
    // begins "Intro and more".
    expected.insert(5, QStringLiteral(" and more"));
    EXPECT_EQ(view->rawText().toStdString(), expected.toStdString());
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().text() == expected; }));
    pressKey(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(AppFixture::waitFor([&] { return readFileBytes(path) == expected.toUtf8(); }))
        << readFileBytes(path).toStdString();
}

TEST(RealWindowEditorTabFocus, ShiftTabAndTabKeepTheFocusInTheVisualEditor)
{
    AppFixture f;
    const QString path = f.openFile(QStringLiteral("tabs.md"), document);
    ASSERT_NO_FATAL_FAILURE(chooseEditorMode(f, Route::visual));
    // Fetched after the mode is chosen, since the visual view is the one that has to be active by
    // then.
    MacVisualWorkspaceTextView* view = activeVisualView(f);
    ASSERT_NE(view, nullptr);
    for (const QString& place : {QStringLiteral("Intro"), QStringLiteral("item"), QStringLiteral("quoted")}) {
        ASSERT_NO_FATAL_FAILURE(clickAfterInVisualEditor(f, place));
        // Tab comes first here, the reverse of the source editor's test, so that each pair cancels
        // out: "item" is nested and then brought back. The check after the loop relies on this
        // order.
        pressKey(Qt::Key_Tab);
        // Asks for the active view again at each step instead of using the pointer taken at the
        // start, so the focus is compared with the view active at that moment.
        EXPECT_EQ(QApplication::focusWidget(), activeVisualView(f))
            << "Tab after " << place.toStdString() << ": " << focusName();
        pressKey(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), activeVisualView(f))
            << "Shift+Tab after " << place.toStdString() << ": " << focusName();
    }
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().text() == QString::fromUtf8(document); }))
        << "Tab then Shift+Tab leaves the document as it was: " << f.tabs().activeSession().text().toStdString();

    // Outside a list Shift+Tab changes nothing, and the spaces typed next go into the text, not to a button.
    ASSERT_NO_FATAL_FAILURE(clickAfterInVisualEditor(f, QStringLiteral("Intro")));
    pressKey(Qt::Key_Backtab, Qt::ShiftModifier);
    pressKeys(QStringLiteral(" and more"), 30);
    // Written out in full, because the loop has been shown to leave the document unchanged; only
    // the first line differs.
    const QByteArray expected = "Intro and more words\n\n- one\n- item\n\n> quoted\n";
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().text() == QString::fromUtf8(expected); }))
        << f.tabs().activeSession().text().toStdString() << "; focus on " << focusName();
    // Saves with the key rather than the menu, so the shortcut too must work while the visual
    // editor has the focus.
    pressKey(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(AppFixture::waitFor([&] { return readFileBytes(path) == expected; }))
        << readFileBytes(path).toStdString();
}

} // namespace

} // namespace lumaroo
