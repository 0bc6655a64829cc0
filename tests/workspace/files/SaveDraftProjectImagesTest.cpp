// A draft written while a project is open keeps the images pasted into it in the project's "Assets" folder,
// referenced from the project folder. Its first save, wherever it goes, must leave every such reference
// leading to its image from the saved file, as one undoable edit that changes nothing else.

#include "document/session/MarkdownFileURL.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/support/SavingFixture.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::SavingFixture;

// The relative image destinations a text holds, without angle brackets and percent-decoded.
QStringList relativeImagePaths(const QString& text)
{
    QStringList paths;
    // The capture stops at whitespace, ">" or ")", so "![x](<../Assets/a%20b.png>)" yields
    // "../Assets/a b.png" after decoding. An image with a title does not match, because the
    // closing parenthesis must follow the destination directly.
    static const QRegularExpression image(QStringLiteral(R"(!\[[^\]]*\]\(<?([^)>\s]+)>?\))"));
    for (const QRegularExpressionMatch& match : image.globalMatch(text)) {
        const QString path = QUrl::fromPercentEncoding(match.captured(1).toUtf8());
        // A colon marks a destination with a scheme, such as https, and a leading slash an
        // absolute path; neither depends on the folder of the document.
        if (!path.contains(u':') && !path.startsWith(u'/'))
            paths.append(path);
    }
    return paths;
}

// An untitled draft open in the selected project "proj", with folders below and outside the
// project to save it into.
struct DraftInProject : SavingFixture {
    QUuid id;

    DraftInProject()
    {
        QDir().mkpath(root.filePath("proj/sub/deeper"));
        QDir().mkpath(root.filePath("elsewhere"));
        ProjectFolder project;
        project.url = url("proj");
        w.projects().setSelectedProject(project);
        id = openUntitled(QStringLiteral("Intro\n\n"));
        // "Intro\n\n" is 7 characters long, so the caret stands at the very end and the pasted
        // image follows the text.
        EXPECT_TRUE(w.editorContent().updateSession(id, [](DocumentSession& tab) { tab.selectedTextRange = {7, 0}; }));
    }

    void paste(Qt::GlobalColor color)
    {
        // The unusual size of 3 by 2 pixels is what the tests look for when they load the image
        // through the saved reference.
        QImage image(3, 2, QImage::Format_RGB32);
        image.fill(color);
        w.assets().insertPastedImageData(image);
    }
};

TEST(SaveDraftProjectImages, APastedImageStillShowsFromWhereverTheDraftIsFirstSaved)
{
    // One folder below the project with a space in the file name, one two levels down, one outside
    // the project, and the project folder itself, where the reference is already right.
    const char* destinations[] = {"proj/sub/Draft One.md", "proj/sub/deeper/D.md", "elsewhere/D.md", "proj/D.md"};
    for (const char* destination : destinations) {
        SCOPED_TRACE(destination);
        DraftInProject f;
        f.paste(Qt::red);
        const QString pasted = f.tab(f.id).text();
        // The helper's list must hold one entry before first() is called on it below.
        ASSERT_EQ(relativeImagePaths(pasted).size(), 1) << pasted.toStdString();
        ASSERT_TRUE(relativeImagePaths(pasted).first().startsWith("Assets/image-")) << pasted.toStdString();
        ASSERT_TRUE(f.w.editing().canUndo(f.id));

        f.w.dialogs.saveLocationAnswers.push_back(f.url(destination));
        f.w.documentSaves().saveCommand();
        f.finishWrites();

        const DocumentSession saved = f.tab(f.id);
        ASSERT_EQ(saved.fileURL, standardizedFileURL(f.url(destination)));
        const QByteArray bytes = f.readFile(destination);
        EXPECT_EQ(QString::fromUtf8(bytes), saved.text());
        EXPECT_FALSE(saved.editingState.editingStateRequiresSave());
        // Relative references are resolved from the folder of the saved file, as a reader of that
        // file would do it.
        const QString savedFolder = QFileInfo(f.root.filePath(destination)).path();
        const QStringList paths = relativeImagePaths(QString::fromUtf8(bytes));
        ASSERT_EQ(paths.size(), 1) << bytes.toStdString();
        // An image that cannot be loaded has size 0 by 0, so this size shows both that the path
        // leads to a file and that it is the pasted picture.
        EXPECT_EQ(QImage(QDir(savedFolder).filePath(paths.first())).size(), QSize(3, 2)) << paths.first().toStdString();
        // The images stay in the project; nothing is copied beside the file.
        EXPECT_EQ(QDir(f.root.filePath("proj/Assets")).entryList(QDir::Files).size(), 1);
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(f.root.filePath(destination)).path() + "/D.assets"));
        EXPECT_FALSE(QFileInfo::exists(f.root.filePath("proj/sub/Draft One.assets")));

        // Saved into the project folder, the reference needs no rewriting and there is no extra
        // undo step. The undo checks below would then take the paste away at the first step, so
        // this case stops here.
        if (QString(destination) == "proj/D.md") {
            EXPECT_EQ(saved.text(), pasted);
            continue;
        }
        // One undo gives the draft's own text back; a second takes the paste away.
        EXPECT_TRUE(f.w.editing().applyUndoRedo(false));
        EXPECT_EQ(f.tab(f.id).text(), pasted);
        EXPECT_TRUE(f.w.editing().applyUndoRedo(false));
        // The rewrite and the paste are separate steps: the first undo restores "Assets/...", the
        // second the text from before the paste.
        EXPECT_EQ(f.tab(f.id).text(), "Intro\n\n");
    }
}

TEST(SaveDraftProjectImages, OnlyTheDestinationsOfTheProjectsStoredImagesChange)
{
    DraftInProject f;
    // The files decide which references count as stored images. Assets/gone.png is referred to
    // below but not written, and nested/d.png and other/e.png exist but do not lie directly in
    // Assets.
    f.writeFile("proj/Assets/a b.png", "A");
    f.writeFile("proj/Assets/c.png", "C");
    f.writeFile("proj/Assets/nested/d.png", "D");
    f.writeFile("proj/other/e.png", "E");
    // The first three images name existing files directly in Assets, in a paragraph, a list item
    // and a quote. The rest are look-alikes that must stay: code, a plain link, other folders, a
    // missing file, a web address and an absolute path.
    const QString original = "# T\n\n"
                             "![a](Assets/a%20b.png)\n"
                             "- item ![c](<Assets/c.png> \"title\") after\n"
                             "> ![c again](Assets/c.png)\n"
                             "`![code](Assets/c.png)`\n"
                             "```\n![fenced](Assets/c.png)\n```\n"
                             "[link](Assets/c.png)\n"
                             "![nested](Assets/nested/d.png) ![other](other/e.png) ![gone](Assets/gone.png)\n"
                             "![web](https://example.com/Assets/c.png) ![abs](/Assets/c.png)\n";
    f.type(f.id, original);

    f.w.documentSaves().saveDocument(f.url("proj/sub/Draft One.md"), std::nullopt, true);
    f.finishWrites();

    // From proj/sub the project folder is one level up, so Assets/c.png becomes ../Assets/c.png.
    // The %20 and the title survive, while the angle brackets around c.png are dropped.
    const QString expected = "# T\n\n"
                             "![a](../Assets/a%20b.png)\n"
                             "- item ![c](../Assets/c.png \"title\") after\n"
                             "> ![c again](../Assets/c.png)\n"
                             "`![code](Assets/c.png)`\n"
                             "```\n![fenced](Assets/c.png)\n```\n"
                             "[link](Assets/c.png)\n"
                             "![nested](Assets/nested/d.png) ![other](other/e.png) ![gone](Assets/gone.png)\n"
                             "![web](https://example.com/Assets/c.png) ![abs](/Assets/c.png)\n";
    EXPECT_EQ(f.tab(f.id).text(), expected);
    EXPECT_EQ(f.readFile("proj/sub/Draft One.md"), expected.toUtf8());
    // Three destinations were changed, and a single undo takes all of them back.
    EXPECT_TRUE(f.w.editing().applyUndoRedo(false));
    EXPECT_EQ(f.tab(f.id).text(), original);
}

TEST(SaveDraftProjectImages, AfterARefusedFirstSaveTheNextSaveElsewhereStillFindsTheImage)
{
    DraftInProject f;
    f.paste(Qt::blue);
    *f.refuseWrites = true;
    f.w.documentSaves().saveDocument(f.url("proj/sub/A.md"), std::nullopt, true);
    f.finishWrites();
    // The tab has no file after the refused save, so the next save is again a first save.
    ASSERT_FALSE(f.tab(f.id).fileURL);
    // The refused save has already rewritten the text for proj/sub, and that rewrite stays.
    // "../Assets/" is 10 characters long, and value(0) gives an empty string for an empty list, so
    // a missing reference fails the check instead of reading past the end.
    ASSERT_EQ(relativeImagePaths(f.tab(f.id).text()).value(0).left(10), "../Assets/")
        << f.tab(f.id).text().toStdString();

    *f.refuseWrites = false;
    // From "elsewhere" the text's "../Assets/" would lead to a folder beside the project, not into
    // it. The save has to work out the reference anew from the state the refused save left behind.
    f.w.documentSaves().saveDocument(f.url("elsewhere/B.md"), std::nullopt, true);
    f.finishWrites();
    ASSERT_EQ(f.tab(f.id).fileURL, standardizedFileURL(f.url("elsewhere/B.md")));
    const QString written = QString::fromUtf8(f.readFile("elsewhere/B.md"));
    EXPECT_EQ(written, f.tab(f.id).text());
    const QStringList paths = relativeImagePaths(written);
    ASSERT_EQ(paths.size(), 1) << written.toStdString();
    // The check loads the image through the written path and does not fix the path's spelling.
    EXPECT_EQ(QImage(QDir(f.root.filePath("elsewhere")).filePath(paths.first())).size(), QSize(3, 2))
        << written.toStdString();
}

} // namespace
} // namespace lumaroo
