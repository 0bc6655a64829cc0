/*
 * Drives the opening of documents, by URL and through the file panel, against real files in a
 * temporary directory, and reads the outcome from the tabs, the status message, the recent files
 * and the recorded dialogs. A WorkspaceFixture starts with one tab, the untouched sample; tests
 * that would be disturbed by it clear the sessions first. Status messages come out as bare keys
 * such as status.openedFile until an EnglishTexts object is set up, after which the tests compare
 * English wording. Where a test needs its own dialogs or access services, it drops the fixture's
 * workspace and builds another from a Services value before opening anything.
 */
#include "support/TemporaryDirectory.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WelcomeSampleDocument.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/OpeningFiles.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QFile>

#include <atomic>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumaroo;
using namespace lumaroo::test;

namespace {

// An untitled tab whose buffer holds the text after a byte-order mark.
DocumentSession untitledTabWithBOM(const QByteArray& text)
{
    // The tab comes first, with empty text, because the editing session made below must carry this
    // tab's id.
    DocumentSession tab{QString()};
    const MarkdownDocumentBuffer buffer = MarkdownDocumentBuffer::makeDocumentBufferFromContent(
        QByteArray("\xEF\xBB\xBF") + text, true, MarkdownDocumentBuffer::LineEnding::lf);
    tab.editingState = MarkdownWorkspaceEditingState(MarkdownEditingSession(buffer, tab.id), QUuid::createUuid());
    return tab;
}

// Appends the text to the end of the tab's text as a source edit, which makes an untouched draft a
// touched one. A failed ASSERT in here returns from this helper alone; the calling test goes on.
void typeInto(test::WorkspaceParts& workspace, const QUuid& id, const QString& text)
{
    ASSERT_TRUE(workspace.editorContent().updateSession(id, [&text](DocumentSession& session) {
        session.editingState.replaceMaterializedText(session.text() + text, {0, 0}, DocumentEditOrigin::source);
    }));
}

// Dialogs whose open panel lets something happen while it is up, and whose alerts all say stop.
class ActingDialogs final : public Dialogs {
public:
    // Runs inside chooseFiles before the choice is returned, so whatever it changes happens
    // between the panel's opening and the moment the workspace receives the files.
    std::function<void()> whilePanelIsUp;
    QList<QUrl> chosenFiles;
    // Kept in the order shown, so a test can count the alerts and read their texts afterwards.
    QList<Alert> alerts;

    int runAlert(const Alert& alert) override
    {
        alerts.append(alert);
        // The answer is the index of a button: with Skip This File at 0 and Stop Opening at 1,
        // this stops the opening.
        return 1;
    }
    TextPromptAnswer runTextPrompt(const TextPrompt&) override { return {}; }
    FieldsPromptAnswer runFieldsPrompt(const FieldsPrompt&) override { return {}; }
    std::optional<QUrl> chooseFolder(const FolderChoice&) override { return std::nullopt; }
    QList<QUrl> chooseFiles(const FileChoice&) override
    {
        // Calling an empty std::function throws, so a test that sets no action must pass by here.
        if (whilePanelIsUp)
            whilePanelIsUp();
        return chosenFiles;
    }
    std::optional<QUrl> chooseSaveLocation(const SaveLocationChoice&) override { return std::nullopt; }
};

} // namespace

// The name alone decides here: the refused files hold the same readable text as the accepted ones.
// A refusal must leave neither a tab nor a recent entry behind.
TEST(MarkdownWorkspaceOpening, OpensMarkdownAndTextFilesOfAnyCaseButRefusesOtherTypes)
{
    TemporaryDirectory root;
    struct Case {
        QString name;
        bool opens;
    };
    const Case cases[] = {{"a.md", true},
                          {"B.MD", true},
                          {"c.markdown", true},
                          {"d.txt", true},
                          {"e.Markdown", true},
                          {"f.rtf", false},
                          {"g.pdf", false},
                          {"noextension", false},
                          // The file manager and the open panel take a name of only an extension for one.
                          {".md", true},
                          {".Markdown", true},
                          {".rtf", false}};
    for (const Case& c : cases) {
        WorkspaceFixture w;
        // With the sample gone the list starts empty, so one tab after an opening, or none after a
        // refusal, is the result of this file alone.
        w.tabs().setSessions({});
        const QUrl url = writeFile(root, c.name, "# Title\n");
        EXPECT_EQ(w.documentOperations().openDocument(url), c.opens) << c.name.toStdString();
        if (c.opens) {
            ASSERT_EQ(w.tabs().sessions().size(), 1) << c.name.toStdString();
            EXPECT_EQ(w.tabs().activeSession().text(), QStringLiteral("# Title\n"));
            EXPECT_EQ(w.tabs().activeSession().fileURL, url);
            EXPECT_EQ(w.status().statusMessage(), QStringLiteral("status.openedFile"));
            ASSERT_EQ(w.saving().recentFiles().size(), 1);
            EXPECT_EQ(w.saving().recentFiles().first().url, url);
        } else {
            EXPECT_TRUE(w.tabs().sessions().isEmpty()) << c.name.toStdString();
            EXPECT_EQ(w.status().statusMessage(), QStringLiteral("status.unsupportedFileType")) << c.name.toStdString();
            EXPECT_TRUE(w.saving().recentFiles().isEmpty());
        }
    }
}

// Two spellings of one path must lead to one tab. Opening the second spelling counts as a success,
// but reports a switch of tabs instead of an opened file.
TEST(MarkdownWorkspaceOpening, AnOpenFileOnlySwitchesToItsTabHoweverItIsSpelled)
{
    TemporaryDirectory root;
    WorkspaceFixture w;
    w.tabs().setSessions({});
    const QUrl a = writeFile(root, "notes/a.md", "alpha");
    const QUrl b = writeFile(root, "notes/b.md", "beta");
    // The folder has to exist: the system resolves notes/sub/../a.md by walking through notes/sub,
    // and a missing part would make the path lead nowhere.
    makeFolder(root, "notes/sub");
    ASSERT_TRUE(w.documentOperations().openDocument(a));
    ASSERT_TRUE(w.documentOperations().openDocument(b));
    // The second file is active now, so the later switch back to a.md is visible as a change.
    ASSERT_EQ(activeFileName(w.tabs()), QStringLiteral("b.md"));

    const QUrl dotted = QUrl::fromLocalFile(root.filePath("notes/sub/../a.md"));
    EXPECT_TRUE(w.documentOperations().openDocument(dotted));
    // Neither a third tab nor a new order: the existing tab is made active where it stands.
    EXPECT_EQ(tabFileNames(w.tabs()), (QStringList{"a.md", "b.md"}));
    EXPECT_EQ(activeFileName(w.tabs()), QStringLiteral("a.md"));
    EXPECT_EQ(w.status().statusMessage(), QStringLiteral("status.switchedTab"));
}

// Each case starts with exactly one tab of some kind and then opens doc.md. An untouched draft is
// replaced by the file's tab, while a tab with something to lose stays and the file's tab is added
// after it.
TEST(MarkdownWorkspaceOpening, OnlyAnUntouchedDraftGivesUpItsPlace)
{
    TemporaryDirectory root;
    const QUrl file = writeFile(root, "doc.md", "# Doc\n");
    // The kinds of tab a case can start with; the switch below turns each into the workspace's
    // single tab.
    enum class Draft {
        welcomeSample,
        newDocument,
        emptyTab,
        demoArticle,
        newDocumentAfterBOM,
        typedIntoSample,
        savedFile
    };
    struct Case {
        const char* name;
        Draft draft;
        bool replaced;
    };
    const Case cases[] = {
        {"untouched welcome sample", Draft::welcomeSample, true},
        {"fresh new document", Draft::newDocument, true},
        {"empty tab", Draft::emptyTab, true},
        {"demonstration article", Draft::demoArticle, true},
        {"new-document text after a byte-order mark", Draft::newDocumentAfterBOM, false},
        {"welcome sample with one typed character", Draft::typedIntoSample, false},
        {"tab of another file", Draft::savedFile, false},
    };
    for (const Case& c : cases) {
        WorkspaceFixture w;
        switch (c.draft) {
        // Nothing to set up, as a new fixture already holds the sample.
        case Draft::welcomeSample:
            break;
        case Draft::newDocument:
            w.tabs().setSessions({});
            w.documentOperations().newDocument();
            break;
        case Draft::emptyTab:
        case Draft::demoArticle: {
            // Both are untitled tabs made straight from a text, so they differ in nothing but that
            // text.
            const DocumentSession tab(c.draft == Draft::emptyTab ? QString() : demoDocumentText());
            w.tabs().setSessions({tab});
            w.tabs().setActiveSessionID(tab.id);
            break;
        }
        case Draft::newDocumentAfterBOM: {
            const DocumentSession tab = untitledTabWithBOM("# \n\n");
            // The mark does not show in the tab's text. A comparison of texts alone could
            // therefore not tell this tab from one that holds the same characters without a mark,
            // yet this one must be kept.
            ASSERT_EQ(tab.text(), QStringLiteral("# \n\n"));
            w.tabs().setSessions({tab});
            w.tabs().setActiveSessionID(tab.id);
            break;
        }
        case Draft::typedIntoSample:
            typeInto(w, *w.tabs().activeSessionID(), QStringLiteral("x"));
            break;
        case Draft::savedFile:
            // The sample goes first; otherwise this setup would rely on the very replacement that
            // the test is about.
            w.tabs().setSessions({});
            ASSERT_TRUE(w.documentOperations().openDocument(writeFile(root, "other.md", "other")));
            break;
        }
        // The counts of 1 and 2 expected below hold only when the case starts with a single tab.
        ASSERT_EQ(w.tabs().sessions().size(), 1) << c.name;
        const QUuid before = w.tabs().sessions().first().id;

        ASSERT_TRUE(w.documentOperations().openDocument(file)) << c.name;
        // A replaced draft leaves 1 tab whose id is new; a kept one leaves 2, the first still
        // carrying the id from before. The id check also catches a draft that was refilled in
        // place.
        EXPECT_EQ(w.tabs().sessions().size(), c.replaced ? 1 : 2) << c.name;
        EXPECT_EQ(w.tabs().sessions().first().id == before, !c.replaced) << c.name;
        EXPECT_EQ(activeFileName(w.tabs()), QStringLiteral("doc.md")) << c.name;
    }
}

// The names all end in an accepted extension, so the refusals come from what lies at the path and
// not from its name. The file missing.md is deliberately not created.
TEST(MarkdownWorkspaceOpening, FilesThatCannotBeReadAreRefusedSayingWhy)
{
    TemporaryDirectory root;
    writeFile(root, "real.md", "real");
    // Opening a pipe for reading normally waits until something opens it for writing, so a reader
    // that did not look at the kind of file first could hang here. Mode 0600 rules out missing
    // permission as the reason.
    ASSERT_EQ(::mkfifo(root.filePath("pipe.md").toLocal8Bit().constData(), 0600), 0);
    // The link's own name looks like a document, but its target is a device that yields bytes
    // without end. The kind of the target has to be found out before reading.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), root.filePath("zero.md")));
    // 25 * 1024 * 1024 is 26,214,400 bytes of valid text, so its size is the one thing that can be
    // held against it.
    QByteArray large(25 * 1024 * 1024, 'a');
    writeFile(root, "large.md", large);
    // In UTF-8 the byte E9 announces two continuation bytes, and the line break that follows is
    // not one.
    writeFile(root, "latin1.md", "caf\xE9\n");
    // The length is given because the data contains a zero byte: taken as a C string it would end
    // after 10 of its 12 bytes.
    writeFile(root, "binary.txt", QByteArray("\x89PNG\r\n\x1A\n\xFF\xFE\x00\x01", 12));
    makeFolder(root, "folder.md");

    struct Case {
        QString name;
        QString why; // part of the status
    };
    const QList<Case> cases = {
        {"missing.md", "No such file"},      {"pipe.md", "not a regular file"}, {"zero.md", "not a regular file"},
        {"large.md", "larger than"},         {"latin1.md", "not valid UTF-8"},  {"binary.txt", "not valid UTF-8"},
        {"folder.md", "not a regular file"},
    };
    for (const Case& c : cases) {
        WorkspaceFixture w;
        // The cases look for parts of the English wording, which the bare keys would not contain.
        const EnglishTexts english(w.localization);
        // This list holds the untouched sample, so the comparison after the attempt also shows
        // that a failed opening does not cost the draft its place.
        const QList<DocumentSession> before = w.tabs().sessions();
        EXPECT_FALSE(w.documentOperations().openDocument(QUrl::fromLocalFile(root.filePath(c.name))))
            << c.name.toStdString();
        EXPECT_EQ(w.tabs().sessions(), before) << c.name.toStdString();
        EXPECT_TRUE(w.status().statusMessage().startsWith(QStringLiteral("Could not open: ")))
            << w.status().statusMessage().toStdString();
        EXPECT_TRUE(w.status().statusMessage().contains(c.why, Qt::CaseInsensitive))
            << c.name.toStdString() << ": " << w.status().statusMessage().toStdString();
        EXPECT_TRUE(w.saving().recentFiles().isEmpty());
    }
}

TEST(MarkdownWorkspaceOpening, AFileWithoutReadPermissionIsRefused)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    TemporaryDirectory root;
    const QUrl url = writeFile(root, "secret.md", "secret");
    // Mode 0 takes the right to read from the owner too, while the file stays visible in its
    // folder.
    ASSERT_EQ(::chmod(url.toLocalFile().toLocal8Bit().constData(), 0), 0);
    WorkspaceFixture w;
    w.tabs().setSessions({});
    EXPECT_FALSE(w.documentOperations().openDocument(url));
    EXPECT_TRUE(w.tabs().sessions().isEmpty());
    // No English texts are set up here, so this checks the key and says nothing about the reason
    // shown.
    EXPECT_EQ(w.status().statusMessage(), QStringLiteral("status.openFailed"));
}

// The sample is the draft: a.md takes its place, and the other two are added behind it. That makes
// three tabs instead of four, with the last opened one active.
TEST(MarkdownWorkspaceOpening, ThePanelOpensItsFilesInOrderAndOnlyTheFirstReplacesTheDraft)
{
    TemporaryDirectory root;
    WorkspaceFixture w;
    const QUrl a = writeFile(root, "a.md", "a");
    const QUrl b = writeFile(root, "b.markdown", "b");
    const QUrl c = writeFile(root, "c.txt", "c");
    // One entry is the answer to one panel, here three files chosen together.
    w.dialogs.fileAnswers.push_back({a, b, c});

    w.documentOperations().openDocumentsWithPanel();

    ASSERT_EQ(w.dialogs.fileChoices.size(), 1);
    EXPECT_TRUE(w.dialogs.fileChoices.first().allowsMultipleSelection);
    // Joined into one string, so it does not matter which filter of the panel names a pattern.
    const QString filters = w.dialogs.fileChoices.first().nameFilters.join(u' ');
    for (const char* pattern : {"*.md", "*.markdown", "*.txt"})
        EXPECT_TRUE(filters.contains(QLatin1String(pattern))) << pattern;
    EXPECT_EQ(tabFileNames(w.tabs()), (QStringList{"a.md", "b.markdown", "c.txt"}));
    EXPECT_EQ(activeFileName(w.tabs()), QStringLiteral("c.txt"));
    EXPECT_TRUE(w.dialogs.alerts.isEmpty());
}

// The missing file comes first in the selection, so one file is still waiting when the opening
// fails, and the alert must say so.
TEST(MarkdownWorkspaceOpening, AFailedFileOfTheSelectionAsksWhetherToGoOn)
{
    TemporaryDirectory root;
    WorkspaceFixture w;
    const EnglishTexts english(w.localization);
    w.tabs().setSessions({});
    const QUrl missing = QUrl::fromLocalFile(root.filePath("missing.md"));
    const QUrl later = writeFile(root, "later.md", "later");
    w.dialogs.fileAnswers.push_back({missing, later});
    w.dialogs.alertAnswers.push_back(1); // stop

    w.documentOperations().openDocumentsWithPanel();

    ASSERT_EQ(w.dialogs.alerts.size(), 1);
    const Dialogs::Alert& alert = w.dialogs.alerts.first();
    // A missing file stays missing: the question is whether to skip it for the next one.
    EXPECT_TRUE(alert.informativeText.startsWith(QStringLiteral("1 more chosen file")))
        << alert.informativeText.toStdString();
    EXPECT_TRUE(alert.informativeText.contains(QStringLiteral("No such file"))) << alert.informativeText.toStdString();
    EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("Skip This File"), QStringLiteral("Stop Opening")}));
    // The file later.md exists and could be read; it has no tab because the answer was to stop.
    EXPECT_TRUE(w.tabs().sessions().isEmpty());
}

// Counts each start of access up and each stop down. After a document has opened, or has been
// refused for its bytes, the sum must be back at zero.
TEST(MarkdownWorkspaceOpening, OpenAccessesAreAllStoppedOnSuccessAndFailure)
{
    TemporaryDirectory root;
    const QUrl good = writeFile(root, "good.md", "good");
    const QUrl bad = writeFile(root, "bad.md", "\xFF\xFE");
    for (const QUrl& url : {good, bad}) {
        WorkspaceFixture w;
        // Tree scans on the pool start and stop access too.
        std::atomic<int> open = 0;
        // The platform's services stay in use except for the two functions replaced by counters.
        FileAccessServices access = FileAccessServices::platform();
        access.startAccessing = [&open](const QUrl&) {
            ++open;
            return true;
        };
        access.stopAccessing = [&open](const QUrl&) { --open; };
        // The old workspace is destroyed before the new one is built; assigning directly would
        // have both alive for a moment on the same defaults and preferences.
        w.workspace.reset();
        MarkdownWorkspace::Services services{w.defaults, w.runner, w.dialogs, w.localization, w.clock};
        services.fileAccess = access;
        services.defaultApplication = DefaultMarkdownApplication(QProcessEnvironment(), QStringLiteral("/nonexistent"));
        w.workspace = std::make_unique<MarkdownWorkspace>(services, *w.preferences);
        ASSERT_TRUE(w.documentOperations().openProject(makeFolder(root, "project")));
        finishBackgroundWork();
        // Opening the project starts accesses of its own, some of which may last as long as the
        // project. Starting again from zero after its background work has ended leaves just what
        // the document's opening adds and takes away.
        open = 0;
        // The result is not checked, since good.md succeeds and bad.md fails, and the same balance
        // is asked of both.
        w.documentOperations().openDocument(url);
        // Work on the pool moves the counter too, so it has to end before the count is read.
        finishBackgroundWork();
        EXPECT_EQ(open, 0) << url.fileName().toStdString();
    }
}

// The panel's answer belongs to the tabs as they were when it opened. When another tab has become
// active meanwhile, none of the chosen files is opened and an alert tells how many were left.
TEST(MarkdownWorkspaceOpening, ATabChangeWhileThePanelIsUpStopsTheOpen)
{
    TemporaryDirectory root;
    WorkspaceFixture w;
    ActingDialogs dialogs;
    MarkdownWorkspace::Services services{w.defaults, w.runner, dialogs, w.localization, w.clock};
    services.defaultApplication = DefaultMarkdownApplication(QProcessEnvironment(), QStringLiteral("/nonexistent"));
    w.workspace.reset();
    w.workspace = std::make_unique<MarkdownWorkspace>(services, *w.preferences);
    const EnglishTexts english(w.localization);
    dialogs.chosenFiles = {writeFile(root, "a.md", "a"), writeFile(root, "b.md", "b")};
    dialogs.whilePanelIsUp = [&w] { w.documentOperations().newDocument(); };

    w.documentOperations().openDocumentsWithPanel();

    // A tab without a file is listed as "-": these two are the sample and the document made while
    // the panel was up.
    EXPECT_EQ(tabFileNames(w.tabs()), (QStringList{"-", "-"}));
    ASSERT_EQ(dialogs.alerts.size(), 1);
    // Both files are counted, as the opening stopped before the first.
    EXPECT_TRUE(dialogs.alerts.first().informativeText.startsWith(QStringLiteral("2 chosen files")));
    EXPECT_EQ(w.status().statusMessage(), localizedString(QStringLiteral("editor.content.changedDuringAction")));
}
