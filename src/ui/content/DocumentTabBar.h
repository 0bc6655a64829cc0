#pragma once

#include <QScrollArea>

class QHBoxLayout;
class QToolButton;

namespace lumaroo {

class AppLocalization;
class WorkspaceAnnouncements;
class WorkspaceDocumentOperations;
class WorkspaceHistory;
class WorkspaceTabs;
struct DocumentSession;

// The strip of open documents above the editor: one tab per session in the workspace's order, then the
// new-document button. A tab shows its title, whether it has a file, and a dot while it needs saving;
// clicking it makes it the active tab; its close button, or a middle click anywhere on it, closes it with the
// questions Close Tab asks. The strip is rebuilt whenever the sessions or the active tab change.
class DocumentTabBar final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int height = 40;

    // What the strip shows (the tabs, their recovery-copy labels, in the interface language) and what its
    // buttons do.
    struct Components {
        WorkspaceTabs& tabs;
        WorkspaceHistory& history;
        WorkspaceAnnouncements& announcements;
        WorkspaceDocumentOperations& operations;
        const AppLocalization& localization;
    };

    explicit DocumentTabBar(Components components, QWidget* parent = nullptr);

    // The identifier text that names a tab's buttons, the same for its select and close buttons: the
    // editing session's checkpoint persistence identifier, or its document identifier until it has one.
    static QString tabIdentifier(const DocumentSession& session);

    void rebuild();
    QToolButton* newTabButton() const { return m_newTab; }

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeTab(const DocumentSession& session, bool active);
    void keepKeyboardFocus(QWidget* strip, const QString& focusedName);

    Components m_components;
    QHBoxLayout* m_row;
    QToolButton* m_newTab = nullptr;
};

} // namespace lumaroo
