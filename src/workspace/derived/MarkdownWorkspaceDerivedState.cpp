/*
 * Keeps what the preview, outline and status bar show in step with the active session.
 * scheduleDerivedStateRefresh takes a snapshot of the inputs, sets the flag of the computation
 * before it, and starts the next one at once or after a pause. The work runs as a job in the queue
 * and comes back through the application object's event loop, where the result is written only if
 * its flag is clear and its inputs still match. refreshDerivedStateNow does the same work in one
 * blocking call. The caches, flag, timer and queue live in m_derivedState.
 */
#include "workspace/core/MarkdownWorkspace.h"

#include "platform/time/Clock.h"

#include "document/session/MarkdownFileURL.h"
#include "workspace/core/SessionBookmarks.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/projects/WorkspaceProjects.h"

#include <QCoreApplication>
#include <QPointer>

namespace lumaroo {

namespace {

// No folder stays no folder, so two documents without one compare equal in isDerivedStateCurrent.
std::optional<QString> standardizedPath(const std::optional<QUrl>& url)
{
    if (!url)
        return std::nullopt;
    return standardizedFileURL(*url).path();
}

} // namespace

// Seconds to wait, in steps by length in UTF-16 units. The bounds are exclusive: 11,999 gives
// 0.35, 12,000 gives 1.0 and 100,000 gives 2.8.
double MarkdownWorkspace::derivedStatePause(qsizetype textLength)
{
    if (textLength < 12'000)
        return 0.35;
    if (textLength < 45'000)
        return 1.0;
    if (textLength < 100'000)
        return 1.8;
    return 2.8;
}

// Reads everything at one moment, so that the worker needs nothing from the workspace. The folder
// has to be set before the asset folder and the image grants are looked up, since both lookups
// take it.
DerivedStateInputs MarkdownWorkspace::derivedStateInputs() const
{
    const DocumentSession session = activeSession();
    DerivedStateInputs inputs;
    inputs.text = session.text();
    inputs.platform = effectivePublishingPlatform();
    inputs.theme = effectivePublishingTheme();
    inputs.exportTemplate = m_selectedExportTemplate;
    if (const std::optional<QUrl> folder = activeDocumentDirectoryURL())
        inputs.documentFolder = standardizedFileURL(*folder);
    if (activeSessionIndex())
        inputs.documentAccessURL = session.fileAccessURL ? session.fileAccessURL : session.fileURL;
    if (m_projects->selectedProject())
        inputs.projectURL = m_projects->selectedProject()->url;
    inputs.assetFolderURL = assetFolderAccessURL(inputs.documentFolder);
    if (activeSessionIndex())
        inputs.accessURLs = session.additionalFileAccessURLs;
    inputs.accessURLs += imageAccessURLs(inputs.documentFolder, inputs.text);
    return inputs;
}

void MarkdownWorkspace::scheduleDerivedStateRefresh(bool debounced, bool bumpPreviewRevision)
{
    emit derivedStateRefreshRequested(debounced, bumpPreviewRevision);
    WorkspaceDerivedState& derived = *m_derivedState;
    // The first of two counts for a bump: revision 4 becomes 5 here and 6 when assignDerivedState
    // writes the result. If the result is dropped, the 5 stays.
    if (bumpPreviewRevision)
        derived.setCachedPreviewRevision(derived.cachedPreviewRevision() + 1);
    DerivedStateInputs inputs = derivedStateInputs();
    // Cancelling the timer stops a computation still waiting out its pause; renewing the flag
    // reaches one already queued or running. Both must come before the start, which returns at
    // once on a missing or set flag.
    derived.refreshTask().cancel();
    derived.renewCancellation();
    if (!debounced) {
        startDerivedStateComputation(std::move(inputs), bumpPreviewRevision);
        return;
    }
    const double pause = derivedStatePause(inputs.text.size());
    derived.refreshTask().start(pause, [this, inputs = std::move(inputs), bumpPreviewRevision]() mutable {
        startDerivedStateComputation(std::move(inputs), bumpPreviewRevision);
    });
}

void MarkdownWorkspace::startDerivedStateComputation(DerivedStateInputs inputs, bool bumpPreviewRevision)
{
    const std::shared_ptr<std::atomic<bool>> cancelled = m_derivedState->cancellation();
    if (!cancelled || cancelled->load())
        return;
    // The access spans the computation so that the renderer can read images in granted folders; it is
    // opened and ended here on the main thread.
    auto stopAccess = std::make_shared<std::function<void()>>(startSessionSecurityScopedAccess(
        inputs.documentAccessURL, inputs.projectURL, inputs.assetFolderURL, inputs.accessURLs, m_services.fileAccess));
    QPointer<MarkdownWorkspace> workspace(this);
    LatestJobQueue::Job job;
    job.work = [workspace, inputs = std::move(inputs), cancelled, stopAccess, bumpPreviewRevision] {
        std::optional<MarkdownDerivedState> state;
        if (!cancelled->load())
            state = computeDerivedState(inputs.text, inputs.platform, inputs.theme, inputs.exportTemplate,
                                        inputs.documentFolder);
        // The workspace is looked at only on the main thread; the application object carries the hop.
        QObject* context = QCoreApplication::instance();
        if (!context)
            return;
        QMetaObject::invokeMethod(
            context,
            [workspace, state = std::move(state), cancelled, stopAccess, bumpPreviewRevision] {
                bool applied = false;
                // The flag is read again because a newer refresh may have set it while the text
                // was being rendered.
                if (workspace && state && !cancelled->load()) {
                    applied = workspace->isDerivedStateCurrent(*state);
                    if (applied)
                        workspace->applyDerivedStateIfCurrent(*state, bumpPreviewRevision);
                }
                (*stopAccess)();
                if (workspace)
                    emit workspace->derivedStateComputationFinished(applied);
            },
            Qt::QueuedConnection);
    };
    // A computation overtaken before it began ends as one overtaken while it ran: nothing applied.
    job.dropped = [workspace, stopAccess] {
        (*stopAccess)();
        if (workspace)
            emit workspace->derivedStateComputationFinished(false);
    };
    m_derivedState->queue().submit(std::move(job));
}

bool MarkdownWorkspace::isDerivedStateCurrent(const MarkdownDerivedState& state) const
{
    return activeSession().text() == state.text && effectivePublishingPlatform() == state.platform &&
           effectivePublishingTheme() == state.theme && m_selectedExportTemplate == state.exportTemplate &&
           standardizedPath(activeDocumentDirectoryURL()) == state.documentDirectoryPath;
}

void MarkdownWorkspace::applyDerivedStateIfCurrent(const MarkdownDerivedState& state, bool bumpPreviewRevision)
{
    if (!isDerivedStateCurrent(state))
        return;
    const QDateTime start = m_services.clock.now();
    assignDerivedState(state, bumpPreviewRevision);
    PerformanceTrace(m_services.defaults, m_services.clock).log(start, QStringLiteral("applyDerivedState"), 0.03);
}

QList<PreflightIssue> MarkdownWorkspace::removeDisabledPreflightIssues(const QList<PreflightIssue>& issues,
                                                                       const QSet<QString>& disabled)
{
    QList<PreflightIssue> kept;
    for (const PreflightIssue& issue : issues) {
        // The entry with the id ok survives even when the set contains it: of ok, a and b with ok
        // and b disabled, ok and a are kept.
        if (issue.id == QLatin1String("ok") || !disabled.contains(issue.id))
            kept.append(issue);
    }
    return kept;
}

void MarkdownWorkspace::assignDerivedState(const MarkdownDerivedState& state, bool bumpPreviewRevision)
{
    WorkspaceDerivedState& derived = *m_derivedState;
    // A bump stores and counts even an identical page. Without one, an unchanged page leaves both
    // the cache and the revision alone.
    if (state.html != derived.cachedPreviewHTML() || bumpPreviewRevision) {
        derived.setCachedPreviewHTML(state.html);
        derived.setCachedPreviewRevision(derived.cachedPreviewRevision() + 1);
    }
    if (state.outlineItems != derived.cachedOutlineItems())
        derived.setCachedOutlineItems(state.outlineItems);
    // Filtered before the comparison, so a change among switched-off findings alone announces
    // nothing.
    const QList<PreflightIssue> issues =
        removeDisabledPreflightIssues(state.preflightIssues, m_disabledPreflightRuleIDs);
    if (issues != derived.cachedPreflightIssues())
        derived.setCachedPreflightIssues(issues);
    if (state.lineCount != derived.cachedLineCount())
        derived.setCachedLineCount(state.lineCount);
    if (state.characterCount != derived.cachedCharacterCount())
        derived.setCachedCharacterCount(state.characterCount);
    if (!(state.textMetrics == derived.cachedTextMetrics()))
        derived.setCachedTextMetrics(state.textMetrics);
}

// Renders on the calling thread and returns with the caches written. A bump counts once here, 4 to
// 5, since the page is replaced before the call ends.
void MarkdownWorkspace::refreshDerivedStateNow(bool bumpPreviewRevision)
{
    emit derivedStateRefreshRequested(false, bumpPreviewRevision);
    m_derivedState->refreshTask().cancel();
    // Leaves the flag set, so a result still on its way is dropped. The next scheduled refresh
    // puts a fresh flag in its place.
    m_derivedState->cancelComputation();
    const DerivedStateInputs inputs = derivedStateInputs();
    const std::function<void()> stopAccess = startSessionSecurityScopedAccess(
        inputs.documentAccessURL, inputs.projectURL, inputs.assetFolderURL, inputs.accessURLs, m_services.fileAccess);
    const MarkdownDerivedState state =
        computeDerivedState(inputs.text, inputs.platform, inputs.theme, inputs.exportTemplate, inputs.documentFolder);
    const QDateTime start = m_services.clock.now();
    assignDerivedState(state, bumpPreviewRevision);
    PerformanceTrace(m_services.defaults, m_services.clock).log(start, QStringLiteral("applyDerivedState"), 0.03);
    stopAccess();
}

} // namespace lumaroo
