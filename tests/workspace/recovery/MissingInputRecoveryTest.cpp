/*
 * Covers the path of lost editor input from evidence to resolution, for an open tab and for a
 * closed document. loseEditorInput leaves evidence in the editor content boundary, the recovery
 * object lists it as items, and the tests keep a copy of an item, change the workspace and hand
 * the copy back for validation or resolution. The order is therefore essential: item first, change
 * second, question last. The final test follows the same pattern with an owner read in place of an
 * item.
 */
#include "document/editing/EditorContentParticipantFakes.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/recovery/WorkspaceEditorInputRecovery.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace lumaroo {
namespace {

using Item = MissingInputRecoveryItem;

// The upper case matters to callers: a title is compared with the first eight characters of this
// text, and the expected item order is a plain string sort of it.
QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Draws random identifiers until the first hex digit fits, which takes about sixteen tries on
// average. The digit has to be 0 to 9 or an upper-case A to F, since uuidText yields nothing else;
// a lower-case 'e' would keep the loop running forever.
QUuid uuidStartingWith(char digit)
{
    while (true) {
        const QUuid uuid = QUuid::createUuid();
        if (uuidText(uuid).front() == QLatin1Char(digit))
            return uuid;
    }
}

// An editor of the document that goes away unable to say what it held: the registry keeps only the evidence.
void loseEditorInput(test::WorkspaceParts& w, const QUuid& document, const QString& text = QStringLiteral("text"))
{
    // The registry refers to the editor weakly, so this local pointer is what keeps it alive until
    // the function returns.
    const auto editor = std::make_shared<test::FakeSourceEditor>("gone", document, text);
    MarkdownEditorContentBoundary& boundary = w.editorContentBoundary();
    const MarkdownEditorContentBoundary::Registration registration = boundary.registerParticipant(editor, document);
    editor->type(QStringLiteral(" typed"));
    // Cleared before the unregistering, so that the boundary meets an editor that can no longer
    // answer for its typed text.
    editor->viewExists = false;
    boundary.unregisterParticipant(registration, false);
}

// The tab's revision moves on, as after any committed change.
void editTab(test::WorkspaceParts& w, const QUuid& id)
{
    // This list is a copy, so an edit reaches the workspace only through setSessions below. A tab
    // holding "kept" ends up with "kept!", and an id that matches no tab leaves the texts as they
    // were.
    QList<DocumentSession> tabs = w.tabs().sessions();
    for (DocumentSession& tab : tabs) {
        if (tab.id == id)
            tab.editingState.replaceMaterializedText(tab.text() + QStringLiteral("!"), {0, 0},
                                                     DocumentEditOrigin::formatting);
    }
    w.tabs().setSessions(tabs);
}

// Looks the document up in a freshly built item list and returns a copy, or nullopt when it has no
// missing input. The copy does not follow later changes, which is what lets a test hold on to an
// outdated item.
std::optional<Item> itemOf(test::WorkspaceParts& w, const QUuid& document)
{
    for (const Item& item : w.editorInputRecovery().missingInputRecoveryItems()) {
        if (item.review.documentID == document)
            return item;
    }
    return std::nullopt;
}

// A workspace with one open tab and one closed document, both holding missing input.
struct TwoReviews {
    test::WorkspaceFixture w;
    DocumentSession tab{QStringLiteral("kept")};
    QUuid closed = QUuid::createUuid();

    // The tab is in place before its editor is lost, while the closed document never gets a tab.
    // That gives one item with an owner revision and one without.
    TwoReviews()
    {
        w.tabs().setSessions({tab});
        w.tabs().setActiveSessionID(tab.id);
        loseEditorInput(w, tab.id, QStringLiteral("kept"));
        loseEditorInput(w, closed);
    }
    // Each call looks the item up anew, so a test that needs the state before a change must store
    // the result first. The document must still have a review, because the optional is
    // dereferenced unchecked.
    Item tabItem() { return *itemOf(w, tab.id); }
    Item closedItem() { return *itemOf(w, closed); }
};

// The evidence is created in the order late, open, early, so a list in order of arrival would not
// pass unless the identifiers happened to sort that way, which '1' before 'E' rules out.
TEST(MissingInputRecovery, ItemsFollowTheRegistryInDocumentOrderWithTheirTitles)
{
    test::WorkspaceFixture w;
    EXPECT_TRUE(w.editorInputRecovery().missingInputRecoveryItems().isEmpty());
    const DocumentSession open(QStringLiteral("kept"));
    w.tabs().setSessions({open});
    const QUuid late = uuidStartingWith('E');
    const QUuid early = uuidStartingWith('1');
    loseEditorInput(w, late);
    loseEditorInput(w, open.id, QStringLiteral("kept"));
    loseEditorInput(w, early);

    const QList<Item> items = w.editorInputRecovery().missingInputRecoveryItems();
    ASSERT_EQ(items.size(), 3);
    // The open tab's identifier is random and can fall before, between or after the other two, so
    // the expected order is sorted here instead of written down.
    QStringList expectedOrder{uuidText(early), uuidText(late), uuidText(open.id)};
    std::sort(expectedOrder.begin(), expectedOrder.end());
    QStringList order;
    for (const Item& item : items)
        order.append(uuidText(item.review.documentID));
    EXPECT_EQ(order, expectedOrder);

    const Item closedItem = *itemOf(w, early);
    // A closed document has no tab title to borrow, so its identifier tells it apart: one starting
    // with 1A2B3C4D gives the label, a middle dot and "1A2B3C4D".
    EXPECT_EQ(closedItem.title, "visual.recovery.missingClosedDocument \u00B7 " + uuidText(early).left(8));
    EXPECT_FALSE(closedItem.ownerRevision.has_value());
    EXPECT_EQ(closedItem.id(), closedItem.review.evidenceID);
    const Item openItem = *itemOf(w, open.id);
    EXPECT_EQ(openItem.title, w.tabs().tabTitle(w.tabs().sessions().first()));
    // The revision recorded in the item is the one the tab has now; a later edit moves the tab
    // past it.
    EXPECT_EQ(openItem.ownerRevision, w.tabs().sessions().first().editingState.currentRevision());
}

TEST(MissingInputRecovery, AnItemIsValidOnlyWhileNothingMovedOn)
{
    struct Case {
        const char* name;
        std::function<void(TwoReviews&)> change;
        bool tabItemValid;
        bool closedItemValid;
    };
    // A loading history or a running file move rejects both items, even when the loading document
    // is neither of the two. Changes to one document reject just that document's item. For the
    // closed document, gaining a tab is such a change, and so is a second loss, because the older
    // item still names the earlier evidence.
    const Case cases[] = {
        {"unchanged", [](TwoReviews&) {}, true, true},
        {"another document's history loads",
         [](TwoReviews& f) { f.w.history().setHistoryLoadingDocumentIDs({QUuid::createUuid()}); }, false, false},
        {"a file move runs", [](TwoReviews& f) { f.w.fileOperations().setIsFileMoveInProgress(true); }, false, false},
        {"the tab was edited", [](TwoReviews& f) { editTab(f.w, f.tab.id); }, false, true},
        {"the tab was closed", [](TwoReviews& f) { f.w.tabs().setSessions({}); }, false, true},
        {"a tab of the closed document opened",
         [](TwoReviews& f) {
             DocumentSession reopened(QStringLiteral("again"));
             reopened.id = f.closed;
             f.w.tabs().setSessions({f.tab, reopened});
         },
         true, false},
        {"the review was resolved",
         [](TwoReviews& f) { f.w.editorContentBoundary().resolveMissingInputReview(f.closedItem().review); }, true,
         false},
        {"new evidence replaced the review", [](TwoReviews& f) { loseEditorInput(f.w, f.closed); }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoReviews f;
        // Both items are taken before the change runs; taken afterwards they would describe the
        // new state, and a resolved review would have no item to return.
        const Item tabItem = f.tabItem();
        const Item closedItem = f.closedItem();
        c.change(f);
        EXPECT_EQ(f.w.editorInputRecovery().isMissingInputRecoveryItemValid(tabItem), c.tabItemValid);
        EXPECT_EQ(f.w.editorInputRecovery().isMissingInputRecoveryItemValid(closedItem), c.closedItemValid);
    }
}

TEST(MissingInputRecovery, TheConfirmationPutsCancelFirstAndAnswersWithResponseCodes)
{
    TwoReviews f;
    const Item item = f.closedItem();
    // The answers are button positions, used up one per alert: 0 for the first call and 1 for the
    // second. They come back as 1000 and 1001, so a caller must compare with the response code and
    // not with the position.
    f.w.dialogs.alertAnswers = {0, 1};
    EXPECT_EQ(f.w.editorInputRecovery().confirmDiscardMissingInput(item), 1000);
    EXPECT_EQ(f.w.editorInputRecovery().confirmDiscardMissingInput(item), 1001);
    ASSERT_EQ(f.w.dialogs.alerts.size(), 2);
    const Dialogs::Alert& alert = f.w.dialogs.alerts.first();
    EXPECT_EQ(alert.style, Dialogs::AlertStyle::warning);
    EXPECT_EQ(alert.message, "visual.recovery.missingConfirmTitle");
    // The item's title leads the text, so the user can see which document's input is about to be
    // discarded.
    EXPECT_EQ(alert.informativeText, item.title + "\n\nvisual.recovery.missingConfirmBody");
    // The first button is the default one, which Return answers.
    EXPECT_EQ(alert.buttons, QStringList({"visual.recovery.cancel", "visual.recovery.missingConfirm"}));
}

TEST(MissingInputRecovery, ResolvingAsksAndChecksAgainAfterTheAlert)
{
    struct Case {
        const char* name;
        std::function<void(TwoReviews&)> before;     // before the resolution starts
        std::optional<int> answer;                   // none: no alert may show
        std::function<void(TwoReviews&)> whileAsked; // while the alert is up
        bool resolved;
        QString status;
    };
    const auto nothing = [](TwoReviews&) {};
    // Just answer 1 resolves; 0 and -1 both leave the status untouched. The last two cases confirm
    // with 1 as well, yet end as changed, which shows that agreement does not override the check
    // made after the alert.
    const Case cases[] = {
        {"confirmed", nothing, 1, nothing, true, "visual.recovery.missingHandled"},
        {"cancelled (Return)", nothing, 0, nothing, false, "before"},
        {"alert closed otherwise", nothing, -1, nothing, false, "before"},
        {"tab edited before", [](TwoReviews& f) { editTab(f.w, f.tab.id); }, std::nullopt, nothing, false,
         "visual.recovery.missingChanged"},
        {"tab edited during the alert", nothing, 1, [](TwoReviews& f) { editTab(f.w, f.tab.id); }, false,
         "visual.recovery.missingChanged"},
        {"history began loading during the alert", nothing, 1,
         [](TwoReviews& f) { f.w.history().setHistoryLoadingDocumentIDs({f.tab.id}); }, false,
         "visual.recovery.missingChanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoReviews f;
        const Item item = f.tabItem();
        c.before(f);
        // Set after the preceding change and right before the resolution, so a status that still
        // reads "before" proves that the resolution reported nothing.
        f.w.status().setStatusMessage(QStringLiteral("before"));
        if (c.answer)
            f.w.dialogs.alertAnswers = {*c.answer};
        // Runs between the check that precedes the alert and the one that follows it, the only
        // point where a change can slip past the first check.
        f.w.dialogs.whileAlertShows = [&](const Dialogs::Alert&) { c.whileAsked(f); };
        int changes = 0;
        // Connected after the setup changes, so the counter sees just what the resolution
        // announces. The number is left open below; it only has to be zero when nothing was
        // resolved.
        QObject::connect(&f.w.announcements(), &WorkspaceAnnouncements::workspaceChanged,
                         [&] { ++changes; });

        f.w.editorInputRecovery().resolveMissingInputRecovery(item);

        EXPECT_EQ(f.w.dialogs.alerts.size(), c.answer ? 1 : 0);
        EXPECT_EQ(f.w.status().statusMessage(), c.status);
        EXPECT_EQ(itemOf(f.w, f.tab.id).has_value(), !c.resolved);
        EXPECT_EQ(changes > 0, c.resolved);
        // The other document's review is never touched.
        EXPECT_TRUE(f.w.editorContentBoundary().isMissingInputReviewValid(f.closedItem().review));
    }
}

TEST(MissingInputRecovery, ResolvingAClosedDocumentLetsItsDetachedEntryGo)
{
    TwoReviews f;
    f.w.dialogs.alertAnswers = {1};
    f.w.editorInputRecovery().resolveMissingInputRecovery(f.closedItem());
    EXPECT_EQ(f.w.status().statusMessage(), "visual.recovery.missingHandled");
    // Resolving has to drop the boundary's detached entry along with the review. Of the two items,
    // the open tab's is the one that remains.
    EXPECT_FALSE(f.w.editorContentBoundary().detachedInput().contains(f.closed));
    ASSERT_EQ(f.w.editorInputRecovery().missingInputRecoveryItems().size(), 1);
    EXPECT_EQ(f.w.editorInputRecovery().missingInputRecoveryItems().first().review.documentID, f.tab.id);
}

TEST(MissingInputRecovery, TheFlushCheckHoldsBackWhileAnythingMovedOn)
{
    // A change may leave an editor behind, which the registry holds only weakly.
    using Change = std::function<std::shared_ptr<void>(test::WorkspaceFixture&, const QUuid&)>;
    struct Case {
        const char* name;
        Change change;
        bool answer;
    };
    // The retained input is filed under a random key, so the documentID inside the snapshot is
    // what links it to a document. The null pointer returned means that no editor has to be kept
    // alive.
    const auto retainProjectedInputOf = [](test::WorkspaceFixture& w, const QUuid& document) {
        MarkdownEditorContentSnapshot snapshot;
        snapshot.documentID = document;
        w.launchRestore().setRetainedProjectedInputs({{QUuid::createUuid(), snapshot}});
        return std::shared_ptr<void>();
    };
    // The check is narrower than a plain comparison of revisions: an attached editor with
    // different text, retained input of this document or missing input also holds it back. An
    // editor that shows "text", the same as the read, does not, nor does retained input of another
    // document.
    const Case cases[] = {
        {"settled", [](test::WorkspaceFixture&, const QUuid&) { return std::shared_ptr<void>(); }, true},
        {"another document's history loads",
         [](test::WorkspaceFixture& w, const QUuid&) {
             w.history().setHistoryLoadingDocumentIDs({QUuid::createUuid()});
             return std::shared_ptr<void>();
         },
         false},
        {"a retained projected input of the document", retainProjectedInputOf, false},
        {"a retained projected input of another document",
         [&](test::WorkspaceFixture& w, const QUuid&) { return retainProjectedInputOf(w, QUuid::createUuid()); }, true},
        {"the tab moved on",
         [](test::WorkspaceFixture& w, const QUuid& id) {
             editTab(w, id);
             return std::shared_ptr<void>();
         },
         false},
        {"the tab was closed",
         [](test::WorkspaceFixture& w, const QUuid&) {
             w.tabs().setSessions({});
             return std::shared_ptr<void>();
         },
         false},
        {"an editor shows other text",
         [](test::WorkspaceFixture& w, const QUuid& id) -> std::shared_ptr<void> {
             const auto editor = std::make_shared<test::FakeSourceEditor>("other", id, QStringLiteral("other"));
             w.editorContentBoundary().registerParticipant(editor, id);
             return editor;
         },
         false},
        {"an editor shows the read's text",
         [](test::WorkspaceFixture& w, const QUuid& id) -> std::shared_ptr<void> {
             const auto editor = std::make_shared<test::FakeSourceEditor>("same", id, QStringLiteral("text"));
             w.editorContentBoundary().registerParticipant(editor, id);
             return editor;
         },
         true},
        {"the document still has missing input",
         [](test::WorkspaceFixture& w, const QUuid& id) {
             // The lost editor started from "text", the tab's own text, and the tab is not edited,
             // so the evidence of missing input alone has to make the answer false.
             loseEditorInput(w, id);
             return std::shared_ptr<void>();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WorkspaceFixture w;
        const DocumentSession tab(QStringLiteral("text"));
        w.tabs().setSessions({tab});
        w.tabs().setActiveSessionID(tab.id);
        // Read before the change, so its revision and source are those a caller would still hold
        // after the workspace moved on.
        const MarkdownVisualOwnerRead read = w.editorRoutes().visualOwnerRead(tab.id);
        // Keeps a registered editor alive until the check has run; without it the weakly held
        // editor would vanish first, and the case with other text would have nothing to disagree
        // with. The void pointer still destroys the editor with its real type.
        const std::shared_ptr<void> kept = c.change(w, tab.id);
        EXPECT_EQ(w.editorInputRecovery().flushReviewedRecoverySource(tab.id, read.revision, read.source), c.answer);
    }
}

} // namespace
} // namespace lumaroo
