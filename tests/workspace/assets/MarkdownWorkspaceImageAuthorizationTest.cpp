// Remembering the folder of a document's images: the request made for the active document, the folder
// panel, and what a choice means once the panel is answered, over real files and a scripted panel.

#include "document/editing/EditorContentParticipantFakes.h"
#include "persistence/support/QtPrinters.h"
#include "support/UnprivilegedFileAccess.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/ApplicationWorkspace.h"
#include "workspace/core/FileAccessServices.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/editing/WorkspaceFormattedEdits.h"
#include "workspace/files/WorkspaceSaveAssets.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/support/CommandFixture.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <set>

#include <sys/stat.h>

// GoogleTest finds this through the argument's own namespace. QUrl lives in the global one, so the
// function has to stand outside lumaroo.
static void PrintTo(const QUrl& url, std::ostream* out)
{
    *out << url.toString().toStdString();
}

namespace lumaroo {
namespace {

using test::CommandFixture;
using Case = WorkspaceAssets::ImageDirectoryAuthorizationOutcome::Case;

// "notes/Doc.md" showing "pics/a.png", both real files, open as the active tab.
struct ImageDocument {
    // Declared first because the constructor and the helpers below all work through it.
    CommandFixture f;
    QUuid id;
    // Empty until a test registers an editor; kept here so that the editor outlives the lambda
    // that creates it.
    std::shared_ptr<test::FakeSourceEditor> editor;

    explicit ImageDocument(const QByteArray& markdown = "# Trip\n![a](pics/a.png)\n")
    {
        f.writeFile("notes/pics/a.png", "png");
        // An existing folder beside "pics", used as a wrong choice and as a detour in paths with
        // "..".
        QDir().mkpath(f.root.filePath("notes/other"));
        id = f.openFile(f.writeFile("notes/Doc.md", markdown));
    }

    QUrl url(const QString& path) const { return f.url(path); }
    // The remembered folders are looked up by cleaned local path, so comparisons with them go
    // through this helper. An empty name gives the root folder itself.
    QString path(const QString& name) const { return QDir::cleanPath(f.root.filePath(name)); }

    // Works on the tab that is active at the time of the call, and is empty when that tab does not
    // show the image.
    std::optional<WorkspaceAssets::ImageDirectoryAuthorizationRequest> imageRequest()
    {
        return f.assets().makeImageDirectoryAuthorizationRequest(url("notes/pics/a.png"), QStringLiteral("pics/a.png"),
                                                                 false);
    }
};

TEST(ImageDirectoryAuthorization, TheRequestNamesTheImageItsFolderAndTheDocumentAsItIs)
{
    ImageDocument d;
    // The target is taken as written with its "." and ".." segments removed.
    const auto request = d.f.assets().makeImageDirectoryAuthorizationRequest(d.url("notes/other/../pics/./a.png"),
                                                                             QStringLiteral("pics/a.png"), false);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->targetURL, d.url("notes/pics/a.png"));
    EXPECT_EQ(request->expectedDirectory, d.url("notes/pics"));
    EXPECT_FALSE(request->isDirectoryTarget);
    EXPECT_EQ(request->referencedDestination, QStringLiteral("pics/a.png"));
    // Origin and revision tie the request to the tab and the text of this moment, so that an
    // answer arriving later can be checked against them.
    EXPECT_EQ(request->origin, d.f.formattedEdits().captureContentActionOrigin());
    EXPECT_EQ(request->editorRevision, d.f.tabs().activeSession().editingState.currentRevision());

    // A folder target needs no destination from the text, and the expected folder is the target
    // itself rather than its parent.
    const auto folder = d.f.assets().makeImageDirectoryAuthorizationRequest(d.url("notes"), std::nullopt, true);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->expectedDirectory, d.url("notes"));
    EXPECT_TRUE(folder->isDirectoryTarget);
}

TEST(ImageDirectoryAuthorization, NoRequestForADestinationTheTextDoesNotShowAtTheTarget)
{
    ImageDocument d("![a](pics/a.png)\n`![b](pics/b.png)`\n");
    // A destination has to stand in the text outside code and lead from the document's folder to
    // exactly the given target. "pics/a.png" leads to "notes/pics/a.png", so the same destination
    // with a target in "notes/other" gets no request.
    const struct {
        const char* target;
        const char* destination;
    } cases[] = {
        {"notes/pics/b.png", "pics/b.png"},  // only inside code
        {"notes/pics/c.png", "pics/c.png"},  // not written at all
        {"notes/other/a.png", "pics/a.png"}, // written, but naming another file
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(d.f.assets().makeImageDirectoryAuthorizationRequest(d.url(c.target),
                                                                         QString::fromUtf8(c.destination), false))
            << c.target;
    }

    d.f.openUntitled("![a](pics/a.png)");
    EXPECT_FALSE(d.imageRequest()) << "the untitled tab is active now, and nothing resolves without its folder";
    // With no tab active even a folder request fails, although it needs no reference in a text.
    d.f.tabs().setSessions({});
    d.f.tabs().setActiveSessionID(std::nullopt);
    EXPECT_FALSE(d.f.assets().makeImageDirectoryAuthorizationRequest(d.url("notes"), std::nullopt, true));
}

TEST(ImageDirectoryAuthorization, TheImagesFolderOrAnyFolderAboveGrantsAnyOtherIsTheWrongFolder)
{
    // Choices are relative to the fixture's root, and the empty one is the root itself.
    // "notes/pic" and "notes/pics/deeper" are not created by this test: the verdict follows from
    // comparing path segments.
    const struct {
        const char* chosen;
        bool folderTarget; // the request is for "notes/pics" itself, not the image in it
        Case outcome;
    } cases[] = {
        {"notes/pics", false, Case::granted},
        {"notes", false, Case::granted},
        {"", false, Case::granted},
        {"notes/pics/a.png", false, Case::wrongDirectory}, // the file is no folder of its own
        {"notes/other", false, Case::wrongDirectory},
        {"notes/pic", false, Case::wrongDirectory}, // a name that only begins the right one
        {"notes/pics", true, Case::granted},
        {"notes", true, Case::granted},
        {"notes/pics/deeper", true, Case::wrongDirectory},
        {"notes/other", true, Case::wrongDirectory},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh document, since a folder remembered by an earlier case would
        // spoil the checks that nothing is remembered.
        ImageDocument d;
        // Needed for the English sentences compared below. Tests without it see message keys, such
        // as "editor.content.changedDuringAction".
        const test::EnglishTexts english(d.f.localization);
        const auto request = c.folderTarget ? d.f.assets().makeImageDirectoryAuthorizationRequest(d.url("notes/pics"),
                                                                                                  std::nullopt, true)
                                            : d.imageRequest();
        ASSERT_TRUE(request) << c.chosen;
        const QUrl chosen = QUrl::fromLocalFile(d.path(QString::fromUtf8(c.chosen)));
        // Read before the answer is resolved, because a grant must raise it by exactly one and a
        // wrong folder must leave it alone.
        const quint64 revision = d.f.assets().imageResourceRevision();

        const auto outcome = d.f.assets().resolveImageDirectoryAuthorization(*request, chosen);

        EXPECT_EQ(outcome.outcomeCase, c.outcome) << c.chosen << (c.folderTarget ? " for the folder" : "");
        // For the empty choice this is the name of the root folder, which differs from run to run
        // and so cannot be written as a literal.
        const QString name = QFileInfo(chosen.toLocalFile()).fileName();
        if (c.outcome == Case::granted) {
            EXPECT_EQ(outcome.grantedFolder, chosen);
            EXPECT_TRUE(d.f.saving().assetFolderAccessURLs().contains(d.path(QString::fromUtf8(c.chosen))));
            EXPECT_EQ(d.f.assets().imageResourceRevision(), revision + 1);
            EXPECT_EQ(d.f.status().statusMessage(),
                      QStringLiteral("“%1” is remembered for the document’s images; they were reloaded.").arg(name));
        } else {
            // The result names the folder that was wanted, not the one chosen. It is "pics" for
            // both kinds of request: as the parent of the image and as the folder target itself.
            EXPECT_EQ(outcome.expectedFolderName, QStringLiteral("pics")) << c.chosen;
            EXPECT_TRUE(d.f.saving().assetFolderAccessURLs().isEmpty()) << c.chosen;
            EXPECT_EQ(d.f.assets().imageResourceRevision(), revision);
            EXPECT_EQ(d.f.status().statusMessage(),
                      QStringLiteral("That folder does not hold the images. Choose “pics” or a folder above it."));
        }
    }
}

TEST(ImageDirectoryAuthorization, ACancelledPanelChangesNothing)
{
    ImageDocument d;
    const auto request = d.imageRequest();
    ASSERT_TRUE(request);
    // A marker text: a cancelled panel must not even replace the status message.
    d.f.status().setStatusMessage(QStringLiteral("before"));
    // No answer has been scripted, which the fake panel treats as a cancel. The recorded choice
    // below proves that the panel was really shown.
    EXPECT_FALSE(d.f.assets().presentImageDirectoryPanel(*request));
    EXPECT_EQ(d.f.dialogs.script.folderChoices.size(), 1);
    EXPECT_EQ(d.f.assets().resolveImageDirectoryAuthorization(*request, std::nullopt).outcomeCase, Case::cancelled);
    EXPECT_EQ(d.f.status().statusMessage(), QStringLiteral("before"));
    EXPECT_TRUE(d.f.saving().assetFolderAccessURLs().isEmpty());
    EXPECT_EQ(d.f.assets().imageResourceRevision(), 0u);
}

TEST(ImageDirectoryAuthorization, ThePanelOpensBesideTheExpectedFolderWithItProposedAndNoNewFolders)
{
    ImageDocument d;
    const test::EnglishTexts english(d.f.localization);
    const auto request = d.imageRequest();
    ASSERT_TRUE(request);
    // The answer has to be queued before the panel is presented, because the call returns only
    // once the panel is answered.
    d.f.dialogs.script.folderAnswers.push_back(d.url("notes/pics"));

    EXPECT_TRUE(d.f.assets().presentImageDirectoryPanel(*request));

    ASSERT_EQ(d.f.dialogs.script.folderChoices.size(), 1);
    const Dialogs::FolderChoice& panel = d.f.dialogs.script.folderChoices.first();
    // The panel starts one level up, in "notes", so that the wanted folder "pics" can be seen and
    // picked there.
    EXPECT_EQ(panel.startingFolder, d.url("notes"));
    EXPECT_EQ(panel.proposedName, QStringLiteral("pics"));
    EXPECT_FALSE(panel.canCreateDirectories);
    EXPECT_EQ(panel.title, QStringLiteral("Choose the Images’ Folder"));
    EXPECT_EQ(panel.prompt, QStringLiteral("Remember Folder"));
    EXPECT_TRUE(panel.message.contains(QStringLiteral("“pics”"))) << panel.message.toStdString();
    // Presenting the panel also resolves the answer, so the folder is remembered without a
    // separate call.
    EXPECT_TRUE(d.f.saving().assetFolderAccessURLs().contains(d.path("notes/pics")));
}

// What happens while the panel is up, or between the request and its resolution.
TEST(ImageDirectoryAuthorization, ADocumentChangedMeanwhileIsStaleAndNothingIsRemembered)
{
    // The folder chosen is the right one in every case, so only the change can cause the refusal.
    // Plain typing is enough, even though the reference stays in the text.
    const struct {
        const char* change;
        std::function<void(ImageDocument&)> act;
    } cases[] = {
        {"typing", [](ImageDocument& d) { d.f.type(d.id, "# Trip, longer\n![a](pics/a.png)\n"); }},
        {"the reference removed", [](ImageDocument& d) { d.f.type(d.id, "# Trip\n"); }},
        {"another tab", [](ImageDocument& d) { d.f.openUntitled("other"); }},
        {"the tab closed",
         [](ImageDocument& d) {
             d.f.tabs().setSessions({});
             d.f.tabs().setActiveSessionID(std::nullopt);
         }},
        {"input the editor has not handed over yet",
         [](ImageDocument& d) {
             // The fake editor starts from the session's text and types only after it is
             // registered, so the "x" is in the editor but not yet in the session. noteEditorInput
             // then tells the workspace that input is waiting.
             d.editor = std::make_shared<test::FakeSourceEditor>("source", d.id, d.f.tabs().activeSession().text());
             d.f.editorContentBoundary().registerParticipant(d.editor, d.id);
             d.editor->type("x");
             d.f.editing().noteEditorInput(d.id);
         }},
    };
    for (const auto& c : cases) {
        ImageDocument d;
        const auto request = d.imageRequest();
        ASSERT_TRUE(request);
        // Runs the change after the request was made and before the answer is resolved. The
        // captured references stay valid because the panel is answered within this round of the
        // loop.
        d.f.dialogs.whilePanelIsUp = [&] { c.act(d); };
        d.f.dialogs.script.folderAnswers.push_back(d.url("notes/pics"));

        EXPECT_FALSE(d.f.assets().presentImageDirectoryPanel(*request)) << c.change;
        EXPECT_EQ(d.f.status().statusMessage(), QStringLiteral("editor.content.changedDuringAction")) << c.change;
        // Resolving the same request once more, without a panel, shows that it stays stale and
        // that the check belongs to the resolution.
        EXPECT_EQ(d.f.assets().resolveImageDirectoryAuthorization(*request, d.url("notes/pics")).outcomeCase,
                  Case::staleContext)
            << c.change;
        EXPECT_TRUE(d.f.saving().assetFolderAccessURLs().isEmpty()) << c.change;
        EXPECT_EQ(d.f.assets().imageResourceRevision(), 0u) << c.change;
    }
}

TEST(ImageDirectoryAuthorization, AGrantIsPersistedReloadsTheImagesAndOpensThemFromThenOn)
{
    ImageDocument d;
    const auto request = d.imageRequest();
    ASSERT_TRUE(request);
    const QString text = d.f.tabs().activeSession().text();
    // The same question is asked again after the grant. It is empty here, so the later result can
    // only come from the remembered folder.
    EXPECT_TRUE(d.f.saving().imageAccessURLs(d.url("notes"), text).isEmpty());

    ASSERT_EQ(d.f.assets().resolveImageDirectoryAuthorization(*request, d.url("notes/pics")).outcomeCase,
              Case::granted);

    EXPECT_EQ(d.f.assets().imageResourceRevision(), 1u);
    EXPECT_EQ(d.f.saving().imageAccessURLs(d.url("notes"), text), QList<QUrl>{d.url("notes/pics")});
    // The grant is also written to the defaults, as a list with one bookmark per folder, and must
    // hold the same bytes that are kept in memory under the cleaned path.
    const std::optional<QList<QByteArray>> stored = d.f.defaults.dataList(WorkspaceSaveAssets::assetFolderBookmarksKey);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 1);
    EXPECT_EQ(stored->first(), d.f.saving().assetFolderAccessBookmarks().value(d.path("notes/pics")));
    // Resolves the stored bytes by themselves, as a later start of the application would have to,
    // and must arrive at the same folder.
    const auto resolved = FileAccessServices::platform().resolveBookmark(stored->first());
    ASSERT_TRUE(resolved);
    EXPECT_EQ(QDir::cleanPath(resolved->url.toLocalFile()), d.path("notes/pics"));
}

// Refuses the destinations named, as the image diagnosis would for images the file system will not read.
std::function<std::optional<QUrl>(const QString&)> refusing(const QUrl& base, std::set<QString> refused)
{
    // Both values are captured by copy, because the parameters are gone by the time the returned
    // function is called. An empty result means that the image is not refused.
    return [base, refused](const QString& destination) -> std::optional<QUrl> {
        if (!refused.count(destination))
            return std::nullopt;
        return QUrl::fromLocalFile(QDir::cleanPath(base.toLocalFile() + u'/' + destination));
    };
}

TEST(ImageDirectoryAuthorization, TheActiveDocumentAsksForItsFirstRefusedImageElseItsOwnFolder)
{
    // "pics/b.png" stands before "pics/a.png" on purpose, so that the order in the text differs
    // from the alphabetical one. The last line is a plain link, not an image.
    ImageDocument d("![ok](ok.png)\n![b](pics/b.png)\n![a](pics/a.png)\n[c](other/c.png)\n");
    d.f.writeFile("notes/pics/b.png", "png");
    d.f.writeFile("notes/other/c.png", "png");
    const QUrl notes = d.url("notes");
    // In the first case the set holds a before b, yet b is expected: the document's order decides,
    // not that of the refusals. With nothing refused the request falls back to the document's
    // folder and carries no destination.
    const struct {
        std::set<QString> refused;
        std::optional<QString> destination; // the request's; none for the document's folder
        QUrl target;
        bool refusedImage;
    } cases[] = {
        {{"pics/a.png", "pics/b.png"}, QStringLiteral("pics/b.png"), d.url("notes/pics/b.png"), true},
        {{"pics/a.png"}, QStringLiteral("pics/a.png"), d.url("notes/pics/a.png"), true},
        {{}, std::nullopt, notes, false},
    };
    for (const auto& c : cases) {
        const auto access =
            d.f.assets().makeImageAccessRequestForActiveDocument(std::nullopt, refusing(notes, c.refused));
        EXPECT_EQ(access.referencedImageLacksAccess, c.refusedImage);
        ASSERT_TRUE(access.request);
        EXPECT_EQ(access.request->referencedDestination, c.destination);
        EXPECT_EQ(access.request->targetURL, c.target);
        EXPECT_EQ(access.request->isDirectoryTarget, !c.destination.has_value());
    }

    // A refused image for which no request can be made (the file named is not the one the text shows) is
    // still the one asked about: the document's folder is not offered instead.
    const auto elsewhere = d.f.assets().makeImageAccessRequestForActiveDocument(
        std::nullopt, [&](const QString& destination) -> std::optional<QUrl> {
            // The text's "pics/a.png" leads to "notes/pics/a.png", so the URL reported here does
            // not match it and no request can be built.
            if (destination == QStringLiteral("pics/a.png"))
                return d.url("elsewhere/a.png");
            return std::nullopt;
        });
    EXPECT_TRUE(elsewhere.referencedImageLacksAccess);
    EXPECT_FALSE(elsewhere.request);
}

TEST(ImageDirectoryAuthorization, ADraftAsksForItsProjectsFolderAndWithoutOneForNothing)
{
    CommandFixture f;
    QDir().mkpath(f.root.filePath("project"));
    // With no image refused, what remains to be tested is which folder is offered instead.
    const auto refuseNothing = [](const QString&) { return std::optional<QUrl>(); };
    f.openUntitled("![a](a.png)");
    // Equal to a default request: there is nothing to ask for, and no image is reported as refused
    // either.
    EXPECT_EQ(f.assets().makeImageAccessRequestForActiveDocument(std::nullopt, refuseNothing),
              WorkspaceAssets::ImageAccessRequest{});

    ProjectFolder project;
    project.url = f.url("project");
    // A draft has no file and so no folder of its own; the selected project's folder takes that
    // place.
    f.projects().setSelectedProject(project);
    const auto access = f.assets().makeImageAccessRequestForActiveDocument(std::nullopt, refuseNothing);
    ASSERT_TRUE(access.request);
    EXPECT_FALSE(access.referencedImageLacksAccess);
    EXPECT_EQ(access.request->targetURL, f.url("project"));
    EXPECT_TRUE(access.request->isDirectoryTarget);

    // The project is still selected here, but without an active tab it is not offered.
    f.tabs().setSessions({});
    f.tabs().setActiveSessionID(std::nullopt);
    EXPECT_EQ(f.assets().makeImageAccessRequestForActiveDocument(std::nullopt, refuseNothing),
              WorkspaceAssets::ImageAccessRequest{});
}

TEST(ImageDirectoryAuthorization, ATabsImagesResolveBesideItsFileOrRecoverySourceElseInTheActiveTabsProject)
{
    CommandFixture f;
    ProjectFolder project;
    project.url = f.url("project");
    f.projects().setSelectedProject(project);
    const QUuid saved = f.openFile(f.writeFile("notes/Doc.md", "text"));
    DocumentSession recovered(QStringLiteral("text"), std::nullopt, true);
    // This file is never written. Only the folder in its path counts, which gives "old" as the
    // base.
    recovered.recoverySourceURL = f.url("old/Gone.md");
    const QUuid recoveredID = f.addTab(recovered);
    // Two drafts with the same text: the one opened last is active, so that alone explains why
    // their base folders differ.
    const QUuid background = f.openUntitled("draft");
    const QUuid active = f.openUntitled("draft");

    // Looks the session up anew on each call, so a change of the selected project shows at once.
    // The ID must belong to an open tab, as the index is dereferenced unchecked.
    const auto base = [&](const QUuid& id) {
        return f.assets().imageBaseDirectoryForSession(
            f.tabs().sessions().at(*indexOfSession(f.tabs().sessions(), id)));
    };
    EXPECT_EQ(base(saved), f.url("notes"));
    EXPECT_EQ(base(recoveredID), f.url("old"));
    EXPECT_EQ(base(active), f.url("project"));
    EXPECT_EQ(base(background), std::nullopt) << "the project stands for the active tab only";
    f.projects().setSelectedProject(std::nullopt);
    EXPECT_EQ(base(active), std::nullopt);
}

TEST(ImageDirectoryAuthorization, OnlyAnImageTheFileSystemRefusesCountsAsRefused)
{
    ImageDocument d("![a](pics/a.png)\n![b](locked/b.png)\n![c](gone.png)\n");
    d.f.writeFile("notes/locked/b.png", "png");
    ASSERT_TRUE(test::UnprivilegedFileAccess::reach(d.path("notes/pics")));
    // Mode 0 on the folder blocks the way to the image inside it, whatever the permissions of the
    // image file are.
    ASSERT_EQ(::chmod(QFile::encodeName(d.path("notes/locked")).constData(), 0), 0);
    MacVisualImageResourceContext context;
    context.baseURL = d.url("notes");

    // Root may read files regardless of their mode, so the checks run under this object, which has
    // to stay alive until the end of the test.
    const test::UnprivilegedFileAccess unprivileged;
    if (!test::UnprivilegedFileAccess::cannotRead(d.path("notes/locked/b.png")))
        GTEST_SKIP() << "this process reads files whatever their permissions (root without CAP_SETUID)";
    EXPECT_EQ(d.f.assets().permissionDeniedImageURL(QStringLiteral("locked/b.png"), context),
              d.url("notes/locked/b.png"));
    EXPECT_EQ(d.f.assets().permissionDeniedImageURL(QStringLiteral("locked/b.png"), std::nullopt), std::nullopt)
        << "without a resource context nothing is diagnosed";
    EXPECT_EQ(d.f.assets().permissionDeniedImageURL(QStringLiteral("pics/a.png"), context), std::nullopt) << "readable";
    EXPECT_EQ(d.f.assets().permissionDeniedImageURL(QStringLiteral("gone.png"), context), std::nullopt) << "missing";
    // A web address names no local file, so there are no permissions to diagnose.
    EXPECT_EQ(d.f.assets().permissionDeniedImageURL(QStringLiteral("https://example.com/a.png"), context),
              std::nullopt);

    // The document's request then names the refused image, not its folder.
    const auto access =
        d.f.assets().makeImageAccessRequestForActiveDocument(context.baseURL, [&](const QString& destination) {
            return d.f.assets().permissionDeniedImageURL(destination, context);
        });
    EXPECT_TRUE(access.referencedImageLacksAccess);
    ASSERT_TRUE(access.request);
    // The readable image comes first in the text and is passed over; the folder asked for is the
    // one that holds the refused image.
    EXPECT_EQ(access.request->expectedDirectory, d.url("notes/locked"));
}

// The command as the application installs it: the folder panel for the document's own folder.
TEST(ImageDirectoryAuthorization, TheCommandAsksForTheDocumentsFolderAndRemembersIt)
{
    ImageDocument d;
    // Connects the command with the folder panel, so it has to run before the command is called.
    ApplicationWorkspace::installImageAuthorization(*d.f.workspace);
    d.f.dialogs.script.folderAnswers.push_back(d.url("notes"));

    d.f.commands().authorizeImageAccess();

    ASSERT_EQ(d.f.dialogs.script.folderChoices.size(), 1);
    // The document's image can be read, so the request is for the document's own folder, and the
    // panel opens in the folder above it.
    EXPECT_EQ(d.f.dialogs.script.folderChoices.first().proposedName, QStringLiteral("notes"));
    EXPECT_EQ(d.f.dialogs.script.folderChoices.first().startingFolder, QUrl::fromLocalFile(d.f.root.path()));
    EXPECT_TRUE(d.f.saving().assetFolderAccessURLs().contains(d.path("notes")));
    EXPECT_EQ(d.f.assets().imageResourceRevision(), 1u);
}

} // namespace
} // namespace lumaroo
