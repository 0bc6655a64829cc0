/*
 * Offers text that editors left behind as copies for the clipboard and opens it as new tabs.
 * Detached snapshots come from the content boundary's registry and are put in a fixed document
 * order before they are numbered or opened. Opening moves them from that registry into a list kept
 * here, so they remain on offer for copying. Snapshots with projected input are left out of both
 * paths, and the tab list itself is changed only through callbacks.
 */
#include "workspace/recovery/WorkspaceEditorInputRecovery.h"

#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <algorithm>

namespace lumaroo {

namespace {

using DetachedInput = MarkdownEditorContentBoundary::DetachedInput;

// The documents of the detached input in the order of their identifiers' text.
QList<QUuid> documentsInTextOrder(const DetachedInput& input)
{
    QList<QUuid> documents = input.keys();
    // Sorting by text makes the order independent of the container's own, so the numbers in the
    // copies' titles do not shift between calls on the same input.
    std::sort(documents.begin(), documents.end(), [](const QUuid& a, const QUuid& b) {
        return a.toString(QUuid::WithoutBraces).toUpper() < b.toString(QUuid::WithoutBraces).toUpper();
    });
    return documents;
}

// Documents are sorted, but the snapshots of one document keep the order the registry holds them
// in.
QList<MarkdownEditorContentSnapshot> snapshotsInOrder(const DetachedInput& input)
{
    QList<MarkdownEditorContentSnapshot> snapshots;
    for (const QUuid& document : documentsInTextOrder(input)) {
        snapshots += input.value(document);
    }
    return snapshots;
}

} // namespace

WorkspaceEditorInputRecovery::WorkspaceEditorInputRecovery(const WorkspaceContext& context, Components components,
                                                           Callbacks callbacks,
                                                           std::function<void()> announceSheetChange)
    : m_context(context), m_components(components), m_callbacks(std::move(callbacks)),
      m_announceSheetChange(std::move(announceSheetChange))
{
}

void WorkspaceEditorInputRecovery::setIsMissingInputRecoveryVisible(bool visible)
{
    m_isMissingInputRecoveryVisible = visible;
    m_announceSheetChange();
}

// The title comes from the open tab of the same document, or stays the untitled name when that tab
// is gone.
WorkspaceEditorInputRecovery::EditorRecoveryCopy
WorkspaceEditorInputRecovery::makeEditorRecoveryCopy(const MarkdownEditorContentSnapshot& snapshot, int index) const
{
    QString title = localizedString(QStringLiteral("document.untitled"));
    for (const DocumentSession& session : m_context.tabs().sessions()) {
        if (session.id == snapshot.documentID) {
            title = m_callbacks.tabTitle(session);
            break;
        }
    }
    // One document can have several snapshots, so its identifier alone would not tell the copies
    // apart.
    const QString id =
        snapshot.documentID.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('-') + QString::number(index);
    // The identifier counts from zero and the title from one: index 0 gives an identifier ending
    // in "-0" and a title ending in "1".
    return EditorRecoveryCopy{id, title + QStringLiteral(" \u00B7 ") + QString::number(index + 1), snapshot.text};
}

bool WorkspaceEditorInputRecovery::hasDetachedEditorInput() const
{
    const DetachedInput& input = m_components.editorContentBoundary.detachedInput();
    for (auto it = input.cbegin(); it != input.cend(); ++it) {
        // An empty list stands for detached input whose origin is unknown: it still counts.
        if (it.value().isEmpty()) {
            return true;
        }
        for (const MarkdownEditorContentSnapshot& snapshot : it.value()) {
            if (!snapshot.projectedInput) {
                return true;
            }
        }
    }
    return false;
}

QList<WorkspaceEditorInputRecovery::EditorRecoveryCopy> WorkspaceEditorInputRecovery::editorRecoveryCopies() const
{
    QList<MarkdownEditorContentSnapshot> snapshots =
        snapshotsInOrder(m_components.editorContentBoundary.detachedInput());
    // Copies already opened as tabs follow the detached ones.
    snapshots += m_recoveredEditorInput;
    QList<EditorRecoveryCopy> copies;
    for (const MarkdownEditorContentSnapshot& snapshot : std::as_const(snapshots)) {
        // The visual editor's projected input has a recovery of its own.
        if (!snapshot.projectedInput) {
            // The index is the number of copies made so far, so skipped snapshots leave no gap: if
            // the second of three is skipped, the third gets index 1 and is shown as number 2.
            copies.append(makeEditorRecoveryCopy(snapshot, int(copies.size())));
        }
    }
    return copies;
}

void WorkspaceEditorInputRecovery::openEditorRecoveryCopies()
{
    // A document whose detached input holds the visual editor's projected input stays in the registry
    // untouched: a tab would carry only its confirmed source, and clearing it would lose what was typed
    // before the projected input's own recovery has a record of it.
    DetachedInput taken;
    const DetachedInput& detached = m_components.editorContentBoundary.detachedInput();
    for (auto document = detached.cbegin(); document != detached.cend(); ++document) {
        const bool holdsProjectedInput =
            std::any_of(document.value().cbegin(), document.value().cend(),
                        [](const MarkdownEditorContentSnapshot& snapshot) { return bool(snapshot.projectedInput); });
        // An empty list has no text to put in a tab, so that document stays registered as well.
        if (!document.value().isEmpty() && !holdsProjectedInput)
            taken.insert(document.key(), document.value());
    }
    const QList<MarkdownEditorContentSnapshot> snapshots = snapshotsInOrder(taken);
    // Nothing could be opened, so the registry and the tabs are left as they are and only the
    // status line changes.
    if (snapshots.isEmpty()) {
        m_context.setStatusMessage(localizedString(QStringLiteral("editor.content.unconfirmed")));
        return;
    }
    QList<DocumentSession> opened;
    for (const MarkdownEditorContentSnapshot& snapshot : snapshots) {
        opened.append(DocumentSession(snapshot.text, std::nullopt, true));
    }
    const WorkspaceTabs& tabs = m_context.tabs();
    const std::optional<QUuid> active = tabs.activeSessionID();
    // An active identifier may name a tab that is no longer in the list, so it counts only if it
    // is found there. This is settled before the list is replaced.
    const bool activeStillOpen = active && indexOfSession(tabs.sessions(), *active);
    m_callbacks.setSessions(tabs.sessions() + opened);
    if (!activeStillOpen)
        m_callbacks.activateOpenedTab(opened.first().id);
    // The snapshots are kept here, and the tabs installed, before the registry lets go, so the
    // text has a holder at each step.
    m_recoveredEditorInput += snapshots;
    // Only the documents that were opened are cleared; those passed over above remain detached.
    m_components.editorContentBoundary.clearDetachedInput(taken);
    m_callbacks.persistSessionState();
    m_callbacks.announceWorkspaceChange();
}

} // namespace lumaroo
