/*
 * Saves documents to new places and checks what becomes of the image folders their text refers to.
 * Named documents go through Save As, where referenced folders travel under their own names or a
 * clash stops the whole save; untitled drafts go through a first save, where images leave the
 * shared draft folder and the text is rewritten to match. Each test builds its own fixture, queues
 * a location or passes one directly, starts the save and calls finishWrites() before it looks at
 * the disk, the tab and the remembered folder names. The queued location has to be in place before
 * the command runs, since the command asks for it.
 */
#include "document/session/MarkdownFileURL.h"
#include "workspace/assets/MarkdownDraftImageMigration.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/SavingFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace lumaroo {
namespace {

using test::SavingFixture;

// QFileInfo::isSymLink looks at the link itself, so this holds for a dangling link too, where
// QFileInfo::exists follows the link and answers false.
bool isLink(const QString& path)
{
    return QFileInfo(path).isSymLink();
}

// A document beside two asset folders it refers to, its own and another document's.
struct TwoAssetFolders : SavingFixture {
    QUuid id;
    TwoAssetFolders()
    {
        writeFile("src/Old.assets/a.png", "A");
        writeFile("src/Other.assets/b.png", "B");
        writeFile("src/Other.assets/deep/c.png", "C");
        // The target does not exist, so a copy that followed the link would have nothing to read.
        std::filesystem::create_symlink("/nonexistent-target", root.filePath("src/Old.assets/link").toStdString());
        // Both references are relative to the document's folder, so in another folder the same
        // text works only if both asset folders arrive there under the same names.
        id = openFile(writeFile("src/Old.md", "![a](Old.assets/a.png)\n\n![b](Other.assets/b.png)\n"));
        QDir().mkpath(root.filePath("dst"));
    }

    void saveAs(const QString& name)
    {
        w.dialogs.saveLocationAnswers.push_back(url(name));
        w.documentSaves().saveAsCommand();
        finishWrites();
    }
};

TEST(SaveAssetFolders, SaveAsIntoAnotherFolderCarriesEveryReferencedAssetFolderUnderItsName)
{
    TwoAssetFolders f;
    f.saveAs("dst/New.md");

    // The bytes are equal because no reference is rewritten: the copied folders keep the names the
    // text already uses.
    EXPECT_EQ(f.readFile("dst/New.md"), f.readFile("src/Old.md"));
    EXPECT_EQ(f.readFile("dst/Old.assets/a.png"), "A");
    EXPECT_EQ(f.readFile("dst/Other.assets/b.png"), "B");
    EXPECT_EQ(f.readFile("dst/Other.assets/deep/c.png"), "C");
    // A link inside is copied as a link, never followed.
    EXPECT_TRUE(isLink(f.root.filePath("dst/Old.assets/link")));
    // The new document's own folder name is remembered below, but no empty folder is made for it.
    EXPECT_FALSE(QFileInfo::exists(f.root.filePath("dst/New.assets")));
    // The set is compared whole: two names come from the references in the text and New.assets
    // from the new file name.
    EXPECT_EQ(f.w.saving().historicalAssetDirectoryNames().value(f.id),
              (QSet<QString>{"Old.assets", "Other.assets", "New.assets"}));
    EXPECT_EQ(f.tab(f.id).fileURL, standardizedFileURL(f.url("dst/New.md")));
}

TEST(SaveAssetFolders, AFolderInTheWayFailsTheSaveBeforeAnythingIsCopied)
{
    TwoAssetFolders f;
    // The status check below compares an English prefix, so the English texts have to be in place
    // before the save reports its failure.
    test::EnglishTexts english(f.w.localization);
    // A dangling link counts as something in the way; "Old.assets" sorts first and is not copied either.
    std::filesystem::create_symlink("/nonexistent-target", f.root.filePath("dst/Other.assets").toStdString());
    f.saveAs("dst/New.md");

    EXPECT_TRUE(f.w.status().statusMessage().startsWith(QStringLiteral("Save failed: "))) << f.w.status().statusMessage().toStdString();
    EXPECT_FALSE(QFileInfo::exists(f.root.filePath("dst/Old.assets")));
    EXPECT_FALSE(QFileInfo::exists(f.root.filePath("dst/New.md")));
    // A failed save leaves the tab on its old file and, as the next check shows, without a pending
    // save on it.
    EXPECT_EQ(f.tab(f.id).fileURL, standardizedFileURL(f.url("src/Old.md")));
    EXPECT_FALSE(f.tab(f.id).editingState.session.pendingSave);
}

TEST(SaveAssetFolders, SaveAsInTheSameFolderCopiesNothingAndRemembersTheNewName)
{
    TwoAssetFolders f;
    f.saveAs("src/Renamed.md");

    EXPECT_EQ(f.readFile("src/Renamed.md"), f.readFile("src/Old.md"));
    // The exact listing shows that only Renamed.md was added. A copied folder such as
    // Renamed.assets would appear here as a fifth entry.
    EXPECT_EQ(QDir(f.root.filePath("src")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"Old.assets", "Old.md", "Other.assets", "Renamed.md"}));
    EXPECT_TRUE(f.w.saving().historicalAssetDirectoryNames().value(f.id).contains("Renamed.assets"));
}

// A draft whose images were pasted into the draft asset folder.
struct DraftWithImages : SavingFixture {
    // This folder is given by the migration code and does not lie under the fixture's root, so the
    // test that saves these images removes them itself. The random names below keep runs from
    // meeting each other's files.
    QString draftFolder = MarkdownDraftImageMigration::draftAssetDirectory().toLocalFile();
    // The space in this name is deliberate: it forces angle brackets in the draft's reference and
    // %20 in the rewritten one. The second name has no space and covers the plain form.
    QString first = QStringLiteral("shot %1.png").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QString second = QStringLiteral("%1.png").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));

    DraftWithImages()
    {
        QDir().mkpath(draftFolder);
        for (const QString& name : {first, second}) {
            QFile file(draftFolder + u'/' + name);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            // Each file holds its own name as its content, so a later read tells which image
            // arrived and not just that some file did.
            file.write(name.toUtf8());
        }
        QDir().mkpath(root.filePath("dst"));
    }

    // Without the angle brackets, the space in the file name would end the Markdown destination
    // early.
    QString firstReference() const { return QStringLiteral("![one](<%1/%2>)").arg(draftFolder, first); }
    QString secondReference() const { return QStringLiteral("![two](%1/%2)").arg(draftFolder, second); }
};

TEST(SaveAssetFolders, ADraftsImagesMoveIntoItsNewAssetFolderAsOneUndoStep)
{
    // Far apart, the images span more than any batch of editor patches may.
    for (const qsizetype filler : {qsizetype(8), qsizetype(200'000)}) {
        DraftWithImages f;
        const QString original = QStringLiteral("Intro\n\n") + f.firstReference() + QStringLiteral("\n\n") +
                                 QString(filler, u'x') + QStringLiteral("\n\n") + f.secondReference() +
                                 QStringLiteral("\nend");
        const QUuid id = f.openUntitled(original);
        // The caret sits at the end of the text, behind both references, so it must move by the
        // full change in length when they are rewritten.
        ASSERT_TRUE(f.w.editorContent().updateSession(id, [&](DocumentSession& tab) {
            tab.selectedTextRange = {qint64(original.size()), 0};
        }));

        f.w.dialogs.saveLocationAnswers.push_back(f.url("dst/My Doc.md"));
        f.w.documentSaves().saveCommand();
        f.finishWrites();

        // The asset folder takes its name from the chosen file: "My Doc.md" gives "My Doc.assets".
        EXPECT_EQ(f.readFile("dst/My Doc.assets/" + f.first), f.first.toUtf8());
        EXPECT_EQ(f.readFile("dst/My Doc.assets/" + f.second), f.second.toUtf8());
        // Spaces in the folder name and in the image name are both written as %20. Both references
        // come out in angle brackets, also the second, which had none in the draft.
        const QString rewritten = QStringLiteral("Intro\n\n![one](<My%20Doc.assets/") +
                                  QString(f.first).replace(" ", "%20") + QStringLiteral(">)\n\n") +
                                  QString(filler, u'x') + QStringLiteral("\n\n![two](<My%20Doc.assets/") + f.second +
                                  QStringLiteral(">)\nend");
        const DocumentSession saved = f.tab(id);
        EXPECT_EQ(saved.text(), rewritten);
        EXPECT_EQ(f.readFile("dst/My Doc.md"), rewritten.toUtf8());
        // A caret left at its old offset would equal original.size() and fail here, as the two
        // texts differ in length.
        EXPECT_EQ(saved.selectedTextRange, (DocumentTextRange{rewritten.size(), 0}));
        // The rewrite is an edit of the tab's text, but the written file already contains it, so
        // the tab must not count as changed.
        EXPECT_FALSE(saved.editingState.editingStateRequiresSave());

        // One undo brings the draft's own references back, and nothing is left to undo.
        EXPECT_TRUE(f.w.editing().applyUndoRedo(false));
        EXPECT_EQ(f.tab(id).text(), original);
        // Had the two references been rewritten as separate steps, one undo would have restored
        // just one of them and left the other to undo.
        EXPECT_FALSE(f.w.editing().canUndo(id));
        // QFile::remove merely returns false for a missing file, so this works whether or not the
        // save left the images here.
        QFile::remove(f.draftFolder + u'/' + f.first);
        QFile::remove(f.draftFolder + u'/' + f.second);
    }
}

TEST(SaveAssetFolders, ADraftInAProjectKeepsItsReferences)
{
    DraftWithImages f;
    ProjectFolder project;
    project.url = f.url("dst");
    // The selected project is what sets this test apart from the previous one: the same kind of
    // draft is saved, but its images stay where they are.
    f.w.projects().setSelectedProject(project);
    const QString original = f.secondReference() + u'\n';
    const QUuid id = f.openUntitled(original);

    f.w.documentSaves().saveDocument(f.url("dst/Plain.md"), std::nullopt, false);
    f.finishWrites();
    EXPECT_EQ(f.tab(id).text(), original);
    EXPECT_EQ(f.readFile("dst/Plain.md"), original.toUtf8());
    // Neither the text nor the disk shows a move: the reference still names the draft folder and
    // no asset folder appears beside the file.
    EXPECT_FALSE(QFileInfo::exists(f.root.filePath("dst/Plain.assets")));
}

} // namespace
} // namespace lumaroo
