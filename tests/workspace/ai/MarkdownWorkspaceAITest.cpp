/*
 * Drives a workspace's assistant from the start of an action to the applied result and checks
 * text, selection, status message, undo and stored versions. startAIAction and a pause give a
 * draft, startAIRequest and a second pause give a session that receives the answer, and
 * applyAIResult writes that answer into the active tab. finish() goes through the first two
 * stages, and run() through the second alone. The pauses pass only when a test advances the manual
 * clock, while the answer itself arrives through the Qt event loop.
 */
#include "ai/controller/AIControllerFixture.h"
#include "document/editing/EditorContentParticipantFakes.h"
#include "persistence/history/DocumentSnapshotStore.h"
#include "platform/localization/Localization.h"
#include "support/TemporaryDirectory.h"
#include "workspace/ai/WorkspaceAI.h"
#include "workspace/ai/WorkspaceAIServices.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QNetworkAccessManager>
#include <QSignalSpy>

namespace lumaroo {
namespace {

using Status = AIResultState::Status;

// A workspace with its assistant over in-memory stores and a device model that answers at once; every pause runs on
// the fixture's manual clock.
class MarkdownWorkspaceAITest : public ::testing::Test {
protected:
    // The services go in before the default engine is set, because ai() dereferences the
    // controller that the assistant holds.
    void SetUp() override
    {
        onDevice->available = true;
        WorkspaceAIServices services;
        services.network = {&manager, std::nullopt};
        services.keychain = &keychain;
        services.modelCatalogClient = &catalog;
        services.onDeviceModel = onDevice;
        services.snapshotStore = &snapshots;
        w.assistant().installAI(services);
        ai().setDefaultEngine(AIEngineChoice::onDevice);
    }

    AIController& ai() { return *w.assistant().controller(); }

    // Replaces all open tabs by this one, so a second call in the same test closes the first
    // document.
    QUuid open(const QString& text, const std::optional<QUrl>& fileURL = std::nullopt)
    {
        DocumentSession session(text, fileURL);
        w.tabs().setSessions({session});
        w.tabs().setActiveSessionID(session.id);
        return session.id;
    }

    // The path is the same for each call, and opening for writing empties the file, so a test has
    // one such file at a time.
    QUrl fileWith(const QString& text)
    {
        const QString path = folder.path() + "/note.md";
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        return QUrl::fromLocalFile(path);
    }

    QString text() { return w.tabs().activeSession().text(); }

    // Changes the tab's text as a source edit without going through the assistant, which is how
    // the tests make a draft or an answer out of date.
    void edit(const QUuid& id, const QString& newText)
    {
        w.editorContent().updateSession(id, [&](DocumentSession& session) {
            session.editingState.replaceMaterializedText(newText, {0, 0}, DocumentEditOrigin::source);
        });
    }

    // A tab read from these bytes, so that its buffer keeps the file's own line endings.
    QUuid openFile(const QByteArray& bytes)
    {
        const QString path = folder.path() + "/endings.md";
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        const MarkdownFileSnapshot snapshot{QUrl::fromLocalFile(path), bytes, std::nullopt, std::nullopt};
        const DocumentSession session = DocumentSession::initLoadedFile(snapshot, std::nullopt, std::nullopt, {});
        w.tabs().setSessions({session});
        w.tabs().setActiveSessionID(session.id);
        return session.id;
    }

    // The fake starts with the text of the active tab, so `id` has to be that tab's.
    std::shared_ptr<test::FakeSourceEditor> attachEditor(const QUuid& id)
    {
        auto editor = std::make_shared<test::FakeSourceEditor>("source", id, text());
        w.editorContentBoundary().registerParticipant(editor, id);
        return editor;
    }

    // The bytes the buffer holds, with their original line endings; text() shows each break as a
    // single \n.
    QByteArray rawBytes()
    {
        return w.tabs().activeSession().editingState.session.buffer.snapshot().snapshotRawData();
    }

    // Takes the action from the start through the pause and the run to a finished answer.
    void finish(AITextAction action, DocumentTextRange range, const QString& answer)
    {
        // The answer is set before the request can start, as the model replies with whatever it
        // holds at that time. The range counts UTF-16 units as {location, length}.
        onDevice->answer = answer;
        w.assistant().startAIAction(action, range);
        // Passes the pause between a start and its draft; after 0.1 seconds there is no draft yet,
        // as the test of quick starts shows.
        w.runner.advance(0.2);
        ASSERT_TRUE(ai().draft());
        run();
    }

    // Needs a draft that is already prepared. It is called by itself where a test has to do
    // something between the draft and the request.
    void run()
    {
        w.assistant().startAIRequest();
        w.runner.advance(0.3);
        // The manual clock does not deliver the answer, the event loop does. Each round waits for
        // one change of the session and then looks at it again, since it may be gone or finished
        // by then. After 30 seconds without a change the loop gives up and the status check below
        // fails.
        while (ai().session() && ai().session()->status() == Status::streaming) {
            QSignalSpy changed(ai().session().get(), &AIResultState::changed);
            if (!changed.wait(30'000))
                break;
        }
        ASSERT_TRUE(ai().session());
        ASSERT_EQ(ai().session()->status(), Status::done);
    }

    void undo(const QUuid& id)
    {
        // applyUndoRedo works on the active tab and takes no id, so this makes sure that it is the
        // tab the test means.
        ASSERT_EQ(w.tabs().activeSessionID(), id);
        EXPECT_TRUE(w.editing().applyUndoRedo(false));
    }

    QString undoneText(const QUuid& id)
    {
        // Undoes one step and reads the buffer itself, so the comparison covers what is stored and
        // not only the text shown.
        undo(id);
        return QString::fromUtf8(w.tabs().activeSession().editingState.session.buffer.snapshot().snapshotRawData());
    }

    int snapshotCount(const QUrl& url) { return int(snapshots.snapshots(url).result().size()); }

    test::TemporaryDirectory folder;
    ManualClock snapshotClock;
    // Uses the folder and the clock in its initialiser, so both have to be declared above it.
    DocumentSnapshotStore snapshots{folder.path() + "/Snapshots", snapshotClock};
    InMemoryAIKeychain keychain;
    test::FakeModelCatalog catalog;
    std::shared_ptr<test::FakeOnDeviceModel> onDevice = std::make_shared<test::FakeOnDeviceModel>();
    QNetworkAccessManager manager;
    // Declared last and therefore destroyed first: the installed services hold the addresses of
    // the keychain, the catalogue, the snapshot store and the network manager above.
    test::WorkspaceFixture w;
};

// The first start is made at 0 and the second at 0.1 seconds. At 0.2 the first would have been
// due, yet no draft appears; at 0.3 the second one's does. The document has 19 units, so the range
// {11, 500} is cut to 19 - 11 = 8.
TEST_F(MarkdownWorkspaceAITest, OnlyTheLastOfQuickStartsOpensADraftWithTheClampedSelection)
{
    const QUuid id = open("Para one.\n\n## Next\n");
    QSignalSpy aiChanged(&w.announcements(), &WorkspaceAnnouncements::aiChanged);
    w.assistant().startAIAction(AITextAction::polish(), DocumentTextRange{0, 4});
    w.runner.advance(0.1);
    w.assistant().startAIAction(AITextAction::shorten(), DocumentTextRange{11, 500});
    w.runner.advance(0.1);
    EXPECT_FALSE(ai().draft()) << "the second start waits its own pause";
    EXPECT_EQ(aiChanged.count(), 0);
    w.runner.advance(0.1);
    EXPECT_GT(aiChanged.count(), 0) << "the controller's changes reach the workspace's observers";

    const auto draft = ai().draft();
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->action, AITextAction::shorten());
    EXPECT_EQ(draft->selectionRange, (DocumentTextRange{11, 8}));
    EXPECT_EQ(draft->selectionInput, "## Next\n");
    EXPECT_EQ(draft->fullInput, "Para one.\n\n## Next\n");
    EXPECT_EQ(draft->fullRange, (DocumentTextRange{0, 19}));
    EXPECT_EQ(draft->scope(), AIRequestScope::selection);
    EXPECT_EQ(draft->sourceSnapshot->documentID, id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(w.tabs().activeSession().selectedTextRange, (DocumentTextRange{11, 8}));
    EXPECT_EQ(w.assistant().aiRequestSourceIssueMessage(draft), std::nullopt);
}

TEST_F(MarkdownWorkspaceAITest, DraftScopeAndInstructionFollowTheAction)
{
    open("Some text.\n");
    ai().setCustomInstruction("Be brief.");
    struct Case {
        const char* name;
        AITextAction action;
        std::optional<DocumentTextRange> range;
        AIRequestScope scope;
        QString instruction;
    } cases[] = {
        {"nothing selected", AITextAction::polish(), std::nullopt, AIRequestScope::fullDocument, ""},
        {"document command with a selection", AITextAction::document(AIDocumentCommand::summarize),
         DocumentTextRange{0, 4}, AIRequestScope::fullDocument, ""},
        {"custom instruction", AITextAction::customInstruction(), DocumentTextRange{0, 4}, AIRequestScope::selection,
         "Be brief."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Prepares the draft directly, without the pause of startAIAction, so there is no clock to
        // advance. Each call replaces the draft of the row before.
        w.assistant().prepareAIRequestDraft(c.action, c.range);
        ASSERT_TRUE(ai().draft());
        EXPECT_EQ(ai().draft()->scope(), c.scope);
        EXPECT_EQ(ai().draft()->instruction(), c.instruction);
    }
}

// Three reasons to refuse a start: no open tab, an empty document and a text that changed during
// the pause. The first is told at once, so no time has to pass; the other two are checked once the
// pause is over.
TEST_F(MarkdownWorkspaceAITest, StartsThatCannotBePreparedSayWhy)
{
    w.tabs().setSessions({}); // the welcome sample closed
    w.assistant().startAIAction(AITextAction::polish());
    EXPECT_EQ(w.status().statusMessage(), localizedString("ai.source.unavailable"));

    open("");
    w.assistant().startAIAction(AITextAction::polish());
    w.runner.advance(0.2);
    EXPECT_EQ(w.status().statusMessage(), localizedString("ai.status.emptyDocument"));
    EXPECT_FALSE(ai().draft());

    const QUuid id = open("Before.\n");
    w.assistant().startAIAction(AITextAction::polish());
    // Falls between the start and the end of its pause, so the document no longer matches what the
    // action was started on.
    edit(id, "After.\n");
    w.runner.advance(0.2);
    EXPECT_EQ(w.status().statusMessage(), localizedString("ai.source.documentChanged"));
    EXPECT_FALSE(ai().draft());
}

// The range {0, 10} takes in the line break after "Para one.", which must survive or the heading
// would be glued to the answer. The answer's own leading spaces and final newline are dropped, so
// the caret stands at 9, the length of "Para two.".
TEST_F(MarkdownWorkspaceAITest, ReplacingWholeLinesKeepsTheNextHeadingAndOneUndoRestores)
{
    const QString original = "Para one.\n## Next\n";
    const QUuid id = open(original, fileWith(original));
    finish(AITextAction::polish(), {0, 10}, "  Para two.\n");

    w.assistant().applyAIResult(false);
    EXPECT_EQ(text(), "Para two.\n## Next\n");
    EXPECT_EQ(w.tabs().activeSession().selectedTextRange, (DocumentTextRange{9, 0}));
    EXPECT_EQ(w.status().statusMessage(), localizedString("status.aiApplied"));
    EXPECT_FALSE(ai().session()) << "the result is dismissed once applied";
    // A tab with a file gets exactly one stored version from applying a result.
    EXPECT_EQ(snapshotCount(*w.tabs().activeSession().fileURL), 1);
    EXPECT_EQ(undoneText(id), original);
}

TEST_F(MarkdownWorkspaceAITest, ASecondRequestAfterADismissedOneStillSeesTheDocument)
{
    open("First words.\n");
    finish(AITextAction::polish(), {0, 5}, "Initial");
    ai().dismissSession();

    // Each session's end lets go of the document; the next draft must still be checked against it.
    finish(AITextAction::shorten(), {0, 5}, "Short");
    EXPECT_EQ(ai().session()->text(), "Short");
    EXPECT_EQ(w.assistant().aiApplySourceIssueMessage(ai().session()), std::nullopt);
    w.assistant().applyAIResult(false);
    EXPECT_EQ(text(), "Short words.\n");
}

// All 20 units are replaced, including the last newline, and the answer ends without one; the
// applied text has it all the same.
TEST_F(MarkdownWorkspaceAITest, ReplacingTheWholeDocumentKeepsItsFinalNewline)
{
    open("Line one.\nLine two.\n");
    finish(AITextAction::translate(), {0, 20}, "Ligne un.\nLigne deux.");
    w.assistant().applyAIResult(false);
    EXPECT_EQ(text(), "Ligne un.\nLigne deux.\n");
}

TEST_F(MarkdownWorkspaceAITest, InsertingBelowMidLineKeepsTheRestApartAndUntitledTabsKeepNoVersion)
{
    const QUuid id = open("Alpha beta");
    finish(AITextAction::expand(), {0, 5}, "Gamma");
    // The argument chooses the place: true inserts the answer below the source range, false
    // replaces the range.
    w.assistant().applyAIResult(true);
    EXPECT_EQ(text(), "Alpha\n\nGamma\n\n beta");
    // "Alpha", two breaks and "Gamma" make 5 + 2 + 5 = 12, so the caret stands behind the answer
    // and before the breaks that set off the rest.
    EXPECT_EQ(w.tabs().activeSession().selectedTextRange, (DocumentTextRange{12, 0}));
    EXPECT_FALSE(w.tabs().activeSession().fileURL);
    EXPECT_EQ(undoneText(id), "Alpha beta");
}

// For these actions the answer is about the text and does not stand in for it. Replacing must
// therefore leave the document, the open session and the stored versions as they were, while
// inserting below still works.
TEST_F(MarkdownWorkspaceAITest, ReportsAreOnlyInsertedNeverReplaced)
{
    const QString original = "Long text.\n";
    const QUrl url = fileWith(original);
    open(original, url);
    const AITextAction reports[] = {AITextAction::document(AIDocumentCommand::summarize),
                                    AITextAction::document(AIDocumentCommand::outline),
                                    AITextAction::document(AIDocumentCommand::titleIdeas),
                                    AITextAction::markdown(AIMarkdownCommand::qualitySuggestions),
                                    AITextAction::review(AIReviewTemplate::aiTraceAudit),
                                    AITextAction::review(AIReviewTemplate::nativeChineseAudit)};
    for (const AITextAction& action : reports) {
        SCOPED_TRACE(action.id().toStdString());
        finish(action, {0, 11}, "Report.");
        w.assistant().applyAIResult(false);
        EXPECT_EQ(text(), original);
        EXPECT_TRUE(ai().session()) << "the report stays open";
    }
    EXPECT_EQ(snapshotCount(url), 0);
    w.assistant().applyAIResult(true);
    // The source range ends with its own newline and two more are put before the report, which
    // makes three in a row.
    EXPECT_EQ(text(), "Long text.\n\n\nReport.");
}

// Three obstacles in turn: an answer of white space only, a document edited after the request and
// a session that is not done. None of them may change the text or close the session.
TEST_F(MarkdownWorkspaceAITest, ResultsThatNoLongerFitOrAreNotReadyChangeNothing)
{
    const QUuid id = open("First.\n");
    finish(AITextAction::polish(), {0, 7}, "   \n ");
    w.assistant().applyAIResult(false);
    EXPECT_EQ(text(), "First.\n") << "an answer of white space is ignored";
    EXPECT_TRUE(ai().session());

    finish(AITextAction::polish(), {0, 7}, "Better.");
    // The new text is as long as the old one, so comparing lengths or ranges would not notice the
    // change.
    edit(id, "First!\n");
    EXPECT_EQ(w.assistant().aiApplySourceIssueMessage(ai().session()), localizedString("ai.source.documentChanged"));
    w.assistant().applyAIResult(false);
    EXPECT_EQ(text(), "First!\n");
    EXPECT_EQ(w.status().statusMessage(), localizedString("ai.source.documentChanged"));
    EXPECT_TRUE(ai().session());

    // Set by hand, because a finished run never stops in this state. The marker text below then
    // shows that the refusal is silent, unlike the one before it.
    ai().session()->setStatus(Status::streaming);
    w.status().setStatusMessage("unchanged");
    w.assistant().applyAIResult(true);
    EXPECT_EQ(text(), "First!\n");
    EXPECT_EQ(w.status().statusMessage(), "unchanged");
}

// The tab and the open editor each hold a copy of the text, so both are checked after applying and
// after undoing.
TEST_F(MarkdownWorkspaceAITest, AnAppliedResultReachesTheEditorAndOneUndoTakesItBack)
{
    const QString original = "Draft text.\n\nKept.\n";
    const QUuid id = open(original);
    const auto editor = attachEditor(id);
    finish(AITextAction::polish(), {0, 12}, "Final text.");

    w.assistant().applyAIResult(false);
    EXPECT_EQ(text(), "Final text.\n\nKept.\n");
    EXPECT_EQ(editor->viewText, text()) << "the open editor shows the result at once";
    EXPECT_EQ(editor->selection, (DocumentTextRange{11, 0}));

    undo(id);
    EXPECT_EQ(text(), original);
    EXPECT_EQ(editor->viewText, original);
    // The single undo above has used up the history; an edit made in two steps would leave one
    // here.
    EXPECT_FALSE(w.editing().canUndo(id)) << "the result was one edit";
}

// The first eight units, "One\ntwo\n", span one CRLF and one LF. The answer has one break fewer,
// and which ending should go is not clear, so the whole edit is refused and the bytes stay as they
// are.
TEST_F(MarkdownWorkspaceAITest, ResultsThatWouldChangeLineBreaksAmongMixedEndingsAreRefused)
{
    const QByteArray bytes = "One\r\ntwo\nThree\n";
    const QUuid id = openFile(bytes);
    ASSERT_EQ(text(), "One\ntwo\nThree\n");
    finish(AITextAction::polish(), {0, 8}, "One, two.");

    w.assistant().applyAIResult(false);
    EXPECT_EQ(w.status().statusMessage(), localizedString("editor.mixedLineEndingFormatBlocked"));
    EXPECT_EQ(rawBytes(), bytes);
    EXPECT_TRUE(ai().session()) << "the result stays open";
    EXPECT_FALSE(w.editing().canUndo(id));

    // Inserting below a range of one ending kind changes no ending of the file.
    finish(AITextAction::expand(), {8, 6}, "Four");
    w.assistant().applyAIResult(true);
    EXPECT_EQ(w.status().statusMessage(), localizedString("status.aiApplied"));
    EXPECT_EQ(text(), "One\ntwo\nThree\n\n\nFour");
    // Only the original bytes are compared, at the front; they must come through with their CRLF
    // intact.
    EXPECT_TRUE(rawBytes().startsWith("One\r\ntwo\nThree\n"));
}

// Marked text is input still being composed, which is not yet part of the document. Each of the
// three stages has to check for it anew, as a composition can begin between any two of them. Every
// refusal keeps what was reached before, so the work can go on once the composition ends.
TEST_F(MarkdownWorkspaceAITest, AnInputCompositionStopsStartingRunningAndApplying)
{
    const QString original = "First line.\n";
    const QUuid id = open(original);
    const auto editor = attachEditor(id);
    onDevice->answer = "Better line.";
    const QString composing = localizedString("editor.content.inputInProgress");

    editor->hasMarkedText = true;
    w.assistant().startAIAction(AITextAction::polish(), DocumentTextRange{0, 11});
    EXPECT_EQ(w.status().statusMessage(), composing);
    // Lets the usual pause pass, to show that the refused start was dropped and not merely put
    // off.
    w.runner.advance(0.2);
    EXPECT_FALSE(ai().draft());

    editor->hasMarkedText = false;
    w.assistant().startAIAction(AITextAction::polish(), DocumentTextRange{0, 11});
    w.runner.advance(0.2);
    ASSERT_TRUE(ai().draft());
    editor->hasMarkedText = true;
    w.assistant().startAIRequest();
    w.runner.advance(0.3);
    EXPECT_EQ(w.status().statusMessage(), composing);
    EXPECT_FALSE(ai().session()) << "no request was sent";

    editor->hasMarkedText = false;
    // Uses the draft prepared above, which the refused request has left in place.
    run();
    editor->hasMarkedText = true;
    w.assistant().applyAIResult(false);
    EXPECT_EQ(w.status().statusMessage(), composing);
    EXPECT_EQ(text(), original);
    EXPECT_TRUE(ai().session()) << "the result stays open";

    editor->hasMarkedText = false;
    w.assistant().applyAIResult(false);
    EXPECT_EQ(text(), "Better line.\n");
}

// What was typed sits in the editor at first and not in the tab. Starting an action has to fetch
// it, or the request would go out with "Hello" alone.
TEST_F(MarkdownWorkspaceAITest, TypedInputIsHandedOverBeforeTheRequestIsPrepared)
{
    const QUuid id = open("Hello");
    const auto editor = attachEditor(id);
    // Announces the input before the typing, with the caret then set behind "Hello" so that the
    // new text is appended.
    w.editing().noteEditorInput(id);
    editor->selection = {5, 0};
    editor->type(" world");

    w.assistant().startAIAction(AITextAction::polish());
    w.runner.advance(0.2);
    ASSERT_TRUE(ai().draft()) << w.status().statusMessage().toStdString();
    EXPECT_EQ(ai().draft()->fullInput, "Hello world");
}

} // namespace
} // namespace lumaroo

namespace lumaroo {
namespace {

// A Qt message handler is a plain function pointer, so the lambda below can capture nothing and
// reaches the test's list through this variable.
QStringList* diagnosticSink = nullptr;

TEST_F(MarkdownWorkspaceAITest, PreparingLogsItsSizesOnlyWhileDiagnosticsAreOnInTheUserDefaults)
{
    QStringList lines;
    // Set before the handler is installed and cleared after the old one is back, so the handler
    // does not meet a null sink.
    diagnosticSink = &lines;
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
        // Keeps the messages of this one category; others that arrive meanwhile are dropped, not
        // passed to the previous handler.
        if (QLatin1String(context.category) == QLatin1String("LumarooMarkdown.ai"))
            diagnosticSink->append(text);
    });
    open("Café 😀\n");
    w.assistant().prepareAIRequestDraft(AITextAction::polish(), DocumentTextRange{0, 4});
    EXPECT_TRUE(lines.isEmpty());
    // The same workspace logs from the next call on, so the setting takes effect without
    // installing the assistant again.
    w.defaults.set("LumarooAIDiagnosticsEnabled", true);
    // Lengths count UTF-16 units: "Café" has 4, the space 1, the emoji 2 and the newline 1, which
    // makes 8. The range {5, 2} is the emoji alone.
    w.assistant().prepareAIRequestDraft(AITextAction::polish(), DocumentTextRange{5, 2});
    qInstallMessageHandler(previous);
    diagnosticSink = nullptr;
    EXPECT_EQ(lines, QStringList{"[LumarooAI] prepare action=polish selectionLength=2 fullLength=8"});
}

} // namespace
} // namespace lumaroo
