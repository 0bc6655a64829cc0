// Repairing image references whose file names the naming rules would not produce: whether a tab can be
// offered the repair, the plan made off the main thread, the offer, the repair the user accepts, and the
// asset files each tab referenced when the workspace first saw it.

#include "workspace/assets/WorkspaceAssets.h"

#include "document/editing/MarkdownWorkspaceEditorEditError.h"
#include "document/history/DocumentTransactionError.h"
#include "document/session/MarkdownFileURL.h"
#include "platform/files/ExclusiveCopy.h"
#include "platform/files/FileSystemError.h"
#include "platform/localization/Localization.h"
#include "platform/time/Clock.h"
#include "workspace/assets/MarkdownImageReferenceRepairApplication.h"
#include "workspace/assets/MarkdownImageReferenceRepairError.h"
#include "workspace/assets/ReferencedAssetFiles.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/TextPositions.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/recovery/FileRecoveryErrorMessage.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <cerrno>

namespace lumaroo {

namespace {

using Readiness = MarkdownImageReferenceRepair::Readiness;

// Why a repair stopped, in the user's words.
QString repairFailureDescription(const std::exception_ptr& failure, const AppLocalization& localization)
{
    // Rethrowing lets the handlers sort the failure by type. What they do not answer, including
    // file errors other than an existing target, falls out of the block to the general message
    // below.
    try {
        std::rethrow_exception(failure);
    } catch (const MarkdownImageReferenceRepairError& error) {
        return error.errorDescription();
    } catch (const MarkdownWorkspaceEditorEditError&) {
        return localizedString(QStringLiteral("imageRepair.error.documentChanged"));
    } catch (const DocumentTransactionError&) {
        return localizedString(QStringLiteral("imageRepair.error.documentChanged"));
    } catch (const FileSystemError& error) {
        // An existing target is reported by the exclusive copies in copyImageRepairFiles, and the
        // message names the file that was in the way.
        if (error.reason() == FileSystemError::Reason::systemCall && error.code() == EEXIST)
            return localization.localizedFormat(QStringLiteral("imageRepair.error.fileExists"),
                                                {QFileInfo(error.path()).fileName()});
    } catch (...) {
    }
    return fileRecoveryErrorMessage(failure, std::nullopt, localization);
}

} // namespace

// ---- The offer.

Readiness WorkspaceAssets::imageNameRepairReadinessOfTab(const QUuid& documentID) const
{
    // The lasting obstacles are tested first and answer giveUp; the passing ones further down
    // answer wait. In this order a tab that does not qualify is not waited for.
    if (m_context.tabs().activeSessionID() != documentID)
        return Readiness::giveUp;
    const std::optional<qsizetype> index = indexOfSession(m_context.tabs().sessions(), documentID);
    if (!index)
        return Readiness::giveUp;
    const DocumentSession& tab = m_context.tabs().sessions()[*index];
    // The key is looked up by file, not by tab, so closing and reopening a document does not by
    // itself bring the offer back.
    if (!tab.fileURL || m_imageNameRepairOffers.keys.contains(imageNameRepairOfferKey(*tab.fileURL)))
        return Readiness::giveUp;
    if (tab.recoveryRequestID || tab.startupRecoveryOrigin || tab.recoverySourceURL)
        return Readiness::giveUp;
    // A repair is offered only for text that matches its saved file, so unsaved changes end the
    // matter for now.
    if (tab.isDirty())
        return Readiness::giveUp;

    const WorkspaceHistory& histories = m_components.history;
    // History being loaded or closed for any document holds the offer back, not just for this tab.
    if (histories.isRestoringPersistentHistory() || !histories.historyLoadingDocumentIDs().isEmpty() ||
        !histories.historyClosingDocumentIDs().isEmpty())
        return Readiness::wait;
    const WorkspaceFileOperations& files = m_components.fileOperations;
    // A move, a renewed authorization or a pending save can still change the file or its location,
    // so the answer is to wait instead of giving up.
    if (files.isFileMoveInProgress() || files.isReauthorizingFile() || tab.editingState.session.pendingSave.has_value())
        return Readiness::wait;
    // Sheets, prompts (this one's own included), a modal window and recovery input not yet settled. Copies
    // of recovered input already kept elsewhere do not count: they would hold every offer back until quit.
    if (m_callbacks.hasBlockingPresentation())
        return Readiness::wait;
    return Readiness::ready;
}

// Copies what the plan needs, opens file access for the tab, and hands the work to a pool thread.
// Revision, generation and file URL travel along so that publishImageNameRepairOffer can tell
// whether the result still fits.
void WorkspaceAssets::planImageNameRepairsOfTab(const QUuid& documentID)
{
    const std::optional<qsizetype> index = indexOfSession(m_context.tabs().sessions(), documentID);
    if (!index)
        return;
    const DocumentSession& tab = m_context.tabs().sessions()[*index];
    if (!tab.fileURL)
        return;
    // The text is copied because the tab may be edited or closed while the plan is being made.
    const QString text = tab.editingState.materializedText;
    const quint64 revision = tab.editingState.session.history.revision();
    const quint64 generation = m_imageNameRepairGeneration;
    const QUrl fileURL = *tab.fileURL;
    const QString fallbackLabel = localizedString(QStringLiteral("image.alt"));
    const MarkdownImageReferenceRepair::FileChecks checks = m_imageRepairFileChecks;

    // There is one slot for the closing function, so earlier access must end before the next line
    // overwrites it.
    endImageNameRepairPlanningAccess();
    // Access stays open after this method returns, since the pool thread still has to examine
    // files. It is closed when the result arrives or when the check is restarted.
    m_endImageNameRepairPlanningAccess = m_callbacks.openSessionFileAccess(tab);

    // The plan reads only its own copies; the answer comes back through the application's event loop,
    // where the component is checked for before anything of it is touched.
    const QPointer<QObject> alive(&m_lifetime);
    QThreadPool::globalInstance()->start(
        [this, alive, text, fileURL, fallbackLabel, checks, generation, documentID, revision] {
            const MarkdownImageReferenceRepair::Plan plan =
                MarkdownImageReferenceRepair::plan(text, fileURL, fallbackLabel, checks);
            // The call is queued on the application object, which does not depend on the life of
            // this component, and so runs on that object's thread and not in the pool.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, alive, plan, generation, documentID, revision, fileURL] {
                    if (alive)
                        publishImageNameRepairOffer(generation, documentID, revision, fileURL, plan);
                },
                Qt::QueuedConnection);
        });
}

// Drops a plan that no longer fits and otherwise turns it into a prompt. The checks run from the
// generation to the exact revision and file, and only a plan that passes them marks the file as
// dealt with.
void WorkspaceAssets::publishImageNameRepairOffer(quint64 generation, QUuid documentID, quint64 revision,
                                                  const QUrl& fileURL, const MarkdownImageReferenceRepair::Plan& plan)
{
    // A restart of the check has already ended the planning access.
    if (generation != m_imageNameRepairGeneration)
        return;
    // Done ahead of the remaining checks, so access is released on each way out from here on.
    endImageNameRepairPlanningAccess();
    // Typing, a sheet or a save since the plan started drops it without a trace: the tab is asked again at
    // its next activation.
    if (m_imageNameRepairReadiness(documentID) != Readiness::ready)
        return;
    const std::optional<qsizetype> index = indexOfSession(m_context.tabs().sessions(), documentID);
    if (!index)
        return;
    const DocumentSession& tab = m_context.tabs().sessions()[*index];
    // A changed URL matters as much as a changed text, because the plan was worked out for
    // references read from the old location.
    if (tab.editingState.session.history.revision() != revision || tab.fileURL != fileURL)
        return;
    // Recorded before the plan is tested for being empty, so a document with nothing to repair is
    // not planned again. A plan dropped above leaves no key and can be made anew.
    m_imageNameRepairOffers.keys.insert(imageNameRepairOfferKey(fileURL));
    if (plan.isEmpty())
        return;
    // The prompt holds the number of files but not the plan itself; repairImageReferences works
    // out a new one when the user accepts.
    setImageNameRepairPrompt(
        MarkdownImageReferenceRepair::Prompt{QUuid::createUuid(), documentID, fileURL, plan.distinctSourceFileCount()});
}

QString WorkspaceAssets::imageNameRepairOfferKey(const QUrl& fileURL)
{
    // An accented letter can be stored as one character or as a letter plus a combining mark.
    // Normalizing makes both spellings of a path give the same key, so one file is not offered
    // twice.
    return standardizedFileURL(fileURL).path().normalized(QString::NormalizationForm_C);
}

// ---- The repair the user accepted.

void WorkspaceAssets::repairImageReferences(const MarkdownImageReferenceRepair::Prompt& prompt)
{
    const WorkspaceContext::Operation operation(m_context);
    const QString changed = localizedString(QStringLiteral("editor.content.changedDuringAction"));
    // Only the prompt being answered is cleared; a newer one with another id stays up.
    if (m_imageNameRepairPrompt && m_imageNameRepairPrompt->id == prompt.id)
        setImageNameRepairPrompt(std::nullopt);
    if (m_context.tabs().activeSessionID() != prompt.documentID || m_components.fileOperations.isFileMoveInProgress()) {
        m_context.setStatusMessage(changed);
        return;
    }
    // Lets the editor hand over its input first, so the plan is made from the full text. The tab
    // is looked up only afterwards, as its position may have changed.
    if (!m_callbacks.confirmEditorContent(prompt.documentID)) {
        m_context.setStatusMessage(changed);
        return;
    }
    const std::optional<qsizetype> index = indexOfSession(m_context.tabs().sessions(), prompt.documentID);
    if (!index) {
        m_context.setStatusMessage(changed);
        return;
    }
    const DocumentSession& tab = m_context.tabs().sessions()[*index];
    // The tab must still show the file the offer was made for, and a save under way must finish
    // first, since the repair would change the text beneath it.
    if (tab.editingState.session.pendingSave || !tab.fileURL ||
        standardizedFileURL(*tab.fileURL) != standardizedFileURL(prompt.documentURL)) {
        m_context.setStatusMessage(changed);
        return;
    }

    const ContentActionOrigin origin = m_callbacks.captureContentActionOrigin();
    // Read after confirming and handed to applyImageReferenceRepair, which refuses the edit if the
    // text has moved on while files were copied.
    const quint64 revision = tab.editingState.session.history.revision();
    // Text and URL are copied out because the write below can ask for a folder and let the list of
    // tabs change, after which the reference to the tab must not be used.
    const QString text = tab.editingState.materializedText;
    const QUrl fileURL = *tab.fileURL;

    MarkdownImageReferenceRepair::Plan repair;
    try {
        // The files are copied before the text is touched, so a failed copy leaves the references
        // as they were. No asset folder is created beforehand, and the folder passed in is ignored
        // because the plan names each target itself.
        repair = performAssetFolderWrite({}, false, [&](const QUrl&) { return copyImageRepairFiles(text, fileURL); });
    } catch (...) {
        m_context.setStatusMessage(m_context.localization().localizedFormat(
            QStringLiteral("imageRepair.status.failed"),
            {repairFailureDescription(std::current_exception(), m_context.localization())}));
        return;
    }
    // The plan is made anew from the current text, so it can be empty even though the offer
    // counted files.
    if (repair.isEmpty()) {
        m_context.setStatusMessage(localizedString(QStringLiteral("imageRepair.status.nothing")));
        return;
    }
    // The copies stay whatever happens from here on: they replaced nothing, and the clean-up of unused
    // images is what removes files.
    if (!m_callbacks.verifyContentActionOrigin(origin))
        return;
    try {
        applyImageReferenceRepair(repair, prompt.documentID, revision);
    } catch (...) {
        m_context.setStatusMessage(m_context.localization().localizedFormat(
            QStringLiteral("imageRepair.status.failed"),
            {repairFailureDescription(std::current_exception(), m_context.localization())}));
        return;
    }
    // The edit went straight into the session, so search matches and derived state are brought up
    // to date here, before the draft is scheduled to be kept.
    m_components.find.refreshSearchMatches(false);
    m_components.derivedState.refreshDerivedStateNow(false);
    m_callbacks.scheduleAutosavedDraftPersist();
    // The count is taken from the plan that was carried out, which can differ from the number
    // shown in the prompt.
    m_context.setStatusMessage(m_context.localization().localizedFormat(QStringLiteral("imageRepair.status.repaired"),
                                                                        {qlonglong(repair.distinctSourceFileCount())}));
}

// Plans again from the text it is given and copies the files at once, so the returned plan
// describes targets that now exist. If one copy throws, those made before it remain and the caller
// gets no plan.
MarkdownImageReferenceRepair::Plan WorkspaceAssets::copyImageRepairFiles(const QString& text, const QUrl& fileURL)
{
    const MarkdownImageReferenceRepair::Plan repair = MarkdownImageReferenceRepair::plan(
        text, fileURL, localizedString(QStringLiteral("image.alt")), m_imageRepairFileChecks);
    // Each target is created exclusively, so a file that appears there after the plan fails the copy
    // instead of being replaced.
    for (const MarkdownImageReferenceRepair::CopyOperation& copy : repair.copyOperations())
        ExclusiveCopy::copyFile(copy.sourceURL.toLocalFile(), copy.targetURL.toLocalFile());
    return repair;
}

// Changes the text of the tab, or throws. A missing tab, a pending save or a revision other than
// the noted one is a stale context, because the plan's positions hold only for the text it was
// made from.
void WorkspaceAssets::applyImageReferenceRepair(const MarkdownImageReferenceRepair::Plan& repair, QUuid documentID,
                                                quint64 revision)
{
    const std::optional<qsizetype> index = indexOfSession(m_context.tabs().sessions(), documentID);
    if (!index)
        throw MarkdownWorkspaceEditorEditError(MarkdownWorkspaceEditorEditError::Case::staleContext);
    const DocumentSession& tab = m_context.tabs().sessions()[*index];
    if (!tab.fileURL || tab.editingState.session.pendingSave || tab.editingState.session.history.revision() != revision)
        throw MarkdownWorkspaceEditorEditError(MarkdownWorkspaceEditorEditError::Case::staleContext);

    // Converts milliseconds to seconds and keeps the fraction, so 1500 becomes 1.5.
    const double now = double(m_context.clock().now().toMSecsSinceEpoch()) / 1000.0;
    // Keeps the exception thrown inside the update, so its type is still known if updateSession
    // reports the failure only by returning false.
    std::exception_ptr failure;
    const bool updated = m_callbacks.updateSession(documentID, [&](DocumentSession& session) {
        try {
            MarkdownEditingSession& editing = session.editingState.session;
            const DocumentTextRange previous = editing.selection;
            // The tab's visible selection is copied into the editing session first, so the repair
            // starts from the caret the user sees.
            editing.setSessionSelection(session.selectedTextRange.location, session.selectedTextRange.length);
            // If that moved the stored selection, the editor gets a new context id, so the old
            // context is not carried on with a different selection.
            if (editing.selection != previous)
                session.editingState.editorContextID = QUuid::createUuid();
            const DocumentTextRange selection = MarkdownImageReferenceRepair::apply(repair, session.editingState, now);
            session.selectedTextRange = selection;
            // The selection is stored in the tab and also requested from the editor, so both agree
            // on the place the repair returned.
            session.selectionRequest = TextSelectionRequest::make(selection, false);
            // Must follow the repair: the location belongs to the new text, and counting lines in
            // the old one could give another position.
            const LineColumn position =
                lineColumnForLocation(selection.location, session.editingState.materializedText);
            session.cursorLine = position.line;
            session.cursorColumn = position.column;
        } catch (...) {
            // The exception is kept and also passed on, so updateSession learns that the change
            // did not succeed.
            failure = std::current_exception();
            throw;
        }
    });
    if (updated)
        return;
    // The original exception goes first, so repairFailureDescription can name the cause. Without
    // one, the tab was not updated, which counts as a stale context.
    if (failure)
        std::rethrow_exception(failure);
    throw MarkdownWorkspaceEditorEditError(MarkdownWorkspaceEditorEditError::Case::staleContext);
}

// ---- The asset baseline.

void WorkspaceAssets::refreshActiveAssetBaseline()
{
    const std::optional<qsizetype> index = m_context.tabs().activeSessionIndex();
    if (!index)
        return;
    const DocumentSession& tab = m_context.tabs().sessions()[*index];
    if (!tab.fileURL)
        return;
    const QUrl url = standardizedFileURL(*tab.fileURL);
    // An entry for the same file is left alone even when the text has changed since, so the
    // baseline keeps the references first seen. It is replaced only when the tab's file URL is a
    // different one.
    if (const auto entry = m_trackedAssetReferences.constFind(tab.id);
        entry != m_trackedAssetReferences.cend() && entry->fileURL == url)
        return;
    // The URL is stored with the paths, because the paths are worked out relative to it and the
    // next call compares it to decide whether they still apply.
    m_trackedAssetReferences.insert(
        tab.id, AssetBaseline{url, referencedAssetFilePaths(tab.editingState.materializedText, url)});
}

} // namespace lumaroo
