/*
 * Carries out the user's answer to the prompt about a file that changed on disk under an open tab.
 * An answer first fixes the tab, the prompt token and the disk version in an ExternalChangeChoice,
 * then keeps a copy of the version being given up, and only then changes the tab. Keeping the copy
 * can take time, so the live tab, the prompt and the disk are compared with the choice both before
 * and after it. Any mismatch ends the answer without replacing the tab's text.
 */
#include "workspace/core/MarkdownWorkspace.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/PreservedCopies.h"
#include "workspace/files/WorkspaceExternalChanges.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QScopeGuard>

#include <functional>

namespace lumaroo {

namespace {

bool sameFile(const QUrl& a, const QUrl& b)
{
    return standardizedFileURL(a) == standardizedFileURL(b);
}

// The answer being given, once `keep` has kept the version it gives up: `keep` answers false when the choice
// no longer holds or the user cancelled, and throws when no copy could be kept, which the user is told.
std::optional<ExternalChangeChoice> beginKeepingVersion(MarkdownWorkspace& workspace,
                                                        const std::function<bool(const ExternalChangeChoice&)>& keep)
{
    std::optional<ExternalChangeChoice> choice = workspace.beginExternalChangeResolution();
    if (!choice)
        return std::nullopt;
    // Both ways out return nullopt, which stops the caller before it replaces or rebases anything.
    // Nothing here clears the prompt.
    try {
        if (!keep(*choice))
            return std::nullopt;
    } catch (...) {
        workspace.setStatusMessage(localizedString(QStringLiteral("externalChange.copyFailed")));
        return std::nullopt;
    }
    return choice;
}

// Loads the disk version the user saw while the file still holds it.
void loadObservedVersion(MarkdownWorkspace& workspace, const std::optional<ExternalChangeChoice>& choice,
                         const QDateTime& moment)
{
    // The second reread covers what changed while the copy was being kept. The load gets the
    // observed snapshot, whose bytes the reread has just found equal to the disk's.
    if (choice && workspace.rereadForExternalChangeChoice(*choice))
        workspace.loadExternalVersion(choice->observed, choice->session.id, moment);
}

} // namespace

std::optional<ExternalChangeChoice> MarkdownWorkspace::beginExternalChangeResolution()
{
    const Operation operation(*this);
    // An auto-save firing now could write the tab's text over the disk version still being decided
    // on.
    m_saving->autoSaveTask().cancel();
    const std::optional<QUuid> active = m_tabs->activeSessionID();
    // Comes before the session is copied into the choice, because a change to the editing state
    // made by confirming later would fail validation.
    if (active && !confirmEditorContent(*active, true))
        return std::nullopt;
    const std::optional<QUuid> promptDocument = m_status->externalChangePromptDocumentID();
    const std::optional<MarkdownFileSnapshot>& shown = m_externalChanges->promptSnapshot();
    const std::optional<QUuid>& token = m_externalChanges->promptToken();
    // With no prompt and no active tab both ids are empty and compare equal, so the first test is
    // needed as well. A prompt that belongs to a tab in the background cannot be answered.
    if (!promptDocument || promptDocument != active || !shown || !token)
        return std::nullopt;
    const std::optional<qsizetype> index = indexOfSession(m_tabs->sessions(), *promptDocument);
    if (!index)
        return std::nullopt;
    // A background check still running must not publish or load anything once the user has answered.
    m_externalChanges->raiseCheckGeneration(*promptDocument);
    ExternalChangeChoice choice{m_tabs->sessions()[*index], *token, *shown};
    // Only success counts here. The index may be out of date once a copy has been kept, so later
    // steps look it up again.
    if (!rereadForExternalChangeChoice(choice))
        return std::nullopt;
    return choice;
}

// Gives the tab's present index while everything the user decided on still holds, and nullopt
// otherwise. It changes nothing, so it can be called on both sides of a slow step.
std::optional<qsizetype> MarkdownWorkspace::validateExternalChangeChoice(const ExternalChangeChoice& choice)
{
    const QUuid id = choice.session.id;
    // The token catches a prompt that was withdrawn and published again with the same document and
    // snapshot.
    if (m_tabs->activeSessionID() != id || m_status->externalChangePromptDocumentID() != id ||
        m_externalChanges->promptToken() != choice.token || m_externalChanges->promptSnapshot() != choice.observed)
        return std::nullopt;
    const std::optional<qsizetype> index = indexOfSession(m_tabs->sessions(), id);
    if (!index)
        return std::nullopt;
    const DocumentSession& tab = m_tabs->sessions()[*index];
    // An edit made since the answer would be missing from the kept copy, so the whole editing
    // state has to match.
    if (!MarkdownWorkspaceEditingState::editingStatesEqual(tab.editingState, choice.session.editingState) ||
        tab.fileURL != choice.session.fileURL || tab.hasPendingEditorInput || shouldDeferExternalChangeCheck(tab))
        return std::nullopt;
    const std::optional<MarkdownFileSnapshot>& baseline = tab.editingState.session.fileSnapshot;
    if (!baseline || !sameFile(baseline->url, choice.observed.url))
        return std::nullopt;
    return index;
}

// Reads the file again and returns the tab's index only if the disk still holds the observed
// bytes. With a baseline of "A" and a prompt showing "B", reading "B" returns the index, reading
// "A" clears the prompt, and reading "C" publishes a new prompt. The last two return nullopt, so
// the answer ends there.
std::optional<qsizetype> MarkdownWorkspace::rereadForExternalChangeChoice(const ExternalChangeChoice& choice)
{
    const Operation operation(*this);
    if (const std::optional<QUuid> active = m_tabs->activeSessionID(); active && !confirmEditorContent(*active, true))
        return std::nullopt;
    const std::optional<qsizetype> before = validateExternalChangeChoice(choice);
    if (!before)
        return std::nullopt;
    MarkdownFileSnapshot read;
    {
        const auto endAccess = qScopeGuard(openSessionFileAccess(m_tabs->sessions()[*before], std::nullopt));
        try {
            read = m_externalChanges->readFileForExternalChange()(choice.observed.url);
        } catch (...) {
            setStatusMessage(localizedString(QStringLiteral("externalChange.readFailed")));
            return std::nullopt;
        }
    }
    // The tab or the prompt may have changed during the read, so the earlier index is not reused.
    const std::optional<qsizetype> after = validateExternalChangeChoice(choice);
    if (!after)
        return std::nullopt;
    if (!sameFile(read.url, choice.observed.url)) {
        setStatusMessage(localizedString(QStringLiteral("externalChange.readFailed")));
        return std::nullopt;
    }
    const std::optional<MarkdownFileSnapshot>& baseline = choice.session.editingState.session.fileSnapshot;
    if (baseline && read.data == baseline->data) {
        // The other program put back what the tab knows: nothing is left to decide.
        clearExternalChangePrompt(choice.session.id);
        return std::nullopt;
    }
    // Only bytes are compared, so a file rewritten with the same content still counts as the
    // version the user saw.
    if (read.data == choice.observed.data)
        return after;
    // Changed again while the prompt was up: the user decides on the newest version.
    publishExternalChangePrompt(choice.session.id, read);
    return std::nullopt;
}

void MarkdownWorkspace::chooseLoadExternal(const QDateTime& moment)
{
    const Operation operation(*this);
    const auto keepLocalText = [&](const ExternalChangeChoice& choice) {
        // The choice carries no index, and the copy needs the tab's present one.
        const std::optional<qsizetype> index = validateExternalChangeChoice(choice);
        if (index)
            preserveLocalVersionCopy(*index, choice.observed, moment);
        return index.has_value();
    };
    loadObservedVersion(*this, beginKeepingVersion(*this, keepLocalText), moment);
}

void MarkdownWorkspace::chooseKeepMine(const QDateTime& moment)
{
    const Operation operation(*this);
    const auto keepDiskVersion = [&](const ExternalChangeChoice& choice) {
        // False selects the disk version, the side given up here; chooseSaveMine passes true for
        // the tab's text. An empty result ends the answer.
        return writePreservedVersionCopy(choice, false, moment).has_value();
    };
    const std::optional<ExternalChangeChoice> choice = beginKeepingVersion(*this, keepDiskVersion);
    if (!choice)
        return;
    // If the disk changed again, the copy just written does not hold the newest version, so the
    // answer stops and the reread puts up a new prompt.
    const std::optional<qsizetype> index = rereadForExternalChangeChoice(*choice);
    if (!index)
        return;
    // The tab keeps its text against the new disk version, so its next save replaces what the other
    // program wrote; that version survives in the copy just written.
    QList<DocumentSession> sessions = m_tabs->sessions();
    bool adopted = true;
    try {
        sessions[*index].editingState.session.reconcileSessionWithDisk(choice->observed);
    } catch (...) {
        adopted = false;
    }
    setSessions(std::move(sessions));
    // The prompt stays up when the disk version could not be adopted, so the question remains
    // open.
    if (!adopted) {
        setStatusMessage(localizedString(QStringLiteral("externalChange.readFailed")));
        return;
    }
    clearExternalChangePrompt(choice->session.id);
    clearAutoSaveFailure(choice->session.id);
    // Starts again what beginExternalChangeResolution cancelled.
    scheduleAutoSave();
}

// Ends like chooseLoadExternal, with the disk version in the tab, but keeps the text through
// writePreservedVersionCopy, which can return nothing; then nothing is loaded.
void MarkdownWorkspace::chooseSaveMine(const QDateTime& moment)
{
    const Operation operation(*this);
    const auto keepLocalText = [&](const ExternalChangeChoice& choice) {
        return writePreservedVersionCopy(choice, true, moment).has_value();
    };
    loadObservedVersion(*this, beginKeepingVersion(*this, keepLocalText), moment);
}

} // namespace lumaroo
