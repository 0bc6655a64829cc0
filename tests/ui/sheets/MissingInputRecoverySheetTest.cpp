/*
 * Checks the sheet and the bar that report lost editor input, both fed by the same recovery
 * registry. The fixture builds the bar at once and the sheet on request, while loseInput puts an
 * entry into the registry through the editor boundary. Because the registry announces on a later
 * turn, a test settles before it looks at the bar. Confirmations are answered in advance through
 * the fixture's dialogs, so a click runs through without waiting for a user.
 */
#include "ui/sheets/MissingInputRecoverySheet.h"
#include "ui/pane/MissingInputRecoveryBar.h"

#include "document/editing/EditorContentParticipantFakes.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/recovery/WorkspaceEditorInputRecovery.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// QUuid writes lower-case digits, so they are raised here to match the titles. The same text also
// decides the row order expected below.
QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Members are destroyed in reverse order, so the window takes the bar and the sheet with it while
// the workspace they were built from still exists.
struct SheetFixture {
    test::WorkspaceFixture w;
    QWidget window;
    MissingInputRecoveryBar* bar;
    MissingInputRecoverySheet* sheet = nullptr;

    SheetFixture() : bar(new MissingInputRecoveryBar(w.editorInputRecovery(), w.announcements(), &window))
    {
        w.tabs().setSessions({});
        window.show();
    }

    // The sheet pointer is null until this runs. The window owns the sheet, so the fixture does
    // not delete it.
    void openSheet()
    {
        sheet = new MissingInputRecoverySheet(w.editorInputRecovery(), w.status(), w.announcements(), &window);
        sheet->show();
    }

    // The registry announces its changes on the next turn.
    void settle() { QCoreApplication::processEvents(); }

    // An editor of a closed document that went away unable to say what it held.
    QUuid loseInput()
    {
        const QUuid document = QUuid::createUuid();
        const auto editor = std::make_shared<test::FakeSourceEditor>("gone", document, QStringLiteral("text"));
        MarkdownEditorContentBoundary& boundary = w.editorContentBoundary();
        const auto registration = boundary.registerParticipant(editor, document);
        editor->type(QStringLiteral(" typed"));
        // The view goes before the participant is unregistered, so the editor has nothing left to
        // answer from when the boundary lets it go.
        editor->viewExists = false;
        boundary.unregisterParticipant(registration, false);
        settle();
        return document;
    }

    // An id starting 1A2B3C4D- gives the key, a middle dot and 1A2B3C4D.
    QString closedTitle(const QUuid& document) const
    {
        return "visual.recovery.missingClosedDocument \u00B7 " + uuidText(document).left(8);
    }
};

} // namespace

TEST(MissingInputRecoverySheet, WithNothingToAcknowledgeShowsItsFrameAndTheBarHides)
{
    SheetFixture f;
    f.w.status().setStatusMessage(QStringLiteral("earlier status"));
    f.openSheet();
    EXPECT_FALSE(f.bar->isVisible());
    EXPECT_EQ(f.sheet->titleLabel()->text(), "visual.recovery.missingTitle");
    EXPECT_EQ(f.sheet->descriptionLabel()->text(), "visual.recovery.missingDescription");
    EXPECT_TRUE(f.sheet->rowArea()->isVisible());
    EXPECT_TRUE(f.sheet->rowTitles().isEmpty());
    EXPECT_EQ(f.sheet->statusLabel()->text(), "earlier status");
    EXPECT_EQ(f.sheet->doneButton()->text(), "visual.recovery.done");
    EXPECT_GE(f.sheet->width(), 560);
    EXPECT_GE(f.sheet->height(), 300);
}

TEST(MissingInputRecoverySheet, RowsFollowTheRegistryAndAResolvedRowGoesAtOnce)
{
    SheetFixture f;
    const QUuid first = f.loseInput();
    const QUuid second = f.loseInput();
    EXPECT_TRUE(f.bar->isVisible());
    EXPECT_EQ(f.bar->message()->text(), "visual.recovery.missingTitle");
    f.openSheet();

    QStringList expected{f.closedTitle(first), f.closedTitle(second)};
    // Rows are sorted by the id's text, not by the time of loss. The ids are random: if the first
    // starts with B and the second with 3, the second comes first.
    if (uuidText(second) < uuidText(first))
        expected = {f.closedTitle(second), f.closedTitle(first)};
    ASSERT_EQ(f.sheet->rowTitles(), expected);
    ASSERT_EQ(f.sheet->rowButtons().size(), 2);
    EXPECT_EQ(f.sheet->rowButtons().first()->text(), "visual.recovery.missingAction");

    // Cancelling the confirmation changes nothing, not even the status.
    f.w.status().setStatusMessage(QStringLiteral("before"));
    // The answer is the index of the button pressed. In this confirmation 0 cancels and 1
    // confirms.
    f.w.dialogs.alertAnswers = {0};
    f.sheet->rowButtons().first()->click();
    f.settle();
    EXPECT_EQ(f.sheet->rowTitles(), expected);
    EXPECT_EQ(f.sheet->statusLabel()->text(), "before");

    f.w.dialogs.alertAnswers = {1};
    f.sheet->rowButtons().first()->click();
    // Checked without settling first, because the resolved row has to go within the click itself.
    EXPECT_EQ(f.sheet->rowTitles(), QStringList{expected[1]});
    EXPECT_EQ(f.sheet->statusLabel()->text(), "visual.recovery.missingHandled");
    // One alert was cancelled and one confirmed, so index 1 is the confirmed one, and its text
    // names the first row.
    ASSERT_EQ(f.w.dialogs.alerts.size(), 2);
    EXPECT_EQ(f.w.dialogs.alerts[1].informativeText, expected[0] + "\n\nvisual.recovery.missingConfirmBody");

    // The last row resolved leaves the sheet open on an empty list, and the bar goes.
    f.w.dialogs.alertAnswers = {1};
    f.sheet->rowButtons().first()->click();
    // The bar hears of the change on the next turn, so it is checked after settling.
    f.settle();
    EXPECT_TRUE(f.sheet->rowTitles().isEmpty());
    EXPECT_TRUE(f.sheet->isVisible());
    EXPECT_FALSE(f.bar->isVisible());
}

TEST(MissingInputRecoverySheet, EscapeAndDoneDismissAndReturnDoesNot)
{
    // Each way of closing gets a fresh fixture, since the first round leaves its sheet dismissed.
    for (const bool byEscape : {true, false}) {
        SCOPED_TRACE(byEscape ? "Escape" : "Done");
        SheetFixture f;
        f.loseInput();
        f.openSheet();
        QSignalSpy finished(f.sheet, &QDialog::finished);
        // QDialog clicks its default button on Return. If a row button or Done took that role, an
        // alert would appear or the sheet would close here.
        QTest::keyClick(f.sheet, Qt::Key_Return);
        EXPECT_EQ(finished.count(), 0);
        EXPECT_TRUE(f.w.dialogs.alerts.isEmpty());
        if (byEscape)
            QTest::keyClick(f.sheet, Qt::Key_Escape);
        else
            f.sheet->doneButton()->click();
        EXPECT_EQ(finished.count(), 1);
        EXPECT_FALSE(f.sheet->isVisible());
        // Dismissing acknowledges nothing.
        EXPECT_EQ(f.w.editorInputRecovery().missingInputRecoveryItems().size(), 1);
    }
}

TEST(MissingInputRecoveryBar, OpenAsksForTheSheet)
{
    SheetFixture f;
    f.loseInput();
    ASSERT_TRUE(f.bar->isVisible());
    EXPECT_EQ(f.bar->openButton()->text(), "visual.recovery.open");
    EXPECT_FALSE(f.w.editorInputRecovery().isMissingInputRecoveryVisible());
    // The bar opens no window itself. It raises a flag on the recovery object, and that flag is
    // what is checked.
    f.bar->openButton()->click();
    EXPECT_TRUE(f.w.editorInputRecovery().isMissingInputRecoveryVisible());
}

} // namespace lumaroo
