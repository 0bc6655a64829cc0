// The candidate list of a real input method (fcitx5 with pinyin) opens just under the pre-edit, in both editors,
// with the text column centred in a wide window and with the text scrolled. Run by tests/support/with-input-method,
// which starts fcitx5 on a private bus beside the test's X server; elsewhere the rows skip.

#include "editor/source/MarkdownNSTextView.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "support/AppFixture.h"
#include "support/Keyboard.h"
#include "support/VisualWindowSteps.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace lumaroo {

namespace {

using test::AppFixture;
using Route = MacExperimentalEditorRoute;

struct CandidateCase {
    const char* name;
    Route route;
    // How far down the text is scrolled before the writer clicks, as a share of the scroll range.
    double scrolled;
};

void PrintTo(const CandidateCase& c, std::ostream* out)
{
    *out << c.name;
}

QByteArray longDocument()
{
    QByteArray text = "# Notes\n\n";
    for (int i = 1; i <= 80; ++i)
        text += "Line " + QByteArray::number(i) + " of the notes.\n\n";
    return text;
}

// Runs a tool of the input method's desktop with the test's event loop running, since the input method's plugin in
// this process talks to fcitx5 meanwhile; answers what it printed, or nothing when it failed.
std::optional<QString> run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return std::nullopt;
    if (!AppFixture::waitFor([&] { return process.state() == QProcess::NotRunning; }, 20000)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The on-screen rectangles of the input method's visible top-level windows that are not this process's: the
// candidate list among them once a pre-edit shows one.
QList<QRect> inputMethodWindows()
{
    QList<QRect> found;
    const std::optional<QString> tree =
        run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    if (!tree)
        return found;
    static const QRegularExpression child(
        QStringLiteral(R"(^\s+(0x[0-9a-f]+) (.*): \((.*)\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+))"),
        QRegularExpression::MultilineOption);
    for (const QRegularExpressionMatch& match : child.globalMatch(*tree)) {
        const QString description = match.captured(2) + u' ' + match.captured(3);
        if (!description.contains(QStringLiteral("fcitx"), Qt::CaseInsensitive))
            continue;
        const std::optional<QString> info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), match.captured(1)});
        if (!info || !info->contains(QStringLiteral("IsViewable")))
            continue;
        const QRect frame(match.captured(6).toInt(), match.captured(7).toInt(), match.captured(4).toInt(),
                          match.captured(5).toInt());
        // The input method keeps its window mapped as a sliver while nothing is composed.
        if (frame.width() > 2 && frame.height() > 2)
            found.append(frame);
    }
    return found;
}

class RealWindowCandidateWindow : public testing::TestWithParam<CandidateCase> {};

} // namespace

TEST_P(RealWindowCandidateWindow, TheCandidateListOpensJustUnderThePreedit)
{
    if (qEnvironmentVariableIsSet("LUMAROO_INPUT_METHOD_MISSING"))
        GTEST_SKIP() << "no input method to type through; missing: "
                     << qEnvironmentVariable("LUMAROO_INPUT_METHOD_MISSING").toStdString();
    if (qEnvironmentVariable("LUMAROO_INPUT_METHOD") != QStringLiteral("fcitx5"))
        GTEST_SKIP() << "runs under tests/support/with-input-method, which starts fcitx5";
    const CandidateCase& c = GetParam();
    AppFixture f;
    // Wide enough that the text column stands centred, with wide side insets.
    f.window().resize(1700, 860);
    f.openFile(QStringLiteral("notes.md"), longDocument());
    if (c.route == Route::visual)
        test::chooseEditorMode(f, Route::visual);
    MarkdownPlatformTextView* view =
        c.route == Route::visual ? static_cast<MarkdownPlatformTextView*>(test::activeVisualView(f)) : f.editorView();
    ASSERT_NE(view, nullptr);
    f.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window()));
    ASSERT_TRUE(AppFixture::waitFor([&] { return view->isVisible() && view->width() > 1000; }));
    const QString before = view->rawText();

    QScrollBar* bar = view->verticalScrollBar();
    if (c.scrolled > 0) {
        ASSERT_TRUE(AppFixture::waitFor([&] { return bar->maximum() > 600; }));
        bar->setValue(int(bar->maximum() * c.scrolled));
    }
    // A line a third of the way down, so that the list has room under it on the screen.
    const QRect line = view->cursorRect(view->cursorForPosition(QPoint(0, view->viewport()->height() / 3)));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(view->viewport()->width() / 2, line.center().y()));
    ASSERT_TRUE(AppFixture::waitFor([&] { return QGuiApplication::focusObject() == view; }))
        << "the editor never took the focus";
    const int scroll = bar->value();
    if (c.scrolled > 0) {
        EXPECT_GT(scroll, 0);
    }

    ASSERT_TRUE(run(QStringLiteral("fcitx5-remote"), {QStringLiteral("-s"), QStringLiteral("pinyin")}));
    ASSERT_TRUE(AppFixture::waitFor([] {
        const std::optional<QString> current = run(QStringLiteral("fcitx5-remote"), {QStringLiteral("-n")});
        return current && current->trimmed() == QStringLiteral("pinyin");
    })) << "pinyin never became the input method";
    ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"),
                                                QStringLiteral("zhongwen")}));
    ASSERT_TRUE(AppFixture::waitFor([&] { return view->hasMarkedText(); })) << "no pre-edit arrived";

    QList<QRect> windows;
    ASSERT_TRUE(AppFixture::waitFor([&] {
        windows = inputMethodWindows();
        return !windows.isEmpty();
    })) << "no candidate list showed";
    // Let the list settle where the input method puts it after the last key.
    QTest::qWait(300);
    windows = inputMethodWindows();
    ASSERT_FALSE(windows.isEmpty());
    const QRect candidates = windows.first();
    const QRect caret = view->cursorRect().translated(view->viewport()->mapToGlobal(QPoint(0, 0)));
    test::keepScreenPicture(QStringLiteral("candidate-window-%1.png").arg(QLatin1String(c.name)));

    EXPECT_EQ(bar->value(), scroll) << "the pre-edit scrolled the text";
    const int below = candidates.top() - caret.bottom();
    EXPECT_GE(below, -2) << "the list covers the pre-edit: list at " << candidates.x() << "," << candidates.y()
                         << ", caret at " << caret.x() << "," << caret.y() << "-" << caret.bottom();
    EXPECT_LE(below, 40) << "the list opens far below the pre-edit: list at " << candidates.x() << "," << candidates.y()
                         << ", caret at " << caret.x() << "," << caret.y() << "-" << caret.bottom();
    const int across = candidates.left() - caret.left();
    EXPECT_LE(std::abs(across), 40) << "the list opens away from the pre-edit: list at " << candidates.x() << ","
                                    << candidates.y() << ", caret at " << caret.x() << "," << caret.y();

    // Escape drops the pre-edit and changes nothing.
    ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(AppFixture::waitFor([&] { return !view->hasMarkedText(); }));
    EXPECT_EQ(view->rawText(), before);
    run(QStringLiteral("fcitx5-remote"), {QStringLiteral("-s"), QStringLiteral("keyboard-us")});
}

INSTANTIATE_TEST_SUITE_P(Cases, RealWindowCandidateWindow,
                         testing::Values(CandidateCase{"SourceAtTheTop", Route::source, 0},
                                         CandidateCase{"SourceScrolled", Route::source, 0.5},
                                         CandidateCase{"VisualScrolled", Route::visual, 0.5}),
                         [](const testing::TestParamInfo<CandidateCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace lumaroo
