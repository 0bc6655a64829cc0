// Where an input method places its candidate list: under the pre-edit, at the rectangle the focused editor reports.
// Each row opens a pre-edit in a real window the way the platform's input method plugin does (an input method
// event sent to the focus object) and compares the rectangle the editor reports, and the one Qt hands on to the
// input method, with the caret's place on screen: in both editors, at the top, the middle and the end of a long
// text, in a narrow window and in a wide one whose text column stands centred, and with the insets of focus and
// typewriter mode.

#include "editor/source/MarkdownNSTextView.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "support/AppFixture.h"
#include "support/Keyboard.h"
#include "support/VisualWindowSteps.h"
#include "ui/content/ContentView.h"

#include <QAction>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

namespace lumaroo {

namespace {

using test::AppFixture;
using Route = MacExperimentalEditorRoute;

enum class Place { top, middle, end };

struct RectangleCase {
    const char* name;
    Route route;
    int windowWidth;
    Place place;
    // Menu actions toggled before the row starts (focus mode, typewriter mode), which change the insets.
    QStringList toggles;
};

void PrintTo(const RectangleCase& c, std::ostream* out)
{
    *out << c.name;
}

QByteArray longDocument()
{
    QByteArray text = "# Notes\n\n";
    for (int i = 1; i <= 120; ++i)
        text += "Line " + QByteArray::number(i) + " of the notes, long enough to be read.\n\n";
    return text;
}

std::string describe(const QRectF& rect)
{
    return QString::asprintf("(%g, %g %gx%g)", rect.x(), rect.y(), rect.width(), rect.height()).toStdString();
}

// The view of the active tab's editor of `route`.
MarkdownPlatformTextView* editorOf(AppFixture& f, Route route)
{
    if (route == Route::visual)
        return test::activeVisualView(f);
    return f.editorView();
}

// Puts the caret where the row wants it as a writer does: a click for the top and the middle (after scrolling
// there with the scroll bar), Ctrl+End for the end.
void placeCaret(MarkdownPlatformTextView* view, Place place)
{
    QScrollBar* bar = view->verticalScrollBar();
    if (place == Place::end) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(view->viewport()->width() / 2, 40));
        test::pressKey(Qt::Key_End, Qt::ControlModifier);
        return;
    }
    if (place == Place::middle) {
        AppFixture::waitFor([&] { return bar->maximum() > 2000; });
        bar->setValue(bar->maximum() / 2);
    }
    const QRect firstLine = view->cursorRect(view->cursorForPosition(QPoint(0, view->viewport()->height() / 2)));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      QPoint(view->viewport()->width() / 2, firstLine.center().y()));
}

QRectF reportedOnScreen(const MarkdownPlatformTextView* view, Qt::InputMethodQuery query)
{
    const QRectF reported = view->inputMethodQuery(query).toRectF();
    return reported.translated(view->mapToGlobal(QPoint(0, 0)));
}

QRectF handedOnScreen(const MarkdownPlatformTextView* view)
{
    return QGuiApplication::inputMethod()->cursorRectangle().translated(view->window()->mapToGlobal(QPoint(0, 0)));
}

QRectF caretOnScreen(const MarkdownPlatformTextView* view)
{
    return QRectF(view->cursorRect()).translated(view->viewport()->mapToGlobal(QPoint(0, 0)));
}

bool near(const QRectF& a, const QRectF& b)
{
    return std::abs(a.left() - b.left()) <= 1 && std::abs(a.top() - b.top()) <= 1 &&
           std::abs(a.bottom() - b.bottom()) <= 1;
}

class RealWindowInputMethodRectangle : public testing::TestWithParam<RectangleCase> {};

} // namespace

TEST_P(RealWindowInputMethodRectangle, ThePreeditRectangleIsTheCaretsOnScreen)
{
    const RectangleCase& c = GetParam();
    AppFixture f;
    f.window().resize(c.windowWidth, 760);
    f.openFile(QStringLiteral("notes.md"), longDocument());
    for (const QString& toggle : c.toggles) {
        QAction* action = f.menuAction(toggle);
        ASSERT_NE(action, nullptr) << toggle.toStdString();
        action->trigger();
    }
    if (c.route == Route::visual)
        test::chooseEditorMode(f, Route::visual);
    MarkdownPlatformTextView* view = editorOf(f, c.route);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(AppFixture::waitFor([&] { return view->isVisible() && view->width() > c.windowWidth / 2; }));
    const QString before = view->rawText();

    placeCaret(view, c.place);
    ASSERT_TRUE(AppFixture::waitFor([&] { return QGuiApplication::focusObject() == view; }))
        << "the editor never took the focus";
    QCoreApplication::processEvents();
    if (c.place != Place::top) {
        EXPECT_GT(view->verticalScrollBar()->value(), 0) << "the row was meant to scroll";
    }

    QInputMethodEvent preedit(QStringLiteral("zhong"), {{QInputMethodEvent::Cursor, 5, 1}});
    QCoreApplication::sendEvent(QGuiApplication::focusObject(), &preedit);
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->hasMarkedText());

    const QRectF caret = caretOnScreen(view);
    ASSERT_TRUE(QRectF(view->viewport()->rect())
                    .translated(view->viewport()->mapToGlobal(QPoint(0, 0)))
                    .contains(caret.center()))
        << "the caret " << describe(caret) << " is out of sight";
    const QRectF reported = reportedOnScreen(view, Qt::ImCursorRectangle);
    EXPECT_TRUE(near(reported, caret)) << "reported " << describe(reported) << ", caret " << describe(caret)
                                       << ", viewport at " << view->viewport()->x() << "," << view->viewport()->y()
                                       << ", scrolled " << view->verticalScrollBar()->value();
    const QRectF anchor = reportedOnScreen(view, Qt::ImAnchorRectangle);
    EXPECT_TRUE(near(anchor, caret)) << "anchor " << describe(anchor) << ", caret " << describe(caret);
    const QRectF handed = handedOnScreen(view);
    EXPECT_TRUE(near(handed, caret)) << "handed to the input method " << describe(handed) << ", caret "
                                     << describe(caret);
    const QRectF clip = reportedOnScreen(view, Qt::ImInputItemClipRectangle);
    EXPECT_TRUE(clip.contains(caret.center())) << "clip " << describe(clip) << ", caret " << describe(caret);

    QInputMethodEvent cancel;
    QCoreApplication::sendEvent(QGuiApplication::focusObject(), &cancel);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->hasMarkedText());
    EXPECT_EQ(view->rawText(), before);
}

// Widening the window moves the centred text column, and the pre-edit with it, without the caret moving in the text:
// the input method hears of it, or its candidate list stays where the pre-edit was.
TEST(RealWindowInputMethodRectangleResize, WideningTheWindowTellsTheInputMethodThePreeditMoved)
{
    AppFixture f;
    f.window().resize(1000, 760);
    f.openFile(QStringLiteral("notes.md"), longDocument());
    MarkdownPlatformTextView* view = f.editorView();
    ASSERT_NE(view, nullptr);
    placeCaret(view, Place::top);
    ASSERT_TRUE(AppFixture::waitFor([&] { return QGuiApplication::focusObject() == view; }));
    QInputMethodEvent preedit(QStringLiteral("zhong"), {{QInputMethodEvent::Cursor, 5, 1}});
    QCoreApplication::sendEvent(QGuiApplication::focusObject(), &preedit);
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->hasMarkedText());
    const QRectF before = caretOnScreen(view);

    int told = 0;
    QObject::connect(QGuiApplication::inputMethod(), &QInputMethod::cursorRectangleChanged, view, [&] { ++told; });
    f.window().resize(1800, 760);
    ASSERT_TRUE(AppFixture::waitFor([&] { return std::abs(caretOnScreen(view).left() - before.left()) > 100; }))
        << "the text column never moved";
    EXPECT_GT(told, 0) << "the input method was never told";
    EXPECT_TRUE(near(handedOnScreen(view), caretOnScreen(view)))
        << describe(handedOnScreen(view)) << " against " << describe(caretOnScreen(view));

    QInputMethodEvent cancel;
    QCoreApplication::sendEvent(QGuiApplication::focusObject(), &cancel);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RealWindowInputMethodRectangle,
    testing::Values(RectangleCase{"SourceNarrowTop", Route::source, 900, Place::top, {}},
                    RectangleCase{"SourceWideMiddle", Route::source, 1800, Place::middle, {}},
                    RectangleCase{"SourceWideEnd", Route::source, 1800, Place::end, {}},
                    RectangleCase{"SourceFocusTypewriterMiddle",
                                  Route::source,
                                  1400,
                                  Place::middle,
                                  {QStringLiteral("toggleFocusMode:"), QStringLiteral("toggleTypewriterMode:")}},
                    RectangleCase{"VisualNarrowTop", Route::visual, 900, Place::top, {}},
                    RectangleCase{"VisualWideMiddle", Route::visual, 1800, Place::middle, {}},
                    RectangleCase{"VisualWideEnd", Route::visual, 1800, Place::end, {}}),
    [](const testing::TestParamInfo<RectangleCase>& info) { return std::string(info.param.name); });

} // namespace lumaroo
