/*
 * Searches the active tab's text, replaces matches and moves the editor's selection. Search
 * answers reach the tab through one apply step, whether found at once or in the background, and
 * are dropped if the tab has changed since. The replace methods confirm the editor's content
 * first, build a new text and hand it to one commit step, which stores it and searches again.
 * Selecting and scrolling are left in the session as requests.
 */
#include "workspace/find/WorkspaceFind.h"

#include "markdown/page/OutlineItem.h"
#include "markdown/syntax/MarkdownTextLines.h"
#include "platform/localization/Localization.h"
#include "platform/time/Clock.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/find/MarkdownSearchEngine.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QScopeGuard>
#include <QTextBoundaryFinder>

namespace lumaroo {

namespace {

// The find bar's words for a pattern the engine refused: a pattern that compiled is never called invalid.
QString searchErrorKey(RegularExpressionError::Kind kind)
{
    switch (kind) {
    case RegularExpressionError::Kind::invalidPattern:
        return QStringLiteral("search.invalidRegex");
    case RegularExpressionError::Kind::invalidTemplate:
        return QStringLiteral("search.invalidReplacementTemplate");
    // Limits and engine failures share the text after the switch. Without a default label, a
    // compiler can warn when a new kind is not handled here.
    case RegularExpressionError::Kind::timeLimitExceeded:
    case RegularExpressionError::Kind::stackLimitExceeded:
    case RegularExpressionError::Kind::engineFailure:
        break;
    }
    return QStringLiteral("search.regexTooCostly");
}

// Groups the kinds as searchErrorKey does, but for the status message of a failed replace all.
QString replaceFailedKey(const RegularExpressionError& error)
{
    switch (error.kind()) {
    case RegularExpressionError::Kind::invalidPattern:
        return QStringLiteral("status.replaceFailedRegex");
    case RegularExpressionError::Kind::invalidTemplate:
        return QStringLiteral("status.replaceFailedTemplate");
    case RegularExpressionError::Kind::timeLimitExceeded:
    case RegularExpressionError::Kind::stackLimitExceeded:
    case RegularExpressionError::Kind::engineFailure:
        break;
    }
    return QStringLiteral("status.replaceFailedRegexTooCostly");
}

} // namespace

// Finds the matches of the active tab's query and stores them in its session; an empty query
// clears the old results instead. With reveal, the first match is selected and a reveal request is
// made for it. Without it, the selected index is kept where it still fits.
void WorkspaceFind::refreshSearchMatches(bool reveal)
{
    // The search made now takes the place of a delayed one still waiting.
    m_searchRefreshTask.cancel();
    const std::optional<qsizetype> index = m_context.tabs().activeSessionIndex();
    if (!index)
        return;
    const DocumentSession session = m_context.tabs().sessions()[*index];
    if (session.searchQuery.isEmpty()) {
        m_search.clear();
        // A tab with nothing to clear is left alone, which saves a session update.
        if (session.searchMatches.isEmpty() && session.selectedSearchMatchIndex == -1 && !session.searchError &&
            !session.revealRequest)
            return;
        m_callbacks.updateSession(session.id, clearSearchResultsChange);
        return;
    }

    // The matches of the answer go to the tab only while it still holds the text, query and options they
    // were found for; otherwise the search that its change asked for brings newer ones.
    const auto apply = [this](const BackgroundFind::Answer& answer) {
        // Looked up again by ID, because the tab may have closed or moved while a background
        // search ran.
        const std::optional<qsizetype> current = indexOfSession(m_context.tabs().sessions(), answer.request.documentID);
        if (!current)
            return;
        const DocumentSession& tab = m_context.tabs().sessions()[*current];
        // The request's copy keeps its buffer alive and QString copies on write, so an equal
        // pointer and size mean equal text. This spares a large document the full comparison,
        // which is made only when the buffers differ.
        const bool sameBuffer = tab.text().constData() == answer.request.text.constData() &&
                                tab.text().size() == answer.request.text.size();
        if (tab.searchQuery != answer.request.query || !(tab.searchOptions == answer.request.options) ||
            (!sameBuffer && tab.text() != answer.request.text))
            return;
        QList<SearchMatch> matches;
        int selected = -1;
        std::optional<QString> error;
        // A reveal request already in the tab survives a search without reveal, unless that search
        // fails or finds nothing.
        std::optional<TextRevealRequest> revealRequest = tab.revealRequest;
        if (answer.error) {
            error = localizedString(searchErrorKey(*answer.error));
            revealRequest.reset();
        } else {
            matches.reserve(answer.ranges.size());
            for (const DocumentTextRange& range : answer.ranges)
                matches.append(SearchMatch{range});
            if (matches.isEmpty()) {
                revealRequest.reset();
            } else if (answer.request.reveal) {
                selected = 0;
                revealRequest = TextRevealRequest{QUuid::createUuid(), matches.first().range};
            } else {
                // The index is kept, not the match itself. With index 4 and only 3 matches left,
                // or with -1 for none selected, the first match is taken.
                selected = tab.selectedSearchMatchIndex >= 0 && tab.selectedSearchMatchIndex < matches.size()
                               ? tab.selectedSearchMatchIndex
                               : 0;
            }
        }
        m_callbacks.updateSession(answer.request.documentID, [&](DocumentSession& changed) {
            changed.searchMatches = std::move(matches);
            changed.selectedSearchMatchIndex = selected;
            changed.searchError = error;
            changed.revealRequest = revealRequest;
        });
    };

    BackgroundFind::Request request{session.id, session.text(), session.searchQuery, session.searchOptions, reveal};
    // A caller that came through refreshSearchMatchesNow reads the matches right after this
    // returns, so even a large text is then searched on the spot.
    if (BackgroundFind::searchesInBackground(request.text) && !m_matchesNeededNow) {
        m_search.search(std::move(request), &m_answers, apply);
        return;
    }
    const QDateTime start = m_context.clock().now();
    const BackgroundFind::Answer answer = m_search.searchNow(std::move(request));
    PerformanceTrace(m_defaults, m_context.clock()).log(start, QStringLiteral("refreshSearchMatches"), 0.03);
    apply(answer);
}

// Brings the tab's matches up to date before it returns, for callers that go on to step through or
// replace them. The guard resets the flag even if the search throws; a flag left set would keep
// later searches of large texts out of the background.
void WorkspaceFind::refreshSearchMatchesNow()
{
    m_matchesNeededNow = true;
    const auto searched = qScopeGuard([this] { m_matchesNeededNow = false; });
    refreshSearchMatches(false);
}

// Puts the search off by searchRefreshDelay. An empty query is handled at once, as it only clears
// the results.
void WorkspaceFind::scheduleSearchRefresh(bool reveal)
{
    const std::optional<qsizetype> index = m_context.tabs().activeSessionIndex();
    if (!index)
        return;
    if (m_context.tabs().sessions()[*index].searchQuery.isEmpty()) {
        refreshSearchMatches(reveal);
        return;
    }
    // refreshSearchMatches works on whichever tab is active, so the delayed call is given up if
    // the user has switched tabs by then.
    const std::optional<QUuid> scheduledFor = m_context.tabs().activeSessionID();
    m_searchRefreshTask.start(searchRefreshDelay, [this, scheduledFor, reveal] {
        if (m_context.tabs().activeSessionID() == scheduledFor)
            refreshSearchMatches(reveal);
    });
}

// Asks the editor to select the current match and reports its place, counted from one: index 1 of
// 5 matches is reported with the numbers 2 and 5.
void WorkspaceFind::selectCurrentSearchMatch()
{
    const std::optional<DocumentTextRange> range = selectedSearchMatchRange();
    if (!range)
        return;
    if (m_context.tabs().activeSessionID())
        m_callbacks.updateSession(*m_context.tabs().activeSessionID(), [&](DocumentSession& session) {
            session.selectionRequest = TextSelectionRequest::make(*range, true);
        });
    const DocumentSession session = m_context.tabs().activeSession();
    m_context.setStatusMessage(m_context.localization().localizedFormat(
        QStringLiteral("status.searchMatch"),
        {session.selectedSearchMatchIndex + 1, int(session.searchMatches.size())}));
}

// Last step of both replace methods. If the session update is refused, it stops before the search,
// the saves and the status message, so no replacement is reported that did not happen. No saves
// are scheduled when countChanged is false, as after a replace all without matches.
void WorkspaceFind::commitReplacedText(const QString& text, bool countChanged, const QString& statusMessage)
{
    const WorkspaceContext::Operation operation(m_context);
    if (!m_context.tabs().activeSessionID())
        return;
    const bool committed =
        m_callbacks.updateSession(*m_context.tabs().activeSessionID(),
                                  [&](DocumentSession& session) { m_callbacks.replaceSessionText(text, session); });
    if (!committed)
        return;
    // The old ranges no longer fit the new text. Searching without reveal keeps the index, so
    // after match 0 is replaced, index 0 stands for the former second match, unless the
    // replacement matches too.
    refreshSearchMatches(false);
    m_callbacks.refreshDerivedState();
    if (countChanged)
        m_callbacks.scheduleSaves();
    m_context.setStatusMessage(statusMessage);
}

void WorkspaceFind::replaceCurrentMatch()
{
    const WorkspaceContext::Operation operation(m_context);
    if (!m_callbacks.requireOpenDocument())
        return;
    if (m_context.tabs().activeSessionID() && !m_callbacks.confirmEditorContent(*m_context.tabs().activeSessionID()))
        return;
    // The range replaced must be one found in the text as it is now.
    refreshSearchMatchesNow();
    const std::optional<DocumentTextRange> range = selectedSearchMatchRange();
    if (!range)
        return;
    const DocumentSession session = m_context.tabs().activeSession();
    QString text = session.text();
    // Ranges count UTF-16 units, as QString does. Putting 2 units in place of a match of length 3
    // shortens the text by one, which moves the matches behind it.
    text.replace(range->location, range->length, session.replaceText);
    commitReplacedText(text, true, localizedString(QStringLiteral("status.replacedOne")));
}

// Replaces all matches in a single commit. It searches again rather than using the tab's stored
// matches, and builds the new text piece by piece in a local string, so a search or template error
// leaves the document as it was.
void WorkspaceFind::replaceAllMatches()
{
    const WorkspaceContext::Operation operation(m_context);
    if (!m_callbacks.requireOpenDocument())
        return;
    if (m_context.tabs().activeSessionID() && !m_callbacks.confirmEditorContent(*m_context.tabs().activeSessionID()))
        return;
    const DocumentSession session = m_context.tabs().activeSession();
    const QString& text = session.text();
    QString result;
    qsizetype count = 0;
    try {
        // The replacement is expanded as a template only for a regular expression without the
        // whole word option; otherwise it goes in as typed.
        if (!session.searchOptions.regex || session.searchOptions.wholeWord) {
            const QList<DocumentTextRange> matches =
                m_search.findMatches(text, session.searchQuery, session.searchOptions);
            count = matches.size();
            result.reserve(text.size());
            // Holds the end of the last match handled, so the matches must be in order and must
            // not overlap. For 10 units with matches of length 2 at 2 and 6, the parts kept are 0
            // to 2, 4 to 6 and 8 to 10.
            qsizetype copied = 0;
            for (const DocumentTextRange& range : matches) {
                result.append(QStringView(text).mid(copied, range.location - copied));
                result.append(session.replaceText);
                copied = range.location + range.length;
            }
            result.append(QStringView(text).mid(copied));
        } else {
            // The template is expanded over exactly the matches find shows, so the count and the new text
            // agree with what the user saw (empty matches are never replaced).
            const MarkdownSearchEngine::RegularExpressionHits hits =
                MarkdownSearchEngine::findRegularExpressionHits(text, session.searchQuery, session.searchOptions);
            count = hits.matches.size();
            result.reserve(text.size());
            qsizetype copied = 0;
            for (const RegularExpressionMatch& match : hits.matches) {
                result.append(QStringView(text).mid(copied, match.start() - copied));
                result.append(hits.expression.expandTemplate(match, text, session.replaceText));
                copied = match.end();
            }
            result.append(QStringView(text).mid(copied));
        }
    } catch (const RegularExpressionError& failure) {
        // The find bar's error stays in the tab until another search replaces it. The stored
        // matches are not touched.
        if (m_context.tabs().activeSessionID())
            m_callbacks.updateSession(*m_context.tabs().activeSessionID(), [&](DocumentSession& tab) {
                tab.searchError = localizedString(searchErrorKey(failure.kind()));
            });
        m_context.setStatusMessage(localizedString(replaceFailedKey(failure)));
        return;
    }
    // The built string is equal to the text here; assigning the original shares its buffer instead
    // of committing a second copy.
    if (count == 0)
        result = text;
    commitReplacedText(result, count != 0,
                       m_context.localization().localizedFormat(QStringLiteral("status.replacedCount"), {int(count)}));
}

// Puts the caret at a line and column counted from 1. A line below 1 leads to the first line, one
// past the end to the last, and a column past the end of its line to the place before the line
// break. The status message names the line reached, not the one asked for.
void WorkspaceFind::jumpToLine(int line, int column)
{
    if (!m_callbacks.requireOpenDocument())
        return;
    if (m_context.tabs().activeSessionID() && !m_callbacks.confirmEditorContent(*m_context.tabs().activeSessionID()))
        return;
    const QString text = m_context.tabs().activeSession().text();
    int reached = 1;
    qint64 offset = 0;
    if (!text.isEmpty()) {
        qsizetype lineStart = 0;
        // Walk to the requested line or the last one; a final line break opens an empty last line.
        while (reached < line) {
            const TextLine current = textLineAt(text, lineStart);
            if (current.end >= text.size()) {
                if (current.end > current.contentEnd) {
                    lineStart = text.size();
                    ++reached;
                }
                break;
            }
            lineStart = current.end;
            ++reached;
        }
        if (lineStart < text.size()) {
            const TextLine current = textLineAt(text, lineStart);
            // Column 1 adds nothing to the line's start. In a line of 5 units, column 9 gives the
            // smaller of 8 and 5, just after the last character.
            offset = lineStart + std::min<qint64>(std::max(column, 1) - 1, current.contentLength());
            // Columns count UTF-16 units, so the offset may fall inside a surrogate pair or a
            // combined emoji. It then steps back to the start of that character; both ends of the
            // text are boundaries already.
            if (offset > 0 && offset < text.size()) {
                QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
                finder.setPosition(offset);
                if (!finder.isAtBoundary())
                    offset = finder.toPreviousBoundary();
            }
        } else {
            offset = text.size();
        }
    }
    if (m_context.tabs().activeSessionID())
        m_callbacks.updateSession(*m_context.tabs().activeSessionID(), [&](DocumentSession& session) {
            session.selectionRequest = TextSelectionRequest::make({offset, 0}, true);
        });
    m_components.sheets.setIsGoToLinePromptVisible(false);
    m_context.setStatusMessage(
        m_context.localization().localizedFormat(QStringLiteral("status.jumpedToLine"), {reached}));
}

void WorkspaceFind::jumpToOutlineItem(const OutlineItem& item)
{
    if (!m_callbacks.requireOpenDocument())
        return;
    if (m_context.tabs().activeSessionID())
        m_callbacks.updateSession(*m_context.tabs().activeSessionID(), [&](DocumentSession& session) {
            // The zero length places the caret at the heading without selecting its text.
            session.selectionRequest = TextSelectionRequest::make({item.location, 0}, true);
        });
    m_context.setStatusMessage(
        m_context.localization().localizedFormat(QStringLiteral("status.jumpedToHeading"), {item.title}));
}

// Selects a range after fitting it to the text: first the start, then the length to what follows
// it. With 10 units, location 8 and length 5 become 8 and 2, while location 12 becomes 10 with
// length 0 and is ignored.
void WorkspaceFind::selectTextRange(qint64 location, qint64 length)
{
    if (!m_callbacks.requireOpenDocument())
        return;
    const qint64 textLength = m_context.tabs().activeSession().text().size();
    if (textLength == 0)
        return;
    const qint64 start = std::clamp<qint64>(location, 0, textLength);
    // The start is at most textLength, so the upper bound cannot fall below zero, as std::clamp
    // requires.
    const qint64 clampedLength = std::clamp<qint64>(length, 0, textLength - start);
    if (clampedLength < 1)
        return;
    if (m_context.tabs().activeSessionID())
        m_callbacks.updateSession(*m_context.tabs().activeSessionID(), [&](DocumentSession& session) {
            session.selectedTextRange = {start, clampedLength};
            session.selectionRequest = TextSelectionRequest::make({start, clampedLength}, false);
        });
}

} // namespace lumaroo
