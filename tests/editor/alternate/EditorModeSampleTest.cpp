/*
 * Drives the editor sample with real clicks, keys and input-method events, then checks its text,
 * its message and what can be undone. SampleHarness owns a shown view and looks up the editor,
 * hosted text view and session afresh on each call, because a mode change replaces the hosted view
 * and its controller. A typical test places the caret or selection first, clicks a button or
 * changes the mode, and then compares the session's text with the untouched sample. The picture
 * test also swaps the shared string table and has to empty it again, since the other tests expect
 * each text to be its key.
 */
#include "editor/alternate/EditorModeSampleEditor.h"
#include "editor/alternate/EditorModeSampleState.h"
#include "editor/alternate/EditorModeSampleView.h"

#include "document/session/MarkdownEditingSession.h"
#include "document/session/MarkdownEditingSessionError.h"
#include "editor/alternate/MacDocumentEditingCoordinator.h"
#include "editor/alternate/NativeEditingProbe.h"
#include "editor/alternate/NativeEditingProbeController.h"
#include "editor/alternate/NativeEditingProbeTextView.h"
#include "editor/alternate/NativeVisualEditingController.h"
#include "editor/alternate/NativeVisualEditingProbe.h"
#include "editor/alternate/NativeVisualEditingTextView.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"

#include <QApplication>
#include <QDir>
#include <QInputMethodEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

// Failures show the texts, not their code units.
[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace lumaroo {
namespace {

// No string table is installed here, so every text is its key.
const QString sampleSelection = QStringLiteral("onboarding.editor.sampleSelection");
const QString inputInProgress = QStringLiteral("editor.content.inputInProgress");
// Starting text of the sample. Tests compare the whole document with it, so a stray edit anywhere
// shows up, not just one near the caret.
const QString freshSample = QStringLiteral("# onboarding.editor.sampleTitle\n\nonboarding.editor.sampleBody\n\n"
                                           "- [ ] onboarding.editor.sampleTask\n");

const char* modeName(EditorExperience mode)
{
    return mode == EditorExperience::visual ? "visual" : "source";
}

EditorExperience otherMode(EditorExperience mode)
{
    return mode == EditorExperience::visual ? EditorExperience::source : EditorExperience::visual;
}

// The sample as the chooser shows it, in a shown and active window, driven by real clicks and keys.
class SampleHarness {
public:
    // The builder can be replaced so that a test can make the session fail. With such a builder
    // there is no editor, and the accessors below that dereference it or the owner must not be
    // called.
    explicit SampleHarness(EditorExperience mode,
                           const EditorModeSampleState::BuildSession& build = &EditorModeSampleState::buildSession)
        : view(mode, nullptr, build)
    {
        view.resize(640, 340);
        view.show();
        view.activateWindow();
        // Focus and key delivery depend on an active window. EXPECT is used because a constructor
        // cannot contain the return statement that ASSERT expands to.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
        // Without a built sample there is no editor, and textView() would dereference null.
        if (view.editor())
            textView().setFocus();
    }

    EditorModeSampleEditor& editor() const { return *view.editor(); }
    MacDocumentEditingCoordinator& owner() const { return *view.state().owner(); }
    // The hosted widget's real type tells the mode: if the cast to the visual probe fails, it is
    // taken to be the source probe. Don't keep the reference across a successful mode change, as
    // the old view is then deleted.
    QTextEdit& textView() const
    {
        QWidget* hosted = editor().hostedView();
        if (auto* visual = dynamic_cast<NativeVisualEditingProbe*>(hosted))
            return *visual->textView();
        return *static_cast<NativeEditingProbe*>(hosted)->textView();
    }
    // Reads from whichever controller is active; the visual one is null in source mode. The
    // reference stays valid only while the owner keeps that controller, so call this again after a
    // mode change.
    const MarkdownEditingSession& session() const
    {
        if (auto visual = owner().visualController())
            return visual->session();
        return owner().sourceController()->session();
    }
    QString text() const { return session().buffer.documentBufferText(); }
    std::optional<QString> message() const { return editor().message(); }

    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&textView(), static_cast<Qt::Key>(key), modifiers);
    }
    void type(const QString& keys) { QTest::keyClicks(&textView(), keys); }
    // The caret at the end of the first occurrence of the words, reached with a real key.
    void caretAfter(const QString& words)
    {
        // The search runs forward from the caret, so starting at the top is what makes it find the
        // first occurrence.
        textView().moveCursor(QTextCursor::Start);
        // A failed ASSERT leaves only this helper; the calling test goes on and will probably fail
        // further down as well.
        ASSERT_TRUE(textView().find(words));
        // The search leaves the words selected, and Right then collapses the selection to its end
        // without passing another character. Typing "More" after "sampleBody" therefore gives
        // "sampleBodyMore".
        key(Qt::Key_Right);
    }
    // Like caretAfter, but keeps the found words selected, for commands that need a selection.
    void select(const QString& words)
    {
        textView().moveCursor(QTextCursor::Start);
        ASSERT_TRUE(textView().find(words));
    }
    // Sends preedit text with no commit string, so the composition stays open until a later event
    // commits or clears it.
    void compose(const QString& preedit)
    {
        QInputMethodEvent event(preedit, {});
        QApplication::sendEvent(&textView(), &event);
    }

    EditorModeSampleView view;
};

TEST(EditorModeSampleState, TheSampleIsAnUnsavedDocumentWithTheStandardHistoryAndGrouping)
{
    EXPECT_EQ(EditorModeSampleState::sampleText(), freshSample);
    for (const EditorExperience mode : {EditorExperience::source, EditorExperience::visual}) {
        SCOPED_TRACE(modeName(mode));
        // The input mixes three line endings. "\r\n\r\n" must become "\n\n", and the lone "\r"
        // after Body must become "\n".
        EditorModeSampleState state("# Title\r\n\r\nBody\r- [ ] task\n", mode);
        ASSERT_NE(state.owner(), nullptr);
        EXPECT_EQ(state.owner()->route(), sampleRoute(mode));
        // Mapping the mode to a route and back must give the same mode, or the chooser and the
        // owner could disagree.
        EXPECT_EQ(sampleMode(state.owner()->route()), mode);
        const MarkdownEditingSession& session = mode == EditorExperience::visual
                                                    ? state.owner()->visualController()->session()
                                                    : state.owner()->sourceController()->session();
        EXPECT_EQ(session.buffer.documentBufferText(), "# Title\n\nBody\n- [ ] task\n");
        // The baseline must hold the text after its line endings are converted. If it kept the raw
        // input, an untouched sample would already count as edited.
        EXPECT_TRUE(session.buffer.bufferBytesEqualSnapshot(session.buffer.baselineSnapshot()));
        EXPECT_TRUE(session.sessionTextIsConsistent());
        // The limits and grouping values are written out rather than read from a default, so a
        // change to the sample's undo behaviour fails here.
        EXPECT_EQ(session.history.limits(), (DocumentTransactionHistory::Limits{512, 4096, 8'388'608}));
        EXPECT_EQ(session.revision(), 0u);
        EXPECT_FALSE(session.history.isClosed());
        EXPECT_DOUBLE_EQ(session.groupingPolicy.maximumPause, 0.8);
        EXPECT_EQ(session.groupingPolicy.maximumTransactionsPerGroup, 64);
        EXPECT_EQ(session.groupingPolicy.maximumBytesPerGroup, 65'536);
        EXPECT_TRUE(session.groupingPolicy.breaksAtWordBoundaries);
        EXPECT_FALSE(session.groupingPolicy.activeGroup.has_value());
        EXPECT_EQ(session.selection, (DocumentTextRange{0, 0}));
        // The sample has no file, saved revision, pending save or checkpoint, so nothing ties it
        // to storage.
        EXPECT_FALSE(session.fileSnapshot || session.savedRevision || session.pendingSave ||
                     session.checkpointPersistenceID);
        EXPECT_FALSE(session.needsDiskReconciliation);
        EXPECT_FALSE(state.owner()->canUndo());
        EXPECT_FALSE(state.owner()->canRedo());
    }
}

TEST(EditorModeSampleView, ASampleThatCannotBeBuiltShowsItIsUnavailable)
{
    struct Case {
        const char* name;
        EditorModeSampleState::BuildSession build;
    };
    // The two cases fail at different stages: in the first the builder throws and there is no
    // session at all, in the second it returns a session whose closed history makes the
    // coordinator refuse it. Both must end in the same unavailable display.
    const Case cases[] = {
        {"the session fails", [](const QString&) -> MarkdownEditingSession { throw std::runtime_error("no sample"); }},
        {"the coordinator refuses the session",
         [](const QString& text) {
             MarkdownEditingSession session = MarkdownEditingSession::untitled(QUuid::createUuid(), text);
             session.history.close();
             return session;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleHarness h(EditorExperience::visual, c.build);
        EXPECT_EQ(h.view.state().owner(), nullptr);
        EXPECT_EQ(h.view.editor(), nullptr);
        auto* unavailable = h.view.findChild<QLabel*>("editorModeSampleUnavailable");
        ASSERT_NE(unavailable, nullptr);
        EXPECT_TRUE(unavailable->isVisible());
        EXPECT_EQ(unavailable->text(), "onboarding.editor.sampleUnavailable");
        auto* area = h.view.findChild<EditorModeSampleArea*>();
        ASSERT_NE(area, nullptr);
        // The placeholder has the same height as a working editing area, so the chooser's layout
        // does not jump when the sample is missing.
        EXPECT_EQ(area->height(), 190);
        EXPECT_EQ(area->width(), h.view.width());
        EXPECT_EQ(area->accessibleName(), "onboarding.editor.trySample");
        // The chooser still works without a sample.
        h.view.setMode(EditorExperience::source);
        EXPECT_EQ(h.view.mode(), EditorExperience::source);
    }
}

TEST(EditorModeSampleEditor, EachModeShowsItsButtonRowAndAFreshSampleHasNothingToUndo)
{
    for (const EditorExperience mode : {EditorExperience::source, EditorExperience::visual}) {
        SCOPED_TRACE(modeName(mode));
        SampleHarness h(mode);
        EditorModeSampleEditor& e = h.editor();
        const bool visual = mode == EditorExperience::visual;
        // Formatting buttons belong to visual mode only; undo and redo stay in both.
        EXPECT_EQ(e.boldButton()->isVisible(), visual);
        EXPECT_EQ(e.toggleTaskButton()->isVisible(), visual);
        EXPECT_TRUE(e.undoButton()->isVisible());
        EXPECT_TRUE(e.redoButton()->isVisible());
        // Building the sample must not itself leave a step in the history, or the first undo would
        // take away the sample text.
        EXPECT_FALSE(e.undoButton()->isEnabled());
        EXPECT_FALSE(e.redoButton()->isEnabled());
        if (visual) {
            EXPECT_LT(e.boldButton()->x(), e.toggleTaskButton()->x());
            // QRect::right() is the last pixel inside the button. If it is 99, undo must start at
            // 108 or later, which leaves at least 8 free pixels between the two groups.
            EXPECT_LT(e.toggleTaskButton()->geometry().right() + 8, e.undoButton()->x());
        }
        EXPECT_LT(e.undoButton()->x(), e.redoButton()->x());
        // Redo ends flush with the editor's edge: in an editor 640 pixels wide, the last pixel is
        // 639.
        EXPECT_EQ(e.redoButton()->geometry().right(), e.width() - 1);
        // Both branches are cast to QWidget* to give the conditional one type. A view of the wrong
        // kind makes its dynamic_cast null and fails the check.
        EXPECT_NE(visual ? static_cast<QWidget*>(dynamic_cast<NativeVisualEditingProbe*>(e.hostedView()))
                         : static_cast<QWidget*>(dynamic_cast<NativeEditingProbe*>(e.hostedView())),
                  nullptr);
        EXPECT_EQ(e.editingArea()->height(), 190);
        EXPECT_EQ(e.editingArea()->width(), h.view.width());
        EXPECT_EQ(e.editingArea()->accessibleName(), "onboarding.editor.trySample");
        EXPECT_FALSE(e.messageLabel()->isVisible());
        EXPECT_EQ(h.text(), freshSample);
        // With TabFocus a button can be reached by keyboard but takes no focus when clicked, so
        // the text view keeps focus while a command runs.
        for (QPushButton* button : {e.boldButton(), e.toggleTaskButton(), e.undoButton(), e.redoButton()})
            EXPECT_EQ(button->focusPolicy(), Qt::TabFocus);
    }
}

TEST(EditorModeSampleEditor, TheTaskButtonTicksAndUnticksTheTaskUnderTheCaret)
{
    SampleHarness h(EditorExperience::visual);
    h.caretAfter("onboarding.editor.sampleTask");
    h.click(h.editor().toggleTaskButton());
    // The constant is copied first because QString::replace changes the string it is called on.
    EXPECT_EQ(h.text(), QString(freshSample).replace("- [ ]", "- [x]"));
    EXPECT_EQ(h.message(), std::nullopt);
    EXPECT_TRUE(h.editor().undoButton()->isEnabled());
    EXPECT_TRUE(h.textView().hasFocus());
    // The caret is not placed again, so this also shows that the first toggle left it on the task.
    h.click(h.editor().toggleTaskButton());
    EXPECT_EQ(h.text(), freshSample);
    EXPECT_EQ(h.message(), std::nullopt);
}

TEST(EditorModeSampleEditor, ACommandThatDoesNotApplyAtTheCaretAsksForASelection)
{
    struct Case {
        const char* name;
        // A pointer to the getter lets the table name a button before any editor exists; it is
        // resolved against each case's own harness.
        QPushButton* (EditorModeSampleEditor::*button)() const;
        QString caretAfter;
    };
    const Case cases[] = {
        {"task on the heading", &EditorModeSampleEditor::toggleTaskButton, "onboarding.editor.sampleTitle"},
        {"task in the paragraph", &EditorModeSampleEditor::toggleTaskButton, "onboarding.editor.sampleBody"},
        {"bold on an empty selection", &EditorModeSampleEditor::boldButton, "onboarding.editor.sampleBody"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleHarness h(EditorExperience::visual);
        h.caretAfter(c.caretAfter);
        h.click((h.editor().*c.button)());
        EXPECT_EQ(h.message(), sampleSelection);
        EXPECT_TRUE(h.editor().messageLabel()->isVisible());
        EXPECT_EQ(h.editor().messageLabel()->text(), sampleSelection);
        EXPECT_EQ(h.text(), freshSample);
        // A refused command must leave no undo step, otherwise undo would be enabled with nothing
        // visible to revert.
        EXPECT_FALSE(h.editor().undoButton()->isEnabled());
    }
}

TEST(EditorModeSampleEditor, ASuccessfulActionOrModeChangeClearsAnEarlierMessage)
{
    SampleHarness h(EditorExperience::visual);
    h.caretAfter("onboarding.editor.sampleTitle");
    h.click(h.editor().boldButton());
    ASSERT_EQ(h.message(), sampleSelection);
    // Only the last part of the key is selected, so bold wraps just that and gives
    // "onboarding.editor.**sampleBody**".
    h.select("sampleBody");
    h.click(h.editor().boldButton());
    EXPECT_EQ(h.message(), std::nullopt);
    EXPECT_FALSE(h.editor().messageLabel()->isVisible());
    EXPECT_TRUE(h.text().contains("onboarding.editor.**sampleBody**"));

    h.caretAfter("onboarding.editor.sampleTitle");
    h.click(h.editor().toggleTaskButton());
    ASSERT_EQ(h.message(), sampleSelection);
    // The refused toggle added nothing to the history, so this undo reverts the bold from before
    // it and brings back the fresh sample.
    h.click(h.editor().undoButton());
    EXPECT_EQ(h.message(), std::nullopt);
    EXPECT_EQ(h.text(), freshSample);

    h.caretAfter("onboarding.editor.sampleTitle");
    h.click(h.editor().toggleTaskButton());
    ASSERT_EQ(h.message(), sampleSelection);
    // The message is set again just before this, so it is the mode change that has to clear it.
    h.view.setMode(EditorExperience::source);
    EXPECT_EQ(h.message(), std::nullopt);
}

TEST(EditorModeSampleEditor, TypedTextSurvivesAModeChangeAndUndoThenRevertsIt)
{
    for (const EditorExperience from : {EditorExperience::visual, EditorExperience::source}) {
        SCOPED_TRACE(modeName(from));
        SampleHarness h(from);
        h.caretAfter("onboarding.editor.sampleBody");
        h.type("More");
        const QString typed = QString(freshSample).replace("sampleBody", "sampleBodyMore");
        EXPECT_EQ(h.text(), typed);
        // QPointer turns null when the widget is destroyed, and a weak pointer does not keep the
        // controller alive, so both can show later that the outgoing objects are gone.
        QPointer<QWidget> outgoingView = h.editor().hostedView();
        // The two controllers have different types; weak_ptr<void> gives both branches one type
        // that still tracks lifetime.
        std::weak_ptr<void> outgoingController = from == EditorExperience::visual
                                                     ? std::weak_ptr<void>(h.owner().visualController())
                                                     : std::weak_ptr<void>(h.owner().sourceController());
        // Typing never rebuilds the hosted view.
        EXPECT_EQ(h.editor().hostedView(), outgoingView.data());

        // Created before the change, so a refusal signalled during setMode would be counted.
        QSignalSpy setBack(&h.view, &EditorModeSampleView::modeSetBack);
        h.view.setMode(otherMode(from));
        EXPECT_EQ(setBack.count(), 0);
        EXPECT_EQ(h.view.mode(), otherMode(from));
        EXPECT_EQ(h.owner().route(), sampleRoute(otherMode(from)));
        EXPECT_NE(h.editor().hostedView(), outgoingView.data());
        EXPECT_EQ(h.text(), typed);
        EXPECT_TRUE(h.textView().hasFocus());
        // The replaced view goes once control is back in the event loop, and the suspended controller with it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The deferred deletions were delivered by hand just above; until then the old view still
        // exists. An expired controller shows that nothing else still owns it.
        EXPECT_TRUE(outgoingView.isNull());
        EXPECT_TRUE(outgoingController.expired());

        // The history has to cross the mode change: text typed in one mode is undone from the
        // other.
        EXPECT_TRUE(h.editor().undoButton()->isEnabled());
        EXPECT_FALSE(h.editor().redoButton()->isEnabled());
        h.click(h.editor().undoButton());
        // One click removes all four letters of "More", so they must share one undo group. Undo is
        // then disabled because the history holds nothing older.
        EXPECT_EQ(h.text(), freshSample);
        // Looks at the view itself, since the session could be right while the new view still
        // shows the old text.
        EXPECT_EQ(h.textView().toPlainText().contains("More"), false);
        EXPECT_FALSE(h.editor().undoButton()->isEnabled());
        EXPECT_TRUE(h.editor().redoButton()->isEnabled());
        h.click(h.editor().redoButton());
        EXPECT_EQ(h.text(), typed);
        EXPECT_EQ(h.message(), std::nullopt);
    }
}

TEST(EditorModeSampleEditor, AModeChangeWhileComposingKeepsTheModeAndAsksToFinishTheInput)
{
    for (const EditorExperience from : {EditorExperience::visual, EditorExperience::source}) {
        SCOPED_TRACE(modeName(from));
        SampleHarness h(from);
        h.caretAfter("onboarding.editor.sampleBody");
        // Gives undo something to revert. In an untouched sample the button would be disabled and
        // the click on it below would do nothing.
        h.type("x");
        QWidget* hosted = h.editor().hostedView();
        h.compose(QStringLiteral("ni"));
        ASSERT_TRUE(h.owner().hasActiveComposition());

        QSignalSpy setBack(&h.view, &EditorModeSampleView::modeSetBack);
        h.view.setMode(otherMode(from));
        // Has to be an ASSERT, because the next line reads the first recorded signal and there
        // must be one.
        ASSERT_EQ(setBack.count(), 1);
        // The signal carries the mode that was kept, so a chooser that has already moved its
        // selection can move it back.
        EXPECT_EQ(setBack.at(0).at(0).value<EditorExperience>(), from);
        EXPECT_EQ(h.view.mode(), from);
        EXPECT_EQ(h.editor().mode(), from);
        EXPECT_EQ(h.owner().route(), sampleRoute(from));
        // The composition lives in this widget, so a refused change must leave the same view in
        // place and not rebuild it.
        EXPECT_EQ(h.editor().hostedView(), hosted);
        EXPECT_EQ(h.message(), inputInProgress);
        // A refused switch must leave the view editable, or the writer could not finish the input
        // that blocks it.
        EXPECT_FALSE(h.textView().isReadOnly());
        // The chooser showing the mode it was given back is no change.
        h.view.setMode(from);
        EXPECT_EQ(h.message(), inputInProgress);
        EXPECT_EQ(setBack.count(), 1);

        // A click on a button leaves the composition running in the focused view, and is refused because of it.
        for (QPushButton* button : {h.editor().undoButton(), h.editor().boldButton(), h.editor().toggleTaskButton()}) {
            // In source mode the bold and task buttons are hidden, so only undo is clicked there.
            if (!button->isVisible())
                continue;
            SCOPED_TRACE(button->objectName().toStdString());
            h.click(button);
            EXPECT_TRUE(h.textView().hasFocus());
            EXPECT_TRUE(h.owner().hasActiveComposition());
            EXPECT_EQ(h.message(), inputInProgress);
        }

        // This event has a commit string and no preedit text, which inserts "ni" and ends the
        // composition. The same mode change that was refused above must now succeed.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("ni"));
        QApplication::sendEvent(&h.textView(), &commit);
        ASSERT_FALSE(h.owner().hasActiveComposition());
        h.view.setMode(otherMode(from));
        EXPECT_EQ(h.view.mode(), otherMode(from));
        EXPECT_EQ(h.message(), std::nullopt);
        EXPECT_TRUE(h.text().contains("ni"));
    }
}

// Pictures for a person to look at: the sample in each mode and language after a little editing, and without one.
TEST(EditorModeSampleView, PicturesOfTheSampleInEachModeAndLanguage)
{
    const QString folder = qEnvironmentVariable("LUMAROO_SHOTS_DIR");
    // Ordinary runs skip this and write no files; set the variable to a folder to get the
    // pictures.
    if (folder.isEmpty())
        GTEST_SKIP() << "LUMAROO_SHOTS_DIR names no folder for the picture";
    for (const QString language : {"en", "zh-Hans", "ja"}) {
        SCOPED_TRACE(language.toStdString());
        // Installed before the harness is built, so the sample text and labels are created in this
        // language.
        installLocalizedStringTable(AppLocalization::loadStringTable(language));
        // The sample is now translated, so searching for the key would find nothing.
        const QString task = localizedString("onboarding.editor.sampleTask");
        SampleHarness h(EditorExperience::visual);
        h.select(task);
        h.click(h.editor().boldButton());
        h.caretAfter(task);
        h.click(h.editor().toggleTaskButton());
        // Ctrl+Home moves the caret to the heading, where the task command does not apply. The
        // refused click puts the message into the picture.
        h.key(Qt::Key_Home, Qt::ControlModifier);
        h.click(h.editor().toggleTaskButton());
        EXPECT_TRUE(h.message().has_value());
        // Lets pending layout and paint events run before the view is grabbed.
        QApplication::processEvents();
        EXPECT_TRUE(h.view.grab().save(QDir(folder).filePath("editor-mode-sample-visual-" + language + ".png")));
        // The successful change also clears the message, so the source picture shows the edited
        // text without it.
        h.view.setMode(EditorExperience::source);
        QApplication::processEvents();
        EXPECT_TRUE(h.view.grab().save(QDir(folder).filePath("editor-mode-sample-source-" + language + ".png")));
        // A second harness with a throwing builder gives the unavailable display in the same
        // language.
        SampleHarness unavailable(EditorExperience::visual,
                                  [](const QString&) -> MarkdownEditingSession { throw std::runtime_error("none"); });
        EXPECT_TRUE(
            unavailable.view.grab().save(QDir(folder).filePath("editor-mode-sample-unavailable-" + language + ".png")));
    }
    // The table outlives this test, so it is emptied again; otherwise tests that run later would
    // see Japanese text where they expect keys.
    installLocalizedStringTable({});
}

} // namespace
} // namespace lumaroo
