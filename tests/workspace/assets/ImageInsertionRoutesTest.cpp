/*
 * Drives the ways an image gets into a document (paste, drop and the file panel) against real
 * files in a temporary folder. In the usual path the asset folder is worked out from the active
 * document or project, the file is stored there under a free name, and a Markdown reference goes
 * in at the selection. The tests check text, status and disk together, because a route can stop
 * between storing and inserting and leave a copy without a reference. Scripted dialogs and access
 * callbacks let a test change the document in the middle of a route.
 */
#include "platform/files/FileSystemError.h"
#include "workspace/assets/MarkdownWorkspaceError.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/support/CommandFixture.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/OpeningFiles.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo {
namespace {

// Encodes a small image in memory. The same colour gives the same bytes again, so tests call this
// a second time to check that a stored file is an exact copy.
QByteArray pngBytes(QColor colour = Qt::red)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The marker keeps a file that cannot be opened apart from an empty one, and shows up plainly in a
// failed comparison.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Real files in a fresh folder, English statuses, and the tab's text and selection as an editor would
// report them.
struct ImageRoutes : test::CommandFixture {
    test::EnglishTexts english{localization};

    using CommandFixture::CommandFixture;

    // The file is written and opened first; type() then reports the same text again, which is how
    // the selection reaches the tab.
    QUuid openDocument(const QString& name, const QString& text, std::optional<DocumentTextRange> selection = {})
    {
        const QUuid id = openFile(writeFile(name, text.toUtf8()));
        type(id, text, selection);
        return id;
    }
    QString text() { return tabs().activeSession().text(); }
    // The qualified call is needed because this helper hides the base class's status() by name.
    QString status() { return WorkspaceParts::status().statusMessage(); }
    QString path(const QString& name) const { return root.filePath(name); }
    QStringList entries(const QString& folder) const
    {
        // QDir::System makes FIFOs and dangling links show up as well, so leftovers of these kinds
        // are seen. A folder that does not exist gives an empty list too.
        return QDir(path(folder)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Has to follow the format of the names given to pasted images: local time, to the second,
    // taken from the fixture's clock.
    QString stamp() const { return clock.now().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss")); }
    void selectProject(const QString& folder)
    {
        QDir().mkpath(path(folder));
        ProjectFolder project;
        project.url = url(folder);
        projects().setSelectedProject(project);
    }
};

TEST(ImageInsertionRoutes, APastedImageIsWrittenBesideTheDocumentAndReferencedOnItsOwnLine)
{
    ImageRoutes f;
    f.openDocument("docs/My Notes.md", "ab");
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(Qt::blue);

    // Two pastes at the same clock time want the same file name, so the second has to move on to
    // "-2".
    f.assets().insertPastedImageData(image);
    f.assets().insertPastedImageData(image);

    const QString name = "image-" + f.stamp();
    EXPECT_EQ(f.text(), "ab\n![Image description](My%20Notes.assets/" + name +
                            ".png)\n![Image description](My%20Notes.assets/" + name + "-2.png)");
    EXPECT_EQ(f.status(), "Inserted the pasted image");
    // The entries are sorted by name, and '-' comes before '.', which puts the second file first.
    EXPECT_EQ(f.entries("docs/My Notes.assets"), (QStringList{name + "-2.png", name + ".png"}));
    const QImage written(f.path("docs/My Notes.assets/" + name + ".png"));
    EXPECT_EQ(written.size(), QSize(3, 2));
    EXPECT_EQ(written.pixelColor(1, 1), QColor(Qt::blue));
}

TEST(ImageInsertionRoutes, WhatIsAlreadyAtATargetNameIsNeverReplaced)
{
    ImageRoutes f;
    f.openDocument("Notes.md", "");
    // Taken before the paste so that the names in its way can be laid out. This relies on the
    // clock standing still until the image is inserted.
    const QString name = "image-" + f.stamp();
    f.writeFile("Notes.assets/photo.png", "mine");
    f.writeFile("Notes.assets/" + name + ".png", "mine too");
    // A dangling link counts as taken: writing through it would create a file where it points.
    ASSERT_EQ(::symlink(QFile::encodeName(f.path("elsewhere.png")).constData(),
                        QFile::encodeName(f.path("Notes.assets/" + name + "-2.png")).constData()),
              0);
    const QUrl photo = f.writeFile("Downloads/photo.png", pngBytes());

    // photo.png is taken, so the copy becomes photo-2.png, and both the status and the alt text
    // are checked: the alt text stays "photo", from the source's name.
    f.assets().insertDroppedMediaFile(photo, f.tabs().activeSessionID());
    EXPECT_EQ(f.status(), "Inserted image photo-2.png");
    f.assets().insertPastedImageData(QImage(f.path("Downloads/photo.png")));

    // For the paste, the plain name is a file and "-2" is the dangling link, so the first free
    // name is "-3".
    EXPECT_EQ(f.text(), "![photo](Notes.assets/photo-2.png)\n![Image description](Notes.assets/" + name + "-3.png)");
    EXPECT_EQ(readFile(f.path("Notes.assets/photo.png")), "mine");
    EXPECT_EQ(readFile(f.path("Notes.assets/photo-2.png")), pngBytes());
    EXPECT_EQ(readFile(f.path("Notes.assets/" + name + ".png")), "mine too");
    // Had the link been followed, the image would have turned up here.
    EXPECT_FALSE(QFileInfo::exists(f.path("elsewhere.png")));
}

TEST(ImageInsertionRoutes, EachKindOfDocumentKeepsItsImagesInItsOwnFolder)
{
    struct Case {
        const char* document; // a file name, or empty for a draft
        bool project;
        const char* assetFolder;
        const char* parent;
    };
    // A saved document uses its own folder even with a project selected, as "a.b.md" shows. Only
    // the last suffix is dropped, so "a.b.md" gives "a.b.assets", while ".md" keeps its whole
    // name. The draft falls back to the project's Assets.
    const Case cases[] = {
        {"Notes.md", false, "Notes.assets", ""}, {"a.b.md", true, "a.b.assets", ""},
        {".md", false, ".md.assets", ""},        {"sub/Readme", false, "sub/Readme.assets", "sub"},
        {"", true, "project/Assets", "project"},
    };
    for (const Case& c : cases) {
        ImageRoutes f;
        if (c.project)
            f.selectProject("project");
        if (*c.document)
            f.openDocument(c.document, "");
        else
            f.openUntitled("");
        const WorkspaceAssets::ImageAssetLocation location = f.assets().imageAssetDirectory();
        EXPECT_EQ(QDir::cleanPath(location.assetDirectory.toLocalFile()), f.path(c.assetFolder)) << c.document;
        ASSERT_TRUE(location.assetParentDirectory) << c.document;
        // Both sides are cleaned because an empty parent stands for the root folder, where one
        // path may end in a slash and the other not.
        EXPECT_EQ(QDir::cleanPath(location.assetParentDirectory->toLocalFile()), QDir::cleanPath(f.path(c.parent)));
        EXPECT_FALSE(QFileInfo::exists(f.path(c.assetFolder))) << "nothing is created before a write";
    }
}

TEST(ImageInsertionRoutes, ADraftInAProjectLinksIntoTheProjectsAssets)
{
    ImageRoutes f;
    f.selectProject("project");
    f.openUntitled("");
    f.assets().insertDroppedMediaFile(f.writeFile("in/shot.png", pngBytes()), f.tabs().activeSessionID());

    EXPECT_EQ(f.text(), "![shot](Assets/shot.png)");
    EXPECT_EQ(readFile(f.path("project/Assets/shot.png")), pngBytes());
    // The closing slash matters when links are resolved: without it a relative address would
    // replace "project" instead of going below it.
    EXPECT_EQ(f.assets().imageLinkBaseDirectory()->toLocalFile(), f.path("project") + "/");
}

TEST(ImageInsertionRoutes, ADraftWithoutAProjectLinksToTheDraftsFolderByItsFullAddress)
{
    ImageRoutes f;
    const QByteArray previousDataHome = qgetenv("XDG_DATA_HOME");
    // Moves the data folder into the test's own folder, under a name with an apostrophe, a space
    // and parentheses to try the encoding of the link. The variable belongs to the whole process,
    // so it is set back once the drop is done.
    qputenv("XDG_DATA_HOME", QFile::encodeName(f.path("it's (data)")));
    f.openUntitled("");
    EXPECT_FALSE(f.assets().imageLinkBaseDirectory());
    const WorkspaceAssets::ImageAssetLocation location = f.assets().imageAssetDirectory();
    // No parent is reported for the drafts folder, unlike the folders beside a document or in a
    // project.
    EXPECT_FALSE(location.assetParentDirectory);

    f.assets().insertDroppedMediaFile(f.writeFile("in/shot.png", pngBytes()), f.tabs().activeSessionID());
    qputenv("XDG_DATA_HOME", previousDataHome);

    // The apostrophe becomes %27 and the space %20. The parentheses stay as they are, which the
    // angle brackets around the destination allow.
    EXPECT_EQ(f.text(), "![shot](<file://" + f.root.path() + "/it%27s%20(data)/LumarooMarkdown2/Assets/shot.png>)")
        << f.text().toStdString();
    EXPECT_EQ(readFile(f.path("it's (data)/LumarooMarkdown2/Assets/shot.png")), pngBytes());
}

TEST(ImageInsertionRoutes, AChosenFileIsReferencedWithItsNameEncodedWhereTheCaretIs)
{
    ImageRoutes f;
    // A range of length 0 at 2 is a caret between "ab" and "cd", so the reference needs a line
    // break on both sides.
    f.openDocument("Notes.md", "abcd", DocumentTextRange{2, 0});
    f.dialogs.script.fileAnswers.push_back({f.writeFile("in/it's.png", pngBytes())});

    f.assets().insertImageFromOpenPanel();

    // Only the destination is encoded; the alt text keeps the apostrophe as it is.
    EXPECT_EQ(f.text(), "ab\n![it's](Notes.assets/it%27s.png)\ncd");
    EXPECT_EQ(f.status(), "Inserted image it's.png");
    // Checked with ASSERT because first() on an empty list is not allowed.
    ASSERT_EQ(f.dialogs.script.fileChoices.size(), 1);
    const Dialogs::FileChoice& panel = f.dialogs.script.fileChoices.first();
    EXPECT_TRUE(panel.allowsMultipleSelection);
    EXPECT_EQ(panel.title, "Insert Image…");
    ASSERT_EQ(panel.nameFilters.size(), 1);
    for (const char* pattern : {"*.png", "*.jpg", "*.gif", "*.webp"})
        EXPECT_TRUE(panel.nameFilters.first().split(' ').contains(pattern)) << pattern;
}

TEST(ImageInsertionRoutes, SeveralChosenFilesGoOnConsecutiveLinesAndOnlyASingleOneTakesTheGivenText)
{
    ImageRoutes f;
    // The caret is at the end of "top", before a line break that is already there, so no second
    // break is added before "end".
    f.openDocument("Notes.md", "top\nend", DocumentTextRange{3, 0});
    // Each entry answers one panel: the first chooses three files, the second a single one.
    // Contents such as "b" are no real images, so these copies must not depend on decoding the
    // file.
    f.dialogs.script.fileAnswers.push_back(
        {f.writeFile("in/a.png", pngBytes()), f.writeFile("in/b.jpg", "b"), f.writeFile("in/c.gif", "c")});
    f.dialogs.script.fileAnswers.push_back({f.writeFile("in/d.webp", "d")});

    f.assets().insertImageFromOpenPanel(QStringLiteral("Given"));
    EXPECT_EQ(f.text(), "top\n![a](Notes.assets/a.png)\n![b](Notes.assets/b.jpg)\n![c](Notes.assets/c.gif)\nend");
    EXPECT_EQ(f.status(), "Inserted image c.gif");

    // The single file takes the given text without its outer spaces. It lands after c.gif because
    // the first insertion left the caret behind its last reference.
    f.assets().insertImageFromOpenPanel(QStringLiteral("  Given  "));
    EXPECT_TRUE(f.text().endsWith("![c](Notes.assets/c.gif)\n![Given](Notes.assets/d.webp)\nend"))
        << f.text().toStdString();
}

TEST(ImageInsertionRoutes, ThePanelIsShownOnlyForAnOpenDocumentAndACancelledOneChangesNothing)
{
    ImageRoutes f;
    f.assets().insertImageFromOpenPanel();
    EXPECT_EQ(f.status(), "No document is open.");
    EXPECT_TRUE(f.dialogs.script.fileChoices.isEmpty());

    f.openDocument("Notes.md", "ab");
    // An empty list of files is the answer of a cancelled panel.
    f.dialogs.script.fileAnswers.push_back({});
    f.assets().insertImageFromOpenPanel();
    EXPECT_EQ(f.dialogs.script.fileChoices.size(), 1);
    // This status is set before the panel comes up, and cancelling leaves it standing.
    EXPECT_EQ(f.status(), "Choose images to insert");
    EXPECT_EQ(f.text(), "ab");
    EXPECT_FALSE(QFileInfo::exists(f.path("Notes.assets")));
}

TEST(ImageInsertionRoutes, OneFailedFileOfSeveralStopsOnlyItself)
{
    ImageRoutes f;
    f.openDocument("Notes.md", "");
    ASSERT_EQ(::mkfifo(QFile::encodeName(f.path("x.png")).constData(), 0600), 0);
    // One file that can be copied, then a FIFO, then a path where nothing exists: the first must
    // be inserted although the other two fail.
    f.dialogs.script.fileAnswers.push_back({f.writeFile("a.png", "a"), f.url("x.png"), f.url("missing.png")});

    f.assets().insertImageFromOpenPanel();

    EXPECT_EQ(f.text(), "![a](Notes.assets/a.png)");
    EXPECT_TRUE(f.status().startsWith("Could not insert the image: ")) << f.status().toStdString();
    // The failed copies must not leave a partly written file either.
    EXPECT_EQ(f.entries("Notes.assets"), QStringList{"a.png"});
}

TEST(ImageInsertionRoutes, ADroppedMediaFileIsReferencedLikeAnImageWithItsOwnStatus)
{
    ImageRoutes f;
    f.openDocument("Notes.md", "");
    // The upper-case suffix is still recognised as media and is kept as written in the name of the
    // copy.
    f.assets().insertDroppedMediaFile(f.writeFile("in/clip.MOV", "movie"), f.tabs().activeSessionID());

    EXPECT_EQ(f.text(), "![clip](Notes.assets/clip.MOV)");
    EXPECT_EQ(f.status(), "Inserted media clip.MOV");
    EXPECT_EQ(readFile(f.path("Notes.assets/clip.MOV")), "movie");
}

TEST(ImageInsertionRoutes, ADroppedFIFOFailsAtOnceAndLeavesNothing)
{
    ImageRoutes f;
    f.openDocument("Notes.md", "ab");
    ASSERT_EQ(::mkfifo(QFile::encodeName(f.path("x.png")).constData(), 0600), 0);
    // Without a writer on the other end, reading the FIFO would block here for good.
    f.assets().insertDroppedMediaFile(f.url("x.png"), f.tabs().activeSessionID());

    EXPECT_TRUE(f.status().startsWith("Could not insert the image: ")) << f.status().toStdString();
    EXPECT_EQ(f.text(), "ab");
    // This holds whether the asset folder was created and left empty or never created.
    EXPECT_EQ(f.entries("Notes.assets"), QStringList());
}

TEST(ImageInsertionRoutes, AChangeWhilePickingInsertsNothingAndCopiesNothing)
{
    ImageRoutes f;
    const QUuid id = f.openDocument("Notes.md", "ab");
    f.dialogs.script.fileAnswers.push_back({f.writeFile("in/a.png", "a")});
    // Runs while the panel waits for its answer, so the document is no longer the one the panel
    // was opened for when the file comes back.
    f.dialogs.whilePanelIsUp = [&] { f.type(id, "abc"); };

    f.assets().insertImageFromOpenPanel();

    EXPECT_EQ(f.text(), "abc");
    EXPECT_EQ(f.status(), "The document changed while this action was waiting. Nothing was done.");
    // The change is noticed before anything is stored, so not even the folder is created.
    EXPECT_FALSE(QFileInfo::exists(f.path("Notes.assets")));
}

TEST(ImageInsertionRoutes, AChangeWhileStoringInsertsNothingButKeepsTheCopy)
{
    // The callbacks below capture these two by reference, because the fixture is built from the
    // callbacks and can only be filled in afterwards.
    QUuid id;
    ImageRoutes* fixture = nullptr;
    FileAccessServices access = FileAccessServices::platform();
    // The copy holds access to its source: the moment to type, as a user could while a panel is up.
    access.startAccessing = [&](const QUrl& url) {
        // The fixture pointer is null while the fixture is being built, and only the access to the
        // image itself is meant to set off the typing.
        if (url.fileName() == "a.png" && fixture)
            fixture->type(id, "abc");
        return true;
    };
    access.stopAccessing = [](const QUrl&) {};
    ImageRoutes f(QString(), access);
    fixture = &f;
    id = f.openDocument("Notes.md", "ab");

    f.assets().insertDroppedMediaFile(f.writeFile("in/a.png", "a"), id);

    EXPECT_EQ(f.text(), "abc");
    EXPECT_EQ(f.status(), "The document changed while this action was waiting. Nothing was done.");
    // Here the change comes once storing has begun, so the copy is finished and stays; only the
    // reference is left out.
    EXPECT_EQ(readFile(f.path("Notes.assets/a.png")), "a");
}

TEST(ImageInsertionRoutes, ARefusedEditKeepsItsStatusAndTheCopy)
{
    ImageRoutes f;
    // The tab's text shows each line break as one "\n", so these bytes become 5 characters and the
    // range {0, 5} covers the CRLF and the LF together.
    const QUuid id = f.openFile(f.writeFile("Notes.md", "a\r\nb\nc"));
    // The reference would replace line breaks of both kinds at once.
    f.type(id, f.text(), DocumentTextRange{0, 5});
    f.assets().insertDroppedMediaFile(f.writeFile("in/a.png", "a"), f.tabs().activeSessionID());

    EXPECT_EQ(f.status(),
              "This selection mixes line-ending styles; formatting that adds or removes line breaks here is not "
              "applied.");
    EXPECT_EQ(f.text(), "a\nb\nc");
    // The edit is refused only after the file has been stored, so the copy remains without a
    // reference.
    EXPECT_EQ(readFile(f.path("Notes.assets/a.png")), "a");
}

TEST(ImageInsertionRoutes, ADropWithoutItsTabStoresNothing)
{
    ImageRoutes f;
    // With a project selected there is a folder the image could go to, so the checks at the end
    // show that it is not used as a fallback.
    f.selectProject("project");
    const QUrl image = f.writeFile("in/a.png", "a");
    f.assets().insertDroppedMediaFile(image, std::nullopt);
    EXPECT_EQ(f.status(), "No document is open.");

    const QUuid closed = f.openDocument("Closed.md", "x");
    f.openDocument("Open.md", "y");
    // Keeps only the tab opened last, which closes "Closed.md" while its id is still at hand.
    f.tabs().setSessions({f.tabs().sessions().last()});
    f.assets().insertDroppedMediaFile(image, closed);
    // A drop on a closed tab must not be sent to the tab that happens to be active.
    EXPECT_EQ(f.text(), "y");
    EXPECT_FALSE(QFileInfo::exists(f.path("project/Assets")));
    EXPECT_FALSE(QFileInfo::exists(f.path("Closed.assets")));
    EXPECT_FALSE(QFileInfo::exists(f.path("Open.assets")));
}

TEST(ImageInsertionRoutes, AnImageDroppedWithADocumentGoesToTheTabItWasDroppedOn)
{
    ImageRoutes f;
    const QUuid target = f.openDocument("Target.md", "t");
    const QUrl image = f.writeFile("in/a.png", "a");
    // The folder and the document of the same drop are handled first, and the document opens a tab.
    f.documentOperations().handleDroppedFile(f.writeFile("Other.md", "o"));
    // Opening the dropped document is finished here; only then is the other tab active, which is
    // the state this test needs.
    f.finishBackgroundWork();
    ASSERT_EQ(test::activeFileName(f.tabs()), "Other.md");

    f.assets().insertDroppedMediaFile(image, target);

    // The drop brings its target tab back to the front before it inserts.
    EXPECT_EQ(f.tabs().activeSessionID(), target);
    EXPECT_EQ(f.editorContent().documentText(target), "t\n![a](Target.assets/a.png)");
    for (const DocumentSession& session : f.tabs().sessions()) {
        if (session.id != target) {
            EXPECT_EQ(session.text(), "o");
        }
    }
}

TEST(ImageInsertionRoutes, APastedImageWithoutAPNGFormFailsCleanly)
{
    // The first image is null. The second needs 20,000 x 20,000 x 4 = 1.6 billion bytes; if that
    // cannot be allocated, QImage is null as well and the same result is expected.
    const QImage cases[] = {QImage(), QImage(20'000, 20'000, QImage::Format_ARGB32)};
    for (const QImage& image : cases) {
        ImageRoutes f;
        f.openDocument("Notes.md", "ab");
        f.assets().insertPastedImageData(image);
        EXPECT_EQ(f.status(), "Could not insert the image: The pasted image could not be read.");
        EXPECT_EQ(f.text(), "ab");
        EXPECT_EQ(f.entries("Notes.assets"), QStringList());
    }
}

TEST(ImageInsertionRoutes, AWriteRunsItsStepsInOrderAndTheFirstAccessErrorStands)
{
    ImageRoutes f;
    f.openDocument("Notes.md", "");
    QStringList steps;
    // The arguments are the preparation, whether to create the folder, and the write, whose return
    // value is handed back to the caller.
    const int value = f.assets().performAssetFolderWrite(
        [&] { steps << "prepare"; }, false,
        [&](const QUrl& folder) {
            // fileName() is empty for a path that ends in a slash, so the path is cleaned first.
            steps << "write " + QFileInfo(QDir::cleanPath(folder.toLocalFile())).fileName();
            return 7;
        });
    EXPECT_EQ(value, 7);
    EXPECT_EQ(steps, (QStringList{"prepare", "write Notes.assets"}));
    EXPECT_FALSE(QFileInfo::exists(f.path("Notes.assets"))) << "created only when asked";

    int writes = 0;
    try {
        // An empty preparation is allowed and simply skipped. With true the folder is created
        // before the write runs, so it is there even though the write fails.
        f.assets().performAssetFolderWrite({}, true, [&](const QUrl& folder) {
            ++writes;
            throw FileSystemError(EACCES, folder.toLocalFile());
        });
        ADD_FAILURE() << "the refusal was swallowed";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.code(), EACCES);
    }
    EXPECT_EQ(writes, 1) << "no folder can be granted here, so nothing is retried";
    EXPECT_TRUE(QFileInfo(f.path("Notes.assets")).isDir());

    // The preparation throws before the write is reached, and its error comes out to the caller.
    EXPECT_THROW(f.assets().performAssetFolderWrite([] { throw FileSystemError(EIO, "x"); }, true,
                                                    [&](const QUrl&) { ++writes; }),
                 FileSystemError);
    EXPECT_EQ(writes, 1) << "a failed preparation ends the write";
}

TEST(ImageInsertionRoutes, TheAccessScopeOpensTheDocumentsAccessAddressAndAlwaysEnds)
{
    // Declared before the fixture so that it outlives it: the callbacks may still write to it
    // while the fixture is taken down.
    QStringList log;
    FileAccessServices access = FileAccessServices::platform();
    access.startAccessing = [&](const QUrl& url) {
        log << "start " + url.fileName();
        return true;
    };
    access.stopAccessing = [&](const QUrl& url) { log << "stop " + url.fileName(); };
    ImageRoutes f(QString(), access);
    f.openDocument("Notes.md", "");
    QList<DocumentSession> sessions = f.tabs().sessions();
    // Gives the access address another name than the document's own file, so the log shows which
    // of the two is opened.
    sessions[0].fileAccessURL = f.url("Access.md");
    f.tabs().setSessions(sessions);
    f.tabs().setActiveSessionID(sessions[0].id);
    f.selectProject("project");

    // Drops whatever opening the document and selecting the project logged, leaving only the
    // scope's own calls.
    log.clear();
    EXPECT_THROW(f.assets().withAssetFolderAccess(std::nullopt,
                                                  [&] {
                                                      log << "body";
                                                      throw MarkdownWorkspaceError::failed("no");
                                                  }),
                 MarkdownWorkspaceError);
    // Access ends in the reverse of the order it began, and both ends come although the body
    // throws.
    EXPECT_EQ(log, (QStringList{"start Access.md", "start project", "body", "stop project", "stop Access.md"}));
}

} // namespace
} // namespace lumaroo
