// The guards and formatted edits on their own, over a context and components of the test's making rather than a
// whole workspace: an edit that would change the kind of a line ending the user never touched is refused and
// leaves the tab as it was, and an origin taken before the workspace moved on no longer verifies.

#include "workspace/editing/WorkspaceFormattedEdits.h"
#include "document/session/MarkdownFileSnapshot.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/support/LowerComponents.h"
#include "workspace/tabs/DocumentSession.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <utility>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// One tab for a file read from these bytes, in front; the workspace's one tab-update primitive as plainly as a
// test can give it, refusing a change that throws as the workspace's does.
class WorkspaceFormattedEditsOverAContext : public ::testing::Test, protected test::LowerComponents {
protected:
    ~WorkspaceFormattedEditsOverAContext() override
    {
        for (int round = 0; round < 3; ++round) {
            QThreadPool::globalInstance()->waitForDone();
            derivedState.queue().waitForIdle();
            QCoreApplication::sendPostedEvents();
        }
    }

    QUuid open(const QByteArray& bytes)
    {
        const MarkdownFileSnapshot snapshot{QUrl::fromLocalFile("/docs/a.md"), bytes, std::nullopt, std::nullopt};
        const DocumentSession tab = DocumentSession::initLoadedFile(snapshot, std::nullopt, std::nullopt, {});
        tabs.storeSessions({tab});
        tabs.storeActiveSessionID(tab.id);
        delivered.clear();
        return tab.id;
    }

    const DocumentSession& active() const { return tabs.sessions().front(); }
    QByteArray rawBytes() const { return active().editingState.session.buffer.snapshot().snapshotRawData(); }

    bool updateSession(QUuid id, const std::function<void(DocumentSession&)>& change)
    {
        QList<DocumentSession> sessions = tabs.sessions();
        for (DocumentSession& session : sessions) {
            if (session.id != id)
                continue;
            try {
                change(session);
            } catch (const std::exception&) {
                return false;
            }
            tabs.storeSessions(std::move(sessions));
            return true;
        }
        return false;
    }

    bool apply(DocumentTextRange range, const QString& replacement)
    {
        return edits.applyFormattingReplacement(range, replacement, std::nullopt, false,
                                                DocumentEditOrigin::formatting);
    }

    bool confirms = true;
    std::optional<QUrl> project;
    int derivedRefreshes = 0;

    WorkspaceFileOperations fileOperations{context, {saving, history}, {}, [] {}};
    WorkspaceFind find{context, runner, defaults, {sheets}, {}, [] {}};
    // Reads no tab: only whether an edit asked for a refresh matters here.
    WorkspaceDerivedState derivedState{
        context,
        runner,
        defaults,
        {
            .activeTab = []() -> const DocumentSession* { return nullptr; },
            .publishingPlatform = [] { return PreviewPlatform::standard; },
            .publishingTheme = [] { return PublishingTheme::qingyu; },
            .exportTemplate = [] { return ExportTemplate::clean; },
            .disabledPreflightRuleIDs = [] { return QSet<QString>(); },
            .documentFolder = [] { return std::optional<QUrl>(); },
            .projectFolder = [] { return std::optional<QUrl>(); },
            .assetFolderAccessURL = [](const std::optional<QUrl>&) { return std::optional<QUrl>(); },
            .imageAccessURLs = [](const std::optional<QUrl>&, const QString&) { return QList<QUrl>(); },
            .refreshRequested = [this](bool, bool) { ++derivedRefreshes; },
            .computationFinished = [](bool) {},
        },
        [] {}};
    WorkspaceDocumentSaves saves{context, defaults, {saving, fileOperations, history}, {}};
    DelayedTask persistTask{runner};
    WorkspaceDrafts drafts{context, defaults, AutosavedDraftWriter::Thread::caller, persistTask, {history}, {}};
    WorkspaceFormattedEdits edits{
        context,
        {fileOperations, find, derivedState, drafts, saves},
        {
            .updateSession = [this](QUuid id, const std::function<void(DocumentSession&)>& change) {
                return updateSession(id, change);
            },
            .confirmEditorContent = [this](QUuid, bool) { return confirms; },
            .documentText = [this](QUuid) { return std::optional<QString>(active().text()); },
            .selectedProjectURL = [this] { return project; },
        }};
};

TEST_F(WorkspaceFormattedEditsOverAContext, AnEditThatWouldChangeALineEndingsKindIsRefusedAndLeavesTheTab)
{
    open("a\r\nb\nc\n");
    const QByteArray before = rawBytes();

    // A new line break among mixed endings: which ending it should take cannot be told, so the check refuses it.
    EXPECT_FALSE(apply({0, 5}, QStringLiteral("a\nb\n\nc")));
    EXPECT_EQ(context.status().statusMessage(),
              "This selection mixes line-ending styles; formatting that adds or removes line breaks here is not "
              "applied.");
    EXPECT_EQ(delivered, QStringList{QStringLiteral("status")}) << "one announcement, at the operation's end";

    // As many breaks as before, but the CR LF would come out as LF: the replacement itself throws.
    EXPECT_FALSE(apply({0, 5}, QStringLiteral("A\nB\nC")));
    EXPECT_EQ(rawBytes(), before);
    EXPECT_EQ(derivedRefreshes, 0) << "a refused edit sets nothing off";
    EXPECT_FALSE(persistTask.isPending());
    EXPECT_FALSE(saving.autoSaveTask().isPending());

    // The same breaks in the same places keep every ending, and the edit sets off what follows one.
    ASSERT_TRUE(apply({0, 5}, QStringLiteral("A\nb\nc")));
    EXPECT_EQ(rawBytes(), "A\r\nb\nc\n");
    EXPECT_EQ(derivedRefreshes, 1);
    EXPECT_TRUE(persistTask.isPending());
    EXPECT_TRUE(saving.autoSaveTask().isPending());
}

TEST_F(WorkspaceFormattedEditsOverAContext, NoEditGoesThroughWhileAFileMovesOrTheEditorsCannotConfirm)
{
    open("abc");
    fileOperations.setIsFileMoveInProgress(true);
    EXPECT_FALSE(apply({0, 0}, QStringLiteral("x")));
    EXPECT_EQ(active().text(), "abc");

    fileOperations.setIsFileMoveInProgress(false);
    confirms = false;
    EXPECT_FALSE(apply({0, 0}, QStringLiteral("x")));
    EXPECT_EQ(active().text(), "abc");
    EXPECT_EQ(derivedRefreshes, 0);
}

TEST_F(WorkspaceFormattedEditsOverAContext, AnOriginNoLongerVerifiesOnceTheWorkspaceMovedOn)
{
    const struct {
        const char* change;
        std::function<void()> moveOn;
    } cases[] = {
        {"the text changed", [this] { ASSERT_TRUE(apply({0, 0}, QStringLiteral("x"))); }},
        {"a project opened", [this] { project = QUrl::fromLocalFile("/docs"); }},
        {"another tab came in front",
         [this] {
             const DocumentSession other(QStringLiteral("other"), std::nullopt, true);
             tabs.storeSessions(tabs.sessions() + QList<DocumentSession>{other});
             tabs.storeActiveSessionID(other.id);
         }},
        {"a tab opened behind",
         [this] {
             tabs.storeSessions(tabs.sessions() +
                                QList<DocumentSession>{DocumentSession(QStringLiteral("b"), std::nullopt, true)});
         }},
    };
    for (const auto& [change, moveOn] : cases) {
        SCOPED_TRACE(change);
        project.reset();
        open("abc");
        const ContentActionOrigin origin = edits.captureContentActionOrigin();
        ASSERT_TRUE(edits.verifyContentActionOrigin(origin));
        context.setStatusMessage(QString());

        moveOn();

        EXPECT_FALSE(edits.verifyContentActionOrigin(origin));
        EXPECT_EQ(context.status().statusMessage(),
                  "The document changed while this action was waiting. Nothing was done.");
    }
}

TEST_F(WorkspaceFormattedEditsOverAContext, WithoutATabTheGuardSaysSoOnce)
{
    delivered.clear();
    EXPECT_FALSE(edits.requireOpenDocument());
    EXPECT_FALSE(edits.requireOpenDocument());
    EXPECT_EQ(context.status().statusMessage(), "No document is open.");
    EXPECT_EQ(delivered, QStringList{QStringLiteral("status")}) << "the same sentence is not told again";
}

} // namespace
} // namespace lumaroo
