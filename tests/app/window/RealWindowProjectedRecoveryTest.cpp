// Editor input that never reached its document, reached in the real main window: the recovery bar and the
// editor's "Recovered Input" button open the sheet, whose rows copy, open, delete and return that input.

#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "support/VisualWindowSteps.h"
#include "ui/content/ContentView.h"
#include "ui/content/MainWindowSheets.h"
#include "ui/pane/ProjectedInputRecoveryBar.h"
#include "ui/sheets/ProjectedInputRecoveryRow.h"
#include "ui/sheets/ProjectedInputRecoverySheet.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/recovery/ProjectedRecoveryFixture.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::AppFixture;
using Entry = ProjectedInputRecoveryEntry;
using Record = MarkdownProjectedInputRecoveryStore::Record;

// Gives the recovery sheet now shown in the window. The cast turns a missing sheet into null,
// which the tests also use to tell that the sheet has been closed.
ProjectedInputRecoverySheet* presentedSheet(AppFixture& f)
{
    return qobject_cast<ProjectedInputRecoverySheet*>(
        f.content().sheets()->presentedSheet(&MainWindowSheetMakers::projectedInputRecovery));
}

// What a visual editor of an earlier run left in the recovery store.
Record storeEarlierInput(AppFixture& f, const QString& source, const QString& display)
{
    // Builds the snapshot by hand and writes it straight to the store, so the window does not
    // learn of the record until the list is reread.
    MarkdownEditorContentSnapshot snapshot;
    // A new id belongs to no open tab, which is what input left by an earlier run looks like.
    snapshot.documentID = QUuid::createUuid();
    snapshot.acknowledgedText = source;
    // The text equals the acknowledged text, so the difference lies only in the projected input:
    // `source` is what the document confirmed and `display` is what the editor showed.
    snapshot.text = source;
    snapshot.hasPendingChanges = true;
    snapshot.projectedInput = MarkdownProjectedInputEvidence{
        display, {0, 0}, 1, MarkdownDocumentBuffer::makeDocumentBuffer(source.toUtf8()).snapshot()};
    return WorkspaceProjectedRecovery::writeEarlierProjectedObservationRecord(
        *f.launchRestore().projectedRecoveryStore(), snapshot, QUuid::createUuid());
}

// The sheet's rows of one kind, in the sheet's order.
template <typename Kind> QList<ProjectedInputRecoveryRow*> rowsOf(ProjectedInputRecoverySheet* sheet)
{
    QList<ProjectedInputRecoveryRow*> rows;
    for (ProjectedInputRecoveryRow* row : sheet->rows()) {
        // An entry's value is a variant, and the alternative it holds is the kind of row: Saved,
        // Live, Earlier, Detached or Source.
        if (std::holds_alternative<Kind>(row->entry().value))
            rows.append(row);
    }
    return rows;
}

// Rows backed by a record in the store, as opposed to input that is still held in memory.
QList<ProjectedInputRecoveryRow*> savedRows(ProjectedInputRecoverySheet* sheet)
{
    return rowsOf<Entry::Saved>(sheet);
}

// The note open in the visual editor, with an input method composing "ni" in it: input the visual editor holds
// and the document has not confirmed.
void composeInTheVisualEditor(AppFixture& f)
{
    // A failed ASSERT in here only returns to the caller, so the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    f.openFile(QStringLiteral("note.md"), "kept\n");
    test::chooseEditorMode(f, MacExperimentalEditorRoute::visual);
    MacVisualWorkspaceTextView* view = test::activeVisualView(f);
    ASSERT_NE(view, nullptr);
    view->setFocus();
    // The event carries preedit text and no commit string, so "ni" stays a composition in the view
    // and the document still reads "kept".
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QCoreApplication::sendEvent(view, &preedit);
    // Returns only once the composition is counted as one live observation; opening the sheet
    // earlier could find no live row.
    ASSERT_TRUE(
        AppFixture::waitFor([&] { return f.projectedRecovery().liveProjectedInputObservations().size() == 1; }));
}

// Opens the sheet with the bar, as the user does, and waits for the store's records to be listed.
ProjectedInputRecoverySheet* openWithTheBar(AppFixture& f, qsizetype records)
{
    ProjectedInputRecoveryBar* bar = f.content().projectedInputRecoveryBar();
    // These are EXPECTs because ASSERT cannot be used in a function that returns a value; callers
    // therefore check the returned sheet for null themselves.
    EXPECT_TRUE(AppFixture::waitFor([&] { return bar->isVisible(); }));
    QTest::mouseClick(bar->openButton(), Qt::LeftButton);
    ProjectedInputRecoverySheet* sheet = presentedSheet(f);
    EXPECT_NE(sheet, nullptr);
    if (sheet) {
        // Rows arrive after the sheet is shown, so callers may take the first saved row only when
        // this wait has succeeded and `records` is at least one.
        EXPECT_TRUE(AppFixture::waitFor([&] { return savedRows(sheet).size() == records; }));
    }
    return sheet;
}

// Opens the sheet with the visual editor host's button, which is there whatever is pending, and waits for the
// write and reread that opening starts.
ProjectedInputRecoverySheet* openWithTheEditorsButton(AppFixture& f)
{
    QTest::mouseClick(test::activeRouteHost(f).openRecoveryButton(), Qt::LeftButton);
    EXPECT_TRUE(AppFixture::waitFor([&] {
        // Both conditions are needed: no write in progress and no persistence task left. A test
        // that went on sooner could have its rows change under it.
        return !f.projectedRecovery().isPersistingProjectedRecovery() &&
               !f.projectedRecovery().projectedPersistenceTask();
    }));
    return presentedSheet(f);
}

// Follows the sheet through both ways in and both ways out: bar and Escape, then the editor's
// button and Done.
TEST(RealWindowProjectedRecovery, TheBarAndTheEditorsButtonOpenTheSheet)
{
    AppFixture f;
    f.openFile(QStringLiteral("note.md"), "kept\n");
    ProjectedInputRecoveryBar* bar = f.content().projectedInputRecoveryBar();
    ASSERT_NE(bar, nullptr);
    // With nothing to recover the bar stays hidden, so its appearing later is due to the record
    // stored next.
    EXPECT_FALSE(bar->isVisible());

    storeEarlierInput(f, QStringLiteral("kept\n"), QStringLiteral("kept and typed\n"));
    // The list is reread when the window asks for it; here the store was written behind its back.
    QCoro::Task<> rereading = f.projectedRecovery().reloadProjectedRecoveryRecords();
    ProjectedInputRecoverySheet* sheet = openWithTheBar(f, 1);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(f.sheets().isProjectedRecoveryVisible());
    EXPECT_TRUE(sheet->isVisible());
    // Window modal, so the sheet blocks its own window and not the whole application.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // The picture once the rows' boxes have been laid out.
    QTest::qWait(200);
    test::keepPicture(&f.window(), QStringLiteral("projected-recovery-bar.png"));
    test::keepPicture(sheet, QStringLiteral("projected-recovery-sheet.png"));

    QTest::keyClick(sheet, Qt::Key_Escape);
    // The workspace's flag and the sheet actually presented are checked separately, because
    // closing has to update both.
    EXPECT_FALSE(f.sheets().isProjectedRecoveryVisible());
    EXPECT_EQ(presentedSheet(f), nullptr);

    QAbstractButton* recovered = test::activeRouteHost(f).openRecoveryButton();
    // This button does not depend on the bar and must still work after the sheet has been closed
    // once.
    ASSERT_TRUE(recovered->isEnabled());
    QTest::mouseClick(recovered, Qt::LeftButton);
    EXPECT_TRUE(f.sheets().isProjectedRecoveryVisible());
    sheet = presentedSheet(f);
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    EXPECT_FALSE(f.sheets().isProjectedRecoveryVisible());
}

// Copy has to replace the clipboard as a whole; if it only set the text, formatting from an
// earlier copy could still be pasted.
TEST(RealWindowProjectedRecovery, CopyPutsTheRecordsDisplayTextOnTheClipboardAsPlainTextOnly)
{
    AppFixture f;
    f.openFile(QStringLiteral("note.md"), "kept\n");
    storeEarlierInput(f, QStringLiteral("kept\n"), QStringLiteral("kept and typed\n"));
    QCoro::Task<> rereading = f.projectedRecovery().reloadProjectedRecoveryRecords();
    // Puts HTML on the clipboard beforehand, without which the last check would pass whatever Copy
    // did. The clipboard takes ownership of the object, so it is not deleted here.
    auto* rich = new QMimeData;
    rich->setHtml(QStringLiteral("<b>before</b>"));
    rich->setText(QStringLiteral("before"));
    QApplication::clipboard()->setMimeData(rich);
    ProjectedInputRecoverySheet* sheet = openWithTheBar(f, 1);
    ASSERT_NE(sheet, nullptr);

    QTest::mouseClick(savedRows(sheet).front()->button(QStringLiteral("visual.recovery.copy")), Qt::LeftButton);
    // The display text is what gets copied, "kept and typed", not the confirmed "kept".
    ASSERT_TRUE(
        AppFixture::waitFor([] { return QApplication::clipboard()->text() == QStringLiteral("kept and typed\n"); }));
    EXPECT_FALSE(QApplication::clipboard()->mimeData()->hasHtml());
}

// Runs the same button twice, first refused and then confirmed, and follows the record's file on
// disk as well as its row.
TEST(RealWindowProjectedRecovery, DeleteAfterConfirmationRemovesTheRecordFile)
{
    AppFixture f;
    f.openFile(QStringLiteral("note.md"), "kept\n");
    const Record record = storeEarlierInput(f, QStringLiteral("kept\n"), QStringLiteral("typed\n"));
    const QString file =
        QDir(MarkdownProjectedInputRecoveryStore::defaultDirectory().toLocalFile()).filePath(record.backing.fileName);
    // Without this a wrongly built path would make the later check that the file is gone pass for
    // no reason.
    ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    QCoro::Task<> rereading = f.projectedRecovery().reloadProjectedRecoveryRecords();
    ProjectedInputRecoverySheet* sheet = openWithTheBar(f, 1);
    ASSERT_NE(sheet, nullptr);
    QPushButton* remove = savedRows(sheet).front()->button(QStringLiteral("visual.recovery.delete"));
    // A click on a disabled button does nothing, so the test waits until the row allows deletion.
    ASSERT_TRUE(AppFixture::waitFor([&] { return remove->isEnabled(); }));

    // Answer 1 declines the deletion and answer 0, used below, confirms it.
    f.dialogs.alertAnswers = {1};
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_TRUE(QFileInfo::exists(file)) << "cancelled";
    EXPECT_EQ(savedRows(sheet).size(), 1);

    f.dialogs.alertAnswers = {0};
    // The button is looked up again rather than reused, so this step does not rely on the row
    // having survived the cancelled attempt.
    QTest::mouseClick(savedRows(sheet).front()->button(QStringLiteral("visual.recovery.delete")), Qt::LeftButton);
    ASSERT_TRUE(AppFixture::waitFor([&] { return savedRows(sheet).isEmpty(); }));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(sheet->emptyNotice()->isVisible());
    // The deleted record was the only one, so the bar has nothing left to announce and hides
    // again.
    ASSERT_TRUE(AppFixture::waitFor([&] { return !f.content().projectedInputRecoveryBar()->isVisible(); }));
}

// Composing is ordinary typing in progress, so it must not raise the bar, yet the sheet still has
// to list it for a user who opens it.
TEST(RealWindowProjectedRecovery, AVisualEditorMidCompositionIsListedAsLiveWithoutTheBar)
{
    AppFixture f;
    ASSERT_NO_FATAL_FAILURE(composeInTheVisualEditor(f));
    // Lets pending events run first, so that a bar about to appear would be seen by the check
    // below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.content().projectedInputRecoveryBar()->isVisible());

    // The bar is hidden in this state, which leaves the editor's own button as the way in.
    QTest::mouseClick(test::activeRouteHost(f).openRecoveryButton(), Qt::LeftButton);
    ProjectedInputRecoverySheet* sheet = presentedSheet(f);
    ASSERT_NE(sheet, nullptr);
    const QList<ProjectedInputRecoveryRow*> live = rowsOf<Entry::Live>(sheet);
    ASSERT_EQ(live.size(), 1);
    // The heading and the boxes are read only after the row reports that it is built.
    ASSERT_TRUE(live.front()->isBuilt());
    EXPECT_EQ(live.front()->heading()->text(), localizedString(QStringLiteral("visual.recovery.live")));
    EXPECT_EQ(live.front()->confirmedBox()->toPlainText(), QStringLiteral("kept\n"));
    const auto observed = f.projectedRecovery().liveProjectedInputObservations();
    ASSERT_EQ(observed.size(), 1);
    ASSERT_TRUE(observed.front().second.projectedInput.has_value());
    // Compared with the observation itself, not with a fixed string, so the test checks that the
    // row shows what was observed without fixing how the view renders a composition.
    EXPECT_EQ(live.front()->candidateBox()->toPlainText(), observed.front().second.projectedInput->displayText);
}

// The record's source and display differ, "kept / second line" against "kept and typed", so the
// new tab's text tells which of them was opened.
TEST(RealWindowProjectedRecovery, OpenDraftOpensTheRecordAsAnActiveUntitledTab)
{
    AppFixture f;
    f.openFile(QStringLiteral("note.md"), "kept\n");
    storeEarlierInput(f, QStringLiteral("kept\nsecond line\n"), QStringLiteral("kept and typed\n"));
    QCoro::Task<> rereading = f.projectedRecovery().reloadProjectedRecoveryRecords();
    ProjectedInputRecoverySheet* sheet = openWithTheBar(f, 1);
    ASSERT_NE(sheet, nullptr);
    // Taken before the click, so that the new tab is recognised by a changed active id and by a
    // count one higher.
    const QUuid before = *f.tabs().activeSessionID();
    const qsizetype tabs = f.tabs().sessions().size();

    QTest::mouseClick(savedRows(sheet).front()->button(QStringLiteral("visual.recovery.openDraft")), Qt::LeftButton);
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.tabs().sessions().size() == tabs + 1; }));
    ASSERT_NE(*f.tabs().activeSessionID(), before);
    EXPECT_FALSE(f.tabs().activeSession().fileURL.has_value());
    // The draft holds the confirmed source; the display text is left to Copy.
    EXPECT_EQ(f.tabs().activeSession().text(), QStringLiteral("kept\nsecond line\n"));
    EXPECT_EQ(savedRows(sheet).size(), 1) << "the record stays";
}

// Return ends the visual editor's hold on the input: the live observation goes away, the route
// falls back to source and the input is kept as a saved record.
TEST(RealWindowProjectedRecovery, ReturnOnALiveRowTakesTheVisualEditorBackAndKeepsTheInputAsARecord)
{
    AppFixture f;
    ASSERT_NO_FATAL_FAILURE(composeInTheVisualEditor(f));

    QTest::mouseClick(test::activeRouteHost(f).openRecoveryButton(), Qt::LeftButton);
    ProjectedInputRecoverySheet* sheet = presentedSheet(f);
    ASSERT_NE(sheet, nullptr);
    // Declared outside the wait so that the rows found by its last round can be used after it.
    QList<ProjectedInputRecoveryRow*> live;
    ASSERT_TRUE(AppFixture::waitFor([&] {
        live = rowsOf<Entry::Live>(sheet);
        // The row alone is not enough, since its Return button may be enabled later than the row
        // appears.
        return live.size() == 1 && live.front()->button(QStringLiteral("visual.recovery.return"))->isEnabled();
    }));
    QTest::qWait(300);
    test::keepPicture(sheet, QStringLiteral("projected-recovery-sheet-live.png"));

    // Return asks for confirmation, and 0 accepts it.
    f.dialogs.alertAnswers = {0};
    QTest::mouseClick(live.front()->button(QStringLiteral("visual.recovery.return")), Qt::LeftButton);
    const QString returned = localizedString(QStringLiteral("visual.recovery.message11"));
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.launchRestore().projectedRecoveryMessage() == returned; }))
        << f.launchRestore().projectedRecoveryMessage().value_or(QString()).toStdString();
    EXPECT_TRUE(f.projectedRecovery().liveProjectedInputObservations().isEmpty());
    EXPECT_TRUE(AppFixture::waitFor(
        [&] { return test::activeRouteHost(f).route()->effectiveRoute() == MacExperimentalEditorRoute::source; }));
    // The composed "ni" was never confirmed, so it must not slip into the document when the editor
    // is taken back.
    EXPECT_EQ(f.tabs().activeSession().text(), QStringLiteral("kept\n"));
    ASSERT_TRUE(AppFixture::waitFor([&] { return savedRows(sheet).size() == 1; }));
    EXPECT_EQ(savedRows(sheet).front()->confirmedBox()->toPlainText(), QStringLiteral("kept\n"));
}

// Earlier input lives in memory until a retry writes it, and dismissing it drops only that copy in
// memory. The order matters: the record is written first, then the input is dismissed.
TEST(RealWindowProjectedRecovery, RetryWritesEarlierInputAndDismissForgetsItOnceItsRecordReadsBack)
{
    AppFixture f;
    f.openFile(QStringLiteral("note.md"), "kept\n");
    // Opened with the editor's button because nothing is pending yet and the bar would not show.
    ProjectedInputRecoverySheet* sheet = openWithTheEditorsButton(f);
    ASSERT_NE(sheet, nullptr);
    // Nothing waits to be saved yet: the button offers to read the records again, not to retry a save.
    EXPECT_EQ(sheet->retryButton()->text(), localizedString(QStringLiteral("visual.recovery.reload")));
    // Added while the sheet is open, so the new row and the button's changed label also show that
    // the sheet follows the workspace.
    f.editorContent().retainProjectedInput(
        test::retainedSnapshot(QUuid::createUuid(), QStringLiteral("earlier\n"), QStringLiteral("earlier typed\n")));
    ASSERT_TRUE(AppFixture::waitFor([&] { return rowsOf<Entry::Earlier>(sheet).size() == 1; }));
    // Retaining alone writes no record; that is left to the retry below.
    EXPECT_TRUE(savedRows(sheet).isEmpty());
    EXPECT_EQ(sheet->retryButton()->text(), localizedString(QStringLiteral("visual.recovery.retry")));

    QTest::mouseClick(sheet->retryButton(), Qt::LeftButton);
    // Both rows are expected: saving does not remove the retained input, which stays listed until
    // it is dismissed.
    ASSERT_TRUE(
        AppFixture::waitFor([&] { return savedRows(sheet).size() == 1 && rowsOf<Entry::Earlier>(sheet).size() == 1; }));
    EXPECT_EQ(savedRows(sheet).front()->candidateBox()->toPlainText(), QStringLiteral("earlier typed\n"));

    f.dialogs.alertAnswers = {0};
    QTest::mouseClick(rowsOf<Entry::Earlier>(sheet).front()->button(QStringLiteral("visual.recovery.dismiss")),
                      Qt::LeftButton);
    const QString dismissed = localizedString(QStringLiteral("visual.recovery.message16"));
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.launchRestore().projectedRecoveryMessage() == dismissed; }))
        << f.launchRestore().projectedRecoveryMessage().value_or(QString()).toStdString();
    // Checked in the workspace as well as in the sheet, so a row that was merely hidden would not
    // pass.
    EXPECT_TRUE(f.launchRestore().retainedProjectedInputs().isEmpty());
    EXPECT_TRUE(AppFixture::waitFor([&] { return rowsOf<Entry::Earlier>(sheet).isEmpty(); }));
    EXPECT_EQ(savedRows(sheet).size(), 1) << "the record stays";
}

// The detached view's document id is random and matches no open tab, so there is no editor to give
// the input back to and the record is all that remains of it.
TEST(RealWindowProjectedRecovery, ReturnOnADetachedRowOfAClosedDocumentKeepsItsInputAsARecordOnly)
{
    AppFixture f;
    f.openFile(QStringLiteral("note.md"), "kept\n");
    test::detachVisualEditor(f, QUuid::createUuid(), QStringLiteral("gone\n"), QStringLiteral("gone typed\n"));
    // One record is expected although the test stores none itself: the detached input already has
    // its own by the time the sheet lists its rows.
    ProjectedInputRecoverySheet* sheet = openWithTheBar(f, 1);
    ASSERT_NE(sheet, nullptr);
    QList<ProjectedInputRecoveryRow*> detached;
    ASSERT_TRUE(AppFixture::waitFor([&] {
        detached = rowsOf<Entry::Detached>(sheet);
        return detached.size() == 1 && detached.front()->button(QStringLiteral("visual.recovery.return"))->isEnabled();
    }));

    f.dialogs.alertAnswers = {0};
    QTest::mouseClick(detached.front()->button(QStringLiteral("visual.recovery.return")), Qt::LeftButton);
    const QString returned = localizedString(QStringLiteral("visual.recovery.message14"));
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.launchRestore().projectedRecoveryMessage() == returned; }))
        << f.launchRestore().projectedRecoveryMessage().value_or(QString()).toStdString();
    EXPECT_TRUE(f.projectedRecovery().detachedProjectedInputReviews().isEmpty());
    EXPECT_TRUE(AppFixture::waitFor([&] { return rowsOf<Entry::Detached>(sheet).isEmpty(); }));
    // Still one, so Return relied on the existing record and did not add a second copy.
    ASSERT_EQ(savedRows(sheet).size(), 1);
    EXPECT_EQ(savedRows(sheet).front()->candidateBox()->toPlainText(), QStringLiteral("gone typed\n"));
}

// Covers typing from the source editor, which has no projected input: the snapshot's own text
// differs from its acknowledged text.
TEST(RealWindowProjectedRecovery, OpenSourceDraftOpensRetainedSourceTypingAsAnActiveUntitledTab)
{
    AppFixture f;
    f.openFile(QStringLiteral("note.md"), "kept\n");
    MarkdownEditorContentSnapshot typing;
    typing.documentID = QUuid::createUuid();
    typing.acknowledgedText = QStringLiteral("kept\n");
    typing.text = QStringLiteral("kept and typed in source\n");
    // Marks the text as not yet taken over by the document.
    typing.hasPendingChanges = true;
    // The document id given beside the snapshot is the snapshot's own, so the two agree.
    f.editorContent().retainSourceInput({QUuid::createUuid(), typing.documentID}, typing);
    ProjectedInputRecoverySheet* sheet = openWithTheEditorsButton(f);
    ASSERT_NE(sheet, nullptr);
    QList<ProjectedInputRecoveryRow*> source;
    ASSERT_TRUE(AppFixture::waitFor([&] {
        source = rowsOf<Entry::Source>(sheet);
        return source.size() == 1 &&
               source.front()->button(QStringLiteral("visual.recovery.openSourceDraft"))->isEnabled();
    }));
    // Counted just before the click, so the one extra tab can only be the draft.
    const qsizetype tabs = f.tabs().sessions().size();

    QTest::mouseClick(source.front()->button(QStringLiteral("visual.recovery.openSourceDraft")), Qt::LeftButton);
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.tabs().sessions().size() == tabs + 1; }));
    EXPECT_FALSE(f.tabs().activeSession().fileURL.has_value());
    // The typed text is opened here, not the acknowledged "kept", unlike a saved record's draft,
    // which opens its confirmed source.
    EXPECT_EQ(f.tabs().activeSession().text(), QStringLiteral("kept and typed in source\n"));
}

} // namespace
} // namespace lumaroo
