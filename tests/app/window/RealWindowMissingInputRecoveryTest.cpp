// Input an editor took with it when it went away, reached in the real main window: the bar above the
// tabs opens the sheet, whose rows let the workspace forget the evidence after a confirmation.

#include "document/editing/EditorContentParticipantFakes.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "support/VisualWindowSteps.h"
#include "ui/content/ContentView.h"
#include "ui/content/MainWindowSheets.h"
#include "ui/pane/MissingInputRecoveryBar.h"
#include "ui/sheets/MissingInputRecoverySheet.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/recovery/WorkspaceEditorInputRecovery.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::AppFixture;

// A second editor of the document that goes away unable to say what it held.
void loseEditorInput(MarkdownWorkspace& w, const QUuid& document, const QString& text)
{
    const auto editor = std::make_shared<test::FakeSourceEditor>("gone", document, text);
    MarkdownEditorContentBoundary& boundary = w.editorContentBoundary();
    const auto registration = boundary.registerParticipant(editor, document);
    editor->type(QStringLiteral(" typed"));
    editor->viewExists = false;
    boundary.unregisterParticipant(registration, false);
}

MissingInputRecoverySheet* presentedSheet(AppFixture& f)
{
    return qobject_cast<MissingInputRecoverySheet*>(
        f.content().sheets()->presentedSheet(&MainWindowSheetMakers::missingInputRecovery));
}

TEST(RealWindowMissingInputRecovery, TheBarOpensTheSheetWhoseRowIsAcknowledged)
{
    AppFixture f;
    MarkdownWorkspace& w = f.workspace();
    f.openFile(QStringLiteral("note.md"), "kept\n");
    const QUuid document = *w.tabs().activeSessionID();
    MissingInputRecoveryBar* bar = f.content().missingInputRecoveryBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());

    loseEditorInput(w, document, QStringLiteral("kept\n"));
    ASSERT_TRUE(AppFixture::waitFor([&] { return bar->isVisible(); }));
    EXPECT_EQ(bar->message()->text(), localizedString(QStringLiteral("visual.recovery.missingTitle")));
    EXPECT_EQ(presentedSheet(f), nullptr);

    QTest::mouseClick(bar->openButton(), Qt::LeftButton);
    EXPECT_TRUE(w.editorInputRecovery().isMissingInputRecoveryVisible());
    MissingInputRecoverySheet* sheet = presentedSheet(f);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->rowTitles(), QStringList{w.tabs().tabTitle(w.tabs().sessions()[0])});
    test::keepPicture(&f.window(), QStringLiteral("missing-input-bar.png"));
    test::keepPicture(sheet, QStringLiteral("missing-input-sheet.png"));

    // Cancelled: the row stays.
    f.dialogs.alertAnswers = {0};
    QTest::mouseClick(sheet->rowButtons().first(), Qt::LeftButton);
    EXPECT_EQ(sheet->rowTitles().size(), 1);
    EXPECT_EQ(w.editorInputRecovery().missingInputRecoveryItems().size(), 1);

    // Confirmed: the row goes, the status says so, the bar goes, and the sheet stays until Done.
    f.dialogs.alertAnswers = {1};
    QTest::mouseClick(sheet->rowButtons().first(), Qt::LeftButton);
    EXPECT_TRUE(sheet->rowTitles().isEmpty());
    EXPECT_EQ(sheet->statusLabel()->text(), localizedString(QStringLiteral("visual.recovery.missingHandled")));
    EXPECT_EQ(w.status().statusMessage(), localizedString(QStringLiteral("visual.recovery.missingHandled")));
    ASSERT_TRUE(AppFixture::waitFor([&] { return !bar->isVisible(); }));
    EXPECT_FALSE(w.editorContentBoundary().hasUnsettledEditorInput(document));
    EXPECT_EQ(presentedSheet(f), sheet);

    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(w.editorInputRecovery().isMissingInputRecoveryVisible());
    EXPECT_EQ(presentedSheet(f), nullptr);
}

TEST(RealWindowMissingInputRecovery, ARowWhoseTabWentMeanwhileIsNotAcknowledged)
{
    AppFixture f;
    MarkdownWorkspace& w = f.workspace();
    f.openFile(QStringLiteral("note.md"), "kept\n");
    const QUuid document = *w.tabs().activeSessionID();
    loseEditorInput(w, document, QStringLiteral("kept\n"));
    MissingInputRecoveryBar* bar = f.content().missingInputRecoveryBar();
    ASSERT_TRUE(AppFixture::waitFor([&] { return bar->isVisible(); }));
    QTest::mouseClick(bar->openButton(), Qt::LeftButton);
    MissingInputRecoverySheet* sheet = presentedSheet(f);
    ASSERT_NE(sheet, nullptr);
    QPushButton* row = sheet->rowButtons().first();

    // The tab goes while the alert is up (another part of the program closed it).
    f.dialogs.alertAnswers = {1};
    f.dialogs.whileAlertShows = [&](const Dialogs::Alert&) { w.tabs().setSessions({}); };
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(w.status().statusMessage(), localizedString(QStringLiteral("visual.recovery.missingChanged")));
    EXPECT_EQ(w.editorInputRecovery().missingInputRecoveryItems().size(), 1);
    EXPECT_TRUE(bar->isVisible());
    // Drawn anew, the row names a closed document now and is acknowledged.
    f.dialogs.whileAlertShows = nullptr;
    f.dialogs.alertAnswers = {1};
    ASSERT_EQ(sheet->rowTitles().size(), 1);
    EXPECT_TRUE(sheet->rowTitles().first().startsWith(
        localizedString(QStringLiteral("visual.recovery.missingClosedDocument"))));
    QTest::mouseClick(sheet->rowButtons().first(), Qt::LeftButton);
    EXPECT_EQ(w.status().statusMessage(), localizedString(QStringLiteral("visual.recovery.missingHandled")));
    EXPECT_TRUE(w.editorInputRecovery().missingInputRecoveryItems().isEmpty());
}

} // namespace
} // namespace lumaroo
