/*
 * Tests the coordinator that owns one Markdown session and lends it to either a source or a visual
 * controller. CoordinatorHarness builds a coordinator, shows a probe widget around the active
 * controller, and sends real key and input-method events to that widget. The tests then read the
 * text back through the session of whichever controller is active. After a successful route change
 * the probe must be rebuilt, which is why switchTo() pairs switchRoute() with host(). The cases
 * cover undo across routes, refused switches, refused sessions, lifetime and thread checks.
 */
#include "editor/alternate/MacDocumentEditingCoordinator.h"

#include "document/history/DocumentTransactionError.h"
#include "document/session/MarkdownEditingSessionError.h"
#include "editor/alternate/NativeEditingProbe.h"
#include "editor/alternate/NativeEditingProbeController.h"
#include "editor/alternate/NativeVisualEditingController.h"
#include "editor/alternate/NativeVisualEditingProbe.h"

#include <QInputMethodEvent>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace lumaroo {
namespace {

using Route = MacDocumentEditingRoute;

// A coordinator over a small session with the active controller's view hosted, as the sample editor hosts it.
class CoordinatorHarness {
public:
    explicit CoordinatorHarness(const QString& text, Route route = Route::source)
    {
        MarkdownEditingSession session = MarkdownEditingSession::untitled(QUuid::createUuid(), text);
        // The caret goes behind the last character, so typed keys append: "Start " followed by
        // "ab" becomes "Start ab". The undo and composition tests depend on this.
        session.setSessionSelection(text.size(), 0);
        coordinator = std::make_unique<MacDocumentEditingCoordinator>(std::move(session), route, nullptr, QList<QUrl>{});
        host();
    }

    // Hosts the active controller's view, replacing the previous one.
    void host()
    {
        // Both probes are dropped before a new one is made, so at most one exists afterwards.
        // view() relies on that to choose the right widget.
        sourceProbe.reset();
        visualProbe.reset();
        if (auto source = coordinator->sourceController()) {
            // The controller reads the harness clock through the captured this, so a test sets the
            // time between edits by changing clock, and the harness must stay at one address while
            // the controller can call back.
            source->setTimestamp([this] { return clock; });
            sourceProbe = std::make_unique<NativeEditingProbe>(source);
            sourceProbe->show();
        } else if (auto visual = coordinator->visualController()) {
            visual->setTimestamp([this] { return clock; });
            visualProbe = std::make_unique<NativeVisualEditingProbe>(visual);
            visualProbe->show();
        }
    }

    // Follows the hosted probe and not the coordinator's route. It therefore still works after the
    // coordinator is gone, but it names the old widget if the route changes without a call to
    // host().
    QWidget& view() const
    {
        return sourceProbe ? static_cast<QWidget&>(*sourceProbe->textView())
                           : static_cast<QWidget&>(*visualProbe->textView());
    }
    // Asks the coordinator on each call, because the session sits in the active controller. It
    // must not be called once the coordinator has been reset.
    const MarkdownEditingSession& session() const
    {
        if (auto source = coordinator->sourceController())
            return source->session();
        return coordinator->visualController()->session();
    }
    QString text() const { return session().buffer.documentBufferText(); }
    void type(const QString& keys) { QTest::keyClicks(&view(), keys); }
    void switchTo(Route route)
    {
        coordinator->switchRoute(route);
        host();
    }

    // Declared before the probes, so on destruction the widgets go first and the coordinator after
    // them.
    std::unique_ptr<MacDocumentEditingCoordinator> coordinator;
    std::unique_ptr<NativeEditingProbe> sourceProbe;
    std::unique_ptr<NativeVisualEditingProbe> visualProbe;
    double clock = 100;
};

TEST(MacDocumentEditingCoordinator, EditsBeforeAndAfterASwitchAreSeparateUndoStepsAndUndoCrossesTheSwitch)
{
    CoordinatorHarness h("Start ");
    h.type("ab");
    QSignalSpy published(h.coordinator.get(), &MacDocumentEditingCoordinator::changed);
    int callbacks = 0;
    h.coordinator->setOnChange([&] { ++callbacks; });
    h.switchTo(Route::native);
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(h.coordinator->route(), Route::native);
    EXPECT_EQ(h.coordinator->sourceController(), nullptr);
    ASSERT_NE(h.coordinator->visualController(), nullptr);
    // The visual controller has made no edit yet, so what can be undone here is the "ab" typed in
    // the source view.
    EXPECT_TRUE(h.coordinator->canUndo());
    h.type("c");
    EXPECT_EQ(h.text(), "Start abc");
    // Typing "c" may have published as well, so the second switch is measured against a fresh
    // count instead of a fixed number.
    const qsizetype beforeSwitch = published.count();
    h.switchTo(Route::source);
    EXPECT_EQ(published.count(), beforeSwitch + 1);
    // Within the grouping pause and of the same origin as "d": only the switch keeps "ab" and "d" apart.
    h.clock += 0.1;
    h.type("d");
    EXPECT_EQ(h.text(), "Start abcd");
    // Three undo calls take back "d", "c" and "ab" in turn, although "c" was typed in the other
    // view.
    h.coordinator->undoOrRedo(true);
    EXPECT_EQ(h.text(), "Start abc");
    h.coordinator->undoOrRedo(true);
    EXPECT_EQ(h.text(), "Start ab");
    h.coordinator->undoOrRedo(true);
    EXPECT_EQ(h.text(), "Start ");
    EXPECT_FALSE(h.coordinator->canUndo());
    EXPECT_TRUE(h.coordinator->canRedo());
    h.coordinator->undoOrRedo(false);
    EXPECT_EQ(h.text(), "Start ab");
    // The widget's own text is compared too, since a redo that reached the session alone would
    // pass the line above.
    EXPECT_EQ(h.sourceProbe->textView()->documentRawText(), "Start ab");
}

TEST(MacDocumentEditingCoordinator, ASwitchToTheCurrentRoutePublishesNothing)
{
    CoordinatorHarness h("Text");
    QSignalSpy published(h.coordinator.get(), &MacDocumentEditingCoordinator::changed);
    // Holding the shared pointer keeps the first controller alive, so a replacement could not
    // reuse its address and pass for the same object.
    const std::shared_ptr<NativeEditingProbeController> before = h.coordinator->sourceController();
    h.coordinator->switchRoute(Route::source);
    EXPECT_EQ(published.count(), 0);
    EXPECT_EQ(h.coordinator->sourceController(), before);
    EXPECT_FALSE(before->isSuspendedForHandoff());
}

TEST(MacDocumentEditingCoordinator, ASwitchDuringACompositionFailsAndLeavesEverythingAsItWas)
{
    for (const Route from : {Route::source, Route::native}) {
        SCOPED_TRACE(from == Route::source ? "from source" : "from visual");
        CoordinatorHarness h("Words", from);
        // A pre-edit without a commit string leaves the composition open. "ni" is then shown in
        // the view while the session still reads "Words".
        QInputMethodEvent preedit("ni", {});
        QApplication::sendEvent(&h.view(), &preedit);
        ASSERT_TRUE(h.coordinator->hasActiveComposition());
        QSignalSpy published(h.coordinator.get(), &MacDocumentEditingCoordinator::changed);
        bool refused = false;
        // The controller being left raises the refusal, so the error type depends on the starting
        // route. Both types carry an inputInProgress case, and an exception of another type would
        // fail the test.
        try {
            h.coordinator->switchRoute(from == Route::source ? Route::native : Route::source);
        } catch (const NativeEditingProbeError& error) {
            refused = error.errorCase() == NativeEditingProbeError::Case::inputInProgress;
        } catch (const NativeVisualEditingError& error) {
            refused = error.errorCase() == NativeVisualEditingError::Case::inputInProgress;
        }
        EXPECT_TRUE(refused);
        EXPECT_EQ(h.coordinator->route(), from);
        EXPECT_EQ(h.text(), "Words");
        EXPECT_FALSE(static_cast<QTextEdit&>(h.view()).isReadOnly());
        EXPECT_LE(published.count(), 1);
        // Committing shows that the refused switch did not break the composition: the same view
        // accepts "ni" at the end of "Words".
        QInputMethodEvent commit;
        commit.setCommitString("ni");
        QApplication::sendEvent(&h.view(), &commit);
        EXPECT_EQ(h.text(), "Wordsni");
        EXPECT_FALSE(h.coordinator->hasActiveComposition());
    }
}

TEST(MacDocumentEditingCoordinator, ASessionThatCannotBeLentIsRefusedAtCreation)
{
    // Turns the outcome of construction into a string. The prefix tells which of the two error
    // types was thrown, so equal messages from different types would not be confused, and "none"
    // means that the coordinator was created.
    const auto refusal = [](MarkdownEditingSession session) -> std::string {
        try {
            MacDocumentEditingCoordinator coordinator(std::move(session), Route::native, nullptr, {});
        } catch (const DocumentTransactionError& error) {
            return std::string("transaction ") + error.what();
        } catch (const MarkdownEditingSessionError& error) {
            return std::string("session ") + error.what();
        }
        return "none";
    };
    MarkdownEditingSession closed = MarkdownEditingSession::untitled(QUuid::createUuid(), "a");
    closed.history.close();
    EXPECT_EQ(refusal(closed),
              std::string("transaction ") + DocumentTransactionError(DocumentTransactionError::Case::documentClosed).what());

    MarkdownEditingSession saving = MarkdownEditingSession::untitled(QUuid::createUuid(), "a");
    saving.makeSaveRequest(QUrl::fromLocalFile("/tmp/x.md"), MarkdownSavePurpose::save, std::nullopt);
    ASSERT_TRUE(saving.pendingSave.has_value());
    EXPECT_EQ(refusal(saving), std::string("session ") +
                                   MarkdownEditingSessionError(MarkdownEditingSessionError::Case::saveInProgress).what());

    MarkdownEditingSession inconsistent = MarkdownEditingSession::untitled(QUuid::createUuid(), "a");
    // The patch goes straight to the buffer and bypasses the history, so the two no longer agree
    // on the text.
    inconsistent.buffer.makeRawPatch(0, 0, "x");
    EXPECT_EQ(refusal(inconsistent),
              std::string("session ") +
                  MarkdownEditingSessionError(MarkdownEditingSessionError::Case::inconsistentText).what());
    // The control case: an untouched session is accepted with the same arguments, so the refusals
    // above come from the state each session was put in.
    EXPECT_EQ(refusal(MarkdownEditingSession::untitled(QUuid::createUuid(), "a")), "none");
}

TEST(MacDocumentEditingCoordinator, AControllerThatOutlivesItsCoordinatorChangesNothing)
{
    auto h = std::make_unique<CoordinatorHarness>("Text");
    int callbacks = 0;
    h->coordinator->setOnChange([&] { ++callbacks; });
    std::shared_ptr<NativeEditingProbeController> survivor = h->coordinator->sourceController();
    h->type("x");
    EXPECT_GE(callbacks, 1);
    const int before = callbacks;
    // Only the coordinator goes. The probe and the survivor pointer remain, so the next key still
    // reaches a live view and controller.
    h->coordinator.reset();
    h->type("y");
    EXPECT_EQ(callbacks, before);
    // Read through the survivor because the harness's text() needs the coordinator. "y" arrived in
    // the session although the callback stayed silent.
    EXPECT_EQ(survivor->session().buffer.documentBufferText(), "Textxy");
}

TEST(MacDocumentEditingCoordinatorDeathTest, OperationsOffTheMainThreadStopTheProgram)
{
    // In this style the child process runs the test program afresh up to the death statement,
    // which avoids forking a process that may already have threads. The harness is built inside
    // the statement, so it exists in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CoordinatorHarness h("a");
            std::thread([&] { h.coordinator->switchRoute(Route::native); }).join();
        },
        "off the main thread");
}

} // namespace
} // namespace lumaroo
