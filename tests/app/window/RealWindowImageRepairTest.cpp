// The offer to repair image names, through the real window: a saved document whose references name files
// the naming rules would not produce gets the alert shortly after it opens; Repair copies the files and
// rewrites the references as one step the editor's undo takes back.

#include "app/window/MainWindow.h"
#include "document/session/MarkdownFileURL.h"
#include "editor/source/MarkdownNSTextView.h"
#include "support/AppFixture.h"
#include "support/KeptPictures.h"
#include "ui/content/ContentView.h"
#include "ui/content/ImageRepairAlert.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using test::AppFixture;

QString documentText(AppFixture& f, const QString& path)
{
    for (const DocumentSession& session : f.tabs().sessions()) {
        if (session.fileURL == QUrl::fromLocalFile(path))
            return session.text();
    }
    return QStringLiteral("<no tab>");
}

// The offer to open the fixture's folder as a project waits while the repair question is up and would land on the
// status line right after it; these rows are about the question alone.
void declineFolderOffer(AppFixture& f)
{
    f.projects().declineContainingProjectPrompt(
        QDir::cleanPath(standardizedFileURL(QUrl::fromLocalFile(f.folder.filePath(QStringLiteral("Notes.md")))).path() +
                        QStringLiteral("/..")));
}

void writeFile(AppFixture& f, const QString& name, const QByteArray& bytes)
{
    const QString path = f.folder.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(RealWindowImageRepair, RepairOnTheAlertCopiesTheFileAndRewritesTheReferenceAsOneUndoStep)
{
    AppFixture f;
    writeFile(f, "Notes.assets/ photo.png", "photo bytes");
    const QString broken = "Intro\n![photo](Notes.assets/%20photo.png)\n";
    const QString repaired = "Intro\n![photo](Notes.assets/photo.png)\n";
    declineFolderOffer(f);
    const QString notes = f.openFile("Notes.md", broken.toUtf8());

    ImageRepairAlert* alert = f.content().imageRepairAlert();
    ASSERT_TRUE(AppFixture::waitFor([&] { return alert->messageBox() && alert->messageBox()->isVisible(); }));
    QMessageBox* box = alert->messageBox();
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("1")));
    // A title bar draws the title larger and bold; the box was too narrow for it ("Repair I… erences?").
    QFont titleFont = box->font();
    titleFont.setBold(true);
    EXPECT_GT(box->width(), QFontMetrics(titleFont).horizontalAdvance(box->windowTitle()) + 100) << box->width();
    test::keepPicture(box, QStringLiteral("image-repair-alert.png"));

    QTest::mouseClick(alert->repairButton(), Qt::LeftButton);

    EXPECT_TRUE(AppFixture::waitFor([&] { return f.editorView()->rawText() == repaired; }))
        << f.editorView()->rawText().toStdString();
    EXPECT_EQ(documentText(f, notes), repaired);
    EXPECT_FALSE(f.assets().imageNameRepairPrompt());
    EXPECT_EQ(f.status().statusMessage(),
              f.localization().localizedFormat("imageRepair.status.repaired", {qlonglong(1)}));
    EXPECT_EQ(test::readFileBytes(f.folder.filePath("Notes.assets/photo.png")), "photo bytes");
    EXPECT_EQ(test::readFileBytes(f.folder.filePath("Notes.assets/ photo.png")), "photo bytes");
    // Nothing is saved by the repair itself.
    EXPECT_EQ(test::readFileBytes(notes), broken.toUtf8());

    f.editorView()->setFocus();
    QTest::keyClick(f.editorView(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(AppFixture::waitFor([&] { return documentText(f, notes) == broken; }))
        << documentText(f, notes).toStdString();
    EXPECT_EQ(f.editorView()->rawText(), broken);
}

TEST(RealWindowImageRepair, LaterOnTheAlertChangesNothing)
{
    AppFixture f;
    writeFile(f, "Notes.assets/ photo.png", "photo bytes");
    const QString broken = "![photo](Notes.assets/%20photo.png)\n";
    declineFolderOffer(f);
    const QString notes = f.openFile("Notes.md", broken.toUtf8());

    ImageRepairAlert* alert = f.content().imageRepairAlert();
    ASSERT_TRUE(AppFixture::waitFor([&] { return alert->messageBox() && alert->messageBox()->isVisible(); }));
    QTest::mouseClick(alert->laterButton(), Qt::LeftButton);
    EXPECT_TRUE(AppFixture::waitFor([&] { return !alert->messageBox(); }));
    EXPECT_FALSE(f.assets().imageNameRepairPrompt());
    AppFixture::waitFor([] { return false; }, 300);
    EXPECT_EQ(documentText(f, notes), broken);
    EXPECT_EQ(f.editorView()->rawText(), broken);
    EXPECT_EQ(QDir(f.folder.filePath("Notes.assets")).entryList(QDir::Files), QStringList{" photo.png"});
}

} // namespace lumaroo
