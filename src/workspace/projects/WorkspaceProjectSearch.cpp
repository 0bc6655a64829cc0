// The project search: every Markdown file of the selected project searched as the query is typed, off the
// main thread, the newest search's hits published, and a hit opened with its match selected.

#include "workspace/projects/WorkspaceProjects.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/find/MarkdownSearchEngine.h"
#include "workspace/projects/ProjectFileText.h"
#include "workspace/projects/ProjectFolderAccess.h"
#include "workspace/projects/ProjectSearchFiles.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/FileTabLookup.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <exception>

namespace lumaroo {

namespace {

// Whether the unit at `index` begins a character that advances the line number. A CR LF pair is one
// character and counts once; a vertical tab and a form feed count although they end no snippet line.
bool beginsLineBreakCharacter(QStringView text, qsizetype index)
{
    switch (text[index].unicode()) {
    case 0x000A:
        return index == 0 || text[index - 1] != u'\r';
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

int lineBreaksBetween(QStringView text, qsizetype from, qsizetype to)
{
    int count = 0;
    for (qsizetype index = from; index < to; ++index) {
        if (beginsLineBreakCharacter(text, index))
            ++count;
    }
    return count;
}

bool endsSnippetLine(QChar unit)
{
    switch (unit.unicode()) {
    case 0x000A:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// The line holding the location, without its terminator, trimmed.
QString lineSnippet(QStringView text, qsizetype location)
{
    qsizetype probe = location;
    // Between the CR and the LF of a pair the location lies inside the terminator of the line before.
    if (probe > 0 && probe < text.size() && text[probe] == u'\n' && text[probe - 1] == u'\r')
        --probe;
    qsizetype start = probe;
    while (start > 0 && !endsSnippetLine(text[start - 1]))
        --start;
    qsizetype end = probe;
    while (end < text.size() && !endsSnippetLine(text[end]))
        ++end;
    return text.sliced(start, end - start).trimmed().toString();
}

// The file name without its last extension; a name that only is an extension (".md") stays whole.
QString nameWithoutExtension(const QUrl& url)
{
    const QString name = QFileInfo(url.path()).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

bool isInsideFolder(const QUrl& file, const QString& folderPath)
{
    const QString prefix = folderPath.endsWith(u'/') ? folderPath : folderPath + u'/';
    return QDir::cleanPath(standardizedFileURL(file).path()).startsWith(prefix);
}

// Appends one result per line holding a match, the first match of each line, until the limit.
void appendLineResults(QList<ProjectSearchResult>& results, const QUrl& url, const QString& text,
                       const QList<DocumentTextRange>& matches, const QString& emptyLineText)
{
    int lineNumber = 1;
    qsizetype counted = 0;
    for (const DocumentTextRange& match : matches) {
        const qsizetype location = std::clamp<qsizetype>(match.location, 0, text.size());
        lineNumber += lineBreaksBetween(text, counted, location);
        counted = location;
        if (!results.isEmpty() && results.last().url == url && results.last().lineNumber == lineNumber)
            continue;
        QString snippet = lineSnippet(text, location);
        if (snippet.isEmpty())
            snippet = emptyLineText;
        results.append(ProjectSearchResult{url, lineNumber, match.location, match.length, std::move(snippet)});
        if (results.size() >= projectSearchResultLimit)
            return;
    }
}

} // namespace

void WorkspaceProjects::setProjectSearchQuery(QString query)
{
    const WorkspaceContext::Operation operation(m_context);
    storeProjectSearchQuery(std::move(query));
    scheduleProjectSearch();
}

void WorkspaceProjects::setProjectSearchOptions(SearchOptions options)
{
    const WorkspaceContext::Operation operation(m_context);
    storeProjectSearchOptions(options);
    scheduleProjectSearch();
}

void WorkspaceProjects::scheduleProjectSearch()
{
    cancelProjectSearch();
    const QString query = m_projectSearchQuery.trimmed();
    if (query.isEmpty() || !m_selectedProject) {
        setProjectSearchResults({});
        return;
    }
    const QUrl folder = m_selectedProject->url;
    const QString folderPath = QDir::cleanPath(standardizedFileURL(folder).path());
    QList<QUrl> fileURLs;
    // Right after another project was selected the tree may still be the last project's until its load
    // lands; those files are not this project's.
    for (const ProjectFileNode& node : flattenProjectFiles(m_projectTree)) {
        if (isInsideFolder(node.url, folderPath))
            fileURLs.append(node.url);
    }
    const SearchOptions options = m_projectSearchOptions;
    const RunningProjectSearch run = beginProjectSearch();

    const QPointer<QObject> answers(&m_answers);
    QThreadPool::globalInstance()->start([this, answers, run, query, fileURLs, options, folder,
                                          access = m_context.fileAccess(), hold = m_projectSearchWorkerHold] {
        if (run.cancelled->load())
            return;
        std::optional<QList<ProjectSearchResult>> results =
            searchProjectFiles(query, fileURLs, options, folder, {&access, run.cancelled.get()});
        if (run.cancelled->load())
            return;
        const auto handOver = [&] {
            // The project is looked at only on the main thread, and only while it lives; the application object
            // carries the hop.
            QObject* context = QCoreApplication::instance();
            if (!context)
                return;
            QMetaObject::invokeMethod(
                context,
                [this, answers, generation = run.generation, query, results = std::move(results)] {
                    if (answers)
                        applyProjectSearchResults(generation, query, results);
                },
                Qt::QueuedConnection);
        };
        if (hold)
            hold(run.generation, handOver);
        else
            handOver();
    });
}

std::optional<QList<ProjectSearchResult>>
WorkspaceProjects::searchProjectFiles(const QString& query, const QList<QUrl>& fileURLs, const SearchOptions& options,
                                      const QUrl& projectFolder, const ProjectSearchControl& control)
{
    const FileAccessServices& access = control.access ? *control.access : FileAccessServices::platform();
    const ProjectFolderAccess folderAccess(access, projectFolder);
    const QString emptyLineText = localizedString(QStringLiteral("projectSearch.emptyLine"));
    QList<ProjectSearchResult> results;
    for (const QUrl& url : projectSearchFiles(fileURLs, projectFolder)) {
        if (results.size() >= projectSearchResultLimit)
            break;
        if (control.cancelled && control.cancelled->load())
            break;
        QString text;
        try {
            text = readProjectFileText(url);
        } catch (const std::exception&) {
            // A file no tab could open (no regular file, too large, not UTF-8, gone) is left out without a
            // word: the other files still count.
            continue;
        }
        QList<DocumentTextRange> matches;
        try {
            matches = MarkdownSearchEngine::findMatches(text, query, options);
        } catch (const RegularExpressionError&) {
            // A pattern that does not compile, or one that runs past its time limit in any file, is
            // no pattern the user can search with.
            return std::nullopt;
        }
        appendLineResults(results, url, text, matches, emptyLineText);
    }
    return results;
}

ProjectSearchLineInfo WorkspaceProjects::projectSearchLineInfo(const QString& text, qint64 location)
{
    const qsizetype clamped = std::clamp<qint64>(location, 0, text.size());
    return ProjectSearchLineInfo{1 + lineBreaksBetween(text, 0, clamped), lineSnippet(text, clamped)};
}

void WorkspaceProjects::applyProjectSearchResults(quint64 generation, const QString& searchedQuery,
                                                  const std::optional<QList<ProjectSearchResult>>& results)
{
    // Only the newest search publishes: an overtaken one may have searched other options or another
    // project with the very same query.
    if (!m_runningProjectSearch || m_runningProjectSearch->generation != generation ||
        m_runningProjectSearch->cancelled->load())
        return;
    if (m_projectSearchQuery.trimmed() != searchedQuery)
        return;
    const WorkspaceContext::Operation operation(m_context);
    endProjectSearch(generation);
    if (!results) {
        setProjectSearchResults({});
        m_context.setStatusMessage(localizedString(QStringLiteral("search.invalidRegex")));
        return;
    }
    setProjectSearchResults(*results);
}

void WorkspaceProjects::openProjectSearchResult(const ProjectSearchResult& result)
{
    m_callbacks.openProjectOrFile(result.url);
    // Select and report only in the hit's own tab: after a failed open the active tab is another file,
    // and the open's own status says why.
    const std::optional<qsizetype> index = m_context.tabs().activeSessionIndex();
    if (!index)
        return;
    const DocumentSession& session = m_context.tabs().sessions()[*index];
    // The hit's file may be open under another path (the project opened through a linked folder).
    if (!FileTabLookup::showsFile(session, result.url))
        return;
    const QUuid id = session.id;
    // The tab may hold unsaved edits the search never read; the range stays inside its text.
    const qint64 textLength = session.text().size();
    const qint64 start = std::clamp<qint64>(result.location, 0, textLength);
    const qint64 length = std::clamp<qint64>(result.length, 0, textLength - start);
    const WorkspaceContext::Operation operation(m_context);
    m_callbacks.updateSession(id, [&](DocumentSession& tab) {
        tab.selectionRequest = TextSelectionRequest::make({start, length}, true);
    });
    m_context.setStatusMessage(m_context.localization().localizedFormat(
        QStringLiteral("status.openedProjectSearchResult"), {nameWithoutExtension(result.url), result.lineNumber}));
}

} // namespace lumaroo
