#pragma once

#include <QScrollArea>

class QHBoxLayout;
class QToolButton;

namespace lumaroo {

class MarkdownWorkspace;
struct DocumentSession;

// The strip of open documents above the editor: one tab per session in the workspace's order, then the
// new-document button. A tab shows its title, whether it has a file, and a dot while it needs saving;
// clicking it makes it the active tab. The strip is rebuilt whenever the sessions or the active tab change.
class DocumentTabBar final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int height = 40;

    explicit DocumentTabBar(MarkdownWorkspace& workspace, QWidget* parent = nullptr);

    // The identifier text that names a tab's buttons, the same for its select and close buttons: the
    // editing session's checkpoint persistence identifier, or its document identifier until it has one.
    static QString tabIdentifier(const DocumentSession& session);

    void rebuild();
    QToolButton* newTabButton() const { return m_newTab; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeTab(const DocumentSession& session, bool active);

    MarkdownWorkspace& m_workspace;
    QHBoxLayout* m_row;
    QToolButton* m_newTab = nullptr;
};

} // namespace lumaroo
