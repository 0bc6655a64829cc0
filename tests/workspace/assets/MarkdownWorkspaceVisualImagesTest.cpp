/*
 * Exercises the image side of a workspace for a visual editor: where a tab's images are looked up,
 * how pasted or dropped images are stored, and what is said about images that cannot be shown.
 * Storing several pasted images starts with a review of the target folder and an editor revision,
 * and a validation callback runs again and again around the writes. A mismatch is thrown as an
 * error, which refusal() turns into text for comparison. Imports and staging hand back Markdown
 * and leave the document's text alone, so the tests check the returned references, the files on
 * disk and the status separately.
 */
#include "platform/files/FileSystemError.h"
#include "workspace/assets/MarkdownImageImport.h"
#include "workspace/assets/MarkdownWorkspaceError.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/support/CommandFixture.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace lumaroo {
namespace {

// In these tests this text arrives in a thrown error; several of them check that the status stays
// empty at the same time.
const QString changedDuringAction =
    QStringLiteral("The document changed while this action was waiting. Nothing was done.");
// What staging throws for a list it does not accept: too many images, an empty one or one that is
// too large.
const QString unconfirmed = QStringLiteral("The editor holds text that is not confirmed yet. Nothing was done.");

QByteArray pngBytes()
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // The marker keeps a file that is missing apart from one that is empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The text of the refusal a call throws, or "<none>" when it goes through.
template <typename Call> QString refusal(Call&& call)
{
    // Other exception types pass through and fail the test, so a file system error cannot be taken
    // for a refusal. The call's return value is dropped.
    try {
        call();
    } catch (const MarkdownWorkspaceError& error) {
        return error.description();
    }
    return QStringLiteral("<none>");
}

// Real files in a fresh folder, English texts, and tabs as the visual editor would see them.
struct VisualImages : test::CommandFixture {
    test::EnglishTexts english{localization};

    QUuid openDocument(const QString& name, const QString& text)
    {
        const QUuid id = openFile(writeFile(name, text.toUtf8()));
        type(id, text);
        status().setStatusMessage(QString()); // what typing says is not what these tests look at
        return id;
    }
    QString path(const QString& name) const { return root.filePath(name); }
    QStringList entries(const QString& folder) const
    {
        return QDir(path(folder)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    // The slash at the end counts in comparisons: QUrl treats a folder address with it and one
    // without it as different.
    QUrl folderURL(const QString& name) const { return QUrl::fromLocalFile(path(name) + u'/'); }
    void selectProject(const QUrl& url)
    {
        ProjectFolder project;
        project.url = url;
        projects().setSelectedProject(project);
    }
    // Read at the moment of the call. A test that wants an outdated revision has to fetch it
    // before it types.
    MarkdownWorkspaceEditingState::EditorRevision revision()
    {
        return tabs().activeSession().editingState.currentRevision();
    }
    // Stages for the active tab at its current revision, so a tab has to be open. Refusals then
    // come from the images, the validation or the state of the workspace, not from an old
    // revision.
    QList<MacVisualStagedPasteAsset> stage(const QList<QByteArray>& images,
                                           const std::function<void()>& validation = {})
    {
        return assets().stageVisualPasteImageAssets(images, QStringLiteral("Image description"),
                                                    *tabs().activeSessionID(), revision(), validation);
    }
};

TEST(VisualImageResourceContext, EachTabResolvesAgainstItsOwnFolderAndTakesTheProjectOnlyWhenItBelongsToIt)
{
    struct Case {
        const char* name;
        // Opens the tab the context is asked for; the fixture's project is selected and a folder granted.
        std::function<QUuid(VisualImages&)> open;
        const char* baseFolder; // empty: none
        // Takes the project's URL as it was stored, because the expected list has to contain that
        // very spelling. Lists compare in order, so a swapped or repeated entry fails too.
        std::function<QList<QUrl>(VisualImages&, const QUrl& storedProject)> accessURLs;
    };
    const QList<Case> cases{
        {"a background tab saved in the project",
         [](VisualImages& f) {
             // Built from a file snapshot with a granted URL of its own, so that the list shows
             // each source in turn: the document, the tab's grant, the granted folder that
             // ../pics/x.png leads to, and the project.
             DocumentSession tab = DocumentSession::initLoadedFile(
                 MarkdownFileStore().readFileSnapshot(f.writeFile("proj/notes/a.md", "![x](../pics/x.png)")),
                 std::nullopt, std::nullopt, {f.url("extra")});
             const QUuid id = f.addTab(tab);
             // Opening another tab puts the first one in the background, where the project has to
             // be matched by the document's location.
             f.openUntitled("");
             return id;
         },
         "proj/notes",
         [](VisualImages& f, const QUrl& project) {
             return QList<QUrl>{f.url("proj/notes/a.md"), f.url("extra"), f.url("proj/pics"), project};
         }},
        {"a background draft, which a project never claims",
         [](VisualImages& f) {
             // Same project and grant as in the last row, where the draft is active and resolves
             // against proj; in the background it gets neither a base folder nor access.
             const QUuid id = f.openUntitled("![x](pics/x.png)");
             f.openUntitled("");
             return id;
         },
         "", [](VisualImages&, const QUrl&) { return QList<QUrl>{}; }},
        {"a recovered tab, resolving against the file it was recovered from",
         [](VisualImages& f) {
             DocumentSession tab(QStringLiteral("![y](../proj/pics/y.png)"), std::nullopt, true);
             // From old/r.md the path ../proj/pics/y.png leads into proj/pics, so the granted
             // folder is listed. The recovered file itself and the project are not.
             tab.recoverySourceURL = f.url("old/r.md");
             return f.addTab(tab);
         },
         "old", [](VisualImages& f, const QUrl&) { return QList<QUrl>{f.url("proj/pics")}; }},
        {"a saved document outside the project",
         [](VisualImages& f) { return f.openDocument("elsewhere/b.md", "![z](/nowhere/z.png)"); }, "elsewhere",
         [](VisualImages& f, const QUrl&) { return QList<QUrl>{f.url("elsewhere/b.md")}; }},
        {"the active draft in the project", [](VisualImages& f) { return f.openUntitled(""); }, "proj",
         [](VisualImages& f, const QUrl& project) {
             return QList<QUrl>{f.url("proj/pics"), project};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisualImages f;
        QDir().mkpath(f.path("proj/pics"));
        // The project's URL goes into the access list exactly as the workspace keeps it.
        const QUrl storedProject = QUrl::fromLocalFile(f.path("proj/notes/../"));
        f.selectProject(storedProject);
        // Keyed by path, with the URL to hand out as the value. It is granted in every row, yet
        // listed just where an image path or the project leads to it.
        f.saving().assetFolderAccessURLs().insert(f.path("proj/pics"), f.url("proj/pics"));
        f.assets().setImageResourceRevision(7);
        const QUuid id = c.open(f);

        const std::optional<MacVisualImageResourceContext> context = f.assets().imageResourceContext(id);
        ASSERT_TRUE(context);
        // Tests the first character of the name: an empty string stands for a tab without a base
        // folder and expects no value at all.
        EXPECT_EQ(context->baseURL, *c.baseFolder ? std::optional<QUrl>(f.folderURL(c.baseFolder)) : std::nullopt);
        EXPECT_EQ(context->accessURLs, c.accessURLs(f, storedProject));
        EXPECT_EQ(context->resourceRevision, 7u);
    }
}

TEST(VisualImageResourceContext, NoTabNoContext)
{
    VisualImages f;
    f.openUntitled("");
    // A fresh UUID matches no tab. Another tab is open, so falling back to the active one would be
    // noticed.
    EXPECT_FALSE(f.assets().imageResourceContext(QUuid::createUuid()));
}

TEST(VisualImageImports, APastedImageAndADroppedFileAreStoredBesideTheDocumentAndReferenced)
{
    VisualImages f;
    const QUuid id = f.openDocument("docs/My Notes.md", "text");
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::blue);

    // Names of pasted images carry this time and, unlike those of screenshots, no random part.
    const QString stamp = f.clock.now().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    EXPECT_EQ(f.assets().importVisualPastedImage(image, id),
              "![Image description](My%20Notes.assets/image-" + stamp + ".png)");
    // Compares a pixel, since the workspace encodes the image itself and the test has no bytes to
    // hold against the file.
    EXPECT_EQ(QImage(f.path("docs/My Notes.assets/image-" + stamp + ".png")).pixelColor(2, 2), QColor(Qt::blue));

    const QUrl source = f.writeFile("in/it's.png", pngBytes());
    // Without a given description the file name up to its extension becomes the alternative text.
    // The apostrophe stays in that text and on disk but is written as %27 in the address.
    EXPECT_EQ(f.assets().importVisualImageFile(source, id, std::nullopt), "![it's](My%20Notes.assets/it%27s.png)");
    // The same source a second time finds its name taken and gets -2 instead of replacing the
    // first copy. The given description loses the blanks around it.
    EXPECT_EQ(f.assets().importVisualImageFile(source, id, QStringLiteral("  Chart ")),
              "![Chart](My%20Notes.assets/it%27s-2.png)");
    EXPECT_EQ(readFile(f.path("docs/My Notes.assets/it's-2.png")), pngBytes());
    // Three imports have gone through by now, and the document is still as it was opened.
    EXPECT_EQ(f.tabs().activeSession().text(), "text") << "the visual editor inserts the reference itself";

    QImage nothing;
    EXPECT_EQ(refusal([&] { f.assets().importVisualPastedImage(nothing, id); }), "The pasted image could not be read.");
}

TEST(VisualImageImports, NothingIsStoredForABackgroundTabOrDuringAFileMove)
{
    VisualImages f;
    const QUuid background = f.openDocument("a.md", "");
    // Opened second and therefore active, which leaves a.md as the background tab.
    const QUuid active = f.openDocument("b.md", "");
    const QUrl source = f.writeFile("in/p.png", pngBytes());
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::red);

    EXPECT_EQ(refusal([&] { f.assets().importVisualPastedImage(image, background); }), changedDuringAction);
    EXPECT_EQ(refusal([&] { f.assets().importVisualImageFile(source, background, std::nullopt); }),
              changedDuringAction);
    EXPECT_EQ(refusal([&] { f.assets().visualPasteAssetLocationReview(background); }), changedDuringAction);
    // From here the calls name the active tab, so the refusals come from the file move alone.
    f.fileOperations().setIsFileMoveInProgress(true);
    EXPECT_EQ(refusal([&] { f.assets().importVisualPastedImage(image, active); }), changedDuringAction);
    EXPECT_EQ(refusal([&] { f.assets().importVisualImageFile(source, active, std::nullopt); }), changedDuringAction);
    EXPECT_EQ(refusal([&] { f.assets().visualPasteAssetLocationReview(active); }), changedDuringAction);
    EXPECT_EQ(refusal([&] { f.stage({pngBytes()}); }), changedDuringAction);
    f.fileOperations().setIsFileMoveInProgress(false);

    // Missing folders show that each refusal came before anything was created, not after a write
    // that was taken back.
    EXPECT_FALSE(QFileInfo::exists(f.path("a.assets")));
    EXPECT_FALSE(QFileInfo::exists(f.path("b.assets")));
}

TEST(VisualPasteLocation, AReviewHoldsWhileNothingMovesAndFailsOnceTheDocumentProjectOrTabChanges)
{
    struct Case {
        const char* name;
        std::function<void(VisualImages&, const QUuid&)> change;
    };
    const QList<Case> cases{
        {"nothing", [](VisualImages&, const QUuid&) {}},
        {"another project", [](VisualImages& f, const QUuid&) { f.selectProject(f.url("other")); }},
        {"another tab", [](VisualImages& f, const QUuid&) { f.openUntitled(""); }},
        {"the tab closed", [](VisualImages& f, const QUuid&) { f.tabs().setSessions({}); }},
        {"the document saved elsewhere",
         [](VisualImages& f, const QUuid& id) {
             // The list is changed as a copy and set back as a whole. Nothing moves on disk; the
             // tab's new address alone has to break the review.
             QList<DocumentSession> sessions = f.tabs().sessions();
             sessions[*indexOfSession(sessions, id)].fileURL = f.url("moved/Notes.md");
             f.tabs().setSessions(sessions);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisualImages f;
        f.selectProject(QUrl::fromLocalFile(f.root.path()));
        const QUuid id = f.openDocument("Notes.md", "");
        // The review records document, file, project and target folder as they are now. Verifying
        // it later compares them with the state at that time, so it has to be taken before the
        // change.
        const MacVisualPasteAssetLocationReview review = f.assets().visualPasteAssetLocationReview(id);
        EXPECT_EQ(review.documentID, id);
        EXPECT_EQ(review.fileURL, f.url("Notes.md"));
        EXPECT_EQ(review.projectURL, QUrl::fromLocalFile(f.root.path()));
        EXPECT_EQ(review.assetDirectory, f.folderURL("Notes.assets"));
        EXPECT_EQ(review.assetParentDirectory, QUrl::fromLocalFile(f.root.path() + u'/'));

        c.change(f, id);
        // The first letter picks the expectation: "nothing" is the one row starting with n.
        // Another row with that initial would be expected to pass.
        EXPECT_EQ(refusal([&] { f.assets().verifyVisualPasteAssetLocation(review); }),
                  *c.name == 'n' ? QStringLiteral("<none>") : changedDuringAction);
    }
}

TEST(VisualPasteStaging, EightImagesOfTheLargestSizeAreWrittenAsTheyCameUnderFreshNames)
{
    VisualImages f;
    const QUuid id = f.openDocument("Notes.md", "");
    // One buffer shared by all eight, so the test holds 32 MiB, not 256.
    const QByteArray largest(33554432, '\x5a');
    const QList<QByteArray> images(8, largest);
    int validations = 0;

    const QList<MacVisualStagedPasteAsset> staged = f.stage(images, [&] { ++validations; });

    ASSERT_EQ(staged.size(), 8);
    // With eight images this asks for at least ten calls. It is a lower bound, so further checks
    // in between may be added.
    EXPECT_GE(validations, 8 + 2) << "before every image, and before and after the writes";
    // A UUID in capitals without braces, in groups of 8, 4, 4, 4 and 12 digits.
    const QRegularExpression name(
        QStringLiteral("^paste-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png$"));
    QStringList names;
    for (const MacVisualStagedPasteAsset& asset : staged) {
        const QString fileName = asset.fileURL.fileName();
        EXPECT_TRUE(name.match(fileName).hasMatch()) << fileName.toStdString();
        EXPECT_EQ(asset.fileURL, f.url("Notes.assets/" + fileName));
        EXPECT_EQ(asset.markdown, "![Image description](Notes.assets/" + fileName + ")");
        // The size is checked for each file, the full contents further down for the first one.
        EXPECT_EQ(QFileInfo(asset.fileURL.toLocalFile()).size(), largest.size());
        names.append(fileName);
    }
    // The random names come in the order of the images, while entries() sorts by name. Once both
    // are sorted, equality also shows that no other file was left in the folder.
    names.sort();
    EXPECT_EQ(f.entries("Notes.assets"), names);
    EXPECT_EQ(readFile(staged.first().fileURL.toLocalFile()), largest);
    // Finds the tab by its id in the session list, so the check does not depend on which tab is
    // active.
    EXPECT_EQ(f.tabs().sessions()[*indexOfSession(f.tabs().sessions(), id)].text(), "")
        << "the editor inserts the references";
}

TEST(VisualPasteStaging, TooManyEmptyOrOversizedImagesAreRefusedBeforeAnythingIsWritten)
{
    const QByteArray small = pngBytes();
    struct Case {
        const char* name;
        QList<QByteArray> images;
    };
    // Each row breaks one limit: nine images where eight are accepted, 33554433 bytes where
    // 33554432 are, and an image without bytes. The last two begin with a good image, so checking
    // each image just before its own write would leave a file behind.
    const Case cases[] = {
        {"nine images", QList<QByteArray>(9, small)},
        {"one byte too many", {small, QByteArray(33554433, '\x01')}},
        {"an empty image", {small, QByteArray()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisualImages f;
        f.openDocument("Notes.md", "");
        EXPECT_EQ(refusal([&] { f.stage(c.images); }), unconfirmed);
        EXPECT_FALSE(QFileInfo::exists(f.path("Notes.assets")));
        // The refusal reaches the caller as an error and leaves the status empty, since nothing
        // was stored.
        EXPECT_EQ(f.status().statusMessage(), "");
    }

    VisualImages none;
    none.openDocument("Notes.md", "");
    // An empty list is no refusal: the call returns without an error and does not create the
    // folder.
    EXPECT_TRUE(none.stage({}).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(none.path("Notes.assets")));
}

TEST(VisualPasteStaging, AnEditAfterTheReviewRefusesTheStagingWithNothingWritten)
{
    VisualImages f;
    const QUuid id = f.openDocument("Notes.md", "before");
    const MacVisualPasteAssetLocationReview review = f.assets().visualPasteAssetLocationReview(id);
    // Noted before the typing below, which moves the tab on to another revision. The assertion
    // after it makes sure that the two really differ.
    const MarkdownWorkspaceEditingState::EditorRevision observed = f.revision();
    f.type(id, "before, and typed on");
    f.status().setStatusMessage(QString());
    ASSERT_NE(f.revision(), observed);

    // The view host's validation: the review still holds, which it does, as only the text moved on.
    const auto validation = [&] { f.assets().verifyVisualPasteAssetLocation(review); };
    // The review passes its check, so the outdated revision is what causes this refusal.
    EXPECT_EQ(refusal([&] {
                  f.assets().stageVisualPasteImageAssets({pngBytes()}, QStringLiteral("Image description"), id,
                                                         observed, validation);
              }),
              changedDuringAction);
    EXPECT_FALSE(QFileInfo::exists(f.path("Notes.assets")));
    EXPECT_EQ(f.status().statusMessage(), "");

    // The caller's validation speaks first, with its own error.
    EXPECT_EQ(refusal([&] {
                  // The revision is current this time, leaving the callback as the one reason to
                  // fail. Its message has to come through unchanged.
                  f.assets().stageVisualPasteImageAssets(
                      {pngBytes()}, QStringLiteral("Image description"), id, f.revision(),
                      [] { throw MarkdownWorkspaceError::failed("the view went away"); });
              }),
              "the view went away");
    EXPECT_FALSE(QFileInfo::exists(f.path("Notes.assets")));
}

TEST(VisualPasteStaging, AFailureAfterTheFirstImageKeepsThatImageAndSaysThePasteFailed)
{
    VisualImages f;
    f.openDocument("Notes.md", "");
    // Once one image is in the folder the editor moves on: the second image is never written.
    const auto validation = [&] {
        // The folder is missing or empty until the first image is written, so the checks before
        // that pass and the next one throws.
        if (!f.entries("Notes.assets").isEmpty())
            throw MarkdownWorkspaceError::failed("The editor moved on.");
    };

    EXPECT_EQ(refusal([&] { f.stage({pngBytes(), pngBytes()}, validation); }), "The editor moved on.");

    const QStringList written = f.entries("Notes.assets");
    // The first image stays although the call failed, and the caller gets no list naming it.
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(readFile(f.path("Notes.assets/" + written.first())), pngBytes());
    // The caller gets the bare message, the status the same with a prefix. A status is set here
    // because an image was already stored; the next test shows a failure without one.
    EXPECT_EQ(f.status().statusMessage(), "Could not insert the image: The editor moved on.");
}

TEST(VisualPasteStaging, AFailureBeforeAnyImageSetsNoStatus)
{
    VisualImages f;
    const QUuid id = f.openDocument("Notes.md", "");
    const MarkdownWorkspaceEditingState::EditorRevision observed = f.revision();
    int calls = 0;
    // The tab goes away while the folder is being opened, before any image is written.
    const auto validation = [&] {
        // The first call passes and the second takes the active tab away. The callback itself
        // throws nothing, so staging has to look at the tab again after calling it.
        if (++calls == 2)
            f.tabs().setActiveSessionID(std::nullopt);
    };
    EXPECT_EQ(refusal([&] {
                  f.assets().stageVisualPasteImageAssets({pngBytes()}, QStringLiteral("Image description"), id,
                                                         observed, validation);
              }),
              changedDuringAction);
    // Asks for an empty listing, not for a missing folder, because the folder may have been
    // created by the time the tab goes away.
    EXPECT_TRUE(f.entries("Notes.assets").isEmpty());
    EXPECT_EQ(f.status().statusMessage(), "");
}

TEST(VisualPasteStaging, AFileAlreadyAtAStagedNameIsNeverReplaced)
{
    VisualImages f;
    const QUrl existing = f.writeFile("Notes.assets/paste-taken.png", "mine");
    try {
        // Calls the writing function directly with a name that is taken, as random names would
        // hardly ever collide in a test.
        MarkdownImageImport::writeExclusively(existing.toLocalFile(), pngBytes());
        ADD_FAILURE() << "an existing file was written over";
    } catch (const FileSystemError& error) {
        // EEXIST shows that creating the file was refused because the name exists, not that some
        // other step failed.
        EXPECT_EQ(error.code(), EEXIST);
    }
    EXPECT_EQ(readFile(existing.toLocalFile()), "mine");

    // Nor is a link followed to create a file where it points.
    ASSERT_EQ(::symlink(QFile::encodeName(f.path("elsewhere.png")).constData(),
                        QFile::encodeName(f.path("Notes.assets/paste-link.png")).constData()),
              0);
    EXPECT_THROW(MarkdownImageImport::writeExclusively(f.path("Notes.assets/paste-link.png"), pngBytes()),
                 FileSystemError);
    EXPECT_FALSE(QFileInfo::exists(f.path("elsewhere.png")));
}

TEST(VisualPasteStaging, ADraftWithoutAProjectReferencesItsImagesByTheirFullAddress)
{
    VisualImages f;
    const QByteArray previousDataHome = qgetenv("XDG_DATA_HOME");
    // Set before the review and the staging, as both work out the draft's folder. The variable
    // holds for the whole process and is put back below.
    qputenv("XDG_DATA_HOME", QFile::encodeName(f.path("it's data")));
    f.openUntitled("");
    const MacVisualPasteAssetLocationReview review =
        f.assets().visualPasteAssetLocationReview(*f.tabs().activeSessionID());
    QList<MacVisualStagedPasteAsset> staged;
    // Catches an exception here, so that the line restoring the variable is reached in any case.
    EXPECT_NO_THROW(staged = f.stage({pngBytes()}));
    qputenv("XDG_DATA_HOME", previousDataHome);

    EXPECT_FALSE(review.fileURL);
    // With neither a file nor a project there is no folder of a document to name as the parent.
    EXPECT_FALSE(review.assetParentDirectory);
    ASSERT_EQ(staged.size(), 1);
    const QString name = staged.first().fileURL.fileName();
    EXPECT_EQ(staged.first().fileURL, f.url("it's data/LumarooMarkdown2/Assets/" + name));
    // The blank becomes %20 and the apostrophe %27. The address contains no parentheses, and it
    // stands without angle brackets.
    EXPECT_EQ(staged.first().markdown,
              "![Image description](file://" + f.root.path() + "/it%27s%20data/LumarooMarkdown2/Assets/" + name + ")");
    EXPECT_EQ(readFile(f.path("it's data/LumarooMarkdown2/Assets/" + name)), pngBytes());
}

TEST(VisualPasteStagingDeathTest, TheReviewOffTheMainThreadStopsTheProgram)
{
    // In this style the child process runs the test program anew up to the death statement instead
    // of going on from a plain fork, which matters because the statement starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The fixture is built inside the statement and so lives in the child. The second argument is
    // matched against what the child prints to its error output before it stops.
    EXPECT_DEATH(
        {
            VisualImages f;
            const QUuid id = f.openDocument("Notes.md", "");
            std::thread([&] { f.assets().visualPasteAssetLocationReview(id); }).join();
        },
        "off the main thread");
}

TEST(VisualImageDiagnostics, EachProblemOfTheActiveTabBecomesItsStatus)
{
    using namespace MacVisualImageAccess;
    const QUrl image = QUrl::fromLocalFile(QStringLiteral("/pics/cat.png"));
    struct Case {
        AccessDiagnostic diagnostic;
        const char* status;
    };
    // The name shown is the last part of the URL, so /pics/cat.png gives cat.png. Without a URL
    // the source is shown as the document writes it, with %20 left encoded.
    const Case cases[] = {
        {Readable{image}, "This image cannot be shown."},
        {CloudFileNotDownloaded{image}, "“cat.png” is not on this computer yet."},
        {MissingFile{image}, "The image “cat.png” was not found."},
        {MissingFile{std::nullopt}, "The image “pics/%20cat.png” was not found."},
        {RemoteLoadFailed{QUrl(QStringLiteral("https://example.com/cat.png"))}, "This image cannot be shown."},
        {RemoteLoadFailed{std::nullopt}, "This image cannot be shown."},
        {InvalidOrUnsupportedImage{image}, "This file is not an image that can be shown."},
        // The folder offer belongs to the image-folder authorisation; nothing is said here.
        {PermissionDenied{image}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        VisualImages f;
        const QUuid background = f.openDocument("a.md", "");
        const QUuid active = f.openDocument("b.md", "");

        // The background tab comes first, while the status is still empty; after the active tab's
        // report an ignored one could not be told from a repeated one.
        f.assets().handleVisualImageAccessDiagnostic(QStringLiteral("pics/%20cat.png"), c.diagnostic, background);
        EXPECT_EQ(f.status().statusMessage(), "") << "a background tab's images are not on screen";
        f.assets().handleVisualImageAccessDiagnostic(QStringLiteral("pics/%20cat.png"), c.diagnostic, active);
        // The expected texts contain curly quotes, so the bytes of the literal have to be read as
        // UTF-8.
        EXPECT_EQ(f.status().statusMessage(), QString::fromUtf8(c.status));
        EXPECT_TRUE(f.dialogs.script.folderChoices.isEmpty() || std::holds_alternative<PermissionDenied>(c.diagnostic));
    }
}

} // namespace
} // namespace lumaroo
