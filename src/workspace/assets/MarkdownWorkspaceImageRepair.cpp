// Repairing image references whose file names the naming rules would not produce: whether a tab can be
// offered the repair, the plan made off the main thread, the offer, the repair the user accepts, and the
// asset files each tab referenced when the workspace first saw it.

#include "workspace/core/MarkdownWorkspace.h"

#include "document/editing/MarkdownWorkspaceEditorEditError.h"
#include "document/history/DocumentTransactionError.h"
#include "document/session/MarkdownFileURL.h"
#include "platform/files/ExclusiveCopy.h"
#include "platform/files/FileSystemError.h"
#include "platform/localization/Localization.h"
#include "workspace/assets/MarkdownImageReferenceRepairApplication.h"
#include "workspace/assets/MarkdownImageReferenceRepairError.h"
#include "workspace/assets/ReferencedAssetFiles.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/TextPositions.h"
#include "workspace/core/WritingPreferences.h"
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
    // Rethrowing is the way to sort a stored exception by type. Whatever no handler turns into a
    // text, including file system errors other than an existing target, drops out of the try block
    // to the general message below.
    try {
        std::rethrow_exception(failure);
    } catch (const MarkdownImageReferenceRepairError& error) {
        return error.errorDescription();
    } catch (const MarkdownWorkspaceEditorEditError&) {
        return localizedString(QStringLiteral("imageRepair.error.documentChanged"));
    } catch (const DocumentTransactionError&) {
        return localizedString(QStringLiteral("imageRepair.error.documentChanged"));
    } catch (const FileSystemError& error) {
        if (error.reason() == FileSystemError::Reason::systemCall && error.code() == EEXIST)
            return localization.localizedFormat(QStringLiteral("imageRepair.error.fileExists"),
                                                {QFileInfo(error.path()).fileName()});
    } catch (...) {
    }
    return fileRecoveryErrorMessage(failure, std::nullopt, localization);
}

} // namespace

// ---- The offer.

Readiness MarkdownWorkspace::imageNameRepairReadinessOfTab(const QUuid& documentID) const
{
    // The conditions fall into two groups, and the order matters: first those that end the check
    // for this tab with `giveUp`, then those that may pass on their own and answer `wait`. A tab
    // meeting both kinds gets `giveUp`.
    if (m_tabs->activeSessionID() != documentID)
        return Readiness::giveUp;
    const std::optional<qsizetype> index = indexOfSession(m_tabs->sessions(), documentID);
    if (!index)
        return Readiness::giveUp;
    const DocumentSession& tab = m_tabs->sessions()[*index];
    // A file already in the offer keys is not asked about again. The key comes from the path and
    // not from the tab, so closing and reopening the file makes no difference while the keys are
    // kept.
    if (!tab.fileURL || imageNameRepairOffers.keys.contains(imageNameRepairOfferKey(*tab.fileURL)))
        return Readiness::giveUp;
    if (tab.recoveryRequestID || tab.startupRecoveryOrigin || tab.recoverySourceURL)
        return Readiness::giveUp;
    // Only a tab without unsaved changes is offered the repair.
    if (tab.isDirty())
        return Readiness::giveUp;

    const WorkspaceHistory& histories = *m_history;
    // Any document whose history is loading or closing holds the offer back, not just the one in
    // this tab.
    if (histories.isRestoringPersistentHistory() || !histories.historyLoadingDocumentIDs().isEmpty() ||
        !histories.historyClosingDocumentIDs().isEmpty())
        return Readiness::wait;
    const WorkspaceFileOperations& files = *m_fileOperations;
    if (files.isFileMoveInProgress() || files.isReauthorizingFile() || tab.editingState.session.pendingSave.has_value())
        return Readiness::wait;
    // Sheets, prompts (this one's own included), a modal window and recovery input not yet settled. Copies
    // of recovered input already kept elsewhere do not count: they would hold every offer back until quit.
    if (hasBlockingPresentation())
        return Readiness::wait;
    return Readiness::ready;
}

void MarkdownWorkspace::planImageNameRepairsOfTab(const QUuid& documentID)
{
    const std::optional<qsizetype> index = indexOfSession(m_tabs->sessions(), documentID);
    if (!index)
        return;
    const DocumentSession& tab = m_tabs->sessions()[*index];
    if (!tab.fileURL)
        return;
    // Everything the worker needs is copied here, before it starts. The revision and the
    // generation travel with the plan and are compared when it returns.
    const QString text = tab.editingState.materializedText;
    const quint64 revision = tab.editingState.session.history.revision();
    const quint64 generation = imageNameRepairGeneration;
    const QUrl fileURL = *tab.fileURL;
    const QString fallbackLabel = localizedString(QStringLiteral("image.alt"));
    const MarkdownImageReferenceRepair::FileChecks checks = imageRepairFileChecks;

    // Access opened for an earlier planning is ended before new access replaces it. The member is
    // emptied before the call, so that code reached from `end` cannot end the same access twice.
    if (endImageNameRepairPlanningAccess) {
        const std::function<void()> end = std::move(endImageNameRepairPlanningAccess);
        endImageNameRepairPlanningAccess = nullptr;
        end();
    }
    // The access outlives this method, because the worker reads files after it has returned. It is
    // ended when the plan is published or by the next planning.
    endImageNameRepairPlanningAccess = openSessionFileAccess(tab, std::nullopt);

    // The plan reads only its own copies; the answer comes back through the application's event loop,
    // where the workspace is checked for before anything of it is touched.
    const QPointer<MarkdownWorkspace> workspace(this);
    QThreadPool::globalInstance()->start(
        [workspace, text, fileURL, fallbackLabel, checks, generation, documentID, revision] {
            const MarkdownImageReferenceRepair::Plan plan =
                MarkdownImageReferenceRepair::plan(text, fileURL, fallbackLabel, checks);
            // The application object is the context, so the inner function runs on the
            // application's thread. The worker merely carries the guarded pointer along; it is
            // tested and used there, and a workspace destroyed meanwhile makes the plan vanish.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [workspace, plan, generation, documentID, revision, fileURL] {
                    if (workspace)
                        workspace->publishImageNameRepairOffer(generation, documentID, revision, fileURL, plan);
                },
                Qt::QueuedConnection);
        });
}

void MarkdownWorkspace::publishImageNameRepairOffer(quint64 generation, QUuid documentID, quint64 revision,
                                                    const QUrl& fileURL, const MarkdownImageReferenceRepair::Plan& plan)
{
    // A restart of the check has already ended the planning access.
    if (generation != imageNameRepairGeneration)
        return;
    if (endImageNameRepairPlanningAccess) {
        const std::function<void()> end = std::move(endImageNameRepairPlanningAccess);
        endImageNameRepairPlanningAccess = nullptr;
        end();
    }
    // Typing, a sheet or a save since the plan started drops it without a trace: the tab is asked again at
    // its next activation.
    if (imageNameRepairReadiness(documentID) != Readiness::ready)
        return;
    const std::optional<qsizetype> index = indexOfSession(m_tabs->sessions(), documentID);
    if (!index)
        return;
    const DocumentSession& tab = m_tabs->sessions()[*index];
    // The readiness check cannot tell that the text changed and was saved again, or that the tab
    // now shows another file. The revision and the URL can.
    if (tab.editingState.session.history.revision() != revision || tab.fileURL != fileURL)
        return;
    // The key is stored before the plan is looked at, so a file with nothing to repair is not
    // planned again either.
    imageNameRepairOffers.keys.insert(imageNameRepairOfferKey(fileURL));
    if (plan.isEmpty())
        return;
    // The prompt carries just the number of files, not the plan. Accepting it makes a new plan
    // from the text and files of that moment.
    setImageNameRepairPrompt(
        MarkdownImageReferenceRepair::Prompt{QUuid::createUuid(), documentID, fileURL, plan.distinctSourceFileCount()});
}

QString MarkdownWorkspace::imageNameRepairOfferKey(const QUrl& fileURL)
{
    // Composing the path gives one key to both spellings of an accented letter, whether stored as
    // one code point or two. That is looser than resolvedPathKey, which keeps such names apart as
    // two files.
    return standardizedFileURL(fileURL).path().normalized(QString::NormalizationForm_C);
}

// ---- The repair the user accepted.

void MarkdownWorkspace::repairImageReferences(const MarkdownImageReferenceRepair::Prompt& prompt)
{
    const Operation operation(*this);
    const QString changed = localizedString(QStringLiteral("editor.content.changedDuringAction"));
    // Only the prompt being answered is taken down; one with another id that has replaced it
    // stays.
    if (m_imageNameRepairPrompt && m_imageNameRepairPrompt->id == prompt.id)
        setImageNameRepairPrompt(std::nullopt);
    if (m_tabs->activeSessionID() != prompt.documentID || m_fileOperations->isFileMoveInProgress()) {
        setStatusMessage(changed);
        return;
    }
    // The tab is looked up and its text read after this call, so that the repair works on the
    // state the editor's content has been brought to.
    if (!confirmEditorContent(prompt.documentID, true)) {
        setStatusMessage(changed);
        return;
    }
    const std::optional<qsizetype> index = indexOfSession(m_tabs->sessions(), prompt.documentID);
    if (!index) {
        setStatusMessage(changed);
        return;
    }
    const DocumentSession& tab = m_tabs->sessions()[*index];
    if (tab.editingState.session.pendingSave || !tab.fileURL ||
        standardizedFileURL(*tab.fileURL) != standardizedFileURL(prompt.documentURL)) {
        setStatusMessage(changed);
        return;
    }

    // The origin and the revision are taken before the write and compared after it, so changes
    // made in the meantime are noticed. The text and the URL are copied, and `tab` is not used
    // beyond this point.
    const ContentActionOrigin origin = captureContentActionOrigin();
    const quint64 revision = tab.editingState.session.history.revision();
    const QString text = tab.editingState.materializedText;
    const QUrl fileURL = *tab.fileURL;

    MarkdownImageReferenceRepair::Plan repair;
    try {
        // The callback makes the plan and the copies in one go and hands the plan back as the
        // result. If a copy throws, the method ends before the text is touched, so no reference
        // comes to name a file that was not copied.
        repair = performAssetFolderWrite({}, false, [&](const QUrl&) { return copyImageRepairFiles(text, fileURL); });
    } catch (...) {
        setStatusMessage(m_services.localization.localizedFormat(
            QStringLiteral("imageRepair.status.failed"),
            {repairFailureDescription(std::current_exception(), m_services.localization)}));
        return;
    }
    // An empty plan is possible although the prompt named files, because the text or the folder
    // may have changed since the offer.
    if (repair.isEmpty()) {
        setStatusMessage(localizedString(QStringLiteral("imageRepair.status.nothing")));
        return;
    }
    // The copies stay whatever happens from here on: they replaced nothing, and the clean-up of unused
    // images is what removes files.
    if (!verifyContentActionOrigin(origin))
        return;
    try {
        applyImageReferenceRepair(repair, prompt.documentID, revision);
    } catch (...) {
        setStatusMessage(m_services.localization.localizedFormat(
            QStringLiteral("imageRepair.status.failed"),
            {repairFailureDescription(std::current_exception(), m_services.localization)}));
        return;
    }
    // Search matches and derived state are refreshed only after the edit has succeeded; the
    // failure paths above leave them as they were.
    m_find->refreshSearchMatches(false);
    m_derivedState->refreshDerivedStateNow(false);
    scheduleAutosavedDraftPersist();
    // The number counts files and not references: two references to one image are reported as one.
    setStatusMessage(m_services.localization.localizedFormat(QStringLiteral("imageRepair.status.repaired"),
                                                             {qlonglong(repair.distinctSourceFileCount())}));
}

MarkdownImageReferenceRepair::Plan MarkdownWorkspace::copyImageRepairFiles(const QString& text, const QUrl& fileURL)
{
    const MarkdownImageReferenceRepair::Plan repair = MarkdownImageReferenceRepair::plan(
        text, fileURL, localizedString(QStringLiteral("image.alt")), imageRepairFileChecks);
    // Each target is created exclusively, so a file that appears there after the plan fails the copy
    // instead of being replaced.
    for (const MarkdownImageReferenceRepair::CopyOperation& copy : repair.copyOperations())
        ExclusiveCopy::copyFile(copy.sourceURL.toLocalFile(), copy.targetURL.toLocalFile());
    return repair;
}

void MarkdownWorkspace::applyImageReferenceRepair(const MarkdownImageReferenceRepair::Plan& repair, QUuid documentID,
                                                  quint64 revision)
{
    // The session is looked up again because its index may have moved during the write.
    const std::optional<qsizetype> index = indexOfSession(m_tabs->sessions(), documentID);
    if (!index)
        throw MarkdownWorkspaceEditorEditError(MarkdownWorkspaceEditorEditError::Case::staleContext);
    const DocumentSession& tab = m_tabs->sessions()[*index];
    // The ranges in the plan are offsets into the text of exactly this revision. On any other text
    // they would replace the wrong characters, so a mismatch is refused as stale.
    if (!tab.fileURL || tab.editingState.session.pendingSave || tab.editingState.session.history.revision() != revision)
        throw MarkdownWorkspaceEditorEditError(MarkdownWorkspaceEditorEditError::Case::staleContext);

    // Milliseconds become seconds with a fraction: 1500 gives 1.5.
    const double now = double(m_services.clock.now().toMSecsSinceEpoch()) / 1000.0;
    std::exception_ptr failure;
    const bool updated = updateSession(documentID, [&](DocumentSession& session) {
        try {
            MarkdownEditingSession& editing = session.editingState.session;
            const DocumentTextRange previous = editing.selection;
            // The selection shown in the tab is put into the editing session before the edit, so
            // that the repair starts from the current one. If that moves it, the editor context
            // gets a new id.
            editing.setSessionSelection(session.selectedTextRange.location, session.selectedTextRange.length);
            if (editing.selection != previous)
                session.editingState.editorContextID = QUuid::createUuid();
            const DocumentTextRange selection = MarkdownImageReferenceRepair::apply(repair, session.editingState, now);
            session.selectedTextRange = selection;
            session.selectionRequest = TextSelectionRequest::make(selection, false);
            // The text read here is already the repaired one, and the selection returned by
            // `apply` refers to it, so line and column have to be worked out after the edit.
            const LineColumn position =
                lineColumnForLocation(selection.location, session.editingState.materializedText);
            session.cursorLine = position.line;
            session.cursorColumn = position.column;
        } catch (...) {
            // The exception is kept before it is thrown on, so its type is still known if
            // updateSession reports the failure as false instead of letting it through.
            failure = std::current_exception();
            throw;
        }
    });
    if (updated)
        return;
    if (failure)
        std::rethrow_exception(failure);
    // No update and no exception means that the change was never carried out, which callers see as
    // a stale context.
    throw MarkdownWorkspaceEditorEditError(MarkdownWorkspaceEditorEditError::Case::staleContext);
}

// ---- The asset baseline.

void MarkdownWorkspace::refreshActiveAssetBaseline()
{
    const std::optional<qsizetype> index = activeSessionIndex();
    if (!index)
        return;
    const DocumentSession& tab = m_tabs->sessions()[*index];
    if (!tab.fileURL)
        return;
    const QUrl url = standardizedFileURL(*tab.fileURL);
    // An entry for the same file is left alone even if the text has changed since, so the baseline
    // keeps the references first seen. When the tab's URL differs, as after saving under a new
    // name, the entry is replaced by one taken from the current text.
    if (const auto entry = trackedAssetReferences.constFind(tab.id);
        entry != trackedAssetReferences.cend() && entry->fileURL == url)
        return;
    trackedAssetReferences.insert(tab.id,
                                  AssetBaseline{url, referencedAssetFilePaths(tab.editingState.materializedText, url)});
}

} // namespace lumaroo
