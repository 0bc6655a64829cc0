/*
 * Runs the offer to repair image names from the first check to the rewritten text, over files on
 * disk and a clock that moves only when told to. Activating a tab starts a delayed check, the
 * check sends a plan to the thread pool, and the plan's answer may raise a prompt and records the
 * path as offered. Accepting the prompt plans again, copies the images and rewrites the text. The
 * tests step in between these stages with a switch, an edit, a modal window or a foreign file, and
 * look at what is dropped, kept or recorded. The last test covers the baseline of referenced
 * assets kept for each tab.
 */
#include "document/editing/MarkdownWorkspaceEditorEditError.h"
#include "document/session/MarkdownFileURL.h"
#include "workspace/assets/ReferencedAssetFiles.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/WorkspaceExternalChanges.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/HistoryFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using Prompt = MarkdownImageReferenceRepair::Prompt;

// "%20" decodes to the leading space of " photo.png". The repaired text is 3 characters shorter,
// which moves everything after the reference.
const QString brokenText = QStringLiteral("Intro\n![a](doc.assets/%20photo.png)\nEnd\n");
const QString repairedText = QStringLiteral("Intro\n![a](doc.assets/photo.png)\nEnd\n");

// A real workspace over real files under the manual clock: the check asks on the clock, the plan runs on
// the pool and comes back when the posted events are delivered.
struct RepairFlow : test::HistoryFixture {
    // "doc.md" referencing " photo.png" in its asset folder: a name the naming rules would not produce.
    QUuid openBroken(const QString& name = QStringLiteral("doc.md"))
    {
        // Takes off ".md", so "first.md" gets the folder "first.assets" and several broken
        // documents can exist side by side.
        const QString base = name.chopped(3);
        writeFile(base + QStringLiteral(".assets/ photo.png"), "source bytes");
        // A copy, because QString::replace changes the string it is called on and the tests
        // compare against brokenText later.
        QString text = brokenText;
        return openFile(
            writeFile(name, text.replace(QStringLiteral("doc.assets"), base + QStringLiteral(".assets")).toUtf8()));
    }
    void deliverPlans()
    {
        // The order matters: the pool has to finish before the events are sent, or a plan still
        // running would post its answer too late for this call.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
    }
    // The check's first question, the plan, and its answer on the main thread.
    void offer()
    {
        w.runner.advance(WorkspaceAssets::imageNameRepairWait);
        deliverPlans();
    }
    std::optional<Prompt> prompt() { return w.assets().imageNameRepairPrompt(); }
    QString text(const QUuid& id) { return tab(id).editingState.materializedText; }
    // Tells whether the path was recorded as planned, which is not the same as a prompt being
    // shown: a document with nothing to repair is recorded too.
    bool offered(const QString& name) { return w.assets().imageNameRepairOffers().keys.contains(root.filePath(name)); }
    QStringList assets(const QString& folder = QStringLiteral("doc.assets"))
    {
        // Sorted by name, so " photo.png" with its leading space comes before "photo.png" in the
        // expected lists.
        return QDir(root.filePath(folder)).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
};

TEST(ImageRepairWorkflow, TheOfferComesHalfASecondAfterTheSwitchOncePerPathPerRun)
{
    RepairFlow f;
    const QUuid id = f.openBroken();
    // Stops 0.01 short of the wait. Delivering plans here as well shows that none was started
    // early, rather than one merely being undelivered.
    f.w.runner.advance(WorkspaceAssets::imageNameRepairWait - 0.01);
    f.deliverPlans();
    EXPECT_FALSE(f.prompt());
    EXPECT_FALSE(f.offered(QStringLiteral("doc.md")));
    f.w.runner.advance(0.01);
    f.deliverPlans();
    ASSERT_TRUE(f.prompt());
    EXPECT_EQ(f.prompt()->documentID, id);
    EXPECT_EQ(f.prompt()->documentURL, f.url(QStringLiteral("doc.md")));
    EXPECT_EQ(f.prompt()->imageCount, 1);
    EXPECT_TRUE(f.offered(QStringLiteral("doc.md")));
    // The access held for planning is given back once the answer has arrived, even though the
    // prompt is still up.
    EXPECT_FALSE(f.w.assets().hasImageNameRepairPlanningAccess());

    // Later: nothing changes, and the same path is not offered again in this run.
    f.w.assets().setImageNameRepairPrompt(std::nullopt);
    const QUuid other = f.openFile(f.writeFile(QStringLiteral("other.md"), "plain\n"));
    f.offer();
    EXPECT_FALSE(f.prompt());
    EXPECT_TRUE(f.offered(QStringLiteral("other.md"))); // planned once, nothing to repair
    f.w.tabs().setActiveSessionID(id);
    f.offer();
    // A long stretch of clock time with the first tab active again, to catch a check that would
    // come back later by itself.
    f.w.runner.advance(30);
    f.deliverPlans();
    EXPECT_FALSE(f.prompt());
    EXPECT_EQ(f.text(id), brokenText);
    EXPECT_EQ(f.readFile(QStringLiteral("doc.md")), brokenText.toUtf8());
    EXPECT_EQ(f.assets(), QStringList{QStringLiteral(" photo.png")});
    EXPECT_FALSE(f.w.editing().canUndo(id));
    (void)other;
}

TEST(ImageRepairWorkflow, WhatHoldsTheUsersAttentionDelaysTheOfferUntilItGoes)
{
    // Each case switches its obstacle on with true and off with false, so one body can test both
    // the delay and the release.
    struct Case {
        const char* name;
        std::function<void(RepairFlow&, bool)> hold;
    };
    // Shared by reference between the first case and the modal window query of each fixture. It is
    // false again when the loop ends, which the last part of the test relies on.
    bool modal = false;
    const Case cases[] = {
        {"a modal window", [&modal](RepairFlow&, bool on) { modal = on; }},
        {"the command palette", [](RepairFlow& f, bool on) { f.w.sheets().setIsCommandPaletteVisible(on); }},
        {"the go-to-line prompt", [](RepairFlow& f, bool on) { f.w.sheets().setIsGoToLinePromptVisible(on); }},
        {"a file move", [](RepairFlow& f, bool on) { f.w.fileOperations().setIsFileMoveInProgress(on); }},
        {"a reauthorisation", [](RepairFlow& f, bool on) { f.w.fileOperations().setIsReauthorizingFile(on); }},
    };
    for (const Case& c : cases) {
        RepairFlow f;
        f.w.externalChanges().setIsModalWindowShowing([&modal] { return modal; });
        // Held before the document opens, so the check started by opening already meets the
        // obstacle when it first asks.
        c.hold(f, true);
        f.openBroken();
        f.offer();
        f.w.runner.advance(60);
        f.deliverPlans();
        EXPECT_FALSE(f.prompt()) << c.name;
        // Still pending after a minute: an obstacle makes the check ask again later, while an
        // unsuitable document ends it.
        EXPECT_TRUE(f.w.assets().imageNameRepairCheckTask().isPending()) << c.name;
        c.hold(f, false);
        // A single further wait is enough after the release, without activating the tab again.
        f.offer();
        ASSERT_TRUE(f.prompt()) << c.name;
        EXPECT_EQ(f.prompt()->imageCount, 1) << c.name;
    }

    // Up while the plan runs: the plan goes without a trace, and the check has already ended.
    RepairFlow f;
    f.w.externalChanges().setIsModalWindowShowing([&modal] { return modal; });
    f.openBroken();
    f.w.runner.advance(WorkspaceAssets::imageNameRepairWait);
    // Set between the start of the plan and its delivery, so the check itself saw no obstacle and
    // only the handling of the answer can notice the window.
    modal = true;
    f.deliverPlans();
    modal = false;
    f.w.runner.advance(60);
    f.deliverPlans();
    EXPECT_FALSE(f.prompt());
    // Not recorded, so the path stays open for an offer at a later activation.
    EXPECT_FALSE(f.offered(QStringLiteral("doc.md")));
}

TEST(ImageRepairWorkflow, TheOfferKeyIsOneForEverySpellingOfAPath)
{
    const auto key = [](const QString& path) {
        return WorkspaceAssets::imageNameRepairOfferKey(QUrl::fromLocalFile(path));
    };
    // The same letter as one code point and as "e" with a combining accent has to give one key,
    // otherwise one file could be offered twice.
    EXPECT_EQ(key(QStringLiteral("/notes/Caf\u00e9.md")), key(QStringLiteral("/notes/Cafe\u0301.md")));
    // "./" vanishes and "drafts/.." cancels out, leaving the plain path with the composed letter.
    // Upper and lower case stay distinct, as the next check shows.
    EXPECT_EQ(key(QStringLiteral("/notes/./drafts/../Caf\u00e9.md")), QStringLiteral("/notes/Caf\u00e9.md"));
    EXPECT_NE(key(QStringLiteral("/notes/a.md")), key(QStringLiteral("/notes/A.md")));
}

TEST(ImageRepairWorkflow, UnsavedRecoveredAndNeverSavedDocumentsGetNoOffer)
{
    struct Case {
        const char* name;
        std::function<void(RepairFlow&, const QUuid&)> make;
    };
    const Case cases[] = {
        {"unsaved", [](RepairFlow& f, const QUuid& id) { f.type(id, brokenText + QStringLiteral("typed")); }},
        {"pending editor input",
         [](RepairFlow& f, const QUuid& id) {
             // Only the flag changes; the text still equals the saved one, so this case cannot
             // pass merely because of a changed text.
             f.w.editorContent().updateSession(id, [](DocumentSession& tab) { tab.hasPendingEditorInput = true; });
         }},
        {"recovered",
         [](RepairFlow& f, const QUuid& id) {
             f.w.editorContent().updateSession(
                 id, [](DocumentSession& tab) { tab.recoveryRequestID = QUuid::createUuid(); });
         }},
        {"recovered from a file",
         [](RepairFlow& f, const QUuid& id) {
             f.w.editorContent().updateSession(
                 id, [&f](DocumentSession& tab) { tab.recoverySourceURL = f.url("old.md"); });
         }},
    };
    for (const Case& c : cases) {
        RepairFlow f;
        const QUuid id = f.openBroken();
        c.make(f, id);
        f.offer();
        EXPECT_FALSE(f.prompt()) << c.name;
        EXPECT_FALSE(f.w.assets().imageNameRepairCheckTask().isPending()) << c.name; // the check stops at once
        // Nothing is recorded for a document that was turned away, so the missing prompt is not
        // the work of the once per path rule.
        EXPECT_TRUE(f.w.assets().imageNameRepairOffers().keys.isEmpty()) << c.name;
    }

    // A never-saved document whose text would need the repair if it had a folder.
    RepairFlow f;
    f.writeFile(QStringLiteral("doc.assets/ photo.png"), "source bytes");
    f.openUntitled(brokenText);
    f.offer();
    EXPECT_FALSE(f.prompt());
    EXPECT_FALSE(f.w.assets().imageNameRepairCheckTask().isPending());
}

TEST(ImageRepairWorkflow, TypingWhileThePlanRunsDropsItWithoutRecordingThePath)
{
    RepairFlow f;
    const QUuid id = f.openBroken();
    f.w.runner.advance(WorkspaceAssets::imageNameRepairWait); // the plan is on its way
    // Confirms that a plan really is under way; otherwise the typing below would merely stop the
    // check and the test would prove less.
    ASSERT_TRUE(f.w.assets().hasImageNameRepairPlanningAccess());
    f.type(id, brokenText + QStringLiteral("x"));
    f.deliverPlans();
    EXPECT_FALSE(f.prompt());
    EXPECT_FALSE(f.offered(QStringLiteral("doc.md")));
    EXPECT_FALSE(f.w.assets().hasImageNameRepairPlanningAccess());

    // Back to the saved text and activated again: asked once more.
    ASSERT_TRUE(f.w.editing().undoFromEditor(id));
    // The undone text must count as saved again, since an unsaved document gets no offer.
    ASSERT_FALSE(f.tab(id).editingState.editingStateRequiresSave());
    // Opening another document makes it the active tab, so that going back to the first one is a
    // real switch and starts a new check.
    const QUuid other = f.openFile(f.writeFile(QStringLiteral("other.md"), "plain\n"));
    f.w.tabs().setActiveSessionID(id);
    f.offer();
    ASSERT_TRUE(f.prompt());
    EXPECT_EQ(f.prompt()->documentID, id);
    (void)other;
}

TEST(ImageRepairWorkflow, ASwitchDuringPlanningDropsTheResultAndTheOtherTabsPrompt)
{
    RepairFlow f;
    const QUuid first = f.openBroken(QStringLiteral("first.md"));
    f.offer();
    ASSERT_TRUE(f.prompt());
    EXPECT_EQ(f.prompt()->documentID, first);

    // The second tab's plan is under way when the first comes back: its result goes, and so does the prompt
    // of the tab left behind.
    const QUuid second = f.openBroken(QStringLiteral("second.md"));
    // Opening the second document is itself a switch, and takes down the first tab's prompt before
    // any clock time passes.
    EXPECT_FALSE(f.prompt());
    f.w.runner.advance(WorkspaceAssets::imageNameRepairWait);
    f.w.tabs().setActiveSessionID(first);
    // The plan for the second tab arrives while the first is active. It must neither show a prompt
    // nor record its path.
    f.deliverPlans();
    EXPECT_FALSE(f.prompt());
    EXPECT_FALSE(f.offered(QStringLiteral("second.md")));
    // Recorded by the first offer, which is why coming back to this tab brings no prompt.
    EXPECT_TRUE(f.offered(QStringLiteral("first.md")));

    // The dropped plan left no record, so the second tab still gets its offer on the next
    // activation.
    f.w.tabs().setActiveSessionID(second);
    f.offer();
    ASSERT_TRUE(f.prompt());
    EXPECT_EQ(f.prompt()->documentID, second);
}

TEST(ImageRepairWorkflow, AcceptingCopiesAndRewritesAsOneUndoStep)
{
    RepairFlow f;
    // Installs the English texts, so that the status messages below can be compared as whole
    // sentences instead of keys.
    const test::EnglishTexts english(f.w.localization);
    const QUuid id = f.openBroken();
    // The caret after the reference stays after it.
    ASSERT_TRUE(f.w.editing().updateSessionCursor(brokenText,
                                         DocumentTextRange{qint64(brokenText.indexOf(QStringLiteral("End"))), 0}, id));
    f.offer();
    ASSERT_TRUE(f.prompt());
    // Copied out because accepting clears the workspace's prompt, and the same value is used for a
    // second acceptance further down.
    const Prompt accepted = *f.prompt();

    f.w.assets().repairImageReferences(accepted);
    EXPECT_FALSE(f.prompt());
    EXPECT_EQ(f.w.status().statusMessage(), "Repaired the references to image files: 1.");
    EXPECT_EQ(f.text(id), repairedText);
    EXPECT_EQ(f.assets(), (QStringList{QStringLiteral(" photo.png"), QStringLiteral("photo.png")}));
    EXPECT_EQ(f.readFile(QStringLiteral("doc.assets/photo.png")), "source bytes");
    // "End" starts at 36 in the broken text and at 33 in the repaired one. The caret has to move
    // back by the 3 characters of "%20" to stay in front of the same word.
    EXPECT_EQ(f.tab(id).selectedTextRange, (DocumentTextRange{qint64(repairedText.indexOf(QStringLiteral("End"))), 0}));
    ASSERT_TRUE(f.tab(id).selectionRequest);
    // The editor is asked to take the new selection without scrolling, so the view does not jump.
    EXPECT_FALSE(f.tab(id).selectionRequest->scrollsToSelection);
    EXPECT_EQ(f.tab(id).cursorLine, 3);
    EXPECT_TRUE(f.tab(id).editingState.editingStateRequiresSave());

    ASSERT_TRUE(f.w.editing().undoFromEditor(id));
    EXPECT_EQ(f.text(id), brokenText);
    // With one undo the history is empty again, so the rewrite did not leave a second step behind.
    EXPECT_FALSE(f.w.editing().canUndo(id));
    // The copy stays: nothing of a repair removes a file.
    EXPECT_EQ(f.readFile(QStringLiteral("doc.assets/photo.png")), "source bytes");

    // Accepted again over the repaired text: nothing to do, nothing copied.
    ASSERT_TRUE(f.w.editing().redoFromEditor(id));
    f.w.assets().repairImageReferences(accepted);
    EXPECT_EQ(f.w.status().statusMessage(), "No image references need repair.");
    EXPECT_EQ(f.text(id), repairedText);
    // Still the original and one copy: the second acceptance planned over the current text and
    // found nothing to copy.
    EXPECT_EQ(f.assets().size(), 2);
}

TEST(ImageRepairWorkflow, AcceptanceRefusesWhenTheTabMovedOn)
{
    struct Case {
        const char* name;
        std::function<void(RepairFlow&, const QUuid&)> change;
    };
    const Case cases[] = {
        {"another tab active",
         [](RepairFlow& f, const QUuid&) { f.openFile(f.writeFile(QStringLiteral("other.md"), "plain\n")); }},
        {"another file",
         [](RepairFlow& f, const QUuid& id) {
             // Changes the URL alone. The tab, its id and its text stay the same, so the refusal
             // must come from comparing the document's file with the one in the prompt.
             f.w.editorContent().updateSession(
                 id, [&f](DocumentSession& tab) { tab.fileURL = f.url(QStringLiteral("moved.md")); });
         }},
    };
    for (const Case& c : cases) {
        RepairFlow f;
        const QUuid id = f.openBroken();
        f.offer();
        ASSERT_TRUE(f.prompt()) << c.name;
        const Prompt accepted = *f.prompt();
        c.change(f, id);
        f.w.assets().repairImageReferences(accepted);
        EXPECT_EQ(f.w.status().statusMessage(), "editor.content.changedDuringAction") << c.name;
        EXPECT_EQ(f.text(id), brokenText) << c.name;
        // The refusal comes before any copying, so the asset folder still holds only the source
        // image.
        EXPECT_EQ(f.assets(), QStringList{QStringLiteral(" photo.png")}) << c.name;
    }
}

TEST(ImageRepairWorkflow, AFileCreatedAtATargetBeforeTheCopyFailsTheRepairAndKeepsTheText)
{
    RepairFlow f;
    const test::EnglishTexts english(f.w.localization);
    const QUuid id = f.openBroken();
    f.offer();
    ASSERT_TRUE(f.prompt());
    const Prompt accepted = *f.prompt();

    // The plan at acceptance sees the name free; another program takes it before the copy.
    const QString target = f.root.filePath(QStringLiteral("doc.assets/photo.png"));
    // Keeps the real check, so the replacement can pass on questions about other paths without
    // calling itself.
    const auto exists = f.w.assets().imageRepairFileChecks().fileExists;
    MarkdownImageReferenceRepair::FileChecks checks = f.w.assets().imageRepairFileChecks();
    // Plays the race within one call: asked about the target, it creates the file and still
    // answers that the name is free. The plan therefore settles on "photo.png", and the copy is
    // what runs into the existing file.
    checks.fileExists = [&f, exists, target](const QUrl& url) {
        if (url.toLocalFile() != target)
            return exists(url);
        // The foreign file is written once only; later questions about the target leave its
        // contents alone.
        if (!QFileInfo::exists(target))
            f.writeFile(QStringLiteral("doc.assets/photo.png"), "another program's");
        return false;
    };
    f.w.assets().setImageRepairFileChecks(checks);
    f.w.assets().repairImageReferences(accepted);
    EXPECT_EQ(f.w.status().statusMessage(),
              "The image references were not repaired: A file named “photo.png” already exists in the asset folder "
              "and was not replaced.");
    EXPECT_EQ(f.text(id), brokenText);
    EXPECT_FALSE(f.w.editing().canUndo(id));
    // The other program's contents survive, which shows that the copy does not overwrite.
    EXPECT_EQ(f.readFile(QStringLiteral("doc.assets/photo.png")), "another program's");
}

TEST(ImageRepairWorkflow, AnEditDuringTheCopiesLeavesTheCopiesAndTheText)
{
    RepairFlow f;
    const QUuid id = f.openBroken();
    f.offer();
    ASSERT_TRUE(f.prompt());
    const Prompt accepted = *f.prompt();

    const QString edited = brokenText + QStringLiteral("typed");
    const auto exists = f.w.assets().imageRepairFileChecks().fileExists;
    bool typed = false;
    MarkdownImageReferenceRepair::FileChecks checks = f.w.assets().imageRepairFileChecks();
    // The file checks are used here as a hook into the running repair. The first question types
    // into the document, after the acceptance was let through but before the rewrite.
    checks.fileExists = [&](const QUrl& url) {
        if (!typed) {
            // Set before typing, so the edit happens once however often the check is called.
            typed = true;
            f.type(id, edited);
        }
        return exists(url);
    };
    f.w.assets().setImageRepairFileChecks(checks);
    f.w.assets().repairImageReferences(accepted);
    EXPECT_EQ(f.w.status().statusMessage(), "editor.content.changedDuringAction");
    EXPECT_EQ(f.text(id), edited);
    // The copy was made although the text was left alone: a failed rewrite does not take the
    // copied files back.
    EXPECT_EQ(f.readFile(QStringLiteral("doc.assets/photo.png")), "source bytes");
}

TEST(ImageRepairWorkflow, ApplyingRefusesAStaleTabAndLeavesItUntouched)
{
    RepairFlow f;
    const QUuid id = f.openBroken();
    // Planned directly from the text, without clock, pool or prompt, so that only the last step of
    // applying the plan is tested.
    const MarkdownImageReferenceRepair::Plan repair =
        MarkdownImageReferenceRepair::plan(brokenText, f.url(QStringLiteral("doc.md")), QStringLiteral("image"));
    ASSERT_EQ(repair.items.size(), 1);
    const quint64 revision = f.tab(id).editingState.session.history.revision();
    // True only for an edit error of the stale kind. Another edit error, or no error at all, gives
    // false and fails the expectation.
    const auto staleContext = [&](QUuid documentID, quint64 atRevision) {
        try {
            f.w.assets().applyImageReferenceRepair(repair, documentID, atRevision);
        } catch (const MarkdownWorkspaceEditorEditError& error) {
            return error.errorCase() == MarkdownWorkspaceEditorEditError::Case::staleContext;
        }
        return false;
    };
    // One argument is wrong at a time: first an unknown document with the right revision, then the
    // right document with a revision it does not have.
    EXPECT_TRUE(staleContext(QUuid::createUuid(), revision));
    EXPECT_TRUE(staleContext(id, revision + 1));
    EXPECT_EQ(f.text(id), brokenText);

    // The same plan with the unchanged revision still goes through, so the refused attempts did
    // not advance the history.
    f.w.assets().applyImageReferenceRepair(repair, id, revision);
    EXPECT_EQ(f.text(id), repairedText);
}

TEST(ImageRepairWorkflow, TheAssetBaselineIsTakenAtTheFirstReportAndGoesWithTheTab)
{
    RepairFlow f;
    f.writeFile(QStringLiteral("doc.assets/a.png"), "a");
    f.writeFile(QStringLiteral("doc.assets/b.png"), "b");
    const QString text = QStringLiteral("![a](doc.assets/a.png)\n");
    const QUuid id = f.openFile(f.writeFile(QStringLiteral("doc.md"), text.toUtf8()));
    const QUrl fileURL = standardizedFileURL(f.url(QStringLiteral("doc.md")));
    // Opening a document does not record a baseline yet; the first report from the editor does.
    EXPECT_FALSE(f.w.assets().trackedAssetReferences().contains(id));

    // Recorded before the first typing lands, and kept through later edits.
    f.type(id, QStringLiteral("![b](doc.assets/b.png)\n"));
    // Built from the text as opened, so it lists a.png although the typed text already refers to
    // b.png.
    const WorkspaceAssets::AssetBaseline first{fileURL, referencedAssetFilePaths(text, fileURL)};
    ASSERT_EQ(first.paths.size(), 1);
    EXPECT_EQ(f.w.assets().trackedAssetReferences().value(id), first);
    // An empty text refers to no assets at all, yet the recorded paths stay.
    f.type(id, QString());
    EXPECT_EQ(f.w.assets().trackedAssetReferences().value(id), first);

    // Under another file the next report records again.
    const QUrl movedURL = standardizedFileURL(f.url(QStringLiteral("moved.md")));
    f.w.editorContent().updateSession(id, [&](DocumentSession& tab) { tab.fileURL = movedURL; });
    // The changed file URL makes the stored entry outdated, and this report replaces it.
    f.type(id, QStringLiteral("![b](moved.assets/b.png)\n"));
    EXPECT_EQ(f.w.assets().trackedAssetReferences().value(id).fileURL, movedURL);

    // A tab without a file records nothing; closing a tab takes its entry.
    const QUuid untitled = f.openUntitled(QStringLiteral("![a](doc.assets/a.png)\n"));
    f.type(untitled, QStringLiteral("x"));
    EXPECT_FALSE(f.w.assets().trackedAssetReferences().contains(untitled));
    const QUuid clean = f.openFile(f.writeFile(QStringLiteral("clean.md"), text.toUtf8()));
    // Reports the text unchanged: the report itself is enough to record a baseline, no edit is
    // needed.
    f.type(clean, text);
    ASSERT_TRUE(f.w.assets().trackedAssetReferences().contains(clean));
    f.w.documentOperations().closeTab(clean);
    f.finishHistory();
    // Makes sure the tab is really gone before its missing entry is taken as proof.
    ASSERT_FALSE(indexOfSession(f.w.tabs().sessions(), clean));
    EXPECT_FALSE(f.w.assets().trackedAssetReferences().contains(clean));
    EXPECT_TRUE(f.w.assets().trackedAssetReferences().contains(id));
}

} // namespace
} // namespace lumaroo
