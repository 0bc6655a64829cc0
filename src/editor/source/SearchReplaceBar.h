#pragma once

#include "workspace/core/InterfaceTheme.h"
#include "workspace/tabs/SearchTypes.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace lumaroo {

class WorkspaceAnnouncements;
class WorkspaceFind;
class WorkspaceTabs;
class PasteFriendlyTextField;
class UserDefaults;

// The find and replace bar of the active document. It keeps nothing of its own: the query, the
// replacement, the options, the matches and whether the bar shows at all live in the active tab and
// are read and changed through the workspace, which also does every search and replacement. The bar
// follows the workspace's changes, so switching tabs shows that tab's find state.
//
// Keys: Enter in the query steps to the next match, Shift+Enter to the previous one; Escape closes
// the bar and gives the keyboard focus back to the editor.
class SearchReplaceBar final : public QWidget {
    Q_OBJECT
public:
    // The look of the bar's text under a theme.
    struct Colors {
        QColor foreground;
        QColor secondary; // row labels and the match counter
        QColor background;
        bool operator==(const Colors&) const = default;
    };
    static Colors colorsForTheme(InterfaceTheme theme, const UserDefaults& defaults);
    // The counter's colour while the query is an invalid pattern.
    static QColor errorColor();

    SearchReplaceBar(WorkspaceFind& find, WorkspaceTabs& tabs, WorkspaceAnnouncements& announcements,
                     QWidget* parent = nullptr);

    void setInterfaceTheme(InterfaceTheme theme, const UserDefaults& defaults);
    // Where the keyboard focus goes when the bar closes while holding it (the document's editor).
    void setFocusReturnTarget(QWidget* target);
    // Shows the active tab's find state again; runs on every change the workspace publishes.
    void refresh();

    PasteFriendlyTextField* queryField() const { return m_queryField; }
    PasteFriendlyTextField* replaceField() const { return m_replaceField; }
    QLabel* counterLabel() const { return m_counter; }
    QToolButton* previousButton() const { return m_previousButton; }
    QToolButton* nextButton() const { return m_nextButton; }
    QToolButton* closeButton() const { return m_closeButton; }
    QToolButton* replaceButton() const { return m_replaceButton; }
    QToolButton* replaceAllButton() const { return m_replaceAllButton; }
    QToolButton* caseSensitiveToggle() const { return m_caseSensitiveToggle; }
    QToolButton* wholeWordToggle() const { return m_wholeWordToggle; }
    QToolButton* regexToggle() const { return m_regexToggle; }
    QLabel* findTitle() const { return m_findTitle; }
    QLabel* replaceTitle() const { return m_replaceTitle; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildFirstRow(QHBoxLayout* row);
    void buildSecondRow(QHBoxLayout* row);
    QWidget* makeRowLabel(const QString& symbol, QLabel*& title);
    void fitRowLabels();
    QToolButton* makeToggle(const QString& title);
    void connectActions();
    void applyStrings();
    void applyColors();
    void setOption(bool SearchOptions::*flag, bool on);
    void closeBar();
    void hideReturningFocus();

    WorkspaceFind& m_find;
    WorkspaceTabs& m_tabs;
    Colors m_colors;
    bool m_hasSearchError = false;
    QPointer<QWidget> m_focusReturnTarget;

    QList<QWidget*> m_rowLabels;
    QLabel* m_findTitle = nullptr;
    QLabel* m_replaceTitle = nullptr;
    PasteFriendlyTextField* m_queryField = nullptr;
    PasteFriendlyTextField* m_replaceField = nullptr;
    QLabel* m_counter = nullptr;
    QToolButton* m_previousButton = nullptr;
    QToolButton* m_nextButton = nullptr;
    QToolButton* m_closeButton = nullptr;
    QToolButton* m_replaceButton = nullptr;
    QToolButton* m_replaceAllButton = nullptr;
    QToolButton* m_caseSensitiveToggle = nullptr;
    QToolButton* m_wholeWordToggle = nullptr;
    QToolButton* m_regexToggle = nullptr;
};

} // namespace lumaroo
