#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

#include <optional>

namespace lumaroo {

class WorkspaceTabs;

// What the open tabs say about a file the sidebar lists: whether it is the active tab's file and whether
// some tab of it is dirty. Taken once per redraw so that each row is a lookup, not a walk over the tabs.
class SidebarTabMarks final {
public:
    struct Marks {
        bool isActive = false;
        bool isDirty = false;
        bool operator==(const Marks&) const = default;
    };

    static SidebarTabMarks fromTabs(const WorkspaceTabs& tabs);

    // Files are compared by standardised path ("." and ".." resolved); a URL that is no file gives no marks.
    Marks marksFor(const QUrl& url) const;

    bool operator==(const SidebarTabMarks&) const = default;

private:
    std::optional<QString> m_activePath;
    // Every standardised path a tab holds, with whether any tab of it is dirty.
    QHash<QString, bool> m_dirtyByPath;
};

} // namespace lumaroo
