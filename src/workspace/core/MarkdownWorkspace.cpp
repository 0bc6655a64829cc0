#include "workspace/core/MarkdownWorkspace.h"

#include "document/session/MarkdownFileURL.h"
#include "markdown/syntax/MarkdownImageDestinations.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "workspace/ai/WorkspaceAI.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/commands/FileManagerReveal.h"
#include "workspace/commands/Pasteboard.h"
#include "workspace/commands/WorkspaceCopies.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/PublishingChoices.h"
#include "workspace/core/SessionBookmarks.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/files/WorkspaceExport.h"
#include "workspace/files/WorkspaceExternalChanges.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspacePreservedCopies.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/recovery/RecoveryDraftTab.h"
#include "workspace/recovery/WorkspaceFileRecovery.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/MacEditorRouteController.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <QDesktopServices>
#include <QFileInfo>

#include <QMap>

#include <algorithm>
#include <cmath>

namespace lumaroo {

namespace {

QStringList pathComponents(const QUrl& url)
{
    return standardizedFileURL(url).path().split(u'/', Qt::SkipEmptyParts);
}

bool beginsWith(const QStringList& parts, const QStringList& prefix)
{
    if (prefix.size() > parts.size())
        return false;
    return std::equal(prefix.begin(), prefix.end(), parts.begin());
}

// A stored typography number as its setting allows it: a value edited by hand or left by another version
// could otherwise lay the editor out a pixel high, or for ever. Anything not a finite number gives the default.
double storedTypography(const UserDefaults& defaults, const QString& key, double fallback, double minimum,
                        double maximum)
{
    const double value = defaultsDouble(defaults, key, fallback);
    return std::isfinite(value) ? std::clamp(value, minimum, maximum) : fallback;
}

QUrl parentFolder(const QUrl& url)
{
    return standardizedFileURL(QUrl::fromLocalFile(QFileInfo(standardizedFileURL(url).toLocalFile()).path()));
}

} // namespace

MarkdownWorkspace::MarkdownWorkspace(Services services, WritingPreferences& preferences, QObject* parent)
    : QObject(parent), editorInputIdleTask(services.tasks), pendingAIActionTask(services.tasks),
      m_services(std::move(services)), m_preferences(preferences), m_tabs(std::make_unique<WorkspaceTabs>()),
      m_sheets(std::make_unique<WorkspaceSheets>(
          WorkspaceSheets::Announcements{[this] { announce(&MarkdownWorkspace::sheetsChanged); },
                                         [this] { announce(&MarkdownWorkspace::editorModesChanged); },
                                         [this] { announce(&MarkdownWorkspace::sessionsChanged); }})),
      m_saving(std::make_unique<WorkspaceSaving>(
          m_services.tasks, [this] { announce(&MarkdownWorkspace::statusChanged); },
          [this] { announce(&MarkdownWorkspace::projectsChanged); })),
      m_status(std::make_unique<WorkspaceStatus>(localizedString(QStringLiteral("status.ready")),
                                                 [this] { announce(&MarkdownWorkspace::statusChanged); })),
      m_context(std::make_unique<WorkspaceContext>(
          WorkspaceContext::ChangeScope{[this] { m_changeScope.enter(); }, [this] { endOperation(); }}, *m_status,
          m_services.clock, m_services.fileAccess, m_services.localization, m_services.dialogs, *m_tabs)),
      m_derivedState(std::make_unique<WorkspaceDerivedState>(
          *m_context, m_services.tasks, m_services.defaults,
          WorkspaceDerivedState::Callbacks{
              .activeTab = [this]() -> const DocumentSession* {
                  const std::optional<qsizetype> index = m_tabs->activeSessionIndex();
                  return index ? &m_tabs->sessions()[*index] : nullptr;
              },
              .publishingPlatform = [this] { return effectivePublishingPlatform(); },
              .publishingTheme = [this] { return effectivePublishingTheme(); },
              .exportTemplate = [this] { return m_selectedExportTemplate; },
              .disabledPreflightRuleIDs = [this] { return m_disabledPreflightRuleIDs; },
              .documentFolder = [this] { return activeDocumentDirectoryURL(); },
              .projectFolder =
                  [this] {
                      return m_projects->selectedProject() ? std::optional(m_projects->selectedProject()->url)
                                                           : std::nullopt;
                  },
              .assetFolderAccessURL =
                  [this](const std::optional<QUrl>& folder) { return assetFolderAccessURL(folder); },
              .imageAccessURLs = [this](const std::optional<QUrl>& folder,
                                        const QString& text) { return imageAccessURLs(folder, text); },
              .refreshRequested =
                  [this](bool debounced, bool bumpPreviewRevision) {
                      emit derivedStateRefreshRequested(debounced, bumpPreviewRevision);
                  },
              .computationFinished = [this](bool applied) { emit derivedStateComputationFinished(applied); },
          },
          [this] { announce(&MarkdownWorkspace::derivedStateChanged); })),
      m_find(std::make_unique<WorkspaceFind>(
          *m_context, m_services.tasks, m_services.defaults, WorkspaceFind::Components{*m_sheets},
          WorkspaceFind::Callbacks{
              .requireOpenDocument = [this] { return requireOpenDocument(); },
              .confirmEditorContent = [this](QUuid documentID) { return confirmEditorContent(documentID, true); },
              .updateSession = [this](QUuid id, const SessionChange& change) { return updateSession(id, change); },
              .replaceSessionText =
                  [this](const QString& text, DocumentSession& session) {
                      replaceSessionText(text, session, {}, true, DocumentEditOrigin::findReplace);
                  },
              .refreshDerivedState = [this] { m_derivedState->scheduleDerivedStateRefresh(true, false); },
              .scheduleSaves =
                  [this] {
                      scheduleAutosavedDraftPersist();
                      scheduleAutoSave();
                  },
          },
          [this] { announce(&MarkdownWorkspace::editorModesChanged); })),
      m_fileOperations(
          std::make_unique<WorkspaceFileOperations>([this] { announce(&MarkdownWorkspace::fileOperationsChanged); })),
      m_launchRestore(
          std::make_unique<WorkspaceLaunchRestore>([this] { announce(&MarkdownWorkspace::recoveryChanged); })),
      m_preservedCopies(std::make_unique<WorkspacePreservedCopies>()),
      m_editorRoutes(std::make_unique<WorkspaceEditorRoutes>(
          [this] { announce(&MarkdownWorkspace::displayedEditorRoutesChanged); }))

{
    // Made once the context is: its declaration stays before the context's, so that it goes last of the two.
    m_history = std::make_unique<WorkspaceHistory>(
        *m_context, WorkspaceHistory::Components{*m_sheets, *m_saving},
        WorkspaceHistory::Callbacks{
            .requireOpenDocument = [this] { return requireOpenDocument(); },
            .confirmEditorContent = [this](QUuid documentID) { return confirmEditorContent(documentID, true); },
            .prepareRoutes = [this](QUuid documentID) { return prepareExperimentalRoutesForDocument({documentID}); },
            .setSessions = [this](QList<DocumentSession> sessions) { setSessions(std::move(sessions)); },
            .setActiveSessionID = [this](QUuid id) { setActiveSessionID(id); },
            .persistSessionState = [this] { persistSessionState(true); },
            .reattachedTabApplied =
                [this] {
                    m_find->refreshSearchMatches(false);
                    m_derivedState->scheduleDerivedStateRefresh(false, false);
                    persistOpenSessionsTimed();
                    scheduleAutosavedDraftPersist();
                },
            .makeSessionBookmarkData =
                [this](const DocumentSession& session) { return makeSessionBookmarkData(session); },
            .shareSessionBookmark = [this](const QByteArray& data,
                                           const DocumentSession& session) { shareSessionBookmark(data, session); },
            .isUntouchedSampleText =
                [this](const DocumentSession& session, const QString& text) {
                    return text == demoDocumentText() || isUntouchedInitialSampleDocument(session, text);
                },
            .tabTitle = [this](const DocumentSession& session) { return tabTitle(session); },
            .replaceActiveText =
                [this](DocumentTextRange range, const QString& text) {
                    return applyFormattingReplacement(range, text, DocumentTextRange{0, 0}, true,
                                                      DocumentEditOrigin::recovery);
                },
            // Read at each call: tests put their own revealer in once the workspace is made.
            .revealFolder =
                [this](const QUrl& folder) {
                    if (fileManagerRevealer)
                        fileManagerRevealer(folder);
                    else
                        revealInFileManager(folder);
                },
            .historyWritten = [this] { emit historyChanged(); },
        },
        [this] { announce(&MarkdownWorkspace::historyChanged); },
        [this] { announce(&MarkdownWorkspace::statusChanged); },
        [this] { announce(&MarkdownWorkspace::sheetsChanged); });
    m_externalChanges = std::make_unique<WorkspaceExternalChanges>(
        *m_context, documentFileIO,
        WorkspaceExternalChanges::Components{*m_history, *m_fileOperations, *m_saving, *m_preservedCopies},
        WorkspaceExternalChanges::Callbacks{
            .confirmEditorContent = [this](QUuid documentID) { return confirmEditorContent(documentID, true); },
            .hasBlockingPresentation = [this] { return hasBlockingPresentation(); },
            .openSessionFileAccess =
                [this](const DocumentSession& session, const std::optional<QUrl>& extraURL) {
                    return openSessionFileAccess(session, extraURL);
                },
            .settleEditorRoutesForReplacement =
                [this](QUuid documentID) { return settleEditorRoutesForReplacement(documentID); },
            .setSessions = [this](QList<DocumentSession> sessions) { setSessions(std::move(sessions)); },
            .replaceEditorContent =
                [this](QUuid documentID, const QString& before, const QString& after, DocumentTextRange selection) {
                    m_editorContentBoundary.replaceContent(documentID, before, after, selection, std::nullopt);
                },
            .clearAutoSaveFailure = [this](QUuid documentID) { clearAutoSaveFailure(documentID); },
            .scheduleAutoSave = [this] { scheduleAutoSave(); },
            .refreshAfterLoad =
                [this] {
                    m_find->refreshSearchMatches(false);
                    m_derivedState->scheduleDerivedStateRefresh(false, false);
                    persistOpenSessionsTimed();
                    scheduleAutosavedDraftPersist();
                },
            .journalAndStartSave =
                [this](QUuid documentID, const QUrl& destination) {
                    return journalAndStartSave(documentID, destination, std::nullopt);
                },
        },
        [this] { announce(&MarkdownWorkspace::statusChanged); });
    m_projectedRecovery = std::make_unique<WorkspaceProjectedRecovery>(
        *m_context, WorkspaceProjectedRecovery::Components{*m_launchRestore, *m_history, m_editorContentBoundary},
        WorkspaceProjectedRecovery::Callbacks{
            .isProjectedRecoveryBusy = [this] { return isProjectedRecoveryBusy(); },
            .retainedSourceInputs =
                [this](bool collect) {
                    if (collect)
                        collectSourceEditorInput();
                    return retainedSourceInputs;
                },
            .confirmEditorContent = [this](QUuid documentID,
                                           bool report) { return confirmEditorContent(documentID, report); },
            .setActiveSessionID = [this](QUuid documentID) { setActiveSessionID(documentID); },
            .sourceRouteOf = [this](QUuid documentID) -> std::optional<WorkspaceProjectedRecovery::SourceRoute> {
                for (const std::shared_ptr<MacEditorRouteController>& route : m_editorRoutes->liveRoutes()) {
                    if (route->documentID != documentID)
                        continue;
                    const std::shared_ptr<MacEditorRouteSurface> surface = route->source.lock();
                    if (!surface)
                        continue;
                    if (const std::optional<MarkdownEditorContentBoundary::Registration> source =
                            surface->contentRegistration())
                        return WorkspaceProjectedRecovery::SourceRoute{
                            *source, [route](const MarkdownWorkspaceEditingState::EditorRevision& revision) {
                                route->routeReturnToSource(revision);
                            }};
                }
                return std::nullopt;
            },
            .flushStagedRecoverySources =
                [this] {
                    for (const std::shared_ptr<MacEditorRouteController>& route : m_editorRoutes->liveRoutes())
                        route->flushStagedRecoverySource();
                },
            .openDraftTab = [this](const DocumentSession& tab) { openRecoveryDraftTab(*this, tab); },
            // Read at each call: tests put their own clipboard in once the workspace is made.
            .copyText =
                [this](const QString& text) {
                    Pasteboard* pasteboard = m_copies->pasteboard();
                    if (!pasteboard)
                        return false;
                    pasteboard->replaceContents({text, std::nullopt});
                    return true;
                },
            .documentHistoryDirectory = [this] { return m_history->documentHistoryDirectoryURL(); },
            .announceWorkspaceChange = [this] { emit workspaceChanged(); },
        },
        [this] { announce(&MarkdownWorkspace::recoveryChanged); });
    m_fileRecovery = std::make_unique<WorkspaceFileRecovery>(
        *m_context, WorkspaceFileRecovery::Components{*m_sheets, *m_fileOperations, *m_saving},
        WorkspaceFileRecovery::Callbacks{
            .pendingFileSavesDirectory = [this] { return pendingFileSavesDirectory(); },
            .panelStartingFolder = [this] { return panelStartingFolder(); },
            // Read at each call: tests put their own opener in once the workspace is made.
            .openURL =
                [this](const QUrl& url) {
                    return systemURLOpener ? systemURLOpener(url) : QDesktopServices::openUrl(url);
                },
            .confirmEditorContent = [this](QUuid documentID) { return confirmEditorContent(documentID, true); },
            .addActiveTab =
                [this](const DocumentSession& tab) {
                    setSessions(m_tabs->sessions() + QList<DocumentSession>{tab});
                    setActiveSessionID(tab.id);
                },
            .persistOpenTabs =
                [this] {
                    persistSessionState(true);
                    m_derivedState->scheduleDerivedStateRefresh(false, false);
                },
            .announceJournalChange = [this] { announce(&MarkdownWorkspace::sheetsChanged); },
        },
        [this] { announce(&MarkdownWorkspace::fileRecoveryChanged); });
    m_projects = std::make_unique<WorkspaceProjects>(
        *m_context, WorkspaceProjects::Components{*m_find, *m_derivedState, *m_saving, *m_fileOperations},
        WorkspaceProjects::Callbacks{
            .confirmEditorContent = [this](QUuid documentID) { return confirmEditorContent(documentID, true); },
            .updateSession = [this](QUuid id, const SessionChange& change) { return updateSession(id, change); },
            .openProjectOrFile = [this](const QUrl& url) { openProjectOrFile(url); },
            .captureContentActionOrigin = [this] { return captureContentActionOrigin(); },
            .verifyContentActionOrigin =
                [this](const ContentActionOrigin& origin) { return verifyContentActionOrigin(origin); },
            .canBeginDocumentOperation = [this] { return canBeginDocumentOperation(true); },
            .scheduleAutosavedDraftPersist = [this] { scheduleAutosavedDraftPersist(); },
            .journalAndStartSave =
                [this](QUuid documentID, const QUrl& fileURL) {
                    return journalAndStartSave(documentID, fileURL, std::nullopt);
                },
            .applySaveReceipt =
                [this](const MarkdownSaveRequest& request, const MarkdownFileOutcome<MarkdownFileSaveReceipt>& outcome,
                       const std::optional<QUrl>& accessURL) {
                    applySaveReceiptToSession(request, outcome, accessURL, {});
                },
            .writeDocumentFile = [this](MarkdownWorkspaceEditingState& state,
                                        const QUrl& url) { writeDocumentFile(state, url); },
            .saveFailureMessage = [this](const std::exception_ptr& error) { return saveFailureMessage(error); },
            .confirmClosingDirtyTabs =
                [this](const QList<DocumentSession>& tabs) { return confirmClosingDirtySessions(tabs); },
            .prepareRoutesForDocuments =
                [this](const QList<QUuid>& documentIDs) { return prepareExperimentalRoutesForDocument(documentIDs); },
            .closeTabsInsideFolder = [this](const QUrl& folder) { closeSessionsInsideFolder(folder); },
            .persistRecentFiles = [this] { persistRecentFiles(); },
            .addRecentFile = [this](const QUrl& url) { addRecentFile(url); },
            .moveDocumentFile =
                [this](const QUrl& source, const QUrl& destination) {
                    return moveDocumentFile(source, destination).receipt.resultingSnapshot.url;
                },
            .retargetTabsAfterMove =
                [this](const QUrl& source, const QUrl& destination) {
                    return retargetSessionsAfterMove(source, destination, std::nullopt);
                },
            .persistOpenTabs = [this] { persistOpenSessionsTimed(); },
        },
        [this] { announce(&MarkdownWorkspace::projectsChanged); });
    m_assets = std::make_unique<WorkspaceAssets>(
        *m_context, m_services.tasks,
        WorkspaceAssets::Components{*m_sheets, *m_projects, *m_fileOperations, *m_history, *m_find, *m_derivedState},
        WorkspaceAssets::Callbacks{
            .requireOpenDocument = [this] { return requireOpenDocument(); },
            .confirmEditorContent = [this](QUuid documentID) { return confirmEditorContent(documentID, true); },
            .captureContentActionOrigin = [this] { return captureContentActionOrigin(); },
            .verifyContentActionOrigin =
                [this](const ContentActionOrigin& origin) { return verifyContentActionOrigin(origin); },
            .activeSelectionRange = [this] { return activeSelectionRange(); },
            .applyFormattingReplacement =
                [this](DocumentTextRange range, const QString& replacement, DocumentTextRange selectionAfter) {
                    return applyFormattingReplacement(range, replacement, selectionAfter, true,
                                                      DocumentEditOrigin::formatting);
                },
            .switchToSession = [this](QUuid id) { switchToSession(id); },
            .updateSession = [this](QUuid id, const SessionChange& change) { return updateSession(id, change); },
            .hasBlockingPresentation = [this] { return hasBlockingPresentation(); },
            .openSessionFileAccess =
                [this](const DocumentSession& session) { return openSessionFileAccess(session, std::nullopt); },
            .assetFolderAccessURL = [this](const std::optional<QUrl>& folder) { return assetFolderAccessURL(folder); },
            .imageAccessURLs = [this](const std::optional<QUrl>& folder,
                                      const QString& text) { return imageAccessURLs(folder, text); },
            .requestAssetFolderPermission = [this](const QUrl& folder) { return requestAssetFolderPermission(folder); },
            .registerAssetFolderAccess = [this](const QUrl& folder) { registerAssetFolderAccess(folder); },
            .scheduleAutosavedDraftPersist = [this] { scheduleAutosavedDraftPersist(); },
        },
        [this] { announce(&MarkdownWorkspace::imagesChanged); });
    const auto selectedProjectURL = [this]() -> std::optional<QUrl> {
        if (!m_projects->selectedProject())
            return std::nullopt;
        return m_projects->selectedProject()->url;
    };
    m_export = std::make_unique<WorkspaceExport>(
        *m_context,
        WorkspaceExport::Callbacks{
            .requireOpenDocument = [this] { return requireOpenDocument(); },
            .confirmEditorContent = [this](QUuid documentID) { return confirmEditorContent(documentID, true); },
            .selectedExportTemplate = [this] { return m_selectedExportTemplate; },
            .activeDocumentTitle = [this] { return activeDocumentTitle(); },
            .panelStartingFolder = [this] { return panelStartingFolder(); },
            .beginSavePanelForContentAction =
                [this](const Dialogs::SaveLocationChoice& panel, std::function<void()> cancelled,
                       std::function<void(const QUrl&)> completion) {
                    m_projects->beginSavePanelForContentAction(panel, std::move(cancelled), std::move(completion));
                },
            .captureContentActionOrigin = [this] { return captureContentActionOrigin(); },
            .verifyContentActionOrigin =
                [this](const ContentActionOrigin& origin) { return verifyContentActionOrigin(origin); },
            .activeDocumentDirectoryURL = [this] { return activeDocumentDirectoryURL(); },
            .assetFolderAccessURL = [this](const std::optional<QUrl>& folder) { return assetFolderAccessURL(folder); },
            .imageAccessURLs = [this](const std::optional<QUrl>& folder,
                                      const QString& text) { return imageAccessURLs(folder, text); },
            .selectedProjectURL = selectedProjectURL,
            .revealInFinder = [this](const QUrl& url) { revealInFinder(url); },
        });
    m_copies = std::make_unique<WorkspaceCopies>(
        *m_context,
        WorkspaceCopies::Callbacks{
            .requireOpenDocument = [this] { return requireOpenDocument(); },
            .confirmEditorContent = [this](QUuid documentID) { return confirmEditorContent(documentID, true); },
            .ensurePublishingEnabled = [this] { return ensurePublishingEnabled(); },
            .effectivePublishingPlatform = [this] { return effectivePublishingPlatform(); },
            .selectedTheme = [this] { return m_selectedTheme; },
            .selectedExportTemplate = [this] { return m_selectedExportTemplate; },
            .disabledPreflightRuleIDs = [this] { return m_disabledPreflightRuleIDs; },
            .activeDocumentDirectoryURL = [this] { return activeDocumentDirectoryURL(); },
            .assetFolderAccessURL = [this](const std::optional<QUrl>& folder) { return assetFolderAccessURL(folder); },
            .selectedProjectURL = selectedProjectURL,
        });

    UserDefaults& defaults = m_services.defaults;
    m_localizationRefreshID = QUuid::createUuid();
    m_appLanguage = m_services.localization.currentAppLanguage();

    // Stored typography, each number kept to the range its setter writes.
    m_selectedExportTemplate = exportTemplateFromRawValue(defaults.string(exportTemplateKey).value_or(QString()))
                                   .value_or(ExportTemplate::clean);
    m_editorFontChoice = editorFontChoiceFromRawValue(defaults.string(editorFontChoiceKey).value_or(QString()))
                             .value_or(EditorFontChoice::cjkSans);
    m_editorFontSize = storedTypography(defaults, editorFontSizeKey, 17, 12, 26);
    m_editorLineHeight = storedTypography(defaults, editorLineHeightKey, 1.72, 1.2, 2.2);
    m_editorParagraphSpacing = storedTypography(defaults, editorParagraphSpacingKey, 8, 0, 24);
    m_editorMaxWidth = storedTypography(defaults, editorMaxWidthKey, 760, 0, 1200);
    m_previewFontSize = storedTypography(defaults, previewFontSizeKey, 17, 12, 24);
    if (const std::optional<QStringList> rules = defaults.stringList(disabledPreflightRulesKey))
        m_disabledPreflightRuleIDs = QSet<QString>(rules->begin(), rules->end());

    // One question to the desktop answers both.
    if (m_services.asksDefaultApplicationInBackground) {
        refreshDefaultMarkdownAppState();
    } else {
        const DefaultMarkdownApplication& defaultApplication = m_services.defaultApplication;
        const std::optional<QString> handler = defaultApplication.defaultHandler(QStringLiteral("text/markdown"));
        m_isDefaultMarkdownApp =
            !m_services.build.applicationIdentifier.isEmpty() && handler == m_services.build.desktopFileID();
        if (handler)
            m_currentDefaultMarkdownAppName = defaultApplication.applicationDisplayName(*handler);
    }

    connect(&m_preferences, &WritingPreferences::changed, this, &MarkdownWorkspace::preferencesChanged);
    applyInitialPublishingChoice();
    runLaunchSequence();
}

MarkdownWorkspace::~MarkdownWorkspace() = default;

void MarkdownWorkspace::applyInitialPublishingChoice()
{
    const std::optional<QString> platform = m_preferences.selectedPublishingPlatformRawValue();
    setSelectedPlatform(platform ? previewPlatformFromRawValue(*platform).value_or(PreviewPlatform::standard)
                                 : PreviewPlatform::standard);
    const std::optional<QString> theme = m_preferences.selectedPublishingThemeRawValue();
    setSelectedTheme(theme ? publishingThemeFromRawValue(*theme).value_or(PublishingTheme::qingyu)
                           : PublishingTheme::qingyu);
}

const QString& MarkdownWorkspace::statusMessage() const
{
    return m_status->statusMessage();
}

void MarkdownWorkspace::setStatusMessage(QString message)
{
    m_status->setStatusMessage(std::move(message));
}

// Observers.

void MarkdownWorkspace::announce(Announcement signal)
{
    if (m_changeScope.announcesNow(signal))
        emit(this->*signal)();
}

void MarkdownWorkspace::endOperation()
{
    if (!m_changeScope.leave())
        return;
    while (const std::optional<Announcement> signal = m_changeScope.takeNextToDeliver())
        emit(this->*(*signal))();
}

void MarkdownWorkspace::setSessions(QList<DocumentSession> sessions)
{
    m_tabs->storeSessions(std::move(sessions));
    if (saving().autoSaveFailure()) {
        const QUuid failed = saving().autoSaveFailure()->documentID;
        if (std::none_of(m_tabs->sessions().cbegin(), m_tabs->sessions().cend(),
                         [&](const DocumentSession& session) { return session.id == failed; }))
            clearAutoSaveFailure(failed);
    }
    announce(&MarkdownWorkspace::sessionsChanged);
}

void MarkdownWorkspace::setActiveSessionID(std::optional<QUuid> id)
{
    if (m_tabs->storeActiveSessionID(id)) {
        m_assets->restartImageNameRepairCheck();
        // The quick-insert list belongs to the slash typed in the tab that was in front; another tab's keys
        // are that tab's text.
        const std::optional<SlashCommandOrigin>& slash = m_sheets->slashCommandOrigin();
        if (m_sheets->isSlashCommandVisible() && (!slash || slash->documentID != id))
            m_sheets->setIsSlashCommandVisible(false);
    }
    announce(&MarkdownWorkspace::sessionsChanged);
}

void MarkdownWorkspace::setSelectedPlatform(PreviewPlatform platform)
{
    m_selectedPlatform = platform;
    m_preferences.setSelectedPublishingPlatform(previewPlatformRawValue(platform));
    announce(&MarkdownWorkspace::publishingChanged);
}

void MarkdownWorkspace::setSelectedTheme(PublishingTheme theme)
{
    m_selectedTheme = theme;
    m_preferences.setSelectedPublishingTheme(publishingThemeRawValue(theme));
    announce(&MarkdownWorkspace::publishingChanged);
}

void MarkdownWorkspace::setSelectedExportTemplate(ExportTemplate exportTemplate)
{
    m_selectedExportTemplate = exportTemplate;
    m_services.defaults.set(exportTemplateKey, exportTemplateRawValue(exportTemplate));
    m_derivedState->scheduleDerivedStateRefresh(false, false);
    announce(&MarkdownWorkspace::typographyChanged);
}

void MarkdownWorkspace::setEditorFontChoice(EditorFontChoice choice)
{
    m_editorFontChoice = choice;
    m_services.defaults.set(editorFontChoiceKey, editorFontChoiceRawValue(choice));
    announce(&MarkdownWorkspace::typographyChanged);
}

void MarkdownWorkspace::writeClampedDouble(const QString& key, double value, double minimum, double maximum)
{
    m_services.defaults.set(key, std::clamp(value, minimum, maximum));
    announce(&MarkdownWorkspace::typographyChanged);
}

void MarkdownWorkspace::setEditorFontSize(double size)
{
    m_editorFontSize = size;
    writeClampedDouble(editorFontSizeKey, size, 12, 26);
}

void MarkdownWorkspace::setEditorLineHeight(double height)
{
    m_editorLineHeight = height;
    writeClampedDouble(editorLineHeightKey, height, 1.2, 2.2);
}

void MarkdownWorkspace::setEditorParagraphSpacing(double spacing)
{
    m_editorParagraphSpacing = spacing;
    writeClampedDouble(editorParagraphSpacingKey, spacing, 0, 24);
}

void MarkdownWorkspace::setEditorMaxWidth(double width)
{
    m_editorMaxWidth = width;
    writeClampedDouble(editorMaxWidthKey, width, 0, 1200);
}

void MarkdownWorkspace::setPreviewFontSize(double size)
{
    m_previewFontSize = size;
    writeClampedDouble(previewFontSizeKey, size, 12, 24);
}

void MarkdownWorkspace::setDisabledPreflightRuleIDs(QSet<QString> ids)
{
    m_disabledPreflightRuleIDs = std::move(ids);
    m_services.defaults.set(disabledPreflightRulesKey,
                            UserDefaultsValue::stringList(
                                QStringList(m_disabledPreflightRuleIDs.begin(), m_disabledPreflightRuleIDs.end())));
    m_derivedState->refreshDerivedStateNow(false);
    announce(&MarkdownWorkspace::typographyChanged);
}

// Accessors.

std::optional<qsizetype> MarkdownWorkspace::activeSessionIndex() const
{
    return m_tabs->activeSessionIndex();
}

DocumentSession MarkdownWorkspace::activeSession() const
{
    return m_tabs->activeSession();
}

QString MarkdownWorkspace::activeSearchQuery() const
{
    return activeSession().searchQuery;
}

void MarkdownWorkspace::setActiveSearchQuery(const QString& query)
{
    if (m_tabs->activeSessionID())
        updateSession(*m_tabs->activeSessionID(), [&](DocumentSession& session) { session.searchQuery = query; });
    m_find->refreshSearchMatches(true);
}

QString MarkdownWorkspace::activeReplaceText() const
{
    return activeSession().replaceText;
}

void MarkdownWorkspace::setActiveReplaceText(const QString& text)
{
    if (m_tabs->activeSessionID())
        updateSession(*m_tabs->activeSessionID(), [&](DocumentSession& session) { session.replaceText = text; });
}

void MarkdownWorkspace::setSearchOptions(const SearchOptions& options)
{
    if (m_tabs->activeSessionID())
        updateSession(*m_tabs->activeSessionID(), [&](DocumentSession& session) { session.searchOptions = options; });
    m_find->refreshSearchMatches(true);
}

QString MarkdownWorkspace::tabTitle(const DocumentSession& session) const
{
    if (session.fileURL) {
        // The name without its extension; a name that is all extension (".md", ".notes") stays whole, or
        // the tab would have no title at all.
        const QString name = QFileInfo(session.fileURL->path()).fileName();
        const qsizetype dot = name.lastIndexOf(u'.');
        return dot > 0 ? name.left(dot) : name;
    }
    if (session.recoveryDisplayName)
        return m_services.localization.localizedFormat(QStringLiteral("file.recovery.title"),
                                                       {*session.recoveryDisplayName});
    return localizedString(QStringLiteral("document.untitled"));
}

QString MarkdownWorkspace::activeDocumentTitle() const
{
    if (m_tabs->sessions().isEmpty())
        return localizedString(QStringLiteral("document.noOpen.title"));
    return tabTitle(activeSession());
}

std::optional<QString> MarkdownWorkspace::activeOutlineItemID() const
{
    const QList<OutlineItem>& items = m_derivedState->cachedOutlineItems();
    if (items.isEmpty())
        return std::nullopt;
    const qint64 caret = activeSession().selectedTextRange.location;
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        if (it->location <= caret)
            return it->id();
    }
    return items.first().id();
}

bool MarkdownWorkspace::isPreviewPlatformVisible(PreviewPlatform platform) const
{
    return visiblePreviewPlatforms(m_preferences.showsChinesePlatforms()).contains(platform);
}

PreviewPlatform MarkdownWorkspace::effectivePublishingPlatform() const
{
    if (!m_preferences.publishingEnabled())
        return PreviewPlatform::standard;
    return isPreviewPlatformVisible(m_selectedPlatform) ? m_selectedPlatform : PreviewPlatform::standard;
}

PublishingTheme MarkdownWorkspace::effectivePublishingTheme() const
{
    return effectivePublishingPlatform() == PreviewPlatform::wechat ? m_selectedTheme : PublishingTheme::qingyu;
}

std::optional<QUrl> MarkdownWorkspace::activeDocumentDirectoryURL() const
{
    const std::optional<qsizetype> index = activeSessionIndex();
    if (index) {
        const DocumentSession& session = m_tabs->sessions()[*index];
        if (session.fileURL)
            return parentFolder(*session.fileURL);
        if (session.recoverySourceURL)
            return parentFolder(*session.recoverySourceURL);
        if (const std::optional<QString> path = m_services.defaults.string(activeSessionPathKey)) {
            const QUrl stored = standardizedFileURL(QUrl::fromLocalFile(*path));
            if (QFileInfo(stored.path()).completeBaseName() == tabTitle(session))
                return parentFolder(stored);
        }
    }
    if (m_projects->selectedProject())
        return standardizedFileURL(m_projects->selectedProject()->url);
    return std::nullopt;
}

bool MarkdownWorkspace::fileURLSortsDeeperFirst(const QUrl& a, const QUrl& b)
{
    const qsizetype depthA = pathComponents(a).size();
    const qsizetype depthB = pathComponents(b).size();
    if (depthA != depthB)
        return depthA > depthB;
    return a.path() < b.path();
}

bool MarkdownWorkspace::fileURLPathSortsBefore(const QUrl& a, const QUrl& b)
{
    return standardizedFileURL(a).path() < standardizedFileURL(b).path();
}

std::optional<QUrl> MarkdownWorkspace::assetFolderAccessURL(const std::optional<QUrl>& folder) const
{
    if (!folder)
        return std::nullopt;
    const QUrl standard = standardizedFileURL(*folder);
    const auto exact = saving().assetFolderAccessURLs().constFind(standard.path());
    if (exact != saving().assetFolderAccessURLs().cend())
        return *exact;
    const QStringList folderParts = pathComponents(standard);
    QList<QUrl> ancestors;
    for (const QUrl& granted : saving().assetFolderAccessURLs()) {
        if (beginsWith(folderParts, pathComponents(granted)))
            ancestors.append(granted);
    }
    if (ancestors.isEmpty())
        return std::nullopt;
    std::sort(ancestors.begin(), ancestors.end(), fileURLSortsDeeperFirst);
    return ancestors.first();
}

QList<QUrl> MarkdownWorkspace::assetFolderAccessURLsInside(const std::optional<QUrl>& folder) const
{
    if (!folder)
        return {};
    const QStringList folderParts = pathComponents(*folder);
    QList<QUrl> inside;
    for (const QUrl& granted : saving().assetFolderAccessURLs()) {
        const QStringList parts = pathComponents(granted);
        if (parts.size() > folderParts.size() && beginsWith(parts, folderParts))
            inside.append(granted);
    }
    std::sort(inside.begin(), inside.end(), fileURLPathSortsBefore);
    return inside;
}

QList<QUrl> MarkdownWorkspace::imageAccessURLs(const std::optional<QUrl>& documentFolder, const QString& text) const
{
    // Runs at every preview refresh, print, export and image write: nothing to do without grants, and the
    // text is read only when the folder alone has not already collected every grant.
    const QHash<QString, QUrl>& grants = saving().assetFolderAccessURLs();
    if (grants.isEmpty())
        return {};
    QMap<QString, QUrl> collected;
    const auto add = [&collected](const QUrl& grant) { collected.insert(standardizedFileURL(grant).path(), grant); };
    std::optional<QUrl> folder;
    if (documentFolder) {
        folder = standardizedFileURL(*documentFolder);
        if (const std::optional<QUrl> covering = assetFolderAccessURL(folder))
            add(*covering);
        for (const QUrl& inside : assetFolderAccessURLsInside(folder))
            add(inside);
    }
    if (collected.size() < grants.size()) {
        struct Grant {
            QStringList parts;
            QString path;
            QUrl url;
        };
        QList<Grant> deepestFirst;
        for (const QUrl& grant : grants)
            deepestFirst.append({pathComponents(grant), standardizedFileURL(grant).path(), grant});
        std::sort(deepestFirst.begin(), deepestFirst.end(), [](const Grant& a, const Grant& b) {
            return a.parts.size() != b.parts.size() ? a.parts.size() > b.parts.size() : a.path < b.path;
        });
        for (const QUrl& image : collectLocalFileReferenceURLs(text, folder)) {
            const QStringList imageParts = pathComponents(image);
            // A folder strictly above the image: a grant for the image's own path never covers it.
            const auto above = std::find_if(deepestFirst.cbegin(), deepestFirst.cend(), [&](const Grant& grant) {
                return grant.parts.size() < imageParts.size() && beginsWith(imageParts, grant.parts);
            });
            if (above != deepestFirst.cend())
                add(above->url);
        }
    }
    return collected.values();
}

QString MarkdownWorkspace::searchStatusText() const
{
    const DocumentSession session = activeSession();
    if (session.searchError)
        return *session.searchError;
    if (session.searchQuery.isEmpty())
        return QStringLiteral("0/0");
    if (!session.searchMatches.isEmpty())
        return QString::number(session.selectedSearchMatchIndex + 1) + QLatin1Char('/') +
               QString::number(session.searchMatches.size());
    return localizedString(QStringLiteral("search.notFound"));
}

double MarkdownWorkspace::previewScrollProgress() const
{
    const int lines = m_derivedState->cachedLineCount();
    if (lines < 2)
        return 0;
    const int line = std::min(std::max(activeSession().cursorLine - 1, 0), lines - 1);
    return double(line) / double(lines - 1);
}

QList<QUrl> MarkdownWorkspace::fileAccessURLs(QUuid documentID) const
{
    for (const DocumentSession& session : m_tabs->sessions()) {
        if (session.id == documentID)
            return session.fileAccessURLs();
    }
    return {};
}

bool MarkdownWorkspace::isCurrentDefaultMarkdownApp() const
{
    if (m_services.build.applicationIdentifier.isEmpty())
        return false;
    return m_services.defaultApplication.isCurrentDefault(m_services.build.desktopFileID());
}

std::optional<QString> MarkdownWorkspace::currentDefaultMarkdownAppNameNow() const
{
    return m_services.defaultApplication.currentDefaultName();
}

bool MarkdownWorkspace::canReauthorizeFileAccess() const
{
    if (fileOperations().isReauthorizingFile() || fileOperations().isFileMoveInProgress() ||
        fileOperations().isFileRecoveryBusy() || saving().terminationSaveCompletion() ||
        history().isRestoringPersistentHistory() || !m_tabs->activeSessionID())
        return false;
    const auto session =
        std::find_if(m_tabs->sessions().cbegin(), m_tabs->sessions().cend(),
                     [&](const DocumentSession& candidate) { return candidate.id == *m_tabs->activeSessionID(); });
    if (session == m_tabs->sessions().cend() || !session->fileURL)
        return false;
    const MarkdownEditingSession& editing = session->editingState.session;
    if (!editing.fileSnapshot || !editing.needsDiskReconciliation || editing.pendingSave)
        return false;
    return !history().historyClosingDocumentIDs().contains(session->id) &&
           !history().historyLoadingDocumentIDs().contains(session->id);
}

bool MarkdownWorkspace::canOpenContainingFolderAsProject() const
{
    return !m_projects->selectedProject() && activeSessionIndex() && activeSession().fileURL.has_value();
}

// Bookmarks.

std::optional<QByteArray> MarkdownWorkspace::makeSessionBookmarkData(const DocumentSession& session)
{
    const SessionBookmarkResult result = makeSessionBookmark(session, m_services.fileAccess);
    if (result.newBookmarkFailed)
        history().setHistoryPersistenceNotice(localizedString(QStringLiteral("file.access.bookmarkRetained")));
    return result.data;
}

void MarkdownWorkspace::shareSessionBookmark(const QByteArray& data, const DocumentSession& session)
{
    if (!session.fileURL)
        return;
    const QUrl standard = standardizedFileURL(*session.fileURL);
    for (qsizetype i = 0; i < m_tabs->sessions().size(); ++i) {
        const DocumentSession& candidate = m_tabs->sessions()[i];
        if (candidate.id != session.id || !candidate.fileURL || standardizedFileURL(*candidate.fileURL) != standard)
            continue;
        QList<DocumentSession> sessions = m_tabs->sessions();
        resolveSessionBookmark(data, sessions[i], m_services.fileAccess);
        setSessions(std::move(sessions));
        return;
    }
}

void MarkdownWorkspace::refreshSessionBookmark(const QUrl& url, QUuid documentID)
{
    const QUrl standard = standardizedFileURL(url);
    const auto session =
        std::find_if(m_tabs->sessions().cbegin(), m_tabs->sessions().cend(), [&](const DocumentSession& candidate) {
            return candidate.id == documentID && candidate.fileURL &&
                   standardizedFileURL(*candidate.fileURL) == standard;
        });
    if (session == m_tabs->sessions().cend())
        return;
    const DocumentSession target = *session;
    const FileAccessServices& access = m_services.fileAccess;
    const bool started = access.startAccessing(url);
    const std::optional<QByteArray> data = access.makeBookmark(url);
    if (started)
        access.stopAccessing(url);
    if (data)
        shareSessionBookmark(*data, target);
}

// Language.

void MarkdownWorkspace::adoptAppLanguage(AppLanguage language)
{
    AppLocalization& localization = m_services.localization;
    localization.storeAppLanguage(language);
    localization.applyAppLanguageToSystem(language);
    setAppLanguage(language);
    // The page and the findings follow off the main thread: rendering a long document here would hold the
    // window for as long as it takes.
    m_derivedState->scheduleDerivedStateRefresh(false, false);
    setLocalizationRefreshID(QUuid::createUuid());
    setStatusMessage(
        localization.localizedFormat(QStringLiteral("status.languageChanged"), {appLanguageTitle(language)}));
    const auto refreshShell = [this] {
        emit mainMenuRebuildRequested();
        emit auxiliaryWindowTitlesRefreshRequested();
    };
    refreshShell();
    // Menus rebuilt while the change is still being handled may keep old titles; once more afterwards.
    QMetaObject::invokeMethod(this, refreshShell, Qt::QueuedConnection);
}

void MarkdownWorkspace::clearAutoSaveFailure(std::optional<QUuid> documentID)
{
    if (documentID && (!saving().autoSaveFailure() || saving().autoSaveFailure()->documentID != *documentID))
        return;
    saving().autoSaveRetryTask().cancel();
    saving().setAutoSaveFailure(std::nullopt);
}

} // namespace lumaroo
