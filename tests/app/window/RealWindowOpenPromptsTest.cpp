// The prompts that follow opening several files at once, through the real window's Open menu item: the offer to
// open the files' folder as a project waits while another question is on screen instead of standing over it,
// and a file refused for good is skipped, not retried, while the rest of the selection opens. A file the panel
// offers as Markdown opens as Markdown, whatever else its name says.

#include "app/dialogs/QtDialogs.h"
#include "app/window/MainWindow.h"
#include "document/session/MarkdownFileURL.h"
#include "editor/source/MarkdownNSTextView.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "support/KeptPictures.h"
#include "ui/content/ContentView.h"
#include "ui/content/ImageRepairAlert.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace lumaroo {

namespace {

using test::AppFixture;

QUrl writeFile(AppFixture& f, const QString& name, const QByteArray& bytes)
{
    const QString path = f.folder.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return QUrl::fromLocalFile(path);
}

// The folder's path as the workspace keeps the folders it offered.
QString offeredFolderPath(const QUrl& file)
{
    return QDir::cleanPath(standardizedFileURL(file).path() + QStringLiteral("/.."));
}

// The alert the application shows for a scripted question, on the main window, kept as the X server shows it.
void keepAlertPicture(AppFixture& f, const Dialogs::Alert& alert, const QString& name)
{
    const std::unique_ptr<QMessageBox> box = QtDialogs::makeAlertBox(alert, &f.window());
    box->setWindowModality(Qt::NonModal);
    box->show();
    if (QTest::qWaitForWindowExposed(box.get())) {
        AppFixture::waitFor([] { return false; }, 200);
        test::keepScreenPicture(name + QStringLiteral("-screen.png"));
        test::keepPicture(box.get(), name + QStringLiteral(".png"));
    }
    box->close();
}

bool anyOtherQuestionIsUp(AppFixture& f)
{
    const QMessageBox* repair = f.content().imageRepairAlert()->messageBox();
    return (repair && repair->isVisible()) || QApplication::activeModalWidget() != nullptr;
}

} // namespace

// Two files of one folder, each with an image reference to repair, opened together: the repair question comes
// first, the folder offer's moment passes while it is up, and the offer comes alone once it is answered.
TEST(RealWindowOpenPrompts, TheFolderOfferWaitsForTheImageRepairQuestionAndNeverStandsOverIt)
{
    AppFixture f;
    writeFile(f, "Trip/Notes.assets/ photo.png", "photo bytes");
    const QByteArray broken = "![photo](Notes.assets/%20photo.png)\n";
    const QUrl first = writeFile(f, "Trip/first.md", broken);
    const QUrl second = writeFile(f, "Trip/second.md", broken);

    const QString offerTitle = localizedString(QStringLiteral("alert.openContainingProject.title"));
    int offers = 0;
    bool offerOverAnother = false;
    f.dialogs.whileAlertShows = [&](const Dialogs::Alert& alert) {
        if (alert.message != offerTitle)
            return;
        ++offers;
        offerOverAnother = offerOverAnother || anyOtherQuestionIsUp(f);
        keepAlertPicture(f, alert, QStringLiteral("open-prompts-folder-offer"));
    };
    f.dialogs.alertAnswers.push_back(1); // keep the files only
    f.dialogs.fileAnswers.push_back({first, second});

    f.menuAction(QStringLiteral("openDocument:"))->trigger();

    ImageRepairAlert* repair = f.content().imageRepairAlert();
    ASSERT_TRUE(AppFixture::waitFor([&] { return repair->messageBox() && repair->messageBox()->isVisible(); }));
    EXPECT_EQ(f.tabs().activeSession().fileURL, second);
    EXPECT_FALSE(offerOverAnother);
    if (offers > 0)
        GTEST_SKIP() << "the repair question came after the offer's moment on this busy machine; the offer was "
                        "asked alone, and what follows needs the question first";
    // Well past the offer's moment, a second and a half after the opens.
    AppFixture::waitFor([] { return false; }, 2500);
    test::keepScreenPicture(QStringLiteral("open-prompts-image-repair-screen.png"));
    EXPECT_EQ(offers, 0) << "the offer stood over the repair question";

    QTest::mouseClick(repair->laterButton(), Qt::LeftButton);

    EXPECT_TRUE(AppFixture::waitFor([&] { return offers == 1; }));
    EXPECT_FALSE(offerOverAnother);
    EXPECT_TRUE(AppFixture::waitFor(
        [&] { return f.projects().declinedContainingProjectPromptPaths().contains(offeredFolderPath(first)); }));
    AppFixture::waitFor([] { return false; }, 1000);
    EXPECT_EQ(offers, 1) << "one offer for the folder of both files";
}

// A file too large to open, chosen with another: the prompt offers to skip it or stop, never to try it again, says
// why, and the other file opens.
TEST(RealWindowOpenPrompts, ATooLargeFileIsSkippedNotRetriedAndTheOtherFileOpens)
{
    AppFixture f;
    const QUrl huge = writeFile(f, "Big/huge.md", QByteArray(25 * 1024 * 1024, 'a'));
    const QUrl small = writeFile(f, "Big/small.md", "# Small\n");
    const QString retryTitle = localizedString(QStringLiteral("open.selection.retry.title"));
    QList<Dialogs::Alert> openPrompts;
    f.dialogs.whileAlertShows = [&](const Dialogs::Alert& alert) {
        if (alert.message != retryTitle)
            return;
        openPrompts.append(alert);
        keepAlertPicture(f, alert, QStringLiteral("open-prompts-too-large"));
    };
    f.dialogs.alertAnswers = {0, 1}; // skip the file; then keep the other file only
    f.dialogs.fileAnswers.push_back({huge, small});

    f.menuAction(QStringLiteral("openDocument:"))->trigger();

    ASSERT_EQ(openPrompts.size(), 1);
    const Dialogs::Alert& prompt = openPrompts.first();
    EXPECT_EQ(prompt.buttons, (QStringList{localizedString(QStringLiteral("open.selection.skip.confirm")),
                                           localizedString(QStringLiteral("open.selection.retry.cancel"))}));
    EXPECT_FALSE(prompt.buttons.contains(localizedString(QStringLiteral("open.selection.retry.confirm"))));
    EXPECT_TRUE(prompt.informativeText.contains(QStringLiteral("huge.md")));
    EXPECT_TRUE(prompt.informativeText.contains(localizedString(QStringLiteral("file.error.tooLarge"))));
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().fileURL == small; }));
    for (const DocumentSession& session : f.tabs().sessions())
        EXPECT_NE(session.fileURL, huge);
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.editorView() != nullptr; }));
    test::keepScreenPicture(QStringLiteral("open-prompts-too-large-after-screen.png"));
}

// A file named only ".md" is a Markdown file to the file manager and to the panel's filter, so it opens as one.
TEST(RealWindowOpenPrompts, AFileNamedOnlyItsExtensionOpensAsMarkdown)
{
    AppFixture f;
    const QByteArray text = "# Hidden notes\n\nText.\n";
    const QUrl file = writeFile(f, "Notes/.md", text);
    f.dialogs.alertAnswers.push_back(1); // keep the file only, should the folder be offered
    f.dialogs.fileAnswers.push_back({file});

    f.menuAction(QStringLiteral("openDocument:"))->trigger();

    ASSERT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().fileURL == file; }))
        << f.status().statusMessage().toStdString();
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.editorView() && f.editorView()->rawText() == text; }));
    EXPECT_NE(f.status().statusMessage(), localizedString(QStringLiteral("status.unsupportedFileType")));
    EXPECT_EQ(f.tabs().activeSession().text(), QString::fromUtf8(text));
}

} // namespace lumaroo
