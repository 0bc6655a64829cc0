#pragma once

#include "document/editing/MarkdownEditorContentBoundary.h"
#include "document/editing/MarkdownWorkspaceEditingState.h"
#include "workspace/recovery/MissingInputRecoveryItem.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>

namespace lumaroo {

class WorkspaceContext;
class WorkspaceHistory;
class WorkspaceLaunchRestore;
struct DocumentSession;

// Input an editor still held when it went away. What it left readable is offered as copies for the clipboard
// and opened as new unsaved tabs; what nobody could read back leaves only evidence, each piece a row the user
// acknowledges after a confirmation, with nothing restored. The visual editor's projected input has a recovery
// of its own and is neither.
// Held here: what was opened as tabs, offered for copying for the rest of the run, and whether the missing-input
// sheet shows. The registry of what the editors hold stays the workspace's content boundary.
class WorkspaceEditorInputRecovery final {
public:
    using EditorRevision = MarkdownWorkspaceEditingState::EditorRevision;
    // Whether the owner's read at a revision, holding the text, may be handed back to the source editor.
    using SourceConfirmation = std::function<bool(const EditorRevision&, const QString&)>;

    struct EditorRecoveryCopy {
        QString id;
        QString title;
        QString text;
        bool operator==(const EditorRecoveryCopy&) const = default;
    };

    // The components the recovery reads: the registry of what the editors hold, the history whose loads and the
    // launch restore whose held visual input keep a reviewed source staged.
    struct Components {
        MarkdownEditorContentBoundary& editorContentBoundary;
        const WorkspaceHistory& history;
        const WorkspaceLaunchRestore& launchRestore;
    };
    // What the recovery asks of the concerns above it, which stay with the workspace.
    struct Callbacks {
        std::function<QString(const DocumentSession&)> tabTitle;
        std::function<bool()> isProjectedRecoveryBusy;
        // The one writer of the tab list.
        std::function<void(QList<DocumentSession>)> setSessions;
        // An opened copy made the active tab when none was open: the active tab's derived state refreshed.
        std::function<void(QUuid)> activateOpenedTab;
        // Stores the open tabs at once.
        std::function<void()> persistSessionState;
        std::function<void()> announceWorkspaceChange;
        // Asks each live route of the document to hand its staged recovery source back to its source editor, with
        // `confirm` in place of the route's own flush check.
        std::function<void(QUuid, const SourceConfirmation& confirm)> flushStagedRecoverySources;
    };

    // `announceSheetChange` tells that the missing-input sheet was shown or hidden.
    WorkspaceEditorInputRecovery(const WorkspaceContext& context, Components components, Callbacks callbacks,
                                 std::function<void()> announceSheetChange);
    WorkspaceEditorInputRecovery(const WorkspaceEditorInputRecovery&) = delete;
    WorkspaceEditorInputRecovery& operator=(const WorkspaceEditorInputRecovery&) = delete;

    // Whether the missing-input recovery sheet shows; only the recovery bar's Open button sets it.
    bool isMissingInputRecoveryVisible() const { return m_isMissingInputRecoveryVisible; }
    void setIsMissingInputRecoveryVisible(bool visible);

    // What was opened as tabs in this run, still offered for copying.
    const QList<MarkdownEditorContentSnapshot>& recoveredEditorInput() const { return m_recoveredEditorInput; }

    // ---- Editor recovery copies; the badge of a tab that is one is `history().tabRecoveryCopyLabel`.
    EditorRecoveryCopy makeEditorRecoveryCopy(const MarkdownEditorContentSnapshot& snapshot, int index) const;
    bool hasDetachedEditorInput() const;
    QList<EditorRecoveryCopy> editorRecoveryCopies() const;
    void openEditorRecoveryCopies();

    // ---- Missing input: each review of the registry becomes a row.
    // One item per review, in the registry's order; rebuilt on every call.
    QList<MissingInputRecoveryItem> missingInputRecoveryItems() const;
    MissingInputRecoveryItem
    makeMissingInputRecoveryItem(const MarkdownEditorContentBoundary::MissingInputReview& review) const;
    bool isMissingInputRecoveryItemValid(const MissingInputRecoveryItem& item) const;
    // Confirms, checks the item again and lets the registry forget it; the outcome goes to the status line.
    void resolveMissingInputRecovery(const MissingInputRecoveryItem& item);
    // The modal warning; answers 1000 for Cancel (the default, also on Return) and 1001 for the confirmation.
    int confirmDiscardMissingInput(const MissingInputRecoveryItem& item);
    // The flush check a route runs, in place of its own, while it hands a staged recovery source (the owner's
    // read at `revision`, holding `source`) back to the source editor after a review was resolved.
    bool flushReviewedRecoverySource(const QUuid& documentID, const EditorRevision& revision, const QString& source);

private:
    const WorkspaceContext& m_context;
    Components m_components;
    Callbacks m_callbacks;
    std::function<void()> m_announceSheetChange;
    bool m_isMissingInputRecoveryVisible = false;
    QList<MarkdownEditorContentSnapshot> m_recoveredEditorInput;
    // A route's flush may end the run that owns this object; its checks then answer false.
    QObject m_lifetime;
};

} // namespace lumaroo
