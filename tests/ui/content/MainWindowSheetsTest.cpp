/*
 * Checks how the main window's dialogs follow workspace state. A flag or request set in the
 * workspace makes the matching maker build a dialog, clearing it closes the dialog, and dismissing
 * the dialog clears the state in turn. The tests work from both ends and make sure that neither
 * direction sets off the other by mistake. Plain dialogs stand in for the real sheets, so only the
 * presenting is tested.
 */
#include "ui/content/MainWindowSheets.h"

#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/WorkspaceFixture.h"

#include <QCoreApplication>
#include <QDialog>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// The sheets object is declared last and so destroyed first, while the host window and the
// workspace it refers to still exist. The counter covers all the fixture's makers together.
struct SheetsFixture {
    test::WorkspaceFixture w;
    QWidget host;
    int made = 0;
    std::unique_ptr<MainWindowSheets> sheets;

    // Without makers the state can still be set, but there is nothing to build a dialog from.
    explicit SheetsFixture(bool withMakers = true)
    {
        host.resize(800, 600);
        host.show();
        MainWindowSheetMakers makers;
        if (withMakers) {
            const auto make = [this](QWidget* parent) {
                ++made;
                return new QDialog(parent);
            };
            makers.versionHistory = make;
            makers.tableEditor = make;
            makers.documentHistory = make;
        }
        sheets = std::make_unique<MainWindowSheets>(
            MainWindowSheets::Components{w.sheets(), w.writingPreferences(), w.assistant(), w.editorInputRecovery(),
                                         w.history(), w.announcements()},
            &host, makers);
    }

    // A sheet is identified by the pointer to its maker member, so the same lookup works for any
    // of them and gives null while that sheet is not up.
    QDialog* versionHistory() const { return sheets->presentedSheet(&MainWindowSheetMakers::versionHistory); }
    QDialog* tableEditor() const { return sheets->presentedSheet(&MainWindowSheetMakers::tableEditor); }
    QDialog* documentHistory() const { return sheets->presentedSheet(&MainWindowSheetMakers::documentHistory); }

    // The new identity makes each request a different value, which is what lets a second request
    // replace the sheet of the first.
    static TableEditorRequest tableRequest()
    {
        TableEditorRequest request;
        request.id = QUuid::createUuid();
        return request;
    }
};

} // namespace

TEST(MainWindowSheets, DismissingASheetWritesItsStateBack)
{
    SheetsFixture f;
    f.w.sheets().setIsVersionHistoryVisible(true);
    QDialog* sheet = f.versionHistory();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);

    // Escape rejects the dialog as a user would, and the flag must already be false when the key
    // event returns.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(f.w.sheets().isVersionHistoryVisible());
    EXPECT_EQ(f.versionHistory(), nullptr);

    // A sheet presented for a value writes none back.
    f.w.sheets().setTableEditorRequest(SheetsFixture::tableRequest());
    ASSERT_NE(f.tableEditor(), nullptr);
    f.tableEditor()->reject();
    EXPECT_EQ(f.w.sheets().tableEditorRequest(), std::nullopt);
}

TEST(MainWindowSheets, AStateClearedByItsOwnerClosesTheSheetWithoutAWrite)
{
    SheetsFixture f;
    f.w.history().setIsDocumentHistoryVisible(true);
    f.w.sheets().setIsVersionHistoryVisible(true);
    // A guarded pointer turns null once the dialog is deleted, so it tells a destroyed sheet from
    // one that is merely no longer presented.
    QPointer<QDialog> history = f.documentHistory();
    ASSERT_TRUE(history);
    ASSERT_NE(f.versionHistory(), nullptr) << "no sheet has priority over another";

    f.w.history().setIsDocumentHistoryVisible(false);
    EXPECT_EQ(f.documentHistory(), nullptr);
    // No event loop is running, so deferred deletions are delivered by hand; otherwise the dialog
    // would still exist at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(history);
    EXPECT_TRUE(f.w.sheets().isVersionHistoryVisible()) << "closing one sheet touches no other state";
    EXPECT_NE(f.versionHistory(), nullptr);

    // Presenting the same state again, or an unchanged value, makes no second sheet.
    const int made = f.made;
    // The flag is already true, so this must not reach a maker, and the counter stays where it
    // was.
    f.w.sheets().setIsVersionHistoryVisible(true);
    EXPECT_EQ(f.made, made);
}

TEST(MainWindowSheets, ANewValueMakesTheSheetAnew)
{
    SheetsFixture f;
    f.w.sheets().setTableEditorRequest(SheetsFixture::tableRequest());
    QPointer<QDialog> first = f.tableEditor();
    ASSERT_TRUE(first);
    f.w.sheets().setTableEditorRequest(SheetsFixture::tableRequest());
    ASSERT_NE(f.tableEditor(), nullptr);
    // Holds whether the first dialog still waits for deletion or is already gone, since the new
    // one is known not to be null.
    EXPECT_NE(f.tableEditor(), first.data());
    // Closing the first dialog must not be taken for an answer by the user, as that would clear
    // the request that has just been set.
    EXPECT_NE(f.w.sheets().tableEditorRequest(), std::nullopt) << "replacing the sheet is no dismissal";
}

TEST(MainWindowSheets, WithoutAMakerNothingShowsAndTheStateIsLeftAsItIs)
{
    SheetsFixture f(false);
    f.w.sheets().setIsVersionHistoryVisible(true);
    f.w.sheets().setIsFileRecoveryManagerVisible(true);
    f.w.sheets().setTableEditorRequest(SheetsFixture::tableRequest());
    QCoreApplication::processEvents();
    EXPECT_EQ(f.versionHistory(), nullptr);
    EXPECT_EQ(f.sheets->presentedSheet(&MainWindowSheetMakers::fileRecovery), nullptr);
    // Looks through the host's children as well, in case a dialog was created without being
    // reported as presented.
    EXPECT_TRUE(f.host.findChildren<QDialog*>().isEmpty());
    EXPECT_TRUE(f.w.sheets().isVersionHistoryVisible());
    EXPECT_TRUE(f.w.sheets().isFileRecoveryManagerVisible());
    EXPECT_NE(f.w.sheets().tableEditorRequest(), std::nullopt);

    // A maker plugged in later presents what its state asks for at once.
    MainWindowSheetMakers makers;
    makers.versionHistory = [](QWidget* parent) { return new QDialog(parent); };
    // The flag was set long before and does not change again, so the sheet has to come from this
    // call itself, without waiting for a signal or an event.
    f.sheets->setMakers(makers);
    EXPECT_NE(f.versionHistory(), nullptr);
}

TEST(MainWindowSheets, ClosingTheEditingModeChooserRecordsNoChoice)
{
    SheetsFixture f;
    MainWindowSheetMakers makers;
    makers.editorOnboarding = [](QWidget* parent) { return new QDialog(parent); };
    f.sheets->setMakers(makers);
    WritingPreferences& preferences = f.w.writingPreferences();
    // Taken before the chooser opens, so the checks at the end cover both presenting and closing
    // it.
    const EditorExperience preferred = preferences.preferredEditorExperience();
    const qint64 generation = preferences.editorPreferenceGeneration();
    preferences.setEditorOnboardingPresented(true);
    QDialog* chooser = f.sheets->presentedSheet(&MainWindowSheetMakers::editorOnboarding);
    ASSERT_NE(chooser, nullptr);

    // Created after the chooser is up, so it counts only what closing announces: one change, for
    // the presented flag.
    QSignalSpy announced(&preferences, &WritingPreferences::changed);
    QTest::keyClick(chooser, Qt::Key_Escape);
    EXPECT_FALSE(preferences.isEditorOnboardingPresented());
    EXPECT_EQ(announced.count(), 1);
    // Closing is not an answer: onboarding stays incomplete, and both the preferred editor and the
    // generation number keep their earlier values.
    EXPECT_FALSE(preferences.hasCompletedEditorOnboarding());
    EXPECT_EQ(preferences.preferredEditorExperience(), preferred);
    EXPECT_EQ(preferences.editorPreferenceGeneration(), generation);

    // It shows again whenever it is asked for again.
    preferences.setEditorOnboardingPresented(true);
    EXPECT_NE(f.sheets->presentedSheet(&MainWindowSheetMakers::editorOnboarding), nullptr);
}

} // namespace lumaroo
