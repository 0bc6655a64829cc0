/*
 * Builds a real StatusBar over a workspace fixture and checks that the two stay in step. Most
 * tests change the workspace through its setters and read the widgets straight afterwards, so the
 * bar has to update before the setter returns, without a turn of the event loop. Others click a
 * button and read the result back from the workspace. Localized texts are expected through their
 * keys, and positions are read through a helper that first brings the layout up to date.
 */
#include "ui/status/StatusBar.h"

#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "support/TemporaryDirectory.h"
#include "ui/sidebar/SidebarPalette.h"
#include "ui/status/GoToLinePrompt.h"
#include "ui/status/StatusBarVersionLabel.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// The bar is built from parts of the workspace, so the workspace is declared first: members are
// destroyed in reverse order, and the bar is gone before the objects it was given.
struct BarFixture {
    test::WorkspaceFixture w;
    std::unique_ptr<StatusBar> bar;

    // Sessions go in before the bar exists, so it meets them as its starting state, with the first
    // one active. An empty list leaves the workspace's own tabs untouched; it does not mean "no
    // tabs".
    explicit BarFixture(QList<DocumentSession> sessions = {})
    {
        if (!sessions.isEmpty()) {
            // The id is taken before the list is moved from, since afterwards there may be no
            // first element to ask.
            const QUuid first = sessions.first().id;
            w.tabs().setSessions(std::move(sessions));
            w.tabs().setActiveSessionID(first);
        }
        bar = std::make_unique<StatusBar>(
            StatusBar::Components{w.tabs(), w.status(), w.sheets(), w.find(), w.derivedState(), w.formattedEdits(),
                                  w.saving(), w.documentSaves(), w.history(), w.fileRecovery(), w.announcements(),
                                  w.defaults, w.localization, w.build});
        // Without a parent the bar is its own window, so nothing else sizes or shows it. The
        // events let both settle before a test measures or clicks.
        bar->resize(1400, StatusBar::barHeight);
        bar->show();
        QCoreApplication::processEvents();
    }

    // Reads the stored theme again at each call, so expected colours come from the same defaults
    // the bar was given.
    SidebarPalette palette() { return SidebarPalette::forTheme(storedInterfaceTheme(w.defaults), w.defaults); }
    QString format(const char* key, const QVariantList& arguments)
    {
        return w.localization.localizedFormat(QLatin1String(key), arguments);
    }
    // The place of a widget in the bar, once the layout has answered the last change.
    QRect placeOf(QWidget* widget)
    {
        // A new text or a hidden item only marks the layout as stale. Without this call the widget
        // would still report its old geometry.
        bar->layout()->activate();
        return QRect(widget->mapTo(bar.get(), QPoint(0, 0)), widget->size());
    }
};

// Compares pixels: the expected symbol is drawn at the label's own size and pixel ratio, so the
// right symbol in the wrong tint fails as well.
bool showsSymbol(QLabel* label, const char* symbol, const QColor& tint)
{
    return label->pixmap().toImage() ==
           symbolIcon(QLatin1String(symbol), tint).pixmap(label->size(), label->devicePixelRatioF()).toImage();
}

} // namespace

TEST(StatusBar, ShapeAndVersion)
{
    BarFixture f;
    EXPECT_EQ(f.bar->height(), StatusBar::barHeight);
    EXPECT_EQ(f.bar->layout()->spacing(), StatusBar::itemSpacing);
    EXPECT_EQ(f.bar->layout()->contentsMargins(), QMargins(14, 0, 14, 0));
    EXPECT_EQ(f.bar->versionLabel()->text(), statusBarVersionLabel(f.w.build));
    // A test build may show a label that does not start with "v". A test label of spaces alone
    // counts as none, hence the trim.
    EXPECT_TRUE(f.bar->versionLabel()->text().startsWith(QLatin1Char('v')) ||
                !f.w.build.testBuildLabel.trimmed().isEmpty());
    // Without troubles only the history button stands before the save state.
    EXPECT_TRUE(f.bar->fileRecoveryButton()->isHidden());
    EXPECT_TRUE(f.bar->autoSaveFailureButton()->isHidden());
    EXPECT_EQ(f.bar->historyButton()->text(), localizedString("history.manager.shortTitle"));
    EXPECT_EQ(f.bar->historyButton()->toolTip(), localizedString("history.manager.title"));
    EXPECT_EQ(f.bar->cursorButton()->toolTip(), localizedString("help.goToLine"));
}

// The counts are the workspace's cached ones; the reading time shows only from one minute on.
TEST(StatusBar, WordsAndReadingTimeFollowTheCachedCounts)
{
    // The document is empty while the rows below claim up to 626 words, so a bar that counted the
    // text itself would fail.
    BarFixture f({DocumentSession(QString())});
    struct Case {
        // The word figure is the sum of the two counts, as in 400 + 226 = 626. A single word
        // already reads as 1 minute, and only a count of zero leaves the minutes out.
        MarkdownTextMetrics metrics;
        qint64 words;
        std::optional<qint64> minutes;
    };
    const Case cases[] = {
        {MarkdownTextMetrics(0, 0), 0, std::nullopt},
        {MarkdownTextMetrics(1, 0), 1, 1},
        {MarkdownTextMetrics(400, 226), 626, 3},
    };
    for (const Case& c : cases) {
        f.w.derivedState().setCachedTextMetrics(c.metrics);
        // Tripling keeps the two figures apart wherever there are words, 626 against 1878, so a
        // tool tip that showed the words as characters would be caught.
        f.w.derivedState().setCachedCharacterCount(c.words * 3);
        f.w.derivedState().setCachedLineCount(7);
        EXPECT_EQ(f.bar->wordsLabel()->text(), f.format("status.words", {c.words}));
        // The optional is tested for being absent, not for holding zero. isHidden() reads the
        // label's own flag, whether or not its parents are on screen.
        EXPECT_EQ(f.bar->readingTimeLabel()->isHidden(), !c.minutes) << c.words;
        if (c.minutes) {
            EXPECT_EQ(f.bar->readingTimeLabel()->text(), f.format("status.readingMinutes", {*c.minutes}));
            EXPECT_EQ(f.bar->readingTimeLabel()->toolTip(), f.bar->wordsLabel()->toolTip());
        }
        EXPECT_EQ(f.bar->wordsLabel()->toolTip(),
                  f.format("status.characters", {c.words * 3}) + QStringLiteral(" · ") + f.format("status.lines", {7}));
    }
}

// Unsaved is the tab's one dirty rule: a change not saved, or typing the editor has not handed over yet.
TEST(StatusBar, SaveStateMarksPendingInputAsUnsaved)
{
    DocumentSession saved(QStringLiteral("# A\n"), QUrl::fromLocalFile("/tmp/a.md"));
    // The workspace holds its own session, so the later change has to go through updateSession
    // with this id; altering the local variable would not reach the bar.
    const QUuid id = saved.id;
    BarFixture f({saved});
    f.w.status().setStatusMessage(QStringLiteral("Saved"));
    EXPECT_EQ(f.bar->messageLabel()->text(), "Saved");
    EXPECT_EQ(f.bar->messageLabel()->toolTip(), "Saved");
    EXPECT_TRUE(showsSymbol(f.bar->saveStateMark(), "checkmark.circle", f.palette().secondary));

    // Only the pending flag changes; text and status message stay as they were. The line therefore
    // goes on reading "Saved", while the tool tips, the mark and the text colour have to tell the
    // writer otherwise.
    f.w.editorContent().updateSession(id, [](DocumentSession& session) { session.hasPendingEditorInput = true; });
    const QString unsaved = localizedString("statusbar.unsavedChanges");
    EXPECT_EQ(f.bar->messageLabel()->text(), "Saved");
    EXPECT_EQ(f.bar->messageLabel()->toolTip(), unsaved);
    EXPECT_EQ(f.bar->saveStateMark()->toolTip(), unsaved);
    EXPECT_TRUE(showsSymbol(f.bar->saveStateMark(), "circle.fill", f.palette().accent));
    EXPECT_EQ(f.bar->messageLabel()->palette().color(QPalette::WindowText), f.palette().accent);
}

TEST(StatusBar, FolderAndPathOfADraftAndOfASavedFile)
{
    DocumentSession draft(QStringLiteral("draft"));
    // The detour through ".." must be resolved: the label shows /Users/a/notes and the tool tip
    // /Users/a/notes/x.md.
    DocumentSession file(QStringLiteral("x"), QUrl::fromLocalFile("/Users/a/notes/../notes/x.md"));
    BarFixture f({draft, file});
    const QString local = localizedString("document.localDraft");
    EXPECT_EQ(f.bar->folderLabel()->text(), local);
    EXPECT_EQ(f.bar->folderLabel()->toolTip(), local);
    EXPECT_EQ(f.bar->folderLabel()->accessibleName(), local);
    EXPECT_TRUE(showsSymbol(f.bar->folderSymbol(), "doc", f.palette().secondary));

    // The draft was active because it came first in the list. Switching tabs alone has to replace
    // text, tool tip and symbol.
    f.w.tabs().setActiveSessionID(file.id);
    EXPECT_EQ(f.bar->folderLabel()->text(), "/Users/a/notes");
    EXPECT_EQ(f.bar->folderLabel()->toolTip(), "/Users/a/notes/x.md");
    EXPECT_TRUE(showsSymbol(f.bar->folderSymbol(), "folder", f.palette().secondary));
}

TEST(StatusBar, ALongFolderIsCutInTheMiddleWithinItsWidth)
{
    // 151 characters in all, with two runs of 60 letters in the inner part, so a cut in the middle
    // can spare both the start and the last folder name.
    const QString folder = QStringLiteral("/home/writer/") + QString(60, QLatin1Char('a')) +
                           QStringLiteral("/middle/") + QString(60, QLatin1Char('b')) + QStringLiteral("/end-of-it");
    DocumentSession file(QStringLiteral("x"), QUrl::fromLocalFile(folder + QStringLiteral("/x.md")));
    BarFixture f({file});
    QLabel* label = f.bar->folderLabel();
    const QString shown = label->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/home/writer/"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("/end-of-it"))) << shown.toStdString();
    // The cut is marked by the single ellipsis character U+2026, not by three full stops.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    // Text and widget are measured separately, because a text that fits does not stop the label
    // from claiming more room than it needs.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), StatusBar::folderMaximumWidth);
    EXPECT_LE(f.placeOf(label).width(), StatusBar::folderMaximumWidth);
    EXPECT_EQ(label->toolTip(), folder + QStringLiteral("/x.md"));
}

// The recovery and autosave items come and go with their state and leave no gap behind.
TEST(StatusBar, TroubleItemsComeAndGoWithoutAGap)
{
    DocumentSession closedLater(QStringLiteral("x"), QUrl::fromLocalFile("/tmp/x.md"));
    BarFixture f({closedLater});
    // The message label sits inside a container, and that container is the item whose place in the
    // row is measured.
    QWidget* saveState = f.bar->messageLabel()->parentWidget();
    const int quietStart = f.placeOf(saveState).left();
    // QRect::right() is the last pixel inside, so an item at 10 with width 20 has right() 29 and
    // ends at 30. Exactly one spacing may follow; a hidden item that kept its own spacing would
    // push the save state further.
    EXPECT_EQ(quietStart, f.placeOf(f.bar->historyButton()).right() + 1 + StatusBar::itemSpacing);

    f.w.status().setFileRecoveryNotice(QStringLiteral("2 saves were interrupted."));
    QToolButton* recovery = f.bar->fileRecoveryButton();
    ASSERT_FALSE(recovery->isHidden());
    EXPECT_EQ(recovery->text(), localizedString("file.recovery.manager.shortTitle"));
    EXPECT_EQ(recovery->toolTip(),
              localizedString("file.recovery.manager.title") + QStringLiteral(". 2 saves were interrupted."));
    EXPECT_EQ(recovery->accessibleName(), recovery->toolTip());
    // The new item stands before the save state, so showing it moves the save state to the right.
    EXPECT_GT(f.placeOf(saveState).left(), quietStart);

    // A failure of a tab that is gone is retried by nobody: the button lets it go.
    WorkspaceSaving::AutoSaveFailure failure;
    // A fresh id matches no open tab, which stands for a tab closed since its save failed.
    failure.documentID = QUuid::createUuid();
    failure.message = QStringLiteral("disk full");
    f.w.saving().setAutoSaveFailure(failure);
    QToolButton* autoSave = f.bar->autoSaveFailureButton();
    ASSERT_FALSE(autoSave->isHidden());
    EXPECT_EQ(autoSave->text(), localizedString("statusbar.autoSaveFailed"));
    EXPECT_EQ(autoSave->toolTip(), f.w.documentSaves().autoSaveFailureHelpText());
    // The comparison above would also pass if both texts were empty.
    EXPECT_FALSE(autoSave->toolTip().isEmpty());
    QTest::mouseClick(autoSave, Qt::LeftButton);
    EXPECT_FALSE(f.w.saving().autoSaveFailure());
    EXPECT_TRUE(autoSave->isHidden());

    f.w.status().setFileRecoveryNotice(std::nullopt);
    EXPECT_TRUE(recovery->isHidden());
    // Both items are hidden again by now, so the save state must be back on the very pixel where
    // it began.
    EXPECT_EQ(f.placeOf(saveState).left(), quietStart);
}

// A failure that needs the writer's review says it is paused, and the button explains rather than retries.
TEST(StatusBar, AutoSaveFailureThatNeedsReviewReadsPaused)
{
    DocumentSession tab(QStringLiteral("x"), QUrl::fromLocalFile("/tmp/x.md"));
    // Set before the fixture takes the session, so the workspace's copy carries the flag. Together
    // with the matching document id below it makes this failure one for review.
    tab.editingState.session.needsDiskReconciliation = true;
    BarFixture f({tab});
    WorkspaceSaving::AutoSaveFailure failure;
    failure.documentID = tab.id;
    failure.message = QStringLiteral("changed on disk");
    f.w.saving().setAutoSaveFailure(failure);
    // The rest means nothing unless the workspace itself sees a case for review, so the test stops
    // here if it does not.
    ASSERT_TRUE(f.w.documentSaves().autoSaveFailureNeedsReview());
    EXPECT_EQ(f.bar->autoSaveFailureButton()->text(), localizedString("statusbar.autoSavePaused"));
    QTest::mouseClick(f.bar->autoSaveFailureButton(), Qt::LeftButton);
    // The failure must survive the click. In the test above the same button cleared it, because no
    // tab was left to review.
    EXPECT_TRUE(f.w.saving().autoSaveFailure());
    EXPECT_EQ(f.w.status().statusMessage(), f.format("help.autoSaveNeedsReview", {QStringLiteral("changed on disk")}));
}

TEST(StatusBar, HistoryAndRecoveryButtonsOpenTheirManagers)
{
    BarFixture f;
    f.w.history().setHistoryPersistenceNotice(QStringLiteral("History cannot be written."));
    QToolButton* history = f.bar->historyButton();
    EXPECT_EQ(history->toolTip(), "History cannot be written.");
    EXPECT_EQ(history->accessibleName(), "History cannot be written.");
    // Only a departure from the quiet colour is required while the notice stands; which colour it
    // becomes is left open. Clearing the notice has to bring the quiet one back.
    EXPECT_NE(history->palette().color(QPalette::ButtonText), f.palette().secondary);
    f.w.history().setHistoryPersistenceNotice(std::nullopt);
    EXPECT_EQ(history->palette().color(QPalette::ButtonText), f.palette().secondary);

    QTest::mouseClick(history, Qt::LeftButton);
    EXPECT_TRUE(f.w.history().isDocumentHistoryVisible());

    f.w.status().setFileRecoveryNotice(QStringLiteral("1 save was interrupted."));
    QTest::mouseClick(f.bar->fileRecoveryButton(), Qt::LeftButton);
    EXPECT_TRUE(f.w.sheets().isFileRecoveryManagerVisible());

    // A window without a history sheet cannot honour the button.
    f.w.history().setIsDocumentHistoryVisible(false);
    f.bar->setDocumentHistoryAvailable(false);
    // An unrelated status change follows, and the button must still be disabled after it.
    f.w.status().setStatusMessage(QStringLiteral("x"));
    EXPECT_FALSE(history->isEnabled());
    QTest::mouseClick(history, Qt::LeftButton);
    EXPECT_FALSE(f.w.history().isDocumentHistoryVisible());
}

// Without a tab the cursor button only says that no document is open.
TEST(StatusBar, CursorButtonWithoutATabSetsOnlyTheStatus)
{
    BarFixture f;
    // A fixture built without sessions keeps the workspace's own tabs, so they are removed here,
    // along with the active id.
    f.w.tabs().setSessions({});
    f.w.tabs().setActiveSessionID(std::nullopt);
    EXPECT_EQ(f.bar->cursorButton()->text(), f.format("status.cursor", {1, 1}));
    QTest::mouseClick(f.bar->cursorButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.w.status().statusMessage(), localizedString("status.noOpenDocument"));
    // The workspace's flag and the widget are checked separately, since either could open without
    // the other.
    EXPECT_FALSE(f.w.sheets().isGoToLinePromptVisible());
    EXPECT_FALSE(f.bar->goToLinePrompt()->isVisible());
}

TEST(StatusBar, CursorFollowsTheActiveTab)
{
    DocumentSession tab(QStringLiteral("one\ntwo\n"));
    BarFixture f({tab});
    f.w.editing().updateCursorPosition(2, 3, {6, 0}, std::nullopt);
    EXPECT_EQ(f.bar->cursorButton()->text(), f.format("status.cursor", {2, 3}));
}

} // namespace lumaroo

namespace lumaroo {

// A problem or the outcome of a command stays on the line until it has been read; the routine messages that
// arrive meanwhile (autosaved, opened) wait, and a key shows the latest of them at once.
TEST(StatusBar, AReportStaysUntilTheUserActsWhileRoutineMessagesWait)
{
    DocumentSession saved(QStringLiteral("# A\n"), QUrl::fromLocalFile("/tmp/a.md"));
    BarFixture f({saved});
    // Without a kind the message counts as a report and is held; the two after it are marked
    // routine and have to wait.
    f.w.status().setStatusMessage(QStringLiteral("Could not save a.md"));
    f.w.status().setStatusMessage(QStringLiteral("Opened b.md"), StatusMessageKind::routine);
    f.w.status().setStatusMessage(QStringLiteral("Autosaved a.md"), StatusMessageKind::routine);
    EXPECT_EQ(f.bar->messageLabel()->text(), "Could not save a.md");
    // Only the label holds back. The status takes each message at once, so statusMessage() can
    // differ from what the writer sees.
    EXPECT_EQ(f.w.status().statusMessage(), "Autosaved a.md");

    // Shift enters no text, yet it counts as the user acting. Of the two waiting messages only the
    // later one appears; "Opened b.md" has been replaced.
    QTest::keyClick(f.bar.get(), Qt::Key_Shift);
    EXPECT_EQ(f.bar->messageLabel()->text(), "Autosaved a.md");

    // The same report set twice is news twice: it is held again.
    f.w.status().setStatusMessage(QStringLiteral("Could not save a.md"));
    f.w.status().setStatusMessage(QStringLiteral("Could not save a.md"));
    f.w.status().setStatusMessage(QStringLiteral("Autosaved a.md"), StatusMessageKind::routine);
    // The hold must be seen first, as the wait that follows would also succeed if the routine
    // message had shown at once. That wait allows three seconds beyond the hold.
    EXPECT_EQ(f.bar->messageLabel()->text(), "Could not save a.md");
    // Left alone, the waiting message shows once the report has had its time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.bar->messageLabel()->text() == "Autosaved a.md"; },
                                int(StatusMessageQueue::holdMilliseconds) + 3000));
}

// A message takes the width the bar can give it, not a share of it, and is cut in the middle only when it
// really does not fit; then its tool tip carries the whole text.
TEST(StatusBar, AMessageTakesTheWidthItNeedsAndIsCutOnlyWhenItMust)
{
    DocumentSession saved(QStringLiteral("# A\n"), QUrl::fromLocalFile("/tmp/notes/a.md"));
    BarFixture f({saved});
    const QString message =
        QStringLiteral("The file changed on disk while you edited it, so the visual editor shows the source text.");
    f.w.status().setStatusMessage(message);
    QCoreApplication::processEvents();
    auto* label = f.bar->messageLabel();
    const int needed = label->fontMetrics().horizontalAdvance(message);
    // The width depends on the platform's font. If the message outgrew this limit, the checks at
    // 1400 px would say nothing about how the bar shares its room.
    ASSERT_LT(needed, 640) << "the message must fit a 1400 px bar for this row";
    EXPECT_GE(f.placeOf(label).width(), needed);
    EXPECT_EQ(label->toolTip(), message);

    f.bar->resize(1000, StatusBar::barHeight);
    QCoreApplication::processEvents();
    // With 400 px gone the label must give way, but not collapse.
    EXPECT_LT(f.placeOf(label).width(), needed);
    EXPECT_GT(f.placeOf(label).width(), 100) << "the message still gets what is left";
    // The label keeps the whole message as its text, unlike the folder label, whose text itself
    // holds the ellipsis. The shortening must not be looked for in text().
    EXPECT_EQ(label->text(), message);
    EXPECT_TRUE(label->toolTip().contains(message)) << label->toolTip().toStdString();
    // right() is the last pixel inside the button, so being less than the width puts its whole
    // right side on the bar.
    EXPECT_TRUE(f.placeOf(f.bar->cursorButton()).right() < f.bar->width()) << "the cursor stays on the bar";
}

} // namespace lumaroo
