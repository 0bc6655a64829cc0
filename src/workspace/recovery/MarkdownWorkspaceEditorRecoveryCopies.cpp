#include "workspace/core/MarkdownWorkspace.h"

#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QSet>

#include <algorithm>

namespace lumaroo {

namespace {

using DetachedInput = MarkdownEditorContentBoundary::DetachedInput;

// The documents of the detached input in the order of their identifiers' text.
QList<QUuid> documentsInTextOrder(const DetachedInput& input)
{
    QList<QUuid> documents = input.keys();
    std::sort(documents.begin(), documents.end(), [](const QUuid& a, const QUuid& b) {
        return a.toString(QUuid::WithoutBraces).toUpper() < b.toString(QUuid::WithoutBraces).toUpper();
    });
    return documents;
}

QList<MarkdownEditorContentSnapshot> snapshotsInOrder(const DetachedInput& input)
{
    QList<MarkdownEditorContentSnapshot> snapshots;
    for (const QUuid& document : documentsInTextOrder(input)) {
        snapshots += input.value(document);
    }
    return snapshots;
}

} // namespace

bool MarkdownWorkspace::hasDetachedEditorInput() const
{
    const DetachedInput& input = m_editorContentBoundary.detachedInput();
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

QList<MarkdownWorkspace::EditorRecoveryCopy> MarkdownWorkspace::editorRecoveryCopies() const
{
    QList<MarkdownEditorContentSnapshot> snapshots = snapshotsInOrder(m_editorContentBoundary.detachedInput());
    snapshots += recoveredEditorInput;
    QList<EditorRecoveryCopy> copies;
    for (const MarkdownEditorContentSnapshot& snapshot : std::as_const(snapshots)) {
        // The visual editor's projected input has a recovery of its own.
        if (!snapshot.projectedInput) {
            copies.append(makeEditorRecoveryCopy(snapshot, int(copies.size())));
        }
    }
    return copies;
}

void MarkdownWorkspace::openEditorRecoveryCopies()
{
    // A document whose detached input holds the visual editor's projected input stays in the registry
    // untouched: a tab would carry only its confirmed source, and clearing it would lose what was typed
    // before the projected input's own recovery has a record of it.
    DetachedInput taken;
    const DetachedInput& detached = m_editorContentBoundary.detachedInput();
    for (auto document = detached.cbegin(); document != detached.cend(); ++document) {
        const bool holdsProjectedInput =
            std::any_of(document.value().cbegin(), document.value().cend(),
                        [](const MarkdownEditorContentSnapshot& snapshot) { return bool(snapshot.projectedInput); });
        if (!document.value().isEmpty() && !holdsProjectedInput)
            taken.insert(document.key(), document.value());
    }
    const QList<MarkdownEditorContentSnapshot> snapshots = snapshotsInOrder(taken);
    if (snapshots.isEmpty()) {
        setStatusMessage(localizedString(QStringLiteral("editor.content.unconfirmed")));
        return;
    }
    QList<DocumentSession> opened;
    for (const MarkdownEditorContentSnapshot& snapshot : snapshots) {
        opened.append(DocumentSession(snapshot.text, std::nullopt, true));
    }
    const bool activeStillOpen =
        m_tabs->activeSessionID() &&
        std::any_of(m_tabs->sessions().cbegin(), m_tabs->sessions().cend(),
                    [this](const DocumentSession& tab) { return tab.id == *m_tabs->activeSessionID(); });
    setSessions(m_tabs->sessions() + opened);
    if (!activeStillOpen) {
        setActiveSessionID(opened.first().id);
        m_derivedState->scheduleDerivedStateRefresh(false, false);
    }
    recoveredEditorInput += snapshots;
    m_editorContentBoundary.clearDetachedInput(taken);
    persistSessionState(true);
    emit workspaceChanged();
}

} // namespace lumaroo
