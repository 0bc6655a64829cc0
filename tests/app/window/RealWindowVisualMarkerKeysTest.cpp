// Block markers typed in the visual editor of the real window, one key at a time as a writer types them: every key
// lands in the document at the place it was typed, also when the editor hands the tab to the source editor on the
// way, and a key inside a task marker never leaves input behind that would block saving or the editor switch.

#include "editor/source/MarkdownNSTextView.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "support/Keyboard.h"
#include "support/VisualWindowSteps.h"
#include "ui/pane/MacExperimentalEditorRouteHost.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using test::activeRouteHost;
using test::activeVisualView;
using test::AppFixture;
using test::chooseEditorMode;
using test::clickAfterInVisualEditor;
using test::pressKey;
using test::pressKeys;
using test::readFileBytes;
using Route = MacExperimentalEditorRoute;

// The text of the editor in front: the visual editor's as Markdown is what the workspace holds, so only the source
// editor's own text is read here.
QString sourceEditorText(AppFixture& f)
{
    MarkdownNSTextView* view = f.editorView();
    return view ? view->rawText() : QString();
}

bool retainsInput(AppFixture& f)
{
    return !f.launchRestore().retainedProjectedInputs().isEmpty();
}

// Saves with the keyboard's Ctrl+S and waits for the file's bytes.
void saveAndExpectFile(const QString& path, const QByteArray& expected, const std::string& step)
{
    pressKey(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(AppFixture::waitFor([&] { return readFileBytes(path) == expected; }))
        << step << ": the file holds '" << readFileBytes(path).toStdString() << "'";
}

struct MarkerCase {
    const char* name;
    QString typed;
    QByteArray expected;
};

class RealWindowVisualMarkerKeys : public ::testing::TestWithParam<int> {};

TEST_P(RealWindowVisualMarkerKeys, EveryKeyOfABlockMarkerLandsWhereItWasTyped)
{
    const int msPerKey = GetParam();
    const MarkerCase cases[] = {
        {"heading", QStringLiteral("\n\n## Plan"), "Intro\n\n## Plan\n"},
        {"bullet", QStringLiteral("\n\n- carrots"), "Intro\n\n- carrots\n"},
        {"quote", QStringLiteral("\n\n> q"), "Intro\n\n> q\n"},
    };
    for (const MarkerCase& c : cases) {
        const std::string step = std::string(c.name) + " at " + std::to_string(msPerKey) + " ms per key";
        AppFixture f;
        const QString path = f.openFile(QStringLiteral("plan.md"), "Intro\n");
        ASSERT_NO_FATAL_FAILURE(chooseEditorMode(f, Route::visual));
        ASSERT_NO_FATAL_FAILURE(clickAfterInVisualEditor(f, QStringLiteral("Intro")));
        pressKeys(c.typed, msPerKey);

        const QString expected = QString::fromUtf8(c.expected);
        EXPECT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().text() == expected; }))
            << step << ": the document holds '" << f.tabs().activeSession().text().toStdString() << "'";
        // Whichever editor is in front shows exactly that.
        if (activeRouteHost(f).route()->effectiveRoute() == Route::source) {
            EXPECT_EQ(sourceEditorText(f).toStdString(), expected.toStdString()) << step;
            EXPECT_EQ(QApplication::focusWidget(), f.editorView()) << step;
        } else {
            MacVisualWorkspaceTextView* view = activeVisualView(f);
            ASSERT_NE(view, nullptr) << step;
            EXPECT_EQ(QApplication::focusWidget(), view) << step;
        }
        EXPECT_FALSE(retainsInput(f)) << step;
        saveAndExpectFile(path, c.expected, step);
    }
}

INSTANTIATE_TEST_SUITE_P(KeyPace, RealWindowVisualMarkerKeys, ::testing::Values(0, 30, 150, 400));

// Puts the visual editor's caret between a task's box and the space after it, as a click before the item's text and
// the Left arrow do. A save's follow-up work (the status line, a fresh projection of the saved text) may still move
// the caret on a loaded machine, so the editor is first left to settle on the text it shows.
void caretIntoTaskMarker(AppFixture& f, const QString& itemText)
{
    MacVisualWorkspaceTextView* view = activeVisualView(f);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(AppFixture::waitFor([&] { return !view->document()->find(itemText).isNull(); }))
        << "the visual editor does not show '" << itemText.toStdString() << "': '" << view->rawText().toStdString()
        << "'";
    QTest::qWait(200);
    QTextCursor found = view->document()->find(itemText);
    ASSERT_FALSE(found.isNull());
    const int itemStart = found.selectionStart();
    found.setPosition(itemStart);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(found).center());
    ASSERT_TRUE(AppFixture::waitFor([&] { return view->textCursor().position() == itemStart; }))
        << "the click put the caret at " << view->textCursor().position() << ", not " << itemStart;
    pressKey(Qt::Key_Left);
    ASSERT_TRUE(AppFixture::waitFor([&] { return view->textCursor().position() == itemStart - 1; }))
        << "Left put the caret at " << view->textCursor().position() << ", not " << itemStart - 1;
    ASSERT_EQ(view->rawText().at(itemStart - 2), QChar(0x2610)) << "the caret is not beside the box";
}

TEST(RealWindowVisualTaskMarkerKeys, AKeyInsideATaskMarkerGoesAfterItAndNothingBlocksSaving)
{
    AppFixture f;
    const QString path = f.openFile(QStringLiteral("tasks.md"), "- [ ] first task\n");
    ASSERT_NO_FATAL_FAILURE(chooseEditorMode(f, Route::visual));
    ASSERT_NO_FATAL_FAILURE(caretIntoTaskMarker(f, QStringLiteral("first")));
    const QString unconfirmed = localizedString(QStringLiteral("editor.content.unconfirmed"));

    pressKeys(QStringLiteral("q"), 150);
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().text() == "- [ ] qfirst task\n"; }))
        << f.tabs().activeSession().text().toStdString();
    EXPECT_NE(f.status().statusMessage(), unconfirmed);
    EXPECT_FALSE(retainsInput(f)) << "input whose unconfirmed text is the confirmed text was kept";
    saveAndExpectFile(path, "- [ ] qfirst task\n", "after the key in the marker");

    // Backspace there would take the box itself: the source has no such edit, so it is refused, visibly, and
    // nothing is kept.
    ASSERT_NO_FATAL_FAILURE(caretIntoTaskMarker(f, QStringLiteral("qfirst")));
    pressKey(Qt::Key_Backspace);
    const QString noPlace = localizedString(QStringLiteral("visual.edit.noPlace"));
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.status().statusMessage() == noPlace; }))
        << "the status line shows '" << f.status().statusMessage().toStdString() << "'";
    EXPECT_EQ(f.tabs().activeSession().text().toStdString(), "- [ ] qfirst task\n");
    EXPECT_FALSE(retainsInput(f));
    EXPECT_EQ(activeRouteHost(f).route()->effectiveRoute(), Route::visual);

    // Typing goes on where the caret stands, the caret still in the marker: saving and autosave write it.
    pressKeys(QStringLiteral("ab"), 30);
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().text() == "- [ ] abqfirst task\n"; }))
        << f.tabs().activeSession().text().toStdString();
    EXPECT_FALSE(retainsInput(f));
    saveAndExpectFile(path, "- [ ] abqfirst task\n", "after typing on");

    // The switch to the source editor is not held back either.
    ASSERT_NO_FATAL_FAILURE(caretIntoTaskMarker(f, QStringLiteral("abq")));
    ASSERT_NO_FATAL_FAILURE(chooseEditorMode(f, Route::source));
    EXPECT_TRUE(AppFixture::waitFor([&] { return sourceEditorText(f) == "- [ ] abqfirst task\n"; }))
        << "the source editor shows '" << sourceEditorText(f).toStdString() << "'";
}

} // namespace

} // namespace lumaroo
