// Input an editor took with it when it went away, reached in the real main window: the bar above the
// tabs opens the sheet, whose rows let the workspace forget the evidence after a confirmation.

#include "document/editing/EditorContentParticipantFakes.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "support/VisualWindowSteps.h"
#include "ui/content/ContentView.h"
#include "ui/content/MainWindowSheets.h"
#include "ui/pane/MissingInputRecoveryBar.h"
#include "ui/sheets/MissingInputRecoverySheet.h"
#include "workspace/core/WorkspaceStatus.h"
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
void loseEditorInput(AppFixture& f, const QUuid& document, const QString& text)
{
    const auto editor = std::make_shared<test::FakeSourceEditor>("gone", document, text);
    MarkdownEditorContentBoundary& boundary = f.editorContentBoundary();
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
    f.openFile(QStringLiteral("note.md"), "kept\n");
    const QUuid document = *f.tabs().activeSessionID();
    MissingInputRecoveryBar* bar = f.content().missingInputRecoveryBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());

    loseEditorInput(f, document, QStringLiteral("kept\n"));
    ASSERT_TRUE(AppFixture::waitFor([&] { return bar->isVisible(); }));
    EXPECT_EQ(bar->message()->text(), localizedString(QStringLiteral("visual.recovery.missingTitle")));
    EXPECT_EQ(presentedSheet(f), nullptr);

    QTest::mouseClick(bar->openButton(), Qt::LeftButton);
    EXPECT_TRUE(f.editorInputRecovery().isMissingInputRecoveryVisible());
    MissingInputRecoverySheet* sheet = presentedSheet(f);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->rowTitles(), QStringList{f.tabs().tabTitle(f.tabs().sessions()[0])});
    test::keepPicture(&f.window(), QStringLiteral("missing-input-bar.png"));
    test::keepPicture(sheet, QStringLiteral("missing-input-sheet.png"));

    // Cancelled: the row stays.
    f.dialogs.alertAnswers = {0};
    QTest::mouseClick(sheet->rowButtons().first(), Qt::LeftButton);
    EXPECT_EQ(sheet->rowTitles().size(), 1);
    EXPECT_EQ(f.editorInputRecovery().missingInputRecoveryItems().size(), 1);

    // Confirmed: the row goes, the status says so, the bar goes, and the sheet stays until Done.
    f.dialogs.alertAnswers = {1};
    QTest::mouseClick(sheet->rowButtons().first(), Qt::LeftButton);
    EXPECT_TRUE(sheet->rowTitles().isEmpty());
    EXPECT_EQ(sheet->statusLabel()->text(), localizedString(QStringLiteral("visual.recovery.missingHandled")));
    EXPECT_EQ(f.status().statusMessage(), localizedString(QStringLiteral("visual.recovery.missingHandled")));
    ASSERT_TRUE(AppFixture::waitFor([&] { return !bar->isVisible(); }));
    EXPECT_FALSE(f.editorContentBoundary().hasUnsettledEditorInput(document));
    EXPECT_EQ(presentedSheet(f), sheet);

    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(f.editorInputRecovery().isMissingInputRecoveryVisible());
    EXPECT_EQ(presentedSheet(f), nullptr);
}

TEST(RealWindowMissingInputRecovery, ARowWhoseTabWentMeanwhileIsNotAcknowledged)
{
    AppFixture f;
    f.openFile(QStringLiteral("note.md"), "kept\n");
    const QUuid document = *f.tabs().activeSessionID();
    loseEditorInput(f, document, QStringLiteral("kept\n"));
    MissingInputRecoveryBar* bar = f.content().missingInputRecoveryBar();
    ASSERT_TRUE(AppFixture::waitFor([&] { return bar->isVisible(); }));
    QTest::mouseClick(bar->openButton(), Qt::LeftButton);
    MissingInputRecoverySheet* sheet = presentedSheet(f);
    ASSERT_NE(sheet, nullptr);
    QPushButton* row = sheet->rowButtons().first();

    // The tab goes while the alert is up (another part of the program closed it).
    f.dialogs.alertAnswers = {1};
    f.dialogs.whileAlertShows = [&](const Dialogs::Alert&) { f.tabs().setSessions({}); };
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(f.status().statusMessage(), localizedString(QStringLiteral("visual.recovery.missingChanged")));
    EXPECT_EQ(f.editorInputRecovery().missingInputRecoveryItems().size(), 1);
    EXPECT_TRUE(bar->isVisible());
    // Drawn anew, the row names a closed document now and is acknowledged.
    f.dialogs.whileAlertShows = nullptr;
    f.dialogs.alertAnswers = {1};
    ASSERT_EQ(sheet->rowTitles().size(), 1);
    EXPECT_TRUE(sheet->rowTitles().first().startsWith(
        localizedString(QStringLiteral("visual.recovery.missingClosedDocument"))));
    QTest::mouseClick(sheet->rowButtons().first(), Qt::LeftButton);
    EXPECT_EQ(f.status().statusMessage(), localizedString(QStringLiteral("visual.recovery.missingHandled")));
    EXPECT_TRUE(f.editorInputRecovery().missingInputRecoveryItems().isEmpty());
}

} // namespace
} // namespace lumaroo
