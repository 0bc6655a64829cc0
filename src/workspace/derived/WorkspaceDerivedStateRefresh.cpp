/*
 * Runs the refresh of the cached values, from a request to the written result. What other concerns
 * hold, such as the tab, the platform and the folders, is asked for through m_callbacks. A
 * scheduled refresh reads those inputs, overtakes the computation before it and hands a job to
 * m_queue, whose result returns to the main thread and is tested against the callbacks' present
 * answers before assignDerivedState stores it. An immediate refresh computes and stores in the
 * same call.
 */
#include "workspace/derived/WorkspaceDerivedState.h"

#include "platform/time/Clock.h"

#include "document/session/MarkdownFileURL.h"
#include "workspace/core/SessionBookmarks.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/tabs/DocumentSession.h"

#include <QCoreApplication>
#include <QPointer>

namespace lumaroo {

double WorkspaceDerivedState::derivedStatePause(qsizetype textLength)
{
    if (textLength < 12'000)
        return 0.35;
    if (textLength < 45'000)
        return 1.0;
    if (textLength < 100'000)
        return 1.8;
    return 2.8;
}

// With no open tab the text and the tab's own access fields stay empty, while platform, theme,
// template and folders are still asked for.
DerivedStateInputs WorkspaceDerivedState::derivedStateInputs() const
{
    const DocumentSession* session = m_callbacks.activeTab();
    DerivedStateInputs inputs;
    if (session)
        inputs.text = session->text();
    inputs.platform = m_callbacks.publishingPlatform();
    inputs.theme = m_callbacks.publishingTheme();
    inputs.exportTemplate = m_callbacks.exportTemplate();
    if (const std::optional<QUrl> folder = m_callbacks.documentFolder())
        inputs.documentFolder = standardizedFileURL(*folder);
    if (session)
        inputs.documentAccessURL = session->fileAccessURL ? session->fileAccessURL : session->fileURL;
    inputs.projectURL = m_callbacks.projectFolder();
    inputs.assetFolderURL = m_callbacks.assetFolderAccessURL(inputs.documentFolder);
    if (session)
        inputs.accessURLs = session->additionalFileAccessURLs;
    inputs.accessURLs += m_callbacks.imageAccessURLs(inputs.documentFolder, inputs.text);
    return inputs;
}

void WorkspaceDerivedState::scheduleDerivedStateRefresh(bool debounced, bool bumpPreviewRevision)
{
    m_callbacks.refreshRequested(debounced, bumpPreviewRevision);
    if (bumpPreviewRevision)
        setCachedPreviewRevision(cachedPreviewRevision() + 1);
    DerivedStateInputs inputs = derivedStateInputs();
    // Stops a refresh still in its pause; the flag set by renewCancellation deals with one already
    // handed to the queue. Starting before the renewal would bind the new job to the old flag, and
    // the job would be cancelled along with it.
    m_refreshTask.cancel();
    renewCancellation();
    if (!debounced) {
        startDerivedStateComputation(std::move(inputs), bumpPreviewRevision);
        return;
    }
    const double pause = derivedStatePause(inputs.text.size());
    // The inputs were read before the pause, not after it. Should they change meanwhile without a
    // new request, isDerivedStateCurrent rejects the result. The lambda is mutable so that it can
    // move them on.
    m_refreshTask.start(pause, [this, inputs = std::move(inputs), bumpPreviewRevision]() mutable {
        startDerivedStateComputation(std::move(inputs), bumpPreviewRevision);
    });
}

void WorkspaceDerivedState::startDerivedStateComputation(DerivedStateInputs inputs, bool bumpPreviewRevision)
{
    // The job holds its own pointer to the flag, so it still sees itself overtaken after
    // renewCancellation has replaced m_cancelled.
    const std::shared_ptr<std::atomic<bool>> cancelled = m_cancelled;
    if (!cancelled || cancelled->load())
        return;
    // The access spans the computation so that the renderer can read images in granted folders; it is
    // opened and ended here on the main thread.
    auto stopAccess = std::make_shared<std::function<void()>>(startSessionSecurityScopedAccess(
        inputs.documentAccessURL, inputs.projectURL, inputs.assetFolderURL, inputs.accessURLs, m_context.fileAccess()));
    // QPointer works on QObjects alone, which this class is not, so m_results stands for its
    // lifetime. The lambdas carry a raw this and may use it only after alive has been tested.
    QPointer<QObject> alive(&m_results);
    LatestJobQueue::Job job;
    job.work = [this, alive, inputs = std::move(inputs), cancelled, stopAccess, bumpPreviewRevision] {
        std::optional<MarkdownDerivedState> state;
        if (!cancelled->load())
            state = computeDerivedState(inputs.text, inputs.platform, inputs.theme, inputs.exportTemplate,
                                        inputs.documentFolder);
        // This object is looked at only on the main thread, and only while it lives; the application object
        // carries the hop, so that the access ends also when it is gone.
        QObject* context = QCoreApplication::instance();
        if (!context)
            return;
        QMetaObject::invokeMethod(
            context,
            [this, alive, state = std::move(state), cancelled, stopAccess, bumpPreviewRevision] {
                bool applied = false;
                // An empty state means the flag was already set when the work began; a set flag
                // here can also mean that it was overtaken during the rendering. Either way
                // computationFinished reports false.
                if (alive && state && !cancelled->load()) {
                    applied = isDerivedStateCurrent(*state);
                    if (applied)
                        applyDerivedStateIfCurrent(*state, bumpPreviewRevision);
                }
                (*stopAccess)();
                if (alive)
                    m_callbacks.computationFinished(applied);
            },
            Qt::QueuedConnection);
    };
    // A computation overtaken before it began ends as one overtaken while it ran: nothing applied.
    job.dropped = [this, alive, stopAccess] {
        (*stopAccess)();
        if (alive)
            m_callbacks.computationFinished(false);
    };
    m_queue.submit(std::move(job));
}

bool WorkspaceDerivedState::isDerivedStateCurrent(const MarkdownDerivedState& state) const
{
    const DocumentSession* session = m_callbacks.activeTab();
    // No tab counts as an empty text, matching what derivedStateInputs leaves in that case, so a
    // result computed without a tab can still apply.
    return (session ? session->text() : QString()) == state.text &&
           m_callbacks.publishingPlatform() == state.platform && m_callbacks.publishingTheme() == state.theme &&
           m_callbacks.exportTemplate() == state.exportTemplate &&
           standardizedPath(m_callbacks.documentFolder()) == state.documentDirectoryPath;
}

void WorkspaceDerivedState::applyDerivedStateIfCurrent(const MarkdownDerivedState& state, bool bumpPreviewRevision)
{
    if (!isDerivedStateCurrent(state))
        return;
    const QDateTime start = m_context.clock().now();
    assignDerivedState(state, bumpPreviewRevision);
    PerformanceTrace(m_defaults, m_context.clock()).log(start, QStringLiteral("applyDerivedState"), 0.03);
}

QList<PreflightIssue> WorkspaceDerivedState::removeDisabledPreflightIssues(const QList<PreflightIssue>& issues,
                                                                           const QSet<QString>& disabled)
{
    QList<PreflightIssue> kept;
    for (const PreflightIssue& issue : issues) {
        if (issue.id == QLatin1String("ok") || !disabled.contains(issue.id))
            kept.append(issue);
    }
    return kept;
}

void WorkspaceDerivedState::assignDerivedState(const MarkdownDerivedState& state, bool bumpPreviewRevision)
{
    if (state.html != m_cachedPreviewHTML || bumpPreviewRevision) {
        setCachedPreviewHTML(state.html);
        setCachedPreviewRevision(m_cachedPreviewRevision + 1);
    }
    if (state.outlineItems != m_cachedOutlineItems)
        setCachedOutlineItems(state.outlineItems);
    // The cache receives the filtered list alone, so the findings of a check that is switched back
    // on have to come from another computed state.
    const QList<PreflightIssue> issues =
        removeDisabledPreflightIssues(state.preflightIssues, m_callbacks.disabledPreflightRuleIDs());
    if (issues != m_cachedPreflightIssues)
        setCachedPreflightIssues(issues);
    if (state.lineCount != m_cachedLineCount)
        setCachedLineCount(state.lineCount);
    if (state.characterCount != m_cachedCharacterCount)
        setCachedCharacterCount(state.characterCount);
    if (!(state.textMetrics == m_cachedTextMetrics))
        setCachedTextMetrics(state.textMetrics);
}

void WorkspaceDerivedState::refreshDerivedStateNow(bool bumpPreviewRevision)
{
    m_callbacks.refreshRequested(false, bumpPreviewRevision);
    m_refreshTask.cancel();
    // A job under way keeps this set flag and its result is dropped. No new flag is made, as the
    // computation below finishes before the call returns.
    cancelComputation();
    const DerivedStateInputs inputs = derivedStateInputs();
    const std::function<void()> stopAccess = startSessionSecurityScopedAccess(
        inputs.documentAccessURL, inputs.projectURL, inputs.assetFolderURL, inputs.accessURLs, m_context.fileAccess());
    const MarkdownDerivedState state =
        computeDerivedState(inputs.text, inputs.platform, inputs.theme, inputs.exportTemplate, inputs.documentFolder);
    // The clock is read after the rendering, so the trace covers the assignment alone.
    const QDateTime start = m_context.clock().now();
    assignDerivedState(state, bumpPreviewRevision);
    PerformanceTrace(m_defaults, m_context.clock()).log(start, QStringLiteral("applyDerivedState"), 0.03);
    stopAccess();
}

} // namespace lumaroo
