#pragma once

#include <QString>

#include <functional>

namespace lumaroo {

class AppLocalization;
class Clock;
class Dialogs;
class WorkspaceStatus;
class WorkspaceTabs;
struct FileAccessServices;

// What every component of the workspace works with, besides the few components it calls: the change scope of
// the workspace's operations, the status line, the clock, the file services, the localization, the dialogs and
// the tab list to read. The workspace builds one over its own and hands it to its components; a test builds one
// over parts of its own, so that a component is tested without the whole workspace. What it refers to outlives
// every component given it.
class WorkspaceContext final {
public:
    // How an operation of the workspace opens and ends: from the outermost enter until the end that balances it,
    // the announcements of what changed are held and then delivered once each, in the order of their first change.
    struct ChangeScope {
        std::function<void()> enter;
        std::function<void()> end;
    };

    WorkspaceContext(ChangeScope changeScope, WorkspaceStatus& status, const Clock& clock,
                     const FileAccessServices& fileAccess, const AppLocalization& localization, Dialogs& dialogs,
                     const WorkspaceTabs& tabs);
    WorkspaceContext(const WorkspaceContext&) = delete;
    WorkspaceContext& operator=(const WorkspaceContext&) = delete;

    // One operation of the workspace for as long as it lives, nested in the workspace's own like any other.
    class Operation final {
    public:
        explicit Operation(const WorkspaceContext& context) : m_context(context) { m_context.m_changeScope.enter(); }
        ~Operation() { m_context.m_changeScope.end(); }
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

    private:
        const WorkspaceContext& m_context;
    };

    WorkspaceStatus& status() const { return m_status; }
    // The way every operation reports, as the workspace's own status message: a report the line holds until read.
    void setStatusMessage(QString message) const;
    const Clock& clock() const { return m_clock; }
    const FileAccessServices& fileAccess() const { return m_fileAccess; }
    const AppLocalization& localization() const { return m_localization; }
    Dialogs& dialogs() const { return m_dialogs; }
    const WorkspaceTabs& tabs() const { return m_tabs; }

private:
    ChangeScope m_changeScope;
    WorkspaceStatus& m_status;
    const Clock& m_clock;
    const FileAccessServices& m_fileAccess;
    const AppLocalization& m_localization;
    Dialogs& m_dialogs;
    const WorkspaceTabs& m_tabs;
};

} // namespace lumaroo
