// Compositions in the real window that leave the document's text as it was: a pre-edit opened and cancelled, one
// still open, and one that commits the very text it replaced. The tab, the title and the editor's save state say
// unsaved only when the document's text changed, and the file on disk is not touched.

#include "editor/source/MarkdownNSTextView.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "support/Keyboard.h"
#include "support/VisualWindowSteps.h"
#include "ui/content/ContentView.h"
#include "ui/content/DocumentTabBar.h"
#include "ui/pane/EditorPane.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace lumaroo {

namespace {

using test::AppFixture;
using Route = MacExperimentalEditorRoute;

// Longer than the source editor's bounded commit of typing and than its idle pause: whatever a composition set off
// has run by then.
constexpr int settlePause = 2500;

// What a writer reads about the active tab's unsaved state, from the window itself.
struct UnsavedMarks {
    bool tabMark = false;
    bool titleMark = false;
    bool editorMark = false;

    bool any() const { return tabMark || titleMark || editorMark; }
};

UnsavedMarks unsavedMarks(AppFixture& f)
{
    const DocumentSession session = f.tabs().activeSession();
    UnsavedMarks marks;
    const auto* dot =
        f.content().tabBar()->findChild<QLabel*>("document-tab.unsaved." + DocumentTabBar::tabIdentifier(session));
    marks.tabMark = dot && !dot->isHidden();
    marks.titleMark = f.window().windowTitle().endsWith(QStringLiteral(" *"));
    marks.editorMark = f.content().editorPane()->saveStateLabel()->text() == localizedString("document.unsaved");
    return marks;
}

std::string describe(const UnsavedMarks& marks)
{
    return "tab " + std::to_string(marks.tabMark) + ", title " + std::to_string(marks.titleMark) + ", editor " +
           std::to_string(marks.editorMark);
}

// The input method's event, sent where the platform's input context sends it: to the focus object.
void sendComposition(const QString& preedit, const QString& commit = {})
{
    QObject* target = QGuiApplication::focusObject();
    ASSERT_NE(target, nullptr) << "nothing has the focus";
    QInputMethodEvent event(preedit, {});
    if (!commit.isEmpty())
        event.setCommitString(commit);
    QCoreApplication::sendEvent(target, &event);
}

QWidget* focusedEditor(AppFixture& f, Route route)
{
    if (route == Route::visual)
        return test::activeVisualView(f);
    return f.editorView();
}

struct CompositionCase {
    const char* name;
    // Steps on the focused editor, the caret at the end of "One" in "One\n".
    std::function<void(AppFixture&)> compose;
};

void expectCompositionLeavesTheTabClean(Route route)
{
    const QByteArray original = "One\n";
    const std::vector<CompositionCase> cases{
        {"a pre-edit opened then cancelled",
         [](AppFixture& f) {
             sendComposition(QStringLiteral("zhong"));
             QTest::qWait(200);
             EXPECT_FALSE(f.tabs().activeSession().isDirty()) << "a pre-edit alone marked the tab dirty";
             EXPECT_FALSE(unsavedMarks(f).any()) << describe(unsavedMarks(f));
             sendComposition(QString());
         }},
        {"a pre-edit changed and cleared by its own backspaces",
         [](AppFixture&) {
             sendComposition(QStringLiteral("n"));
             sendComposition(QStringLiteral("ni"));
             sendComposition(QStringLiteral("n"));
             sendComposition(QString());
         }},
        {"a composition over the selected text committing the same text",
         [](AppFixture& f) {
             test::pressKey(Qt::Key_Home);
             test::pressKey(Qt::Key_End, Qt::ShiftModifier);
             ASSERT_TRUE(AppFixture::waitFor([&]() -> bool {
                 return f.tabs().activeSession().selectedTextRange.length == 3 ||
                        f.editorRoutes().activeDocumentUsesVisualRoute();
             }));
             sendComposition(QStringLiteral("one"));
             sendComposition(QString(), QStringLiteral("One"));
         }},
    };
    for (const CompositionCase& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        const QString path = f.openFile(QStringLiteral("note.md"), original);
        if (route == Route::visual)
            test::chooseEditorMode(f, Route::visual);
        QWidget* editor = focusedEditor(f, route);
        ASSERT_NE(editor, nullptr);
        if (route == Route::visual) {
            test::clickAfterInVisualEditor(f, QStringLiteral("One"));
        } else {
            QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(4, 4));
            test::pressKey(Qt::Key_End);
        }
        ASSERT_TRUE(AppFixture::waitFor([&] {
            QObject* focus = QGuiApplication::focusObject();
            return focus == editor || (focus && editor->isAncestorOf(qobject_cast<QWidget*>(focus)));
        })) << "the editor never took the focus";
        ASSERT_FALSE(f.tabs().activeSession().isDirty());
        const QDateTime writtenAt = QFileInfo(path).lastModified();

        c.compose(f);
        QTest::qWait(settlePause);

        EXPECT_EQ(f.tabs().activeSession().text(), QString::fromUtf8(original));
        EXPECT_FALSE(f.tabs().activeSession().isDirty());
        EXPECT_FALSE(unsavedMarks(f).any()) << describe(unsavedMarks(f));
        EXPECT_EQ(test::readFileBytes(path), original);
        EXPECT_EQ(QFileInfo(path).lastModified(), writtenAt) << "the unchanged document was written again";
        if (route == Route::source) {
            EXPECT_EQ(f.editorView()->rawText(), QString::fromUtf8(original));
        }
    }
}

} // namespace

TEST(RealWindowCompositionDirty, ACompositionThatChangesNothingLeavesTheSourceTabClean)
{
    expectCompositionLeavesTheTabClean(Route::source);
}

TEST(RealWindowCompositionDirty, ACompositionThatChangesNothingLeavesTheVisualTabClean)
{
    expectCompositionLeavesTheTabClean(Route::visual);
}

// The other side of the rule: a composition that does change the text marks the tab until it is saved.
TEST(RealWindowCompositionDirty, ACommittedCompositionMarksTheTabUntilSaved)
{
    AppFixture f;
    const QString path = f.openFile(QStringLiteral("note.md"), "One\n");
    QTest::mouseClick(f.editorView(), Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(AppFixture::waitFor([&] { return QGuiApplication::focusObject() == f.editorView(); }));
    test::pressKey(Qt::Key_End);
    sendComposition(QStringLiteral("zhongwen"));
    sendComposition(QString(), QStringLiteral("中文"));
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().text() == "One中文\n"; }))
        << f.tabs().activeSession().text().toStdString();
    EXPECT_TRUE(f.tabs().activeSession().isDirty());
    EXPECT_TRUE(unsavedMarks(f).tabMark && unsavedMarks(f).titleMark) << describe(unsavedMarks(f));
    test::pressKey(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(AppFixture::waitFor([&] { return test::readFileBytes(path) == "One中文\n"; }));
    EXPECT_TRUE(AppFixture::waitFor([&] { return !unsavedMarks(f).any(); })) << describe(unsavedMarks(f));
}

} // namespace lumaroo
