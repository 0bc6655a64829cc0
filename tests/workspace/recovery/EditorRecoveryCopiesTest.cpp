/*
 * Follows typed text that the workspace never confirmed, from the editor that went away to unsaved
 * tabs. The two detach helpers fill the boundary's detached input; WorkspaceEditorInputRecovery
 * lists the typed part as copies and opens them as tabs in one step. Input is moved by document:
 * one that holds any projected input stays in the boundary whole. The last two tests check the
 * short identifiers and badges that WorkspaceHistory gives to recovered tabs.
 */
#include "document/editing/EditorContentParticipantFakes.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/recovery/WorkspaceEditorInputRecovery.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// A UUID whose text starts with the given hexadecimal digit, so that tests can fix an order.
QUuid uuidStartingWith(char digit)
{
    // Draws random identifiers until the first digit fits, on average sixteen times. The text is
    // upper case, so the digit must be 0 to 9 or A to F; with any other character, such as 'e',
    // the loop would not end.
    while (true) {
        const QUuid uuid = QUuid::createUuid();
        if (uuid.toString(QUuid::WithoutBraces).toUpper().front() == QLatin1Char(digit))
            return uuid;
    }
}

// An editor of the document that goes away while it holds typed text the workspace never confirmed.
void detachTypedEditor(test::WorkspaceParts& w, const QUuid& document, const QString& text, const QString& typed)
{
    const auto editor = std::make_shared<test::FakeSourceEditor>("closing", document, text);
    // The caret goes behind the last character, so typing appends: "a" and then "1" give "a1".
    editor->selection = {text.size(), 0};
    MarkdownEditorContentBoundary& boundary = w.editorContentBoundary();
    const MarkdownEditorContentBoundary::Registration registration = boundary.registerParticipant(editor, document);
    // Typed after registering and before unregistering, so the text is in the editor when the
    // boundary takes leave of it and nothing has confirmed it.
    editor->type(typed);
    boundary.unregisterParticipant(registration, editor->discardsOnTeardown());
}

// A visual editor that goes away holding projected input, which has a recovery of its own.
void detachVisualEditor(test::WorkspaceParts& w, const QUuid& document)
{
    const auto visual = std::make_shared<test::FakeVisualEditor>("visual", document, QStringLiteral("source"));
    // The caret position 13 is the end of "display typed", which has 13 characters.
    visual->evidence = MarkdownProjectedInputEvidence{QStringLiteral("display typed"), {13, 0}, 4, std::nullopt};
    MarkdownEditorContentBoundary& boundary = w.editorContentBoundary();
    // The inner call runs first: the editor is registered and removed again in one statement, and
    // its evidence stays behind as detached input.
    boundary.unregisterParticipant(boundary.registerParticipant(visual, document), false);
}

} // namespace

TEST(EditorRecoveryCopies, WithNothingDetachedOpeningOnlySaysSo)
{
    test::WorkspaceFixture w;
    const int tabs = int(w.tabs().sessions().size());
    EXPECT_FALSE(w.editorInputRecovery().hasDetachedEditorInput());
    EXPECT_TRUE(w.editorInputRecovery().editorRecoveryCopies().isEmpty());
    w.editorInputRecovery().openEditorRecoveryCopies();
    // The fixture shows text keys in place of sentences unless EnglishTexts is set up, so the key
    // itself is compared here.
    EXPECT_EQ(w.status().statusMessage(), "editor.content.unconfirmed");
    EXPECT_EQ(int(w.tabs().sessions().size()), tabs);
}

TEST(EditorRecoveryCopies, CopiesAreOrderedByDocumentAndNumberedTwice)
{
    test::WorkspaceFixture w;
    const DocumentSession open(QStringLiteral("kept"));
    w.tabs().setSessions({open});
    w.tabs().setActiveSessionID(open.id);
    const QUuid first = uuidStartingWith('1');
    const QUuid second = uuidStartingWith('E');
    // Detached in the opposite order to the expected one: the document starting with E goes first
    // and still has to be listed after the one starting with 1.
    detachTypedEditor(w, second, QStringLiteral("b"), QStringLiteral("2"));
    detachTypedEditor(w, first, QStringLiteral("a"), QStringLiteral("1"));
    detachTypedEditor(w, first, QStringLiteral("a"), QStringLiteral("!"));

    ASSERT_TRUE(w.editorInputRecovery().hasDetachedEditorInput());
    const QList<WorkspaceEditorInputRecovery::EditorRecoveryCopy> copies =
        w.editorInputRecovery().editorRecoveryCopies();
    ASSERT_EQ(copies.size(), 3);
    const QString firstText = first.toString(QUuid::WithoutBraces).toUpper();
    // The number in the identifier counts from 0 through the whole list and does not start again
    // for each document, so the second document's copy ends in "-2".
    EXPECT_EQ(copies[0].id, firstText + "-0");
    EXPECT_EQ(copies[1].id, firstText + "-1");
    EXPECT_EQ(copies[2].id, second.toString(QUuid::WithoutBraces).toUpper() + "-2");
    // No open tab has these documents: the untitled name, then the position from 1.
    EXPECT_EQ(copies[0].title, "document.untitled \u00B7 1");
    EXPECT_EQ(copies[1].title, "document.untitled \u00B7 2");
    // Within one document the order of detaching is kept. Sorted by text, "a!" would come before
    // "a1".
    EXPECT_EQ(copies[0].text, "a1");
    EXPECT_EQ(copies[1].text, "a!");
    EXPECT_EQ(copies[2].text, "b2");
}

TEST(EditorRecoveryCopies, OpeningMakesUnsavedTabsAndKeepsTheCopies)
{
    test::WorkspaceFixture w;
    const DocumentSession open(QStringLiteral("kept"));
    w.tabs().setSessions({open});
    w.tabs().setActiveSessionID(open.id);
    const QUuid first = uuidStartingWith('2');
    const QUuid second = uuidStartingWith('C');
    // Typed with a Windows line ending; the opened tab is expected to hold "x\nline", with the
    // ending turned into a single line feed.
    detachTypedEditor(w, second, QStringLiteral("x"), QStringLiteral("\r\nline"));
    detachTypedEditor(w, first, QStringLiteral("a"), QStringLiteral("1"));
    detachTypedEditor(w, first, QStringLiteral("a"), QStringLiteral("2"));

    int sessionSignals = 0;
    // Connected after the tabs were prepared, so the count covers nothing but the opening.
    QObject::connect(&w.announcements(), &WorkspaceAnnouncements::sessionsChanged,
                     [&] { ++sessionSignals; });
    w.editorInputRecovery().openEditorRecoveryCopies();

    const QList<DocumentSession>& tabs = w.tabs().sessions();
    // The tab that was already there plus three copies, which follow it in the order of the list.
    ASSERT_EQ(tabs.size(), 4);
    EXPECT_EQ(tabs[1].text(), "a1");
    EXPECT_EQ(tabs[2].text(), "a2");
    EXPECT_EQ(tabs[3].text(), "x\nline");
    // Starts at 1 to pass over the existing tab. The copies have no file and must count as
    // unsaved, or closing one could lose the text without a question.
    for (int index = 1; index < 4; ++index) {
        EXPECT_FALSE(tabs[index].fileURL.has_value());
        EXPECT_TRUE(tabs[index].editingState.editingStateRequiresSave());
    }
    // The open tab stays active; the tabs arrive in one change.
    EXPECT_EQ(w.tabs().activeSessionID(), open.id);
    EXPECT_EQ(sessionSignals, 1);
    // Opening empties the detached input, so a second opening would find nothing more to open.
    EXPECT_FALSE(w.editorInputRecovery().hasDetachedEditorInput());
    EXPECT_TRUE(w.editorContentBoundary().detachedInput().isEmpty());
    // What was opened stays offered for copying for the rest of the run.
    EXPECT_EQ(w.editorInputRecovery().editorRecoveryCopies().size(), 3);
}

TEST(EditorRecoveryCopies, FirstOpenedTabBecomesActiveWhenNoneWas)
{
    test::WorkspaceFixture w;
    w.tabs().setSessions({});
    // No active tab at all, unlike in the test above, where the active tab had to keep its place.
    w.tabs().setActiveSessionID(std::nullopt);
    detachTypedEditor(w, QUuid::createUuid(), QStringLiteral("a"), QStringLiteral("b"));
    w.editorInputRecovery().openEditorRecoveryCopies();
    ASSERT_EQ(w.tabs().sessions().size(), 1);
    EXPECT_EQ(w.tabs().activeSessionID(), w.tabs().sessions().first().id);
}

TEST(EditorRecoveryCopies, ProjectedInputIsNoCopyAndStaysInTheRegistryWhenTheRestOpens)
{
    test::WorkspaceFixture w;
    w.tabs().setSessions({});
    const QUuid visualDocument = uuidStartingWith('0');
    detachVisualEditor(w, visualDocument);
    EXPECT_FALSE(w.editorInputRecovery().hasDetachedEditorInput());
    EXPECT_TRUE(w.editorInputRecovery().editorRecoveryCopies().isEmpty());
    // Alone it opens nothing.
    w.editorInputRecovery().openEditorRecoveryCopies();
    EXPECT_TRUE(w.tabs().sessions().isEmpty());
    EXPECT_EQ(w.status().statusMessage(), "editor.content.unconfirmed");

    // A document holding typed text beside projected input is left whole, like one holding projected input only.
    const QUuid mixedDocument = uuidStartingWith('8');
    // The order fixes the positions checked later: the typed text is at index 0 and the projected
    // input at index 1 of the mixed document.
    detachTypedEditor(w, mixedDocument, QStringLiteral("m"), QStringLiteral("n"));
    detachVisualEditor(w, mixedDocument);
    const QUuid typedDocument = uuidStartingWith('F');
    detachTypedEditor(w, typedDocument, QStringLiteral("a"), QStringLiteral("b"));
    EXPECT_TRUE(w.editorInputRecovery().hasDetachedEditorInput());
    // Two copies, "mn" and "ab". The mixed document's typed text is offered for copying although
    // its document will not be opened.
    EXPECT_EQ(w.editorInputRecovery().editorRecoveryCopies().size(), 2);
    // Taken by value before the opening, so that the input can be compared afterwards with what it
    // was.
    const QList<MarkdownEditorContentSnapshot> visualInput =
        w.editorContentBoundary().detachedInput().value(visualDocument);
    const QList<MarkdownEditorContentSnapshot> mixedInput =
        w.editorContentBoundary().detachedInput().value(mixedDocument);

    w.editorInputRecovery().openEditorRecoveryCopies();
    // Of the three documents only the one with nothing but typed text opens, as "ab".
    ASSERT_EQ(w.tabs().sessions().size(), 1);
    EXPECT_EQ(w.tabs().sessions().first().text(), "ab");
    const MarkdownEditorContentBoundary::DetachedInput& left = w.editorContentBoundary().detachedInput();
    EXPECT_FALSE(left.contains(typedDocument));
    ASSERT_EQ(left.value(visualDocument).size(), 1);
    EXPECT_TRUE(left.value(visualDocument).first().matchesExactly(visualInput.first()));
    ASSERT_EQ(left.value(mixedDocument).size(), 2);
    // Compared exactly, because the projected input's own recovery depends on the snapshot being
    // left as it was.
    EXPECT_TRUE(left.value(mixedDocument)[1].matchesExactly(mixedInput[1]));
    EXPECT_TRUE(left.value(mixedDocument)[1].projectedInput.has_value());
    // Only what was opened moved to the copies kept for the run; the mixed document's typed text is still
    // detached input, so the bar keeps offering it.
    EXPECT_EQ(w.editorInputRecovery().recoveredEditorInput().size(), 1);
    EXPECT_TRUE(w.editorInputRecovery().hasDetachedEditorInput());
}

TEST(EditorRecoveryCopies, ShortIdentifiersGrowOnlyAgainstOtherIdentities)
{
    const QUuid a(QStringLiteral("{12345678-9ABC-4DEF-8123-456789ABCDEF}"));
    const QUuid sharesTen(QStringLiteral("{12345678-9A00-4000-8000-000000000000}"));
    const QUuid other(QStringLiteral("{FEDCBA98-7654-4321-8FED-CBA987654321}"));
    // Eight digits are the shortest form, and they are enough here because the other identifier
    // differs from the first digit on.
    EXPECT_EQ(WorkspaceHistory::recoveryCopyShortIdentifier(a, {a, other}), "12345678");
    // An identity listed twice (a tab and its history row) does not lengthen its own identifier.
    EXPECT_EQ(WorkspaceHistory::recoveryCopyShortIdentifier(a, {a, a, other}), "12345678");
    // Without hyphens both begin with 123456789A, ten digits, so eight would name both. The first
    // different digit is the eleventh, B against 0, and the identifier ends there.
    EXPECT_EQ(WorkspaceHistory::recoveryCopyShortIdentifier(a, {a, sharesTen}), "123456789AB");
    EXPECT_EQ(WorkspaceHistory::recoveryCopyShortIdentifier(sharesTen, {a, sharesTen}), "123456789A0");
}

TEST(EditorRecoveryCopies, OnlyTabsWithoutAFileAndWithARecoveryFieldCarryABadge)
{
    test::WorkspaceFixture w;
    test::EnglishTexts english(w.localization);
    // Four tabs that try the rule from each side: no recovery field, a recovered name, a request
    // identifier alone, and a request identifier on a tab that has a file. The file outweighs the
    // field, so the last one is no recovery copy.
    DocumentSession plain(QStringLiteral("new"));
    DocumentSession recovered(QStringLiteral("copy"));
    recovered.recoveryDisplayName = QStringLiteral("notes.md");
    DocumentSession requestOnly(QStringLiteral("copy"));
    requestOnly.recoveryRequestID = QUuid::createUuid();
    DocumentSession withFile(QStringLiteral("file"), QUrl::fromLocalFile(QStringLiteral("/tmp/notes.md")));
    withFile.recoveryRequestID = QUuid::createUuid();
    w.tabs().setSessions({plain, recovered, requestOnly, withFile});

    EXPECT_FALSE(WorkspaceHistory::isRecoveryCopy(plain));
    EXPECT_TRUE(WorkspaceHistory::isRecoveryCopy(recovered));
    EXPECT_TRUE(WorkspaceHistory::isRecoveryCopy(requestOnly));
    EXPECT_FALSE(WorkspaceHistory::isRecoveryCopy(withFile));

    const RecoveryCopyPresentation none = w.history().tabRecoveryCopyLabel(plain);
    EXPECT_FALSE(none.badge.has_value());
    // Without a badge the spoken title is the tab's title, with nothing added.
    EXPECT_EQ(none.accessibleTitle, w.tabs().tabTitle(plain));
    EXPECT_EQ(none.persistenceID, plain.persistenceKey());

    const RecoveryCopyPresentation badged = w.history().tabRecoveryCopyLabel(recovered);
    // Computed against all known identifiers, as the label does it, since the tabs' identifiers
    // are random and the expected text cannot be written out.
    const QString shortIdentifier =
        WorkspaceHistory::recoveryCopyShortIdentifier(recovered.persistenceKey(), w.history().knownPersistenceIDs());
    EXPECT_EQ(shortIdentifier.size(), 8);
    EXPECT_EQ(badged.badge, "Copy " + shortIdentifier);
    // The spoken title repeats the badge in brackets, so two copies with the same name can also be
    // told apart by ear.
    EXPECT_EQ(badged.accessibleTitle, w.tabs().tabTitle(recovered) + " (Copy " + shortIdentifier + ")");
    // One identifier for each of the four tabs, including those without a badge.
    EXPECT_EQ(w.history().knownPersistenceIDs().size(), 4);
}

} // namespace lumaroo
