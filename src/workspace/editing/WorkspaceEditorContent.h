#pragma once

#include "document/buffer/DocumentTextPatch.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "persistence/history/MarkdownHistoryCheckpointStore.h"
#include "workspace/tabs/EditorInputRecords.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace lumaroo {

class WorkspaceContext;
class WorkspaceEditing;
class WorkspaceHistory;
class WorkspaceLaunchRestore;
struct DocumentSession;
struct MacProjectedInputRecoveryAccess;

// What the editors show and what the tabs hold, kept in step: the one way a tab changes (its text then pushed
// into the document's editors), folding an editor's unconfirmed input into its tab, and the input that cannot be
// folded in kept for recovery. Held here: how deep each document's confirmation runs (a change it makes is not
// pushed back into the editor it came from) and the source editors' unconfirmed input kept for recovery. The
// editors' registry itself is the workspace's content boundary, which this reaches by reference.
class WorkspaceEditorContent final {
public:
    using SessionChange = std::function<void(DocumentSession&)>;
    using SessionPatchChange = std::function<std::optional<QList<DocumentTextPatch>>(DocumentSession&)>;

    // The components the editors' content calls.
    struct Components {
        MarkdownEditorContentBoundary& editorContentBoundary;
        WorkspaceEditing& editing;
        WorkspaceHistory& history;
        WorkspaceLaunchRestore& launchRestore;
    };
    // What the editors' content asks of the concerns above it, which stay with the workspace.
    struct Callbacks {
        // The one writer of the tab list.
        std::function<void(QList<DocumentSession>)> setSessions;
        // Whether a persistence run of recovery records is writing the retained input now.
        std::function<bool()> isPersistingProjectedRecovery;
        // Writes the recovery records a turn later, outside the confirmation that found input to keep.
        std::function<void()> persistRecoveryOnNextTurn;
        // Clears the restore-on-launch flags of source recovery records whose input the document now holds.
        std::function<void(const std::vector<MarkdownHistoryCheckpointStore::RecordSnapshot>&)>
            clearRestoreOnLaunchFlags;
        // Hands each live route's source editor's unconfirmed input, in the routes' order, to `visit`.
        std::function<void(const std::function<void(const MarkdownEditorContentBoundary::Registration&,
                                                    const MarkdownEditorContentSnapshot&)>& visit)>
            forEachLiveSourceInput;
    };

    // `announceRecoveryChange` tells of input kept or settled for recovery.
    WorkspaceEditorContent(const WorkspaceContext& context, Components components, Callbacks callbacks,
                           std::function<void()> announceRecoveryChange);
    WorkspaceEditorContent(const WorkspaceEditorContent&) = delete;
    WorkspaceEditorContent& operator=(const WorkspaceEditorContent&) = delete;

    // The one way a tab changes: the change runs on a copy, the selection is clamped to the text and
    // kept off surrogate halves, the copy is written back, and a changed text is pushed into the
    // document's editors (unless it is coming from them). False when no tab has the id, the change
    // throws, or the editors refuse the text; the status then says why.
    // The id is a copy, for the same reason as confirmEditorContent's.
    bool updateSession(QUuid id, const SessionChange& change);
    // The same with a change that names the patches from the old text to the new one.
    bool updateSessionWithPatches(QUuid id, const SessionPatchChange& change);
    // The change that asks the tab's editors to show its selection again.
    static void reissueSelectionRequestChange(DocumentSession& session);

    std::optional<QString> documentText(QUuid documentID) const;
    // Folds what the document's editors show into its tab; false (with the reason in the status when
    // `report` is set) while input is composed, held for recovery, or the document changed meanwhile.
    // The id is a copy: callers pass their tab's own, and folding the text in replaces the tab list.
    bool confirmEditorContent(QUuid documentID, bool report);
    // Folds the active tab's editor content into it before an open changes the tabs, reporting a refusal; true
    // when there is no tab.
    bool confirmActiveEditorContent();
    bool flushEditorSnapshot(const MarkdownEditorContentSnapshot& snapshot, QUuid documentID,
                             const QString& expectedText);
    // A confirmation of the document begins and ends; while one runs, the tab's changes are not pushed back
    // into its editors.
    void beginEditorContentFlush(QUuid documentID);
    void endEditorContentFlush(QUuid documentID);
    const QHash<QUuid, int>& editorContentFlushDepth() const { return m_editorContentFlushDepth; }

    void collectUnconfirmedEditorInput(bool retainsProjectedInput);
    void collectSourceEditorInput();
    void retainSourceInput(const MarkdownEditorContentBoundary::Registration& registration,
                           const MarkdownEditorContentSnapshot& snapshot);
    // The source editors' input kept for recovery, in the order it was kept; the setter replaces it whole.
    const QList<MacSourceRecoveryObservation>& retainedSourceInputs() const { return m_retainedSourceInputs; }
    void setRetainedSourceInputs(QList<MacSourceRecoveryObservation> inputs);
    // Keeps a visual editor's unconfirmed input (a snapshot carrying projected input) once, whatever its id; the
    // recovery state is announced even when it was already kept.
    void retainProjectedInput(const MarkdownEditorContentSnapshot& snapshot);
    // A mounted visual editor's recovery access, under a new provider id; removed when the editor detaches.
    QUuid registerProjectedInputProvider(const MacProjectedInputRecoveryAccess& access);
    void removeProjectedInputProvider(const QUuid& providerID);
    // The snapshot of what every live visual editor now shows unconfirmed, in the providers' order.
    QList<MarkdownEditorContentSnapshot> liveProjectedInputSnapshots() const;

private:
    const WorkspaceContext& m_context;
    Components m_components;
    Callbacks m_callbacks;
    std::function<void()> m_announceRecoveryChange;
    QHash<QUuid, int> m_editorContentFlushDepth;
    QList<MacSourceRecoveryObservation> m_retainedSourceInputs;
};

} // namespace lumaroo
