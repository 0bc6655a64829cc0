// Quitting, closing and saving with documents that cannot be saved where they are, in the real window: a
// document in a folder that takes no writes, one whose file was deleted from outside. Every way to quit asks
// about them by name, and each answer does what it says: Save As writes the text where the writer chose and the
// quit goes on, Discard quits once confirmed without writing, Cancel keeps everything. Closing such a tab asks
// the same, and a failed Save offers Save As.

#include "app/dialogs/QtDialogs.h"
#include "app/lifecycle/QuitCoordinator.h"
#include "app/window/MainWindow.h"
#include "editor/source/MarkdownNSTextView.h"
#include "support/AppFixture.h"
#include "support/Keyboard.h"
#include "support/RefusingFolderWrites.h"
#include "support/VisualWindowSteps.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace lumaroo {

using test::AppFixture;
using test::readFileBytes;

namespace {

enum class QuitWay { controlQ, quitMenuItem, closeButton };

QString describe(QuitWay way)
{
    switch (way) {
    case QuitWay::controlQ:
        return QStringLiteral("Ctrl+Q");
    case QuitWay::quitMenuItem:
        return QStringLiteral("the Quit menu item");
    case QuitWay::closeButton:
        return QStringLiteral("the window's close button");
    }
    return QString();
}

// The folder named Locked takes writes again.
void makeWritable(AppFixture& f)
{
    ::chmod(QFile::encodeName(f.folder.filePath(QStringLiteral("Locked"))).constData(), 0755);
}

// The real window with its quit watched: the coordinator's answers, and whether it ended the event loop.
struct QuitWindow {
    AppFixture f;
    std::shared_ptr<int> exitStatus = std::make_shared<int>(-1);
    QSignalSpy answered{&f.app->quitCoordinator(), &QuitCoordinator::quitAnswered};

    QuitWindow()
    {
        // Ending the test process's event loop for real would end every later test's modal loops too.
        f.app->quitCoordinator().setExit([status = exitStatus](int code) { *status = code; });
        // Writes into a folder named Locked are refused by the system: the folder is read-only and, for a
        // privileged user who writes anywhere, the write runs as an unprivileged one.
        test::refuseWritesUnder(f, QStringLiteral("/Locked/"), std::make_shared<std::atomic<bool>>(true));
    }

    // The temporary folder goes with everything in it.
    ~QuitWindow() { makeWritable(f); }

    bool exited() const { return *exitStatus == 0; }

    // A document in the read-only folder, opened; returns its path.
    QString openLocked(const QString& name, const QByteArray& bytes)
    {
        QDir().mkpath(f.folder.filePath(QStringLiteral("Locked")));
        const QString path = f.openFile(QStringLiteral("Locked/") + name, bytes);
        ::chmod(QFile::encodeName(f.folder.filePath(QStringLiteral("Locked"))).constData(), 0555);
        return path;
    }

    // Types into the editor with the keyboard and waits until the workspace holds it and its save has failed.
    void typeUnsaved(const QString& text)
    {
        f.window().activateWindow();
        f.editorView()->setFocus();
        QCoreApplication::processEvents();
        test::pressKeys(text);
        ASSERT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().text().contains(text); }));
        // The autosave of this document has tried and failed, or has found nothing it may write to; none is
        // running.
        const QUuid id = *f.tabs().activeSessionID();
        ASSERT_TRUE(AppFixture::waitFor(
            [&] {
                const DocumentSession tab = f.tabs().activeSession();
                const auto& failure = f.saving().autoSaveFailure();
                return (tab.editingState.session.needsDiskReconciliation || (failure && failure->documentID == id)) &&
                       !tab.editingState.session.pendingSave && !f.saving().autoSaveTask().isPending();
            },
            15000))
            << f.status().statusMessage().toStdString();
    }

    void quit(QuitWay way)
    {
        switch (way) {
        case QuitWay::controlQ:
            f.window().activateWindow();
            f.editorView()->setFocus();
            QCoreApplication::processEvents();
            test::pressKey(Qt::Key_Q, Qt::ControlModifier);
            break;
        case QuitWay::quitMenuItem:
            ASSERT_NE(f.menuAction(QStringLiteral("terminate:")), nullptr);
            f.menuAction(QStringLiteral("terminate:"))->trigger();
            break;
        case QuitWay::closeButton:
            f.window().close();
            break;
        }
    }

    // Waits for the quit's answer.
    bool quitAnswer()
    {
        EXPECT_TRUE(AppFixture::waitFor([&] { return !answered.isEmpty(); }, 20000)) << "the quit was never answered";
        return !answered.isEmpty() && answered.takeFirst().first().toBool();
    }
};

} // namespace

TEST(RealWindowQuitUnsavable, EveryWayToQuitNamesTheDocumentAndCancelKeepsEverything)
{
    for (const QuitWay way : {QuitWay::controlQ, QuitWay::quitMenuItem, QuitWay::closeButton}) {
        SCOPED_TRACE(describe(way).toStdString());
        QuitWindow w;
        const QString path = w.openLocked(QStringLiteral("Field notes.md"), "# Field notes\n");
        w.typeUnsaved(QStringLiteral("Heron at dusk. "));
        const QString typed = w.f.tabs().activeSession().text();

        const qsizetype before = w.f.dialogs.alerts.size();
        w.f.dialogs.alertAnswers = {2}; // Cancel
        w.quit(way);
        EXPECT_FALSE(w.quitAnswer());
        ASSERT_EQ(w.f.dialogs.alerts.size(), before + 1);
        const Dialogs::Alert& alert = w.f.dialogs.alerts.last();
        EXPECT_EQ(alert.message, QStringLiteral("Some documents cannot be saved where they are"));
        EXPECT_TRUE(alert.informativeText.contains(QStringLiteral("“Field notes”")))
            << alert.informativeText.toStdString();
        EXPECT_TRUE(
            alert.informativeText.contains(QDir::toNativeSeparators(w.f.folder.filePath(QStringLiteral("Locked")))))
            << alert.informativeText.toStdString();
        EXPECT_TRUE(alert.informativeText.contains(QStringLiteral("read-only"))) << alert.informativeText.toStdString();
        EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("Save As…"), QStringLiteral("Discard Changes…"),
                                              QStringLiteral("Cancel")}));

        // Nothing changed: the program runs on, with the text in the editor and the tab, the file as it was.
        QTest::qWait(200);
        EXPECT_FALSE(w.exited());
        EXPECT_TRUE(w.f.window().isVisible());
        EXPECT_EQ(w.f.tabs().activeSession().text(), typed);
        EXPECT_EQ(w.f.editorView()->rawText(), typed);
        EXPECT_EQ(readFileBytes(path), "# Field notes\n");
        EXPECT_TRUE(w.f.tabs().activeSession().isDirty());
    }
}

TEST(RealWindowQuitUnsavable, DiscardQuitsOnlyOnceConfirmedAndWritesNothing)
{
    QuitWindow w;
    const QString path = w.openLocked(QStringLiteral("Ledger.md"), "# Ledger\n");
    w.typeUnsaved(QStringLiteral("Paid the ferryman. "));
    const QString typed = w.f.tabs().activeSession().text();

    // Discard, then Cancel in its confirmation: the question comes back, and Cancel there keeps everything.
    qsizetype before = w.f.dialogs.alerts.size();
    w.f.dialogs.alertAnswers = {1, 0, 2};
    w.quit(QuitWay::controlQ);
    EXPECT_FALSE(w.quitAnswer());
    ASSERT_EQ(w.f.dialogs.alerts.size(), before + 3);
    const Dialogs::Alert confirmation = w.f.dialogs.alerts[before + 1];
    EXPECT_EQ(confirmation.message, QStringLiteral("Quit without saving these changes?"));
    EXPECT_TRUE(confirmation.informativeText.contains(QStringLiteral("“Ledger”")));
    EXPECT_EQ(confirmation.buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Discard and Quit")}));
    EXPECT_EQ(w.f.dialogs.alerts[before + 2].message, w.f.dialogs.alerts[before].message);
    EXPECT_FALSE(w.exited());
    EXPECT_EQ(w.f.editorView()->rawText(), typed);

    // Discard, confirmed: the program quits, and the file keeps what it had.
    before = w.f.dialogs.alerts.size();
    w.f.dialogs.alertAnswers = {1, 1};
    w.quit(QuitWay::quitMenuItem);
    EXPECT_TRUE(w.quitAnswer());
    EXPECT_EQ(w.f.dialogs.alerts.size(), before + 2);
    EXPECT_TRUE(w.exited());
    EXPECT_EQ(readFileBytes(path), "# Ledger\n");
}

TEST(RealWindowQuitUnsavable, SaveAsWritesEachDocumentWhereChosenAndTheQuitGoesOn)
{
    QuitWindow w;
    // One document in the read-only folder, one whose file is deleted from outside.
    const QString locked = w.openLocked(QStringLiteral("Locked one.md"), "# Locked one\n");
    w.typeUnsaved(QStringLiteral("Kept behind glass. "));
    const QString lockedText = w.f.tabs().activeSession().text();
    const QString deleted = w.f.openFile(QStringLiteral("Gone.md"), "# Gone\n");
    ASSERT_TRUE(QFile::remove(deleted));
    w.typeUnsaved(QStringLiteral("Still here. "));
    const QString deletedText = w.f.tabs().activeSession().text();

    QDir().mkpath(w.f.folder.filePath(QStringLiteral("Elsewhere")));
    const QString lockedCopy = w.f.folder.filePath(QStringLiteral("Elsewhere/Locked one.md"));
    const QString deletedCopy = w.f.folder.filePath(QStringLiteral("Elsewhere/Gone.md"));
    const qsizetype before = w.f.dialogs.alerts.size();
    w.f.dialogs.alertAnswers = {0};
    w.f.dialogs.saveLocationAnswers = {QUrl::fromLocalFile(lockedCopy), QUrl::fromLocalFile(deletedCopy)};
    w.quit(QuitWay::closeButton);
    EXPECT_TRUE(w.quitAnswer()) << w.f.status().statusMessage().toStdString();
    EXPECT_TRUE(w.exited());

    // One alert named both documents, each with why it cannot be written where it is.
    ASSERT_EQ(w.f.dialogs.alerts.size(), before + 1);
    const QString text = w.f.dialogs.alerts.last().informativeText;
    EXPECT_TRUE(text.contains(QStringLiteral("“Locked one”"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("“Gone”"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("read-only"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("deleted or moved away"))) << text.toStdString();
    EXPECT_EQ(w.f.dialogs.saveLocationChoices.size(), 2);
    EXPECT_EQ(readFileBytes(lockedCopy), lockedText.toUtf8());
    EXPECT_EQ(readFileBytes(deletedCopy), deletedText.toUtf8());
    EXPECT_EQ(readFileBytes(locked), "# Locked one\n");
    EXPECT_FALSE(QFile::exists(deleted));
    for (const DocumentSession& tab : w.f.tabs().sessions())
        EXPECT_FALSE(tab.isDirty()) << w.f.tabs().tabTitle(tab).toStdString();
}

TEST(RealWindowQuitUnsavable, ClosingTheTabAsksTheSameAndSaveAsClosesItOnceWritten)
{
    QuitWindow w;
    w.openLocked(QStringLiteral("Keep.md"), "# Keep\n");
    makeWritable(w.f);
    const QString discarded = w.openLocked(QStringLiteral("Drop.md"), "# Drop\n");
    w.typeUnsaved(QStringLiteral("Not wanted. "));
    const QUuid dropID = *w.f.tabs().activeSessionID();

    // Ctrl+W: the same alert, worded for closing; Discard asks the usual closing question, and then closes.
    qsizetype before = w.f.dialogs.alerts.size();
    w.f.dialogs.alertAnswers = {1, 0};
    test::pressKey(Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(AppFixture::waitFor([&] { return w.f.tabs().sessions().size() == 1; }))
        << w.f.status().statusMessage().toStdString();
    ASSERT_EQ(w.f.dialogs.alerts.size(), before + 2);
    EXPECT_EQ(w.f.dialogs.alerts[before].message, QStringLiteral("This document cannot be saved where it is"));
    EXPECT_TRUE(w.f.dialogs.alerts[before].informativeText.contains(QStringLiteral("“Drop”")));
    EXPECT_EQ(w.f.dialogs.alerts[before + 1].message, QStringLiteral("Close this tab with unsaved changes?"));
    EXPECT_NE(w.f.tabs().activeSessionID(), dropID);
    EXPECT_EQ(readFileBytes(discarded), "# Drop\n");

    // Save As from the same alert: the text goes where chosen, and then the tab closes.
    w.typeUnsaved(QStringLiteral("Worth keeping. "));
    const QString typed = w.f.tabs().activeSession().text();
    const QString copy = w.f.folder.filePath(QStringLiteral("Keep copy.md"));
    before = w.f.dialogs.alerts.size();
    w.f.dialogs.alertAnswers = {0};
    w.f.dialogs.saveLocationAnswers = {QUrl::fromLocalFile(copy)};
    test::pressKey(Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(AppFixture::waitFor([&] { return w.f.tabs().sessions().isEmpty(); }))
        << w.f.status().statusMessage().toStdString();
    EXPECT_EQ(w.f.dialogs.alerts.size(), before + 1);
    EXPECT_EQ(readFileBytes(copy), typed.toUtf8());
}

TEST(RealWindowQuitUnsavable, AFailedSaveOffersSaveAs)
{
    QuitWindow w;
    const QString path = w.openLocked(QStringLiteral("Minutes.md"), "# Minutes\n");
    w.typeUnsaved(QStringLiteral("Motion carried. "));
    const QString typed = w.f.tabs().activeSession().text();
    const QString copy = w.f.folder.filePath(QStringLiteral("Minutes kept.md"));

    const qsizetype before = w.f.dialogs.alerts.size();
    w.f.dialogs.alertAnswers = {0};
    w.f.dialogs.saveLocationAnswers = {QUrl::fromLocalFile(copy)};
    w.f.editorView()->setFocus();
    test::pressKey(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(AppFixture::waitFor([&] { return readFileBytes(copy) == typed.toUtf8(); }))
        << w.f.status().statusMessage().toStdString();
    ASSERT_GE(w.f.dialogs.alerts.size(), before + 1);
    const Dialogs::Alert& offer = w.f.dialogs.alerts[before];
    EXPECT_EQ(offer.message, QStringLiteral("“Minutes” could not be saved"));
    EXPECT_TRUE(offer.informativeText.contains(QStringLiteral("read-only"))) << offer.informativeText.toStdString();
    EXPECT_EQ(offer.buttons, (QStringList{QStringLiteral("Save As…"), QStringLiteral("Cancel")}));
    ASSERT_TRUE(AppFixture::waitFor([&] { return !w.f.tabs().activeSession().isDirty(); }));
    EXPECT_EQ(w.f.tabs().activeSession().fileURL, QUrl::fromLocalFile(copy));
    EXPECT_EQ(readFileBytes(path), "# Minutes\n");
}

TEST(RealWindowQuitUnsavable, TheQuitAlertAsShown)
{
    QuitWindow w;
    w.openLocked(QStringLiteral("Field notes.md"), "# Field notes\n");
    w.typeUnsaved(QStringLiteral("Heron at dusk. "));
    const QString deleted = w.f.openFile(QStringLiteral("Letter to Ada.md"), "# Letter\n");
    ASSERT_TRUE(QFile::remove(deleted));
    w.typeUnsaved(QStringLiteral("Dear Ada, "));
    w.f.dialogs.alertAnswers = {2};
    w.quit(QuitWay::controlQ);
    EXPECT_FALSE(w.quitAnswer());
    // The deleted file's own notice may come before or after the quit's question, as the watcher notices it: the
    // question is found by its words.
    const auto question = std::find_if(w.f.dialogs.alerts.crbegin(), w.f.dialogs.alerts.crend(), [](const auto& alert) {
        return alert.message == QStringLiteral("Some documents cannot be saved where they are");
    });
    ASSERT_NE(question, w.f.dialogs.alerts.crend());

    // The alert the application shows for that question, on the main window.
    const std::unique_ptr<QMessageBox> box = QtDialogs::makeAlertBox(*question, &w.f.window());
    box->setWindowModality(Qt::NonModal);
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    EXPECT_EQ(box->buttons().size(), 3);
    test::keepPicture(box.get(), QStringLiteral("quit-unsavable-alert.png"));
    box->close();
}

} // namespace lumaroo
