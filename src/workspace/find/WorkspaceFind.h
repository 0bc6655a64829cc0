#pragma once

#include "platform/tasks/DelayedTask.h"
#include "workspace/find/BackgroundFind.h"

#include <QUuid>

#include <functional>

namespace lumaroo {

// The workspace's side of find and replace that belongs to no tab: the request that gives the find bar
// the keyboard, the pause before the matches are searched again after an edit, and what the last plain
// search worked out about the text it searched. A tab's query,
// replacement, options and matches stay with the tab. The setter stores its value and then announces
// the change (on every assignment, also of an equal value).
class WorkspaceFind final {
public:
    // Seconds after an edit before the active tab's matches are searched again.
    static constexpr double searchRefreshDelay = 1.2;

    WorkspaceFind(DelayedTaskRunner& tasks, std::function<void()> announceChange);

    // A new id asks the find bar to take the keyboard.
    QUuid findFocusRequestID() const { return m_findFocusRequestID; }
    void setFindFocusRequestID(QUuid id);

    // At most one pending search refresh; starting one cancels the one before.
    DelayedTask& searchRefreshTask() { return m_searchRefreshTask; }

    // Kept while the find bar is in use, so that each key typed into its field searches the folded text
    // of the last search again instead of folding the whole document anew; a large text is searched in
    // the background.
    BackgroundFind& search() { return m_search; }

    // While set, a refresh of the matches searches at once even in a large text, for a caller that acts on
    // them right after (replace, next).
    bool matchesNeededNow() const { return m_matchesNeededNow; }
    void setMatchesNeededNow(bool needed) { m_matchesNeededNow = needed; }

private:
    std::function<void()> m_announceChange;
    QUuid m_findFocusRequestID = QUuid::createUuid();
    DelayedTask m_searchRefreshTask;
    BackgroundFind m_search;
    bool m_matchesNeededNow = false;
};

} // namespace lumaroo
