/*
 * Checks the list commands of the source editor against a real workspace: what Tab and Shift+Tab
 * do to the text, when the workspace refuses a move, and which message the status then shows.
 * WorkspaceSourceEditor joins a shown editor to a workspace fixture, so a key press runs through
 * planning, permission and confirmation. The last two tests skip the editor and call
 * listCommandPermission() and the bound rejection callback directly, which lets them set up a
 * stale plan or a background tab.
 */
#include "editor/source/SourceListCommandBinding.h"

#include "document/editing/MarkdownEditorContentBoundary.h"
#include "editor/source/MarkdownNSTextView.h"
#include "markdown/structure/MarkdownListEditingCommand.h"
#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

namespace Command = MarkdownListEditingCommand;

DocumentSession loadedTab(const QByteArray& bytes)
{
    // The path is the same for every tab made here; tests tell tabs apart by session id and
    // content.
    const MarkdownFileSnapshot snapshot{QUrl::fromLocalFile("/docs/a.md"), bytes, std::nullopt, std::nullopt};
    return DocumentSession::initLoadedFile(snapshot, std::nullopt, std::nullopt, {});
}

SourceListCommandComponents listComponents(test::WorkspaceParts& w)
{
    return {w.editing(), w.fileOperations(), w.tabs(), w.status(), w.announcements()};
}

// Whether the status reports a refused list command.
bool isListRefusal(const QString& status)
{
    // Compares with the localized text of each key, so it works with the English table loaded. A
    // refusal message added to the binding has to be added here too, or the tests that expect no
    // refusal would miss it.
    for (const char* key :
         {"editor.list.noPreviousSibling", "editor.list.alreadyTopLevel", "editor.list.wouldReparentNeighbor",
          "editor.list.nestedOrderedStartRequiresOne", "editor.list.emptyNestedStart", "editor.list.mixedLineEndings",
          "editor.list.indentationUnavailable"}) {
        if (status == localizedString(QString::fromLatin1(key)))
            return true;
    }
    return false;
}

// A real workspace holding one file, and a shown source editor of it wired as the editor pane wires it: typed
// text is confirmed through the workspace, and the list commands ask the workspace and report to its status.
struct WorkspaceSourceEditor {
    // Declared before the window, so that the window and the editor it owns are destroyed while
    // the workspace they call into still exists.
    test::WorkspaceFixture w;
    test::EnglishTexts english{w.localization};
    QUuid documentID;
    QMainWindow window;
    MarkdownTextView* editor = nullptr;

    explicit WorkspaceSourceEditor(const QByteArray& bytes)
    {
        const DocumentSession tab = loadedTab(bytes);
        // The session's own id is used throughout, so that the editor, the callbacks and the
        // active tab all mean the same document.
        documentID = tab.id;
        w.tabs().setSessions({tab});
        // The tab must be the active one for refusals to show, since the binding leaves the status
        // alone for a background tab.
        w.tabs().setActiveSessionID(tab.id);

        MarkdownTextView::Fields fields;
        fields.text = tab.text();
        fields.documentID = documentID;
        fields.contentBoundary = &w.editorContentBoundary();
        fields.onContentFlush = [this](const QUuid& id, bool report) {
            return w.editorContent().confirmEditorContent(id, report);
        };
        fields.onEditingActivity = [this] { w.editing().noteEditorInput(documentID); };
        fields.readCommittedContent = [this]() -> std::optional<CommittedContent> {
            // Asked anew on each call, so the editor sees the text and request ids the workspace
            // holds at that moment; no state for the document gives no value.
            const std::optional<SourceEditorState> state = w.editing().sourceEditorState(documentID);
            if (!state)
                return std::nullopt;
            return CommittedContent{state->text, state->selection, state->selectionRequestID,
                                    state->previewNavigationRequestID, state->revealRequestID};
        };
        // Comes before the editor is built, because the editor receives the fields with the list
        // callbacks already in them.
        bindListCommandsToWorkspace(fields, listComponents(w), documentID);

        // No prepareIndentation is supplied here, unlike in a harness with a scripted planner, so
        // these tests do not choose the plan themselves.
        MarkdownTextView::Services services;
        services.clock = &w.clock;
        services.runner = &w.runner;
        services.defaults = &w.defaults;
        editor = new MarkdownTextView(fields, services);
        window.resize(800, 600);
        window.setCentralWidget(editor);
        window.show();
        window.activateWindow();
        view().setFocus();
        QCoreApplication::processEvents();
    }

    ~WorkspaceSourceEditor() { window.close(); }

    MarkdownNSTextView& view() { return editor->textView(); }
    // An unknown document reads as empty text, so a comparison with non-empty text fails instead
    // of throwing.
    QString workspaceText() { return w.editorContent().documentText(documentID).value_or(QString()); }
};

TEST(SourceListCommands, TabAndShiftTabMoveAListItemAndTheWorkspaceHoldsItAtOnce)
{
    WorkspaceSourceEditor editor("- a\n- b");
    // Offset 7 is the end of "- a\n- b": four characters for the first line with its break, then
    // three for the second item.
    editor.view().setSelectedRange(TextRange{7, 0});

    QTest::keyClick(&editor.view(), Qt::Key_Tab);
    EXPECT_EQ(editor.view().rawText(), QStringLiteral("- a\n  - b"));
    // Two spaces went in before the caret, so 7 becomes 9 and the caret stays behind the "b".
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{9, 0}));
    EXPECT_EQ(editor.workspaceText(), QStringLiteral("- a\n  - b"));
    // No input is left pending, so the move was confirmed as part of the key press and does not
    // wait for a later flush.
    EXPECT_FALSE(editor.w.tabs().activeSession().hasPendingEditorInput);

    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so a plain Key_Tab with Shift
    // would not be the same event.
    QTest::keyClick(&editor.view(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(editor.view().rawText(), QStringLiteral("- a\n- b"));
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{7, 0}));
    EXPECT_EQ(editor.workspaceText(), QStringLiteral("- a\n- b"));
    EXPECT_FALSE(isListRefusal(editor.w.status().statusMessage()));
}

TEST(SourceListCommands, TabOnAPlainLineInsertsATab)
{
    WorkspaceSourceEditor editor("plain\n- a");
    editor.view().setSelectedRange(TextRange{0, 0});
    // A line outside a list is not a refused move: the key falls back to inserting a tab
    // character, and the status must not report a refusal.
    QTest::keyClick(&editor.view(), Qt::Key_Tab);
    EXPECT_EQ(editor.view().rawText(), QStringLiteral("\tplain\n- a"));
    EXPECT_FALSE(isListRefusal(editor.w.status().statusMessage()));
}

TEST(SourceListCommands, RefusedMovesLeaveTheTextAndSayWhyInTheStatus)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        qsizetype caret;
        bool fileMoveInProgress;
        const char* key;
    };
    // Offset 3 is the end of the first item, 5 lies in the second item just before its "b", and 7
    // is the end of the text. In the mixed file only the second line ends in CRLF. The last case
    // would be a valid move, as the first test shows, so the file move alone must cause its
    // refusal.
    const Case cases[] = {
        {"the first item has nothing to go under", "- a\n- b", 3, false, "editor.list.noPreviousSibling"},
        {"the move would change the file's line endings", "- a\n- b\r\n  - c\n    - d\n", 5, false,
         "editor.list.mixedLineEndings"},
        {"a file move is in progress", "- a\n- b", 7, true, "editor.list.indentationUnavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkspaceSourceEditor editor(c.bytes);
        const QString before = editor.view().rawText();
        // Set after the editor is ready but before the key press, because the permission is worked
        // out when the command runs.
        editor.w.fileOperations().setIsFileMoveInProgress(c.fileMoveInProgress);
        editor.view().setSelectedRange(TextRange{c.caret, 0});

        QTest::keyClick(&editor.view(), Qt::Key_Tab);
        EXPECT_EQ(editor.view().rawText(), before);
        EXPECT_EQ(editor.workspaceText(), before);
        const QString expected = localizedString(QString::fromLatin1(c.key));
        // A missing text would come back as the key itself, and the next check could then pass on
        // the raw key; this one makes sure a real message is compared.
        EXPECT_NE(expected, QString::fromLatin1(c.key)) << "the English table has no text for the key";
        EXPECT_EQ(editor.w.status().statusMessage(), expected);
    }
}

// The workspace answers yes or no; which refusal the writer reads depends on why it said no.
TEST(SourceListCommands, TheEditorLearnsWhyTheWorkspaceRefused)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        // Runs between making the plan and asking for permission, and may change the workspace,
        // the plan or the document id.
        std::function<void(test::WorkspaceParts&, Command::EditPlan&, QUuid&)> adjust;
        ListCommandPermission permission;
    };
    const auto none = [](test::WorkspaceParts&, Command::EditPlan&, QUuid&) {};
    // The third case uses the same mixed file as the second but expects unavailable: a plan that
    // no longer matches the text is refused for that reason before its line endings count. In the
    // fourth, location 400 lies far beyond a text of 8 characters.
    const Case cases[] = {
        {"a plan that fits", "- a\r\n- b\r\n  - c\r\n", none, ListCommandPermission::allowed},
        {"line endings would change", "- a\n- b\r\n  - c\n    - d\n", none, ListCommandPermission::mixedLineEndings},
        {"a plan made from other text", "- a\n- b\r\n  - c\n    - d\n",
         [](test::WorkspaceParts&, Command::EditPlan& plan, QUuid&) { plan.patch.expectedText.prepend(u'x'); },
         ListCommandPermission::unavailable},
        {"a plan beyond the document", "- a\n- b\n",
         [](test::WorkspaceParts&, Command::EditPlan& plan, QUuid&) { plan.patch.range.location = 400; },
         ListCommandPermission::unavailable},
        {"unconfirmed input", "- a\n- b\n",
         [](test::WorkspaceParts& w, Command::EditPlan&, QUuid& id) { w.editing().noteEditorInput(id); },
         ListCommandPermission::unavailable},
        {"an unknown document", "- a\n- b\n",
         [](test::WorkspaceParts&, Command::EditPlan&, QUuid& id) { id = QUuid::createUuid(); },
         ListCommandPermission::unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WorkspaceFixture w;
        const DocumentSession tab = loadedTab(c.bytes);
        w.tabs().setSessions({tab});
        w.tabs().setActiveSessionID(tab.id);
        // Offset 5 falls in the second item in all of these texts, and false asks for indenting,
        // not outdenting. The item can go under "- a", so a plan is expected each time.
        const Command::Outcome outcome = Command::prepareIndentation(tab.text(), 5, 0, false);
        // The outcome may hold a refusal reason instead, and std::get would then throw; the
        // assertion ends the test with a clear failure.
        ASSERT_TRUE(std::holds_alternative<Command::EditPlan>(outcome));
        Command::EditPlan plan = std::get<Command::EditPlan>(outcome);
        // A copy, so that the unknown-document case can swap the id while the session in the
        // workspace stays the same.
        QUuid documentID = tab.id;
        c.adjust(w, plan, documentID);
        EXPECT_EQ(listCommandPermission(w.editing(), w.fileOperations(), w.tabs(), plan, documentID), c.permission);
    }
}

TEST(SourceListCommands, AnEditorOfABackgroundTabLeavesTheStatusAlone)
{
    test::WorkspaceFixture w;
    const DocumentSession front = loadedTab("front");
    const DocumentSession back = loadedTab("- a");
    w.tabs().setSessions({front, back});
    w.tabs().setActiveSessionID(front.id);
    // A known earlier message makes it visible if the background editor writes to the status.
    w.status().setStatusMessage(QStringLiteral("earlier"));
    MarkdownTextView::Fields fields;
    bindListCommandsToWorkspace(fields, listComponents(w), back.id);
    // No editor exists here; the callback is called as the editor would call it after a refusal.
    fields.onListCommandRejected(Command::UnsupportedReason::noPreviousSibling);
    EXPECT_EQ(w.status().statusMessage(), QStringLiteral("earlier"));

    // Binding the same fields again replaces the callbacks, which now speak for the active tab.
    bindListCommandsToWorkspace(fields, listComponents(w), front.id);
    // A rejection without a reason falls back to the general message. The key itself is expected
    // because this test loads no English texts.
    fields.onListCommandRejected(std::nullopt);
    EXPECT_EQ(w.status().statusMessage(), QStringLiteral("editor.list.indentationUnavailable"));
}

} // namespace
} // namespace lumaroo
