#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "platform/tasks/DelayedTask.h"
#include "workspace/find/BackgroundFind.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace lumaroo {

class UserDefaults;
class WorkspaceContext;
class WorkspaceSheets;
struct DocumentSession;
struct OutlineItem;

// Find and replace in the active tab, the find bar's commands and the jumps to a line, a heading or a range.
// What belongs to no tab is held here: the request that gives the find bar the keyboard, the pause before the
// matches are searched again after an edit, and what the last plain search worked out about the text it
// searched. A tab's query, replacement, options and matches stay with the tab, changed through the workspace's
// one tab-update primitive. The setter stores its value and then announces the change (on every assignment,
// also of an equal value).
class WorkspaceFind final {
public:
    // Seconds after an edit before the active tab's matches are searched again.
    static constexpr double searchRefreshDelay = 1.2;

    // The components find calls.
    struct Components {
        WorkspaceSheets& sheets;
    };
    // What find asks of the concerns above it, which stay with the workspace.
    struct Callbacks {
        // True when a tab is open; else reports that none is.
        std::function<bool()> requireOpenDocument;
        // Folds what the tab's editors show into it; false, reported, when it cannot.
        std::function<bool(QUuid)> confirmEditorContent;
        // The one way a tab changes; false when no tab has the id or the change was refused.
        std::function<bool(QUuid, const std::function<void(DocumentSession&)>&)> updateSession;
        // Inside an updateSession change: the tab's new text as one undoable edit of find and replace.
        std::function<void(const QString&, DocumentSession&)> replaceSessionText;
        // The active tab's text changed: its preview, outline and counts are computed again.
        std::function<void()> refreshDerivedState;
        // The active tab's text changed: its draft and its autosave are scheduled.
        std::function<void()> scheduleSaves;
    };

    // `announceChange` tells of a new focus request.
    WorkspaceFind(const WorkspaceContext& context, DelayedTaskRunner& tasks, const UserDefaults& defaults,
                  Components components, Callbacks callbacks, std::function<void()> announceChange);
    WorkspaceFind(const WorkspaceFind&) = delete;
    WorkspaceFind& operator=(const WorkspaceFind&) = delete;

    // A new id asks the find bar to take the keyboard.
    QUuid findFocusRequestID() const { return m_findFocusRequestID; }
    void setFindFocusRequestID(QUuid id);

    // At most one pending search refresh; starting one cancels the one before.
    DelayedTask& searchRefreshTask() { return m_searchRefreshTask; }

    // Kept while the find bar is in use, so that each key typed into its field searches the folded text
    // of the last search again instead of folding the whole document anew; a large text is searched in
    // the background.
    BackgroundFind& search() { return m_search; }

    // The changes of a tab that show the find bar, hide it (dropping its matches) and drop its matches.
    static void showFindBarChange(DocumentSession& session);
    static void hideFindBarChange(DocumentSession& session);
    static void clearSearchResultsChange(DocumentSession& session);

    // The active tab's query, replacement and options, as the find bar shows and edits them; a new query or new
    // options search again and reveal the first match.
    QString activeSearchQuery() const;
    void setActiveSearchQuery(const QString& query);
    QString activeReplaceText() const;
    void setActiveReplaceText(const QString& text);
    void setSearchOptions(const SearchOptions& options);
    // The find bar's count ("2/5", "0/0"), or why the search failed or found nothing.
    QString searchStatusText() const;

    // The range of the active tab's selected match, if any.
    std::optional<DocumentTextRange> selectedSearchMatchRange() const;

    // Searches the active tab's query again; `reveal` selects the first match and asks the editor to show it.
    // A large text is searched in the background and its answer applied only while the tab still holds the
    // text, query and options it was found for.
    void refreshSearchMatches(bool reveal);
    // The same after the pause, for the tab active now; at once when its query is empty.
    void scheduleSearchRefresh(bool reveal);

    // Find, replace and navigation.
    void selectCurrentSearchMatch();
    void replaceCurrentMatch();
    void replaceAllMatches();
    void jumpToLine(int line, int column);
    void jumpToOutlineItem(const OutlineItem& item);
    void selectTextRange(qint64 location, qint64 length);

    // Find bar: showing it, stepping through its matches and closing it.
    void openFind();
    void findNextMatch(int step);
    void closeFind();

private:
    // The active tab's replaced text committed as one edit, its matches found again and the status set.
    void commitReplacedText(const QString& text, bool countChanged, const QString& statusMessage);
    // Searches at once even in a large text, for a caller that acts on the matches right after.
    void refreshSearchMatchesNow();

    const WorkspaceContext& m_context;
    const UserDefaults& m_defaults;
    Components m_components;
    Callbacks m_callbacks;
    std::function<void()> m_announceChange;
    QUuid m_findFocusRequestID = QUuid::createUuid();
    DelayedTask m_searchRefreshTask;
    // While set, a refresh of the matches searches at once even in a large text.
    bool m_matchesNeededNow = false;
    // The background search's answers come back to this object and are dropped once it is gone; the search,
    // declared after it, waits for the one under way first.
    QObject m_answers;
    BackgroundFind m_search;
};

} // namespace lumaroo
