/*
 * Checks the sheet that lists recoverable visual editor input: live, detached, retained earlier,
 * source and saved entries, and the issues met on reading. The fixture places such input in the
 * workspace and opens the sheet, where each row carries one entry whose variant tells its kind.
 * State set by hand reaches the sheet through an announcement signal, and stored records reach it
 * through a reload. Button tests give the dialog's answer before the click, then compare the rows,
 * the store or the recorded clipboard writes.
 */
#include "ui/sheets/ProjectedInputRecoverySheet.h"

#include "ui/sheets/ProjectedInputRecoveryRow.h"
#include "workspace/commands/Pasteboard.h"
#include "workspace/commands/WorkspaceCopies.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/recovery/ProjectedRecoveryFixture.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using Entry = ProjectedInputRecoveryEntry;
using Store = MarkdownProjectedInputRecoveryStore;
using test::FakeProvider;
using test::finish;

// Keeps each write in order instead of touching the system clipboard, so a test can check the
// number of writes as well as their content.
struct RecordingPasteboard final : Pasteboard {
    QList<Contents> writes;
    void replaceContents(const Contents& contents) override { writes.append(contents); }
};

struct SheetFixture {
    test::WorkspaceFixture w;
    RecordingPasteboard pasteboard;
    QWidget window;
    ProjectedInputRecoverySheet* sheet = nullptr;
    QUuid document = QUuid::createUuid();
    // Holding the providers here keeps the live editors alive until the fixture goes, whatever the
    // registration itself holds on to.
    std::vector<std::shared_ptr<FakeProvider>> providers;

    SheetFixture()
    {
        w.copies().setPasteboard(&pasteboard);
        w.tabs().setSessions({});
        window.show();
    }

    // Dereferenced without a check, so the launch restore must already have its store.
    Store& store() { return *w.launchRestore().projectedRecoveryStore(); }

    // Shown, with the rereading it starts on appearance delivered.
    void openSheet()
    {
        sheet = new ProjectedInputRecoverySheet(
            {w.projectedRecovery(), w.launchRestore(), w.editorContent(), w.announcements(), w.dialogs}, &window);
        sheet->show();
        reread();
    }

    // The reload is finished first and the events run after it, so what the reload posted is
    // delivered before a test looks at the rows.
    void reread()
    {
        finish(w.projectedRecovery().reloadProjectedRecoveryRecords());
        QCoreApplication::processEvents();
    }

    // Writes straight to the store, past the workspace's list of records. Called before openSheet,
    // the record is picked up by the reload there; called later, it needs another reload or a list
    // set by hand. Each record gets a new id, so repeated calls add records for the same document.
    Store::Record storeRecord(const QString& display, const QString& source = QStringLiteral("source"))
    {
        return WorkspaceProjectedRecovery::writeEarlierProjectedObservationRecord(
            store(), test::retainedSnapshot(document, source, display), QUuid::createUuid());
    }

    // A live visual editor showing the input; without a display it shows a snapshot carrying none.
    MacProjectedRecoveryObservation showLive(const QString& source, const std::optional<QString>& display,
                                             bool composing = false)
    {
        auto provider = std::make_shared<FakeProvider>();
        // Each call uses a new id, so several live editors can stand side by side. Without a
        // display the source fills in while the evidence is built, and the projected input is then
        // removed from the snapshot.
        MacProjectedRecoveryObservation observation =
            test::observationOf(test::visualEvidence(QUuid::createUuid(), source, display.value_or(source)));
        if (!display)
            observation.snapshot.projectedInput.reset();
        observation.isActiveComposition = composing;
        provider->shown = observation;
        test::registerProvider(w, provider);
        providers.push_back(provider);
        // Sent by hand so that listeners, including a sheet already open, look at the editors
        // again.
        emit w.announcements().workspaceChanged();
        return observation;
    }

    // Every snapshot gets its own id, so two equal snapshots still count as two retained inputs.
    // The signal follows the change, so listeners read the new list.
    void retain(const QList<MarkdownEditorContentSnapshot>& snapshots)
    {
        QList<MacRetainedProjectedInput> inputs;
        for (const MarkdownEditorContentSnapshot& snapshot : snapshots)
            inputs.append({QUuid::createUuid(), snapshot});
        w.launchRestore().setRetainedProjectedInputs(inputs);
        emit w.announcements().recoveryChanged();
    }

    // Reads the sheet's rows afresh at each call and keeps their order. The sheet must be open, as
    // its pointer is null before that.
    template <typename Kind> QList<ProjectedInputRecoveryRow*> rowsOf() const
    {
        QList<ProjectedInputRecoveryRow*> found;
        for (ProjectedInputRecoveryRow* row : sheet->rows()) {
            if (std::holds_alternative<Kind>(row->entry().value))
                found.append(row);
        }
        return found;
    }
};

// With nothing listed the button offers to read the records again: there is nothing to save again.
TEST(ProjectedInputRecoverySheet, WithNothingListedShowsItsFrameTheEmptyNoticeAndRetry)
{
    SheetFixture f;
    f.openSheet();
    ProjectedInputRecoverySheet& s = *f.sheet;
    EXPECT_EQ(s.titleLabel()->text(), "visual.recovery.title");
    EXPECT_EQ(s.doneButton()->text(), "visual.recovery.done");
    EXPECT_EQ(s.explanationLabel()->text(), "visual.recovery.explanation");
    EXPECT_TRUE(s.sourceSavedLabel()->isVisible());
    EXPECT_EQ(s.sourceSavedLabel()->text(), "visual.recovery.sourceSaved");
    EXPECT_FALSE(s.messageLabel()->isVisible());
    EXPECT_FALSE(s.progressIndicator()->isVisible());
    EXPECT_TRUE(s.savedHeading()->isVisible());
    EXPECT_EQ(s.savedHeading()->text(), "visual.recovery.saved");
    EXPECT_TRUE(s.emptyNotice()->isVisible());
    EXPECT_EQ(s.emptyNotice()->text(), "visual.recovery.empty");
    EXPECT_TRUE(s.retryButton()->isVisible());
    EXPECT_TRUE(s.retryButton()->isEnabled());
    EXPECT_EQ(s.retryButton()->text(), "visual.recovery.reload");
    EXPECT_TRUE(s.rows().isEmpty());
    EXPECT_GE(s.width(), 620);
    EXPECT_GE(s.height(), 520);

    // The workspace's message shows under the explanation, selectable, and goes with it.
    f.w.projectedRecovery().setProjectedRecoveryMessage(QStringLiteral("could not write"));
    EXPECT_TRUE(s.messageLabel()->isVisible());
    EXPECT_EQ(s.messageLabel()->text(), "could not write");
    EXPECT_TRUE(s.messageLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    f.w.projectedRecovery().setProjectedRecoveryMessage(std::nullopt);
    EXPECT_FALSE(s.messageLabel()->isVisible());
}

TEST(ProjectedInputRecoverySheet, IssuesWithoutRecordsShowTheEmptyNoticeAndOneLineEach)
{
    SheetFixture f;
    f.openSheet();
    // The three values are a file name, an absent middle value and a reason; the row joins the
    // first and last, so a.json with bad reads "a.json: bad".
    f.w.launchRestore().setProjectedRecoveryIssues({{QStringLiteral("a.json"), std::nullopt, QStringLiteral("bad")},
                                                     {QStringLiteral("b.json"), std::nullopt, QStringLiteral("odd")}});
    emit f.w.announcements().recoveryChanged();
    EXPECT_TRUE(f.sheet->emptyNotice()->isVisible());
    // The empty notice speaks of saved records, so two issues do not take it away.
    const QList<ProjectedInputRecoveryRow*> issues = f.rowsOf<Entry::Issue>();
    ASSERT_EQ(issues.size(), 2);
    QStringList lines;
    for (ProjectedInputRecoveryRow* row : issues)
        lines.append(row->findChild<QLabel*>()->text());
    EXPECT_EQ(lines, (QStringList{"a.json: bad", "b.json: odd"}));
    // Below the heading and the notice.
    EXPECT_GT(issues.front()->y(), f.sheet->emptyNotice()->y());
}

TEST(ProjectedInputRecoverySheet, WhileARecordIsWrittenTheStoreChangingActionsWait)
{
    // Sets up one entry of each kind other than an issue, so that one change of the flag below
    // shows its effect on all of them.
    SheetFixture f;
    f.storeRecord(QStringLiteral("saved typed"));
    f.showLive(QStringLiteral("live source"), QStringLiteral("live typed"));
    test::detachVisualEditor(f.w, f.document, QStringLiteral("detached source"), QStringLiteral("detached typed"));
    f.retain({test::retainedSnapshot(f.document, QStringLiteral("old source"), QStringLiteral("old typed"))});
    // Added to the inputs already there instead of replacing them, so nothing the earlier steps
    // may have left is lost.
    f.w.editorContent().setRetainedSourceInputs(
        f.w.editorContent().retainedSourceInputs() +
        QList<MacSourceRecoveryObservation>{MacSourceRecoveryObservation{
            QUuid::createUuid(), {QUuid::createUuid(), f.document}, test::retainedSnapshot(f.document, "a", "b")}});
    f.openSheet();
    ASSERT_EQ(f.rowsOf<Entry::Saved>().size(), 1);
    ASSERT_EQ(f.rowsOf<Entry::Earlier>().size(), 1);

    // Only the flag is set and no write runs, which keeps the busy state steady for as long as the
    // checks need it.
    f.w.projectedRecovery().setIsPersistingProjectedRecovery(true);
    ProjectedInputRecoverySheet& s = *f.sheet;
    EXPECT_TRUE(s.progressIndicator()->isVisible());
    // QProgressBar shows a moving busy bar when its minimum and maximum are both 0.
    EXPECT_EQ(s.progressIndicator()->maximum(), 0) << "busy, no progress amount";
    EXPECT_FALSE(s.retryButton()->isEnabled());
    // Earlier rows leave the list altogether while a record is written. The other kinds stay and
    // have buttons disabled instead.
    EXPECT_TRUE(f.rowsOf<Entry::Earlier>().isEmpty());
    ASSERT_EQ(f.rowsOf<Entry::Live>().size(), 1);
    ASSERT_EQ(f.rowsOf<Entry::Detached>().size(), 1);
    ASSERT_EQ(f.rowsOf<Entry::Source>().size(), 1);
    EXPECT_FALSE(f.rowsOf<Entry::Live>()[0]->button("visual.recovery.return")->isEnabled());
    EXPECT_FALSE(f.rowsOf<Entry::Detached>()[0]->button("visual.recovery.return")->isEnabled());
    EXPECT_FALSE(f.rowsOf<Entry::Source>()[0]->button("visual.recovery.openSourceDraft")->isEnabled());
    // This pointer is used again after the flag is cleared, so the row must survive both changes
    // and not be replaced by a new one.
    ProjectedInputRecoveryRow* saved = f.rowsOf<Entry::Saved>()[0];
    EXPECT_FALSE(saved->button("visual.recovery.delete")->isEnabled());
    // Copying and opening a draft do not change the store, so they stay available during a write.
    EXPECT_TRUE(saved->button("visual.recovery.copy")->isEnabled());
    EXPECT_TRUE(saved->button("visual.recovery.openDraft")->isEnabled());

    f.w.projectedRecovery().setIsPersistingProjectedRecovery(false);
    EXPECT_FALSE(s.progressIndicator()->isVisible());
    EXPECT_TRUE(s.retryButton()->isEnabled());
    EXPECT_EQ(f.rowsOf<Entry::Earlier>().size(), 1);
    EXPECT_TRUE(f.rowsOf<Entry::Live>()[0]->button("visual.recovery.return")->isEnabled());
    EXPECT_TRUE(saved->button("visual.recovery.delete")->isEnabled());
}

TEST(ProjectedInputRecoverySheet, RowsListTheKindsInOrderWithTheirTexts)
{
    SheetFixture f;
    // The line break checks that a source of several lines reaches its box unchanged.
    const Store::Record record = f.storeRecord(QStringLiteral("saved typed"), QStringLiteral("saved\nsource"));
    const MacProjectedRecoveryObservation live = f.showLive(QStringLiteral("live source"), QStringLiteral("typed"));
    // An editor without projected input is still listed, with its source in the confirmed box and
    // an empty candidate box.
    const MacProjectedRecoveryObservation bare = f.showLive(QStringLiteral("bare source"), std::nullopt);
    test::detachVisualEditor(f.w, f.document, QStringLiteral("detached source"), QStringLiteral("detached typed"));
    const MarkdownEditorContentSnapshot distinct =
        test::retainedSnapshot(f.document, QStringLiteral("old"), QStringLiteral("old typed"));
    // Retained copies of what a live editor and a detached review show are listed there only.
    const QList<MarkdownEditorContentBoundary::DetachedInputReview> reviews =
        f.w.projectedRecovery().detachedProjectedInputReviews();
    // Stops the test here if there is no review, as front() on an empty list is undefined.
    ASSERT_EQ(reviews.size(), 1);
    // Three snapshots are retained but one earlier row is expected. The first repeats the live
    // editor and the last repeats the detached review, so the sheet lists five entries here and
    // not seven.
    f.retain({live.snapshot, distinct, reviews.front().snapshot});
    f.openSheet();

    // Plain values with a default comparison, so whole rows can be compared and searched for at
    // once.
    struct Shown {
        QString heading;
        QString confirmed;
        QString candidate;
        bool operator==(const Shown&) const = default;
    };
    QList<Shown> shown;
    for (ProjectedInputRecoveryRow* row : f.sheet->rows()) {
        if (std::holds_alternative<Entry::Issue>(row->entry().value))
            continue;
        // The boxes can be read only from a built row. Rows are built as they come near the
        // visible part, and these few are close enough to the top.
        ASSERT_TRUE(row->isBuilt());
        shown.append({row->heading()->text(), row->confirmedBox()->toPlainText(), row->candidateBox()->toPlainText()});
    }
    // The first two are the live rows, which may come in either order. Equal sizes together with a
    // search for each row rule out extra or missing ones, and the part from index 2 is then
    // compared in order: detached, earlier, saved.
    const QList<Shown> expected = {
        {"visual.recovery.live", "live source", "typed"},
        {"visual.recovery.live", "bare source", ""},
        {"visual.recovery.detached", "detached source", "detached typed"},
        {"visual.recovery.earlier", "old", "old typed"},
        {"visual.recovery.title", "saved\nsource", "saved typed"},
    };
    EXPECT_EQ(shown.size(), expected.size());
    for (const Shown& row : expected)
        EXPECT_TRUE(shown.contains(row)) << row.heading.toStdString() << " " << row.confirmed.toStdString();
    // Live rows come in no defined order; the kinds keep theirs, and the heading stands before the saved rows.
    EXPECT_EQ(shown.mid(2), expected.mid(2));
    EXPECT_LT(f.sheet->savedHeading()->y(), f.rowsOf<Entry::Saved>()[0]->y());
    EXPECT_FALSE(f.sheet->emptyNotice()->isVisible());
    EXPECT_EQ(record.payload.displayText, "saved typed");
}

TEST(ProjectedInputRecoverySheet, ASavedRecordWhoseContentCannotBeReadShowsAnEmptyConfirmedBox)
{
    SheetFixture f;
    f.openSheet();
    // Stored after the sheet has opened, so the reload on opening has not listed it. The damaged
    // copy below is the first version the sheet gets to show.
    Store::Record record = f.storeRecord(QStringLiteral("typed"));
    // The byte 0xff does not occur in valid UTF-8. The space after \xfe ends the escape, which
    // would otherwise take in the b that follows; with it the text is 9 bytes long.
    record.backing.checkpoint.current.data = QByteArray("\xff\xfe broken", 9);
    // Only the copy in memory is damaged and it is listed by hand. A reload would bring back the
    // readable record from the store.
    f.w.launchRestore().setProjectedRecoveryRecords({record});
    emit f.w.announcements().recoveryChanged();
    ASSERT_EQ(f.rowsOf<Entry::Saved>().size(), 1);
    ProjectedInputRecoveryRow* row = f.rowsOf<Entry::Saved>()[0];
    EXPECT_TRUE(row->confirmedBox()->toPlainText().isEmpty());
    EXPECT_EQ(row->candidateBox()->toPlainText(), "typed");
    // The typed text is kept apart from the unreadable content, so it can still be copied.
    EXPECT_TRUE(row->button("visual.recovery.copy")->isEnabled());
}

TEST(ProjectedInputRecoverySheet, ALongTextScrollsInsideItsBoxAndTheRowKeepsItsHeight)
{
    SheetFixture f;
    QString longText;
    // Makes 2000 lines of 400 letters plus a line break, 802000 characters in all. The letter
    // changes with each line and starts again at a after 26 lines.
    for (int line = 0; line < 2000; ++line)
        longText += QString(400, QChar(u'a' + line % 26)) + QLatin1Char('\n');
    f.showLive(QStringLiteral("short"), longText);
    f.openSheet();
    ASSERT_EQ(f.rowsOf<Entry::Live>().size(), 1);
    ProjectedInputRecoveryRow* row = f.rowsOf<Entry::Live>()[0];
    QPlainTextEdit* box = row->candidateBox();
    EXPECT_EQ(box->height(), 130);
    EXPECT_EQ(row->confirmedBox()->height(), 130);
    EXPECT_TRUE(box->isReadOnly());
    EXPECT_EQ(box->lineWrapMode(), QPlainTextEdit::NoWrap);
    // A maximum above 0 means the text is larger than the box in that direction. The horizontal
    // one depends on NoWrap, since wrapped lines would fit the width.
    EXPECT_GT(box->verticalScrollBar()->maximum(), 0);
    EXPECT_GT(box->horizontalScrollBar()->maximum(), 0);
    // Two boxes of 130 come to 260 even if stacked, which leaves up to 139 for the rest of the
    // row. A row that grew with its text would be far taller.
    EXPECT_LT(row->height(), 400);
    // The whole text is kept, including its last line break; the box limits what is seen and not
    // what is held.
    EXPECT_EQ(box->toPlainText(), longText);
}

TEST(ProjectedInputRecoverySheet, RowsAreBuiltOnlyAsTheyComeNearTheVisiblePart)
{
    SheetFixture f;
    for (int record = 0; record < 20; ++record)
        f.storeRecord(QStringLiteral("typed %1").arg(record));
    f.openSheet();
    // Fetched once and used again after scrolling, so the last row has to be built in place and
    // not swapped for another object.
    const QList<ProjectedInputRecoveryRow*> rows = f.rowsOf<Entry::Saved>();
    ASSERT_EQ(rows.size(), 20);
    // Twenty rows are more than the sheet shows at once, so the first is built on opening and the
    // last is not.
    EXPECT_TRUE(rows.front()->isBuilt());
    EXPECT_FALSE(rows.back()->isBuilt());
    QScrollBar* scroll = f.sheet->rowArea()->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    // Rows built by the scroll grow taller and move the end further down, so the events run before
    // the maximum is read again.
    QCoreApplication::processEvents();
    // The scroll may end short of the end while rows grow; a second step reaches it.
    scroll->setValue(scroll->maximum());
    EXPECT_TRUE(rows.back()->isBuilt());
    EXPECT_NE(rows.back()->button("visual.recovery.copy"), nullptr);
}

TEST(ProjectedInputRecoverySheet, CopyReplacesTheClipboardWithThePlainDisplayText)
{
    SheetFixture f;
    f.storeRecord(QStringLiteral("display typed"));
    f.openSheet();
    ASSERT_EQ(f.rowsOf<Entry::Saved>().size(), 1);
    QTest::mouseClick(f.rowsOf<Entry::Saved>()[0]->button("visual.recovery.copy"), Qt::LeftButton);
    // The write may come after the click has returned, so the test waits for it instead of
    // checking at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.pasteboard.writes.isEmpty(); }));
    // Comparing the whole list proves there was exactly one write, and the nullopt shows that
    // nothing went along with the plain text.
    EXPECT_EQ(f.pasteboard.writes, (QList<Pasteboard::Contents>{{QStringLiteral("display typed"), std::nullopt}}));
    EXPECT_TRUE(f.w.dialogs.alerts.isEmpty()) << "copying asks nothing";
}

TEST(ProjectedInputRecoverySheet, EachConfirmationNamesItsActionAndCancelChangesNothing)
{
    struct Case {
        QString button;
        QString title;
        QString body;
        QString confirm;
        // The row is found by a function because each case builds its own fixture later. value(0)
        // gives null for an empty list, which the check after the call catches.
        std::function<ProjectedInputRecoveryRow*(SheetFixture&)> row;
    };
    const QList<Case> cases = {
        {"visual.recovery.return", "visual.recovery.confirmTitle", "visual.recovery.confirmBody",
         "visual.recovery.discard", [](SheetFixture& f) { return f.rowsOf<Entry::Detached>().value(0); }},
        {"visual.recovery.dismiss", "visual.recovery.confirmTitle", "visual.recovery.confirmDismissBody",
         "visual.recovery.discard", [](SheetFixture& f) { return f.rowsOf<Entry::Earlier>().value(0); }},
        {"visual.recovery.delete", "visual.recovery.confirmDeleteTitle", "visual.recovery.confirmDeleteBody",
         "visual.recovery.delete", [](SheetFixture& f) { return f.rowsOf<Entry::Saved>().value(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button.toStdString());
        SheetFixture f;
        f.storeRecord(QStringLiteral("saved typed"));
        test::detachVisualEditor(f.w, f.document, QStringLiteral("detached source"), QStringLiteral("typed"));
        f.retain({test::retainedSnapshot(QUuid::createUuid(), QStringLiteral("old"), QStringLiteral("old typed"))});
        f.openSheet();
        ProjectedInputRecoveryRow* row = c.row(f);
        ASSERT_NE(row, nullptr);
        // The entries are copied out of the rows, so the comparison still works if the sheet
        // replaces or deletes its row widgets.
        const QList<Entry> before = [&] {
            QList<Entry> entries;
            for (ProjectedInputRecoveryRow* shown : f.sheet->rows())
                entries.append(shown->entry());
            return entries;
        }();

        // The answer is an index into the alert's buttons. The confirming action is 0 and cancel
        // is 1, as the check of the buttons below shows.
        f.w.dialogs.alertAnswers = {1};
        QTest::mouseClick(row->button(c.button), Qt::LeftButton);
        ASSERT_EQ(f.w.dialogs.alerts.size(), 1);
        const Dialogs::Alert& alert = f.w.dialogs.alerts.front();
        EXPECT_EQ(alert.style, Dialogs::AlertStyle::warning);
        EXPECT_EQ(alert.message, c.title);
        EXPECT_EQ(alert.informativeText, c.body);
        EXPECT_EQ(alert.buttons, (QStringList{c.confirm, "visual.recovery.cancel"}));
        // Without this reload the sheet could go on showing a record that was removed from the
        // store in spite of the cancel.
        f.reread();
        QList<Entry> after;
        for (ProjectedInputRecoveryRow* shown : f.sheet->rows())
            after.append(shown->entry());
        EXPECT_EQ(after, before);
        EXPECT_EQ(test::storedRecordCount(f.w), 1);
        EXPECT_FALSE(f.w.projectedRecovery().isPersistingProjectedRecovery());
    }
}

TEST(ProjectedInputRecoverySheet, DeleteAfterConfirmationRemovesTheRecordAndItsRow)
{
    SheetFixture f;
    f.storeRecord(QStringLiteral("saved typed"));
    f.openSheet();
    ASSERT_EQ(f.rowsOf<Entry::Saved>().size(), 1);
    // Index 0 is the confirming button, so this accepts the deletion.
    f.w.dialogs.alertAnswers = {0};
    QTest::mouseClick(f.rowsOf<Entry::Saved>()[0]->button("visual.recovery.delete"), Qt::LeftButton);
    // The removal finishes after the click returns, so the test waits for the row to go before it
    // counts what the store holds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.rowsOf<Entry::Saved>().isEmpty(); }));
    EXPECT_EQ(test::storedRecordCount(f.w), 0);
    EXPECT_TRUE(f.sheet->emptyNotice()->isVisible());
}

TEST(ProjectedInputRecoverySheet, RetryWritesWhatALiveEditorHoldsAndListsTheRecord)
{
    SheetFixture f;
    f.showLive(QStringLiteral("source"), QStringLiteral("typed"));
    f.openSheet();
    EXPECT_TRUE(f.rowsOf<Entry::Saved>().isEmpty());
    // With a live entry listed there is something to write, so the button offers to save again and
    // not merely to reload.
    EXPECT_EQ(f.sheet->retryButton()->text(), "visual.recovery.retry");
    QTest::mouseClick(f.sheet->retryButton(), Qt::LeftButton);
    // Waits for both halves of the work, writing the record and listing it. The saved row then
    // carries the text typed in the editor.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.rowsOf<Entry::Saved>().size() == 1; }));
    EXPECT_EQ(f.rowsOf<Entry::Saved>()[0]->candidateBox()->toPlainText(), "typed");
    EXPECT_EQ(f.rowsOf<Entry::Live>().size(), 1) << "the editor still holds its input";
}

TEST(ProjectedInputRecoverySheet, EscapeClosesTheSheetAsDoneDoes)
{
    for (const bool escape : {true, false}) {
        SheetFixture f;
        f.openSheet();
        QSignalSpy finished(f.sheet, &QDialog::finished);
        if (escape) {
            QTest::keyClick(f.sheet, Qt::Key_Escape);
        } else {
            QTest::mouseClick(f.sheet->doneButton(), Qt::LeftButton);
        }
        EXPECT_EQ(finished.size(), 1);
        EXPECT_FALSE(f.sheet->isVisible());
        // Done rejects the dialog just as Escape does, so the result does not tell the two apart.
        EXPECT_EQ(f.sheet->result(), QDialog::Rejected);
    }
}

} // namespace

} // namespace lumaroo
