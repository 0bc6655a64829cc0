// Replacing the project search query in every Markdown file of the project: the plan computes every new
// text and changes nothing, the confirmation lists the files, and the application checks that nothing
// changed since the plan before it changes open tabs (one undoable edit each) and writes the other files
// through the pending-save journal, a version snapshot of their old text first. All on the main thread.

#include "workspace/projects/WorkspaceProjects.h"

#include "document/buffer/LineBreaks.h"
#include "document/editing/MarkdownWorkspaceEditingState.h"
#include "document/editing/TextRangeReplacement.h"
#include "document/session/MarkdownEditingSessionError.h"
#include "document/session/MarkdownFileStoreError.h"
#include "document/session/MarkdownFileURL.h"
#include "persistence/files/MarkdownFileStore.h"
#include "persistence/history/DocumentSnapshotStore.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/TextPositions.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/files/MarkdownFileExtensions.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/find/MarkdownSearchEngine.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/projects/ProjectFileText.h"
#include "workspace/projects/ProjectFolderAccess.h"
#include "workspace/projects/ProjectReplaceReadError.h"
#include "workspace/projects/ProjectSearchFiles.h"
#include "workspace/recovery/FileRecoveryErrorMessage.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/FileTabLookup.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QPointer>
#include <QScopeGuard>

namespace lumaroo {

namespace {

// The files the confirmation names; the rest are counted.
constexpr qsizetype listedFileCount = 10;

// How a message names a file of the project: its path below the project folder, which tells apart the
// files of one name in different folders.
QString relativeProjectPath(const QUrl& file, const QUrl& projectFolder)
{
    return QDir(projectFolder.toLocalFile()).relativeFilePath(file.toLocalFile());
}

QString fileFailureDescription(const QString& relativePath, const QString& description,
                               const AppLocalization& localization)
{
    return localization.localizedFormat(QStringLiteral("projectReplace.fileFailure"), {relativePath, description});
}

// Every occurrence of the query in the text and what takes its place, ascending. The regular-expression path
// takes every match the engine reports, empty ones included, and expands the replacement as a template ("$1",
// "\$") as the engine's replace-all does. The plain and whole-word paths take the hits find shows, the
// replacement taken literally.
QList<DocumentTextPatch> findReplacements(const QString& text, const QString& query, const QString& replacement,
                                          const SearchOptions& options)
{
    QList<DocumentTextPatch> replacements;
    const auto add = [&](qsizetype location, qsizetype length, QString replacementText) {
        replacements.append(
            DocumentTextPatch{{location, length}, text.mid(location, length), std::move(replacementText)});
    };
    if (options.regex && !options.wholeWord) {
        const RegularExpression expression = MarkdownSearchEngine::CompiledPatternCache::shared().regularExpression(
            query, MarkdownSearchEngine::patternOptions(options));
        expression.forEachMatch(text, [&](const RegularExpressionMatch& match) {
            add(match.start(), match.length(), expression.expandTemplate(match, text, replacement));
            return true;
        });
        return replacements;
    }
    for (const DocumentTextRange& range : MarkdownSearchEngine::findMatches(text, query, options))
        add(range.location, range.length, replacement);
    return replacements;
}

QString applyReplacements(const QString& text, const QList<DocumentTextPatch>& replacements)
{
    QString result;
    result.reserve(text.size());
    qsizetype copied = 0;
    for (const DocumentTextPatch& patch : replacements) {
        result.append(QStringView(text).mid(copied, patch.range.location - copied));
        result.append(patch.replacementText);
        copied = patch.range.location + patch.range.length;
    }
    result.append(QStringView(text).mid(copied));
    return result;
}

// Why no plan could be made, in the user's words: a pattern the engine refused (whether it did not
// compile or ran past its time limit), or a file that could not be read as a document.
QString planFailureDescription(const std::exception_ptr& error, const AppLocalization& localization)
{
    try {
        std::rethrow_exception(error);
    } catch (const RegularExpressionError& failure) {
        return localizedString(failure.kind() == RegularExpressionError::Kind::invalidTemplate
                                   ? QStringLiteral("search.invalidReplacementTemplate")
                                   : QStringLiteral("search.invalidRegex"));
    } catch (const ProjectReplaceReadError& failure) {
        QStringList descriptions;
        for (const ProjectReplaceReadError::File& file : failure.files())
            descriptions.append(fileFailureDescription(
                file.relativePath, fileRecoveryErrorMessage(file.error, std::nullopt, localization), localization));
        return descriptions.join(u' ');
    } catch (...) {
    }
    return fileRecoveryErrorMessage(error, std::nullopt, localization);
}

int totalMatchCount(const QList<ProjectReplacePlanItem>& plan)
{
    int total = 0;
    for (const ProjectReplacePlanItem& item : plan)
        total += item.matchCount;
    return total;
}

} // namespace

void WorkspaceProjects::replaceAllInProject()
{
    if (m_projectSearchQuery.trimmed().isEmpty()) {
        m_context.setStatusMessage(localizedString(QStringLiteral("status.projectReplaceMissingQuery")));
        return;
    }
    // The plan reads the tabs' texts: what is typed but not yet committed belongs to it.
    if (m_context.tabs().activeSessionID() && !m_callbacks.confirmEditorContent(*m_context.tabs().activeSessionID()))
        return;
    QList<ProjectReplacePlanItem> plan;
    try {
        plan = makeProjectReplacePlan();
    } catch (...) {
        m_context.setStatusMessage(m_context.localization().localizedFormat(
            QStringLiteral("status.projectReplaceFailed"),
            {planFailureDescription(std::current_exception(), m_context.localization())}));
        return;
    }
    if (plan.isEmpty()) {
        m_context.setStatusMessage(localizedString(QStringLiteral("projectSearch.noResults")));
        return;
    }
    confirmProjectReplace(plan);
}

QList<ProjectReplacePlanItem> WorkspaceProjects::makeProjectReplacePlan()
{
    const QString query = m_projectSearchQuery.trimmed();
    if (query.isEmpty() || !m_selectedProject)
        return {};
    const QUrl folder = m_selectedProject->url;
    const ProjectFolderAccess access(m_context.fileAccess(), folder);
    QList<QUrl> treeFiles;
    for (const ProjectFileNode& node : flattenProjectFiles(m_projectTree))
        treeFiles.append(node.url);
    QList<ProjectReplacePlanItem> plan;
    QList<ProjectReplaceReadError::File> unreadable;
    for (const QUrl& url : projectSearchFiles(treeFiles, folder)) {
        try {
            if (std::optional<ProjectReplacePlanItem> item = makeProjectReplacePlanItem({url, false, {}}, query))
                plan.append(std::move(*item));
        } catch (const RegularExpressionError&) {
            throw;
        } catch (...) {
            // Every file that cannot be read is named, not just the first.
            unreadable.append({relativeProjectPath(url, folder), std::current_exception()});
        }
    }
    if (!unreadable.isEmpty())
        throw ProjectReplaceReadError(std::move(unreadable));
    return plan;
}

std::optional<ProjectReplacePlanItem> WorkspaceProjects::makeProjectReplacePlanItem(const ProjectFileNode& node,
                                                                                    const QString& query)
{
    const QList<DocumentSession>& sessions = m_context.tabs().sessions();
    const std::optional<qsizetype> tab = FileTabLookup::find(sessions, node.url);
    const QString text = tab ? sessions[*tab].text() : readProjectFileText(node.url);
    QList<DocumentTextPatch> replacements = findReplacements(text, query, m_projectReplaceText, m_projectSearchOptions);
    if (replacements.isEmpty())
        return std::nullopt;
    QString replacedText = applyReplacements(text, replacements);
    const int count = int(replacements.size());
    return ProjectReplacePlanItem{node.url, text, std::move(replacedText), count, std::move(replacements)};
}

void WorkspaceProjects::confirmProjectReplace(const QList<ProjectReplacePlanItem>& plan)
{
    const ContentActionOrigin origin = m_callbacks.captureContentActionOrigin();

    QStringList lines;
    for (qsizetype i = 0; i < std::min(plan.size(), listedFileCount); ++i)
        lines.append(QStringLiteral("\u2022 ") + lastPathComponent(plan[i].url) + QStringLiteral(": ") +
                     QString::number(plan[i].matchCount));
    QString fileList = lines.join(u'\n');
    if (plan.size() > listedFileCount) {
        fileList += u'\n';
        fileList += m_context.localization().localizedFormat(QStringLiteral("projectReplace.moreFiles"),
                                                             {int(plan.size() - listedFileCount)});
    }

    Dialogs::Alert alert;
    alert.style = Dialogs::AlertStyle::warning;
    alert.message = localizedString(QStringLiteral("alert.projectReplace.title"));
    alert.informativeText = m_context.localization().localizedFormat(QStringLiteral("alert.projectReplace.message"),
                                                                     {totalMatchCount(plan), int(plan.size())});
    alert.buttons = {localizedString(QStringLiteral("search.replace")),
                     localizedString(QStringLiteral("command.cancel"))};
    alert.accessory = Dialogs::TextAccessory{fileList};

    // The alert runs an event loop: the project may be gone once it is answered.
    const QPointer<QObject> alive(&m_answers);
    const int response = m_context.dialogs().runAlert(alert);
    if (response != 0 || !alive)
        return;
    if (!m_callbacks.verifyContentActionOrigin(origin))
        return;
    applyProjectReplacePlan(plan);
}

void WorkspaceProjects::applyProjectReplacePlan(const QList<ProjectReplacePlanItem>& plan)
{
    const WorkspaceContext::Operation operation(m_context);
    if (!m_callbacks.canBeginDocumentOperation())
        return;
    if (!m_selectedProject)
        return;
    const QUrl folder = m_selectedProject->url;
    const ProjectFolderAccess access(m_context.fileAccess(), folder);

    // Nothing is changed unless every file and tab still holds the text the plan was made from, and every
    // file is still one of the project (not replaced by a link that leads out of it).
    QList<QUrl> planFiles;
    for (const ProjectReplacePlanItem& item : plan)
        planFiles.append(item.url);
    if (projectSearchFiles(planFiles, folder) != planFiles) {
        m_context.setStatusMessage(localizedString(QStringLiteral("editor.content.changedDuringAction")));
        return;
    }
    for (const ProjectReplacePlanItem& item : plan) {
        bool current = false;
        if (const std::optional<qsizetype> tab = FileTabLookup::find(m_context.tabs().sessions(), item.url)) {
            current = m_context.tabs().sessions()[*tab].text() == item.originalText;
        } else {
            try {
                current = projectFileTextEquals(item.url, item.originalText);
            } catch (...) {
            }
        }
        if (!current) {
            m_context.setStatusMessage(localizedString(QStringLiteral("editor.content.changedDuringAction")));
            return;
        }
    }

    // Items already handled stay changed when a later one fails: the views must show them either way.
    bool changedTabs = false;
    const auto refresh = qScopeGuard([this, &changedTabs] {
        m_components.find.refreshSearchMatches(false);
        scheduleProjectSearch();
        m_components.derivedState.scheduleDerivedStateRefresh(false, false);
        if (changedTabs)
            m_callbacks.scheduleAutosavedDraftPersist();
    });
    const auto fail = [this, &folder](const ProjectReplacePlanItem& item, const std::exception_ptr& error) {
        const QString description = fileFailureDescription(
            relativeProjectPath(item.url, folder), m_callbacks.saveFailureMessage(error), m_context.localization());
        m_context.setStatusMessage(
            m_context.localization().localizedFormat(QStringLiteral("status.projectReplaceFailed"), {description}));
    };
    const auto keepOldVersion = [this](const ProjectReplacePlanItem& item, const QUrl& file) {
        if (m_components.saving.documentSnapshotStore())
            m_components.saving.documentSnapshotStore()->saveSnapshot(
                item.originalText, file, DocumentSnapshotStore::Reason::beforeProjectReplace);
    };
    // Exactly the matches change, so the tab's bytes between them (line endings of every kind, the
    // byte-order mark) stay what they are, and the whole replace is one step of the tab's undo.
    const auto replaceInTab = [this](DocumentSession& session, const ProjectReplacePlanItem& item) {
        if (m_components.fileOperations.isFileMoveInProgress())
            throw MarkdownEditingSessionError(MarkdownEditingSessionError::Case::saveInProgress);
        const DocumentTextRange selection = rangeAfterReplacements(session.selectedTextRange, item.replacements);
        replaceTextRanges(session.editingState, item.replacements, DocumentEditOrigin::projectReplace);
        session.selectedTextRange = selection;
        const LineColumn position = lineColumnForLocation(selection.location, session.editingState.materializedText);
        session.cursorLine = position.line;
        session.cursorColumn = position.column;
    };

    int writtenFiles = 0;
    int unsavedTabs = 0;
    for (const ProjectReplacePlanItem& item : plan) {
        if (const std::optional<qsizetype> index = FileTabLookup::find(m_context.tabs().sessions(), item.url)) {
            const DocumentSession tab = m_context.tabs().sessions()[*index];
            const bool wasUnsaved = tab.isDirty();
            if (!m_callbacks.updateSession(tab.id, [&](DocumentSession& session) { replaceInTab(session, item); }))
                return;
            changedTabs = true;
            if (wasUnsaved) {
                ++unsavedTabs;
                continue;
            }
            keepOldVersion(item, *tab.fileURL);
            try {
                saveProjectReplaceTab(tab.id, *tab.fileURL, tab.fileAccessURL);
            } catch (...) {
                fail(item, std::current_exception());
                return;
            }
        } else {
            keepOldVersion(item, item.url);
            try {
                writeProjectReplaceFile(item);
            } catch (...) {
                fail(item, std::current_exception());
                return;
            }
        }
        ++writtenFiles;
    }

    const int total = totalMatchCount(plan);
    if (unsavedTabs == 0)
        m_context.setStatusMessage(m_context.localization().localizedFormat(
            QStringLiteral("status.projectReplaceApplied"), {total, writtenFiles}));
    else
        m_context.setStatusMessage(m_context.localization().localizedFormat(
            QStringLiteral("status.projectReplaceAppliedWithDirtyTabs"), {total, writtenFiles, unsavedTabs}));
}

void WorkspaceProjects::saveProjectReplaceTab(QUuid documentID, const QUrl& fileURL,
                                              const std::optional<QUrl>& accessURL)
{
    const MarkdownSaveRequest request = m_callbacks.journalAndStartSave(documentID, fileURL);
    MarkdownFileOutcome<MarkdownFileSaveReceipt> outcome;
    try {
        outcome = MarkdownFileStore().storeSave(request);
    } catch (...) {
        outcome = std::current_exception();
    }
    m_callbacks.applySaveReceipt(request, outcome, accessURL);
}

void WorkspaceProjects::writeProjectReplaceFile(const ProjectReplacePlanItem& item)
{
    // A standalone document over the file as it is now, edited and saved as a tab of it would be.
    const MarkdownFileSnapshot snapshot = MarkdownFileStore().readFileSnapshot(item.url);
    MarkdownWorkspaceEditingState state(MarkdownEditingSession::fromFile(snapshot, QUuid::createUuid()),
                                        QUuid::createUuid(), false, QUuid::createUuid());
    if (state.materializedText != normalizedLineBreaks(item.originalText))
        throw MarkdownFileStoreError(MarkdownFileStoreError::Case::externalChange);
    replaceTextRanges(state, item.replacements, DocumentEditOrigin::projectReplace);
    if (state.materializedText != item.replacedText)
        throw MarkdownEditingSessionError(MarkdownEditingSessionError::Case::inconsistentText);
    m_callbacks.writeDocumentFile(state, item.url);
}

} // namespace lumaroo
