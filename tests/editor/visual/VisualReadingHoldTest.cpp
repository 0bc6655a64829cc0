#include "editor/source/ScrollDiagnosticsLog.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "platform/time/Clock.h"
#include "support/TemporaryDirectory.h"

#include "VisualSurfaceHarness.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFile>
#include <QInputMethodEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace lumaroo {
namespace {

// Headings and paragraphs long enough to wrap, so that a change of the view's width moves every line below.
QString longSource()
{
    QString source;
    for (int i = 0; i < 400; ++i) {
        source += QStringLiteral("## Section %1\n\n").arg(i);
        source +=
            QStringLiteral("Some **bold** words that run on long enough to wrap inside the view's width, ") +
            QStringLiteral("carried over a second line and perhaps a third one as well, paragraph %1.\n\n").arg(i);
    }
    return source;
}

// A visual editor on screen with its hold driven by a manual clock, tracing into a log of its own.
struct HoldFixture {
    explicit HoldFixture(bool diagnostics = true)
        : log(
              folder.filePath(QStringLiteral("scroll.log")), [diagnostics] { return diagnostics; }, clock),
          harness(VisualSurfaceHarness::make(longSource())), view(harness->view()), surface(harness->surface()),
          start(clock.now())
    {
        surface.editClock = &clock;
        surface.taskRunner = &runner;
        surface.scrollDiagnostics = &log;
        view.show();
    }

    static qint64 anchorOf(int section) { return longSource().indexOf(QStringLiteral("Section %1").arg(section)); }

    std::optional<qint64> hold(int section, std::function<bool()> stillWanted = {})
    {
        return surface.beginReadingHold(anchorOf(section), harness->projection(), std::move(stillWanted));
    }

    // Moves the clock to `seconds` after the fixture was made, running the follow-ups due on the way.
    void advanceTo(double seconds)
    {
        const double now = double(start.msecsTo(clock.now())) / 1000.0;
        runner.advance(seconds - now);
    }

    // The top of the line holding a display character, as the layout places it now.
    qreal lineTopOf(qint64 character) const
    {
        const QTextBlock block = view.document()->findBlock(int(character));
        view.document()->documentLayout()->blockBoundingRect(block);
        const QTextLine line = block.layout()->lineForTextPosition(int(character - block.position()));
        return block.layout()->position().y() + line.y();
    }

    bool isAtTop(qint64 character) const { return std::abs(view.verticalScrollOffset() - lineTopOf(character)) <= 1; }

    // A resize the view has fully dealt with.
    void resizeWidth(int width)
    {
        view.resize(width, view.height());
        QCoreApplication::sendPostedEvents();
    }

    // The hold's trace, without times.
    QStringList holdLines()
    {
        log.waitForWrites();
        QFile file(log.logFilePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        const QString marker = QStringLiteral("[LumarooScroll] ");
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
            const QString message = line.mid(line.indexOf(marker) + marker.size());
            if (message.startsWith(QStringLiteral("visualHold.")))
                lines.append(message.section(u' ', 0, 0));
        }
        return lines;
    }

    bool isHolding() const { return surface.readingHoldDisplayOffset().has_value(); }

    test::TemporaryDirectory folder;
    ManualClock clock;
    ManualTaskRunner runner{clock};
    ScrollDiagnosticsLog log;
    std::shared_ptr<VisualSurfaceHarness> harness;
    MacVisualWorkspaceTextView& view;
    MacVisualNativeSurface& surface;
    QDateTime start;
};

TEST(VisualReadingHold, KeepsTheAnchorsLineAtTheTopWhileTheLayoutChangesUntilTheWindowCloses)
{
    HoldFixture f;
    const std::optional<qint64> held = f.hold(300);
    ASSERT_TRUE(held);
    EXPECT_EQ(*held, f.view.rawText().indexOf(QStringLiteral("Section 300")));
    EXPECT_TRUE(f.isAtTop(*held));
    // The hold's own scrolling lays out more text: that neither re-applies nor ends it.
    EXPECT_EQ(f.holdLines(), QStringList{QStringLiteral("visualHold.begin")});
    EXPECT_TRUE(f.isHolding());
    EXPECT_TRUE(f.view.suppressesNonInputScroll);

    // A selection set by code does not scroll the held line away.
    const int offset = f.view.verticalScrollOffset();
    f.view.setSelectedRange(TextRange{f.view.textLength(), 0});
    EXPECT_EQ(f.view.verticalScrollOffset(), offset);

    // Each follow-up brings the line back after a scroll nobody asked for; every resize moves the line and is
    // followed at once.
    const int widths[] = {420, 600, 380, 640, 500};
    const double followUps[] = {0.0, 0.05, 0.16, 0.36, 0.72};
    for (int i = 0; i < 5; ++i) {
        const qreal lineTop = f.lineTopOf(*held);
        f.resizeWidth(widths[i]);
        EXPECT_NE(f.lineTopOf(*held), lineTop) << widths[i];
        EXPECT_TRUE(f.isAtTop(*held)) << "after resizing to " << widths[i];

        f.view.setVerticalScrollOffset(0);
        f.advanceTo(followUps[i]);
        EXPECT_TRUE(f.isAtTop(*held)) << "at " << followUps[i];
        EXPECT_TRUE(f.isHolding());
    }

    // Text laid out again in place, with no resize, is followed at once too.
    const qreal lineTop = f.lineTopOf(*held);
    f.surface.setRequestedFontSize(20);
    QCoreApplication::sendPostedEvents();
    EXPECT_NE(f.lineTopOf(*held), lineTop);
    EXPECT_TRUE(f.isAtTop(*held)) << "after the text was laid out again";

    f.view.setVerticalScrollOffset(0);
    f.advanceTo(1.0);
    EXPECT_TRUE(f.isHolding());
    f.advanceTo(1.05);
    EXPECT_FALSE(f.isHolding());
    EXPECT_FALSE(f.surface.readingHoldUntil());
    EXPECT_FALSE(f.view.suppressesNonInputScroll);
    EXPECT_FALSE(f.view.onUserReadingIntent);
    EXPECT_EQ(f.view.verticalScrollOffset(), 0);
    QStringList lines = f.holdLines();
    EXPECT_EQ(lines.count(QStringLiteral("visualHold.cancel")), 1);
    EXPECT_EQ(lines.last(), QStringLiteral("visualHold.cancel"));

    // An ended hold follows nothing any more.
    f.resizeWidth(420);
    f.view.setVerticalScrollOffset(0);
    f.resizeWidth(640);
    f.advanceTo(3);
    EXPECT_EQ(f.view.verticalScrollOffset(), 0);
    EXPECT_EQ(f.holdLines(), lines);
}

// Near the end the line cannot reach the top; a lower view lets it come closer, with no change of the layout.
TEST(VisualReadingHold, FollowsAResizeThatLeavesTheLayoutAlone)
{
    HoldFixture f;
    const std::optional<qint64> held = f.hold(399);
    ASSERT_TRUE(held);
    QScrollBar* bar = f.view.verticalScrollBar();
    EXPECT_EQ(f.view.verticalScrollOffset(), bar->maximum());
    EXPECT_GT(f.lineTopOf(*held), bar->maximum() + 1);

    f.view.resize(f.view.width(), 200);
    QCoreApplication::sendPostedEvents();
    EXPECT_NEAR(f.view.verticalScrollOffset(), std::min<qreal>(f.lineTopOf(*held), bar->maximum()), 1);
    EXPECT_TRUE(f.isHolding());
}

// Text the host installs above the held line while the hold is on: a paragraph changed in place, and blocks added,
// which installs a new document.
TEST(VisualReadingHold, FollowsTextInstalledWhileItHolds)
{
    const QString paragraph = QStringLiteral("paragraph 10.");
    const QString longer =
        QStringLiteral("paragraph 10, now with words enough to need several more lines in the view: ").repeated(6);
    const DocumentTextPatch patches[] = {
        {{longSource().indexOf(paragraph), paragraph.size()}, paragraph, longer},
        {{longSource().indexOf(paragraph), paragraph.size()}, paragraph, longer + QStringLiteral("\n\n## Added\n\n")},
        {{longSource().indexOf(paragraph), paragraph.size()}, paragraph, QStringLiteral("x\n\ny\n\nz\n\nw")},
    };
    for (const DocumentTextPatch& patch : patches) {
        SCOPED_TRACE(patch.replacementText.size());
        HoldFixture f;
        const std::optional<qint64> held = f.hold(300);
        ASSERT_TRUE(held);
        f.advanceTo(0.1);
        const qreal lineTop = f.lineTopOf(*held);
        ASSERT_TRUE(f.harness->replaceSource(patch));
        QCoreApplication::sendPostedEvents();
        EXPECT_NE(f.lineTopOf(*held), lineTop);
        EXPECT_TRUE(f.isAtTop(*held));
        EXPECT_TRUE(f.isHolding());
    }
}

// The user scrolling, pressing a key, clicking or typing 0.1 s into the hold ends it there: the later follow-ups
// neither scroll nor write anything.
TEST(VisualReadingHold, TheUsersOwnIntentionEndsIt)
{
    struct Case {
        const char* name;
        std::function<void(HoldFixture&)> act;
    };
    const auto wheel = [](QWidget* target) {
        const QPointF at(20, 20);
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    };
    const Case cases[] = {
        {"wheel over the text", [&](HoldFixture& f) { wheel(f.view.viewport()); }},
        {"wheel over the scroll bar", [&](HoldFixture& f) { wheel(f.view.verticalScrollBar()); }},
        {"scroll bar pressed", [](HoldFixture& f) { f.view.verticalScrollBar()->setSliderDown(true); }},
        {"scroll bar stepped",
         [](HoldFixture& f) { f.view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd); }},
        {"key", [](HoldFixture& f) { QTest::keyClick(&f.view, Qt::Key_Down); }},
        {"click", [](HoldFixture& f) { QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, QPoint(40, 40)); }},
        {"input method commit",
         [](HoldFixture& f) {
             QInputMethodEvent commit(QString(), {});
             commit.setCommitString(QStringLiteral("x"));
             QApplication::sendEvent(&f.view, &commit);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HoldFixture f;
        ASSERT_TRUE(f.hold(300));
        f.advanceTo(0.1);
        ASSERT_TRUE(f.isHolding());
        c.act(f);
        EXPECT_FALSE(f.isHolding());
        EXPECT_TRUE(f.surface.readingRevealUserScrolled());
        EXPECT_FALSE(f.view.suppressesNonInputScroll);
        const QStringList lines = f.holdLines();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.last(), QStringLiteral("visualHold.cancel"));
        EXPECT_EQ(lines.count(QStringLiteral("visualHold.cancel")), 1);

        const int offset = f.view.verticalScrollOffset();
        f.resizeWidth(420);
        f.view.setVerticalScrollOffset(offset);
        f.advanceTo(1.2);
        EXPECT_EQ(f.view.verticalScrollOffset(), offset);
        EXPECT_EQ(f.holdLines(), lines);
    }
}

TEST(VisualReadingHold, StopsWhenTheHostNoLongerWantsIt)
{
    HoldFixture f;
    bool wanted = true;
    const std::optional<qint64> held = f.hold(300, [&] { return wanted; });
    ASSERT_TRUE(held);
    f.advanceTo(0.1);
    EXPECT_TRUE(f.isAtTop(*held));

    wanted = false;
    f.view.setVerticalScrollOffset(0);
    f.advanceTo(0.16);
    EXPECT_FALSE(f.isHolding());
    EXPECT_EQ(f.view.verticalScrollOffset(), 0);
    EXPECT_EQ(f.holdLines().last(), QStringLiteral("visualHold.cancel"));
    // Nor does a resize bring it back.
    f.resizeWidth(420);
    f.advanceTo(1.2);
    EXPECT_EQ(f.view.verticalScrollOffset(), 0);
}

// A second hold begun 0.02 s after the first replaces it: the first one's follow-ups, the last of which would end
// the second hold early, do nothing.
TEST(VisualReadingHold, ANewHoldReplacesTheRunningOne)
{
    HoldFixture f;
    ASSERT_TRUE(f.hold(300));
    f.advanceTo(0.02);
    const std::optional<qint64> second = f.hold(200);
    ASSERT_TRUE(second);
    EXPECT_EQ(f.surface.readingRevealGeneration(), 2);
    EXPECT_TRUE(f.isAtTop(*second));
    f.runner.advance(0);

    f.view.setVerticalScrollOffset(0);
    f.advanceTo(0.05);
    EXPECT_EQ(f.view.verticalScrollOffset(), 0) << "the first hold's follow-up scrolled";
    f.advanceTo(0.07);
    EXPECT_TRUE(f.isAtTop(*second));

    // An anchor the projection cannot show starts nothing and leaves the running hold alone.
    MarkdownVisualProjection unmapped;
    unmapped.source = QStringLiteral("text");
    unmapped.sourceUTF16Count = 4;
    EXPECT_FALSE(f.surface.beginReadingHold(2, unmapped, {}));
    EXPECT_EQ(f.surface.readingRevealGeneration(), 2);
    EXPECT_EQ(f.surface.readingHoldDisplayOffset(), second);

    f.advanceTo(1.05);
    EXPECT_TRUE(f.isHolding());
    f.advanceTo(1.07);
    EXPECT_FALSE(f.isHolding());
    EXPECT_EQ(f.holdLines().count(QStringLiteral("visualHold.cancel")), 1);
}

TEST(VisualReadingHold, FollowUpsOfAGoneEditorDoNothing)
{
    HoldFixture f;
    ASSERT_TRUE(f.hold(300));
    f.advanceTo(0.1);
    f.harness.reset();
    f.advanceTo(1.2);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(f.runner.pendingCount(), 0);
}

TEST(VisualReadingHold, WritesNothingWhileDiagnosticsAreOff)
{
    HoldFixture f(false);
    if (f.log.isEnabled())
        GTEST_SKIP() << "diagnostics are switched on by the environment";
    ASSERT_TRUE(f.hold(300));
    f.resizeWidth(420);
    f.advanceTo(1.2);
    EXPECT_FALSE(f.isHolding());
    f.log.waitForWrites();
    EXPECT_FALSE(QFile::exists(f.log.logFilePath()));
}

} // namespace
} // namespace lumaroo
