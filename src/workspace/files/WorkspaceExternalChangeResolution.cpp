/*
 * Carries out the user's answer to an external-change prompt in a fixed order: keep a copy of the
 * version being given up, read the file once more, and only then replace the text or adopt the
 * disk version as the baseline. An ExternalChangeChoice carries the tab, token and disk snapshot
 * as they were when the answer began. Validation compares it with the live workspace, and the
 * re-read adds the file itself. These checks are repeated after each step that may take time or
 * show a dialog, and an empty result ends the answer.
 */
#include "workspace/files/WorkspaceExternalChanges.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/PreservedCopies.h"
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

} // namespace

std::optional<ExternalChangeChoice> WorkspaceExternalChanges::beginExternalChangeResolution()
{
    const WorkspaceContext::Operation operation(m_context);
    // An autosave firing during the answer could give the tab a pending save, and validation
    // refuses a tab that has one.
    m_components.saving.autoSaveTask().cancel();
    const std::optional<QUuid> active = m_context.tabs().activeSessionID();
    if (active && !m_callbacks.confirmEditorContent(*active))
        return std::nullopt;
    const std::optional<QUuid> promptDocument = m_context.status().externalChangePromptDocumentID();
    const std::optional<MarkdownFileSnapshot>& shown = promptSnapshot();
    const std::optional<QUuid>& token = promptToken();
    // The prompt can be answered only for the active tab, and only when document, snapshot and
    // token are all present.
    if (!promptDocument || promptDocument != active || !shown || !token)
        return std::nullopt;
    const std::optional<qsizetype> index = indexOfSession(m_context.tabs().sessions(), *promptDocument);
    if (!index)
        return std::nullopt;
    // A background check still running must not publish or load anything once the user has answered.
    raiseCheckGeneration(*promptDocument);
    // Holds values, not references: shown and token refer to members that a renewed prompt
    // overwrites, and later validation must compare with what was answered.
    ExternalChangeChoice choice{m_context.tabs().sessions()[*index], *token, *shown};
    // Only success matters here, as the tab's index may be out of date by the next step. If the
    // file changed since the prompt appeared, the answer ends before a copy is made.
    if (!rereadForExternalChangeChoice(choice))
        return std::nullopt;
    return choice;
}

// The two failures differ for the user: false from `keep` ends the answer without a further
// message, while an exception posts "externalChange.copyFailed". In both cases the caller gets
// nothing and must not replace any text.
std::optional<ExternalChangeChoice>
WorkspaceExternalChanges::beginKeepingVersion(const std::function<bool(const ExternalChangeChoice&)>& keep)
{
    std::optional<ExternalChangeChoice> choice = beginExternalChangeResolution();
    if (!choice)
        return std::nullopt;
    try {
        if (!keep(*choice))
            return std::nullopt;
    } catch (...) {
        m_context.setStatusMessage(localizedString(QStringLiteral("externalChange.copyFailed")));
        return std::nullopt;
    }
    return choice;
}

// Takes an empty choice so that callers can pass on the result of beginKeepingVersion directly.
// The re-read covers the time spent on keeping the copy, which may have included a save panel.
void WorkspaceExternalChanges::loadObservedVersion(const std::optional<ExternalChangeChoice>& choice,
                                                   const QDateTime& moment)
{
    if (choice && rereadForExternalChangeChoice(*choice))
        loadExternalVersion(choice->observed, choice->session.id, moment);
}

// Looks only at memory, never at the disk, and changes nothing, so it can be repeated at each
// step.
std::optional<qsizetype>
WorkspaceExternalChanges::validateExternalChangeChoice(const ExternalChangeChoice& choice) const
{
    const QUuid id = choice.session.id;
    // An empty optional never equals a plain value, so a missing active tab, prompt or token fails
    // here as well.
    if (m_context.tabs().activeSessionID() != id || m_context.status().externalChangePromptDocumentID() != id ||
        promptToken() != choice.token || promptSnapshot() != choice.observed)
        return std::nullopt;
    const std::optional<qsizetype> index = indexOfSession(m_context.tabs().sessions(), id);
    if (!index)
        return std::nullopt;
    const DocumentSession& tab = m_context.tabs().sessions()[*index];
    // An edit made after the answer began changes the editing state, and the choice then no longer
    // describes the text that would be replaced.
    if (!MarkdownWorkspaceEditingState::editingStatesEqual(tab.editingState, choice.session.editingState) ||
        tab.fileURL != choice.session.fileURL || tab.hasPendingEditorInput || shouldDeferExternalChangeCheck(tab))
        return std::nullopt;
    const std::optional<MarkdownFileSnapshot>& baseline = tab.editingState.session.fileSnapshot;
    if (!baseline || !sameFile(baseline->url, choice.observed.url))
        return std::nullopt;
    return index;
}

// Validates on both sides of the read, because the access callback and the reader run in between.
// The index returned comes from the second pass and is good only until the tab list changes again.
std::optional<qsizetype> WorkspaceExternalChanges::rereadForExternalChangeChoice(const ExternalChangeChoice& choice)
{
    const WorkspaceContext::Operation operation(m_context);
    if (const std::optional<QUuid> active = m_context.tabs().activeSessionID();
        active && !m_callbacks.confirmEditorContent(*active))
        return std::nullopt;
    const std::optional<qsizetype> before = validateExternalChangeChoice(choice);
    if (!before)
        return std::nullopt;
    MarkdownFileSnapshot read;
    {
        // The inner scope ends file access before the second validation, also when the read
        // throws.
        const auto endAccess =
            qScopeGuard(m_callbacks.openSessionFileAccess(m_context.tabs().sessions()[*before], std::nullopt));
        try {
            read = m_readFileForExternalChange(choice.observed.url);
        } catch (...) {
            m_context.setStatusMessage(localizedString(QStringLiteral("externalChange.readFailed")));
            return std::nullopt;
        }
    }
    const std::optional<qsizetype> after = validateExternalChangeChoice(choice);
    if (!after)
        return std::nullopt;
    if (!sameFile(read.url, choice.observed.url)) {
        m_context.setStatusMessage(localizedString(QStringLiteral("externalChange.readFailed")));
        return std::nullopt;
    }
    // With baseline A and observed version B, reading A clears the prompt, reading B returns the
    // index, and reading C publishes a new prompt.
    const std::optional<MarkdownFileSnapshot>& baseline = choice.session.editingState.session.fileSnapshot;
    if (baseline && read.data == baseline->data) {
        // The other program put back what the tab knows: nothing is left to decide.
        clearExternalChangePrompt(choice.session.id);
        return std::nullopt;
    }
    if (read.data == choice.observed.data)
        return after;
    // Changed again while the prompt was up: the user decides on the newest version.
    publishExternalChangePrompt(choice.session.id, read);
    // The choice still carries the old token, so it cannot go on with the new bytes; the user has
    // to answer again.
    return std::nullopt;
}

void WorkspaceExternalChanges::chooseLoadExternal(const QDateTime& moment)
{
    const WorkspaceContext::Operation operation(m_context);
    // The index is looked up anew because `keep` receives only the choice. The kind of
    // preservation is ignored: a sibling copy and a recovery record both allow the load, and an
    // exception stops it.
    const auto keepLocalText = [&](const ExternalChangeChoice& choice) {
        const std::optional<qsizetype> index = validateExternalChangeChoice(choice);
        if (index)
            preserveLocalVersionCopy(*index, choice.observed, moment);
        return index.has_value();
    };
    loadObservedVersion(beginKeepingVersion(keepLocalText), moment);
}

// The only answer that loads nothing: the tab's text stays, and the observed disk version becomes
// what the session is reconciled with.
void WorkspaceExternalChanges::chooseKeepMine(const QDateTime& moment)
{
    const WorkspaceContext::Operation operation(m_context);
    const auto keepDiskVersion = [&](const ExternalChangeChoice& choice) {
        return writePreservedVersionCopy(choice, false, moment).has_value();
    };
    const std::optional<ExternalChangeChoice> choice = beginKeepingVersion(keepDiskVersion);
    if (!choice)
        return;
    // Writing the copy may have waited for the user, so the choice and the file are checked again
    // before the baseline moves.
    const std::optional<qsizetype> index = rereadForExternalChangeChoice(*choice);
    if (!index)
        return;
    // The tab keeps its text against the new disk version, so its next save replaces what the other
    // program wrote; that version survives in the copy just written.
    QList<DocumentSession> sessions = m_context.tabs().sessions();
    bool adopted = true;
    try {
        sessions[*index].editingState.session.reconcileSessionWithDisk(choice->observed);
    } catch (...) {
        adopted = false;
    }
    m_callbacks.setSessions(std::move(sessions));
    // When reconciling failed, the prompt stays up and no autosave is scheduled from here.
    if (!adopted) {
        m_context.setStatusMessage(localizedString(QStringLiteral("externalChange.readFailed")));
        return;
    }
    clearExternalChangePrompt(choice->session.id);
    m_callbacks.clearAutoSaveFailure(choice->session.id);
    // Autosave was cancelled when the answer began, so it must be scheduled again for the kept
    // text to reach the file.
    m_callbacks.scheduleAutoSave();
}

// Differs from chooseLoadExternal in where the text may go: if the folder denies the copy, the
// user is asked for a place instead of a recovery record being made. Cancelling that panel leaves
// the tab's text as it is.
void WorkspaceExternalChanges::chooseSaveMine(const QDateTime& moment)
{
    const WorkspaceContext::Operation operation(m_context);
    const auto keepLocalText = [&](const ExternalChangeChoice& choice) {
        return writePreservedVersionCopy(choice, true, moment).has_value();
    };
    loadObservedVersion(beginKeepingVersion(keepLocalText), moment);
}

} // namespace lumaroo
