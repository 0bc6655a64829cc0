/*
 * Checks the message box that offers to repair image references. The prompt held by the workspace
 * assets drives it: setting one brings the box up, and clearing it or answering takes the box
 * away. Accepting clears the prompt at once but runs the repair callback only when events are next
 * processed, so the tests look both before and after processEvents. The fixture's callback repairs
 * nothing and just records its calls.
 */
#include "ui/content/ImageRepairAlert.h"

#include "platform/localization/Localization.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/support/WorkspaceFixture.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using Prompt = MarkdownImageReferenceRepair::Prompt;

// The two lists stand before the alert because its callback writes to them through the captured
// fixture, so they have to outlive it.
struct AlertFixture {
    test::WorkspaceFixture w;
    QWidget host;
    QList<Prompt> repaired;
    // What the workspace held when each repair ran.
    QList<std::optional<Prompt>> promptWhenRepairRan;
    std::unique_ptr<ImageRepairAlert> alert;

    AlertFixture()
    {
        host.resize(800, 600);
        host.show();
        // Records the prompt passed in next to the one the workspace holds at that moment, so a
        // test can tell a captured prompt from one read back too late.
        auto repair = [this](const Prompt& prompt) {
            repaired.append(prompt);
            promptWhenRepairRan.append(w.assets().imageNameRepairPrompt());
        };
        alert = std::make_unique<ImageRepairAlert>(w.assets(), w.announcements(), w.localization, &host, repair);
    }

    // Draws new identities on each call, so two prompts differ in more than their count.
    static Prompt prompt(int count)
    {
        return Prompt{QUuid::createUuid(), QUuid::createUuid(), QUrl::fromLocalFile("/notes/a.md"), count};
    }
};

} // namespace

TEST(ImageRepairAlert, IsUpExactlyWhileThePromptIsSet)
{
    AlertFixture f;
    EXPECT_EQ(f.alert->messageBox(), nullptr);
    f.w.assets().setImageNameRepairPrompt(AlertFixture::prompt(3));
    QMessageBox* box = f.alert->messageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), localizedString("imageRepair.title"));
    EXPECT_EQ(box->informativeText(),
              f.w.localization.localizedFormat("imageRepair.message", {qlonglong(3)}));
    ASSERT_NE(f.alert->repairButton(), nullptr);
    EXPECT_EQ(f.alert->repairButton()->text(), localizedString("imageRepair.repair"));
    EXPECT_EQ(f.alert->laterButton()->text(), localizedString("imageRepair.later"));
    // Makes Escape the same answer as the later button, which the test of both answers relies on.
    EXPECT_EQ(box->escapeButton(), f.alert->laterButton());

    // The workspace withdrawing the prompt takes the alert away without any answer.
    f.w.assets().setImageNameRepairPrompt(std::nullopt);
    EXPECT_EQ(f.alert->messageBox(), nullptr);
    // Gives a queued repair its chance to run; without this the empty list would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.repaired.isEmpty());
}

TEST(ImageRepairAlert, RepairRunsLaterWithTheCapturedPromptAfterThePromptIsNone)
{
    AlertFixture f;
    const Prompt prompt = AlertFixture::prompt(2);
    f.w.assets().setImageNameRepairPrompt(prompt);
    ASSERT_NE(f.alert->repairButton(), nullptr);
    f.alert->repairButton()->click();
    EXPECT_EQ(f.w.assets().imageNameRepairPrompt(), std::nullopt);
    // Still empty straight after the click, because no events have been processed since.
    EXPECT_TRUE(f.repaired.isEmpty()) << "the repair waits for a later turn";
    EXPECT_EQ(f.alert->messageBox(), nullptr);

    QCoreApplication::processEvents();
    // Stops the test here if the count is wrong, as the next lines index both lists.
    ASSERT_EQ(f.repaired.size(), 1);
    EXPECT_EQ(f.repaired[0], prompt);
    // The prompt was already cleared when the repair ran, so the repair must use the one handed to
    // it and not ask the workspace.
    EXPECT_EQ(f.promptWhenRepairRan[0], std::nullopt);
}

TEST(ImageRepairAlert, LaterAndEscapeStartNoRepair)
{
    // Each answer gets a fixture of its own, so the second pass cannot inherit a prompt or box
    // from the first.
    for (const bool escape : {false, true}) {
        AlertFixture f;
        f.w.assets().setImageNameRepairPrompt(AlertFixture::prompt(1));
        QMessageBox* box = f.alert->messageBox();
        ASSERT_NE(box, nullptr);
        if (escape)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            f.alert->laterButton()->click();
        EXPECT_EQ(f.w.assets().imageNameRepairPrompt(), std::nullopt) << escape;
        EXPECT_EQ(f.alert->messageBox(), nullptr) << escape;
        QCoreApplication::processEvents();
        EXPECT_TRUE(f.repaired.isEmpty()) << escape;
    }
}

TEST(ImageRepairAlert, ANewPromptIsAskedAboutAndRepairedAsItself)
{
    AlertFixture f;
    const Prompt first = AlertFixture::prompt(1);
    const Prompt second = AlertFixture::prompt(5);
    f.w.assets().setImageNameRepairPrompt(first);
    // Replaces the first prompt while its box is still up. The text must then name 5 images and
    // not 1, and the click must repair the second prompt alone.
    f.w.assets().setImageNameRepairPrompt(second);
    ASSERT_NE(f.alert->messageBox(), nullptr);
    EXPECT_EQ(f.alert->messageBox()->informativeText(),
              f.w.localization.localizedFormat("imageRepair.message", {qlonglong(5)}));
    f.alert->repairButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.repaired, QList<Prompt>{second});
}

} // namespace lumaroo
