// The close button on every tab, and a middle click on a tab, in the real window: each closes its own tab, active
// or not, asking the same question as Close Tab (Ctrl+W) about unsaved changes, and leaves the tab open when the
// answer is Cancel.

#include "support/AppFixture.h"
#include "support/Keyboard.h"
#include "ui/content/ContentView.h"
#include "ui/content/DocumentTabBar.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo {

using test::AppFixture;
using test::readFileBytes;

namespace {

QWidget* tabPart(AppFixture& f, const QString& prefix, const DocumentSession& tab)
{
    return f.content().tabBar()->findChild<QWidget*>(prefix + DocumentTabBar::tabIdentifier(tab));
}

QToolButton* closeButton(AppFixture& f, const DocumentSession& tab)
{
    return qobject_cast<QToolButton*>(tabPart(f, QStringLiteral("document-tab.close."), tab));
}

std::optional<DocumentSession> tabWithTitle(AppFixture& f, const QString& title)
{
    for (const DocumentSession& tab : f.tabs().sessions()) {
        if (f.tabs().tabTitle(tab) == title)
            return tab;
    }
    return std::nullopt;
}

// A new untitled document with typed text: it has changes no file holds.
void newDraft(AppFixture& f, const QString& text)
{
    QTest::mouseClick(f.content().tabBar()->newTabButton(), Qt::LeftButton);
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.editorView() && !f.tabs().activeSession().fileURL; }));
    f.window().activateWindow();
    f.editorView()->setFocus();
    QCoreApplication::processEvents();
    test::pressKeys(text);
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().text().contains(text); }));
}

bool sameQuestion(const Dialogs::Alert& a, const Dialogs::Alert& b)
{
    return a.message == b.message && a.informativeText == b.informativeText && a.buttons == b.buttons;
}

} // namespace

TEST(RealWindowTabCloseButton, TheCloseButtonClosesItsOwnTabWithTheQuestionsOfCloseTab)
{
    AppFixture f;
    const QString clean = f.openFile(QStringLiteral("Clean.md"), "# Clean\n");
    f.openFile(QStringLiteral("Other.md"), "# Other\n");
    newDraft(f, QStringLiteral("A draft line"));
    const QUuid draftID = *f.tabs().activeSessionID();
    ASSERT_EQ(f.tabs().sessions().size(), 3);

    // An inactive tab without changes: its button closes it at once, without a question; the active tab stays.
    const std::optional<DocumentSession> cleanTab = tabWithTitle(f, QStringLiteral("Clean"));
    ASSERT_TRUE(cleanTab);
    QToolButton* close = closeButton(f, *cleanTab);
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isEnabled());
    const qsizetype alertsBefore = f.dialogs.alerts.size();
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.tabs().sessions().size() == 2; }))
        << f.status().statusMessage().toStdString();
    EXPECT_FALSE(tabWithTitle(f, QStringLiteral("Clean")));
    EXPECT_EQ(f.dialogs.alerts.size(), alertsBefore);
    EXPECT_EQ(f.tabs().activeSessionID(), draftID);
    EXPECT_EQ(readFileBytes(clean), "# Clean\n");

    // The draft with unsaved text: Ctrl+W asks, and Cancel keeps it.
    f.dialogs.alertAnswers = {1};
    test::pressKey(Qt::Key_W, Qt::ControlModifier);
    ASSERT_EQ(f.dialogs.alerts.size(), alertsBefore + 1);
    const Dialogs::Alert closeTabQuestion = f.dialogs.alerts.last();
    EXPECT_EQ(closeTabQuestion.message, QStringLiteral("Close this tab with unsaved changes?"));
    EXPECT_EQ(f.tabs().sessions().size(), 2);

    // Its close button asks the very same question; Cancel keeps the tab and its text.
    const std::optional<DocumentSession> draft = tabWithTitle(f, f.tabs().tabTitle(f.tabs().activeSession()));
    ASSERT_TRUE(draft);
    f.dialogs.alertAnswers = {1};
    QTest::mouseClick(closeButton(f, *draft), Qt::LeftButton);
    ASSERT_EQ(f.dialogs.alerts.size(), alertsBefore + 2);
    EXPECT_TRUE(sameQuestion(f.dialogs.alerts.last(), closeTabQuestion));
    EXPECT_EQ(f.tabs().sessions().size(), 2);
    EXPECT_TRUE(f.tabs().activeSession().text().contains(QStringLiteral("A draft line")));
    EXPECT_TRUE(f.editorView()->rawText().contains(QStringLiteral("A draft line")));

    // Close Without Saving: the tab goes, and the other one becomes active.
    f.dialogs.alertAnswers = {0};
    QTest::mouseClick(closeButton(f, f.tabs().activeSession()), Qt::LeftButton);
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.tabs().sessions().size() == 1; }))
        << f.status().statusMessage().toStdString();
    EXPECT_EQ(f.dialogs.alerts.size(), alertsBefore + 3);
    EXPECT_EQ(f.tabs().tabTitle(f.tabs().activeSession()), QStringLiteral("Other"));
    EXPECT_NE(f.editorView(), nullptr);
}

TEST(RealWindowTabCloseButton, AMiddleClickOnATabClosesItWithTheSameQuestions)
{
    AppFixture f;
    f.openFile(QStringLiteral("Kept.md"), "# Kept\n");
    const QString clean = f.openFile(QStringLiteral("Quiet.md"), "# Quiet\n");
    newDraft(f, QStringLiteral("Middle text"));
    ASSERT_EQ(f.tabs().sessions().size(), 3);

    // On the title of an inactive tab without changes: closed, no question.
    const std::optional<DocumentSession> quiet = tabWithTitle(f, QStringLiteral("Quiet"));
    ASSERT_TRUE(quiet);
    const qsizetype alertsBefore = f.dialogs.alerts.size();
    QWidget* title = tabPart(f, QStringLiteral("document-tab.select."), *quiet);
    ASSERT_NE(title, nullptr);
    QTest::mouseClick(title, Qt::MiddleButton);
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.tabs().sessions().size() == 2; }));
    EXPECT_FALSE(tabWithTitle(f, QStringLiteral("Quiet")));
    EXPECT_EQ(f.dialogs.alerts.size(), alertsBefore);
    EXPECT_EQ(readFileBytes(clean), "# Quiet\n");

    // On the frame of the draft's tab: the question of Close Tab; Cancel keeps it, Close Without Saving closes it.
    const DocumentSession draft = f.tabs().activeSession();
    QWidget* frame = tabPart(f, QStringLiteral("document-tab."), draft);
    ASSERT_NE(frame, nullptr);
    f.dialogs.alertAnswers = {1};
    QTest::mouseClick(frame, Qt::MiddleButton, Qt::NoModifier, QPoint(3, frame->height() / 2));
    ASSERT_EQ(f.dialogs.alerts.size(), alertsBefore + 1);
    EXPECT_EQ(f.dialogs.alerts.last().message, QStringLiteral("Close this tab with unsaved changes?"));
    EXPECT_EQ(f.tabs().sessions().size(), 2);

    f.dialogs.alertAnswers = {0};
    QTest::mouseClick(tabPart(f, QStringLiteral("document-tab.select."), f.tabs().activeSession()), Qt::MiddleButton);
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.tabs().sessions().size() == 1; }));
    EXPECT_EQ(f.tabs().tabTitle(f.tabs().activeSession()), QStringLiteral("Kept"));

    // A left click on a tab still only selects it.
    f.openFile(QStringLiteral("Second.md"), "# Second\n");
    const std::optional<DocumentSession> kept = tabWithTitle(f, QStringLiteral("Kept"));
    ASSERT_TRUE(kept);
    QTest::mouseClick(tabPart(f, QStringLiteral("document-tab.select."), *kept), Qt::LeftButton);
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSessionID() == kept->id; }));
    EXPECT_EQ(f.tabs().sessions().size(), 2);
}

} // namespace lumaroo
