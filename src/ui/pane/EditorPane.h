#pragma once

#include "editor/source/MarkdownTextView.h"
#include "ui/pane/FloatingToolbarState.h"
#include "workspace/tabs/SearchTypes.h"

#include <QHash>
#include <QList>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QSpacerItem;
class QToolButton;
class QVBoxLayout;

namespace lumaroo {

class AppLocalization;
class ArticleTitleHeader;
class Clock;
class FloatingFormatToolbar;
class MacExperimentalEditorRouteHost;
class MacVisualImageQuickLook;
class MarkdownEditorContentBoundary;
class MarkdownShortcutBar;
class SearchReplaceBar;
class WorkflowShortcutBar;
class WorkspaceAI;
class WorkspaceAnnouncements;
class WorkspaceAssets;
class WorkspaceCommands;
class WorkspaceDocumentSaves;
class WorkspaceEditing;
class WorkspaceEditorContent;
class WorkspaceEditorRoutes;
class WorkspaceExport;
class WorkspaceFileOperations;
class WorkspaceFind;
class WorkspaceFormattedEdits;
class WorkspaceFormatting;
class WorkspaceProjectedRecovery;
class WorkspacePublishing;
class WorkspaceSheets;
class WorkspaceStatus;
class WorkspaceTabs;
class WritingPreferences;
struct BuildSettings;
struct FileAccessServices;

// The writing column: a header row with the article title and the save state, the optional workflow
// and Markdown shortcut bars, then the source editor of the active tab, with the floating format
// toolbar over it beside the selection. Every open tab keeps its editor while it is open, hidden
// while another tab shows: a switch shows the kept editor and reconciles it with the workspace, so
// that a large document is neither rebuilt nor laid out again. Otherwise the visible editor is
// reconciled only when what it shows could have changed, so a keystroke does not rebuild or re-feed
// the editor's text. A closed tab's editor is dismantled.
class EditorPane final : public QWidget {
    Q_OBJECT
public:
    // What the pane and the views it makes (the title, the bars, the floating toolbar, the route hosts and their
    // editors) read, call and follow.
    struct Components {
        WorkspaceTabs& tabs;
        WorkspaceSheets& sheets;
        WorkspaceStatus& status;
        WorkspacePublishing& publishing;
        WritingPreferences& writingPreferences;
        MarkdownEditorContentBoundary& editorContentBoundary;
        WorkspaceEditorContent& editorContent;
        WorkspaceEditing& editing;
        WorkspaceFileOperations& fileOperations;
        WorkspaceFormattedEdits& formattedEdits;
        WorkspaceFind& find;
        WorkspaceDocumentSaves& documentSaves;
        WorkspaceExport& exporting;
        WorkspaceAssets& assets;
        WorkspaceProjectedRecovery& projectedRecovery;
        WorkspaceAI& assistant;
        WorkspaceEditorRoutes& editorRoutes;
        WorkspaceFormatting& formatting;
        WorkspaceCommands& commands;
        WorkspaceAnnouncements& announcements;
        UserDefaults& defaults;
        AppLocalization& localization;
        const Clock& clock;
        DelayedTaskRunner& tasks;
        const BuildSettings& build;
        const FileAccessServices& fileAccess;
    };

    EditorPane(Components components, MarkdownTextView::Services services, QWidget* parent = nullptr);
    ~EditorPane() override;

    // The editor of the active tab, the one showing.
    MarkdownTextView* sourceEditor() const { return m_editor; }
    // The kept editor of an open tab, shown or not; none before the tab was first shown.
    MarkdownTextView* keptEditor(const QUuid& documentID) const { return m_editors.value(documentID); }
    // The route host that holds an open tab's editors, shown or not; none before the tab was first shown.
    MacExperimentalEditorRouteHost* routeHost(const QUuid& documentID) const { return m_routeHosts.value(documentID); }
    ArticleTitleHeader* titleField() const { return m_title; }
    QLabel* saveStateLabel() const { return m_saveState; }
    // Shown in the header while typewriter mode is on.
    QToolButton* typewriterLabel() const { return m_typewriter; }
    // The bars and the floating toolbar are each made the first time they show; none before.
    MarkdownShortcutBar* markdownShortcutBar() const { return m_markdownBar; }
    // What the AI settings items of the editor's menu and of the review menu open; the window is the
    // application's.
    void setShowAISettingsWindow(std::function<void()> show);
    WorkflowShortcutBar* workflowShortcutBar() const { return m_workflowBar; }
    SearchReplaceBar* findBar() const { return m_findBar; }
    FloatingFormatToolbar* floatingToolbar() const { return m_floatingToolbar; }
    const FloatingToolbarState& floatingToolbarState() const { return m_toolbarState; }
    QWidget* headerRow() const { return m_header; }
    // The pane's and the header row's fills in a theme, the header row being the theme's surface laid
    // over the pane.
    static QColor paneBackgroundColor(InterfaceTheme theme, const UserDefaults& defaults);
    // The toggles of the shortcut bars, under the header's sliders button.
    QToolButton* toolbarVisibilityButton() const { return m_visibility; }

    // What the editor does with one file dropped on it: a folder or a Markdown or text file is handed
    // on to be opened, a picture or media file goes into the document it was dropped on, anything else is
    // refused in the status line.
    void handleDroppedFile(const QUrl& url, const QUuid& documentID);

signals:
    void openRequested(const QUrl& url);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the editor's fields are made of, compared to skip reconciling an unchanged editor.
    struct Inputs {
        std::optional<QUuid> documentID;
        quint64 revision = 0;
        std::optional<QUuid> selectionRequestID;
        std::optional<QUuid> previewNavigationRequestID;
        std::optional<QUuid> revealRequestID;
        // Matches move with every edit the workspace confirms, often a little after the revision itself.
        QList<SearchMatch> searchMatches;
        std::optional<DocumentTextRange> selectedSearchMatchRange;
        bool isFocusMode = false;
        bool isTypewriterMode = false;
        EditorFontChoice fontChoice = EditorFontChoice::cjkSans;
        double fontSize = 0;
        double lineHeight = 0;
        double paragraphSpacing = 0;
        double maxWidth = 0;
        InterfaceTheme theme = InterfaceTheme::obsidianJade;
        bool operator==(const Inputs&) const = default;
    };

    void refresh();
    void reconcileEditor();
    void refreshHeader();
    void refreshColors();
    void refreshTexts();
    void buildVisibilityMenu();
    void refreshShortcutBars();
    // Each makes its view and puts it in its place in the column, the first time it is to show.
    void focusFrontEditor();
    void makeWorkflowBar();
    void makeMarkdownBar();
    void makeFindBar();
    void makeFloatingToolbar();
    void setFindBarReturnTarget(QWidget* target);
    Inputs currentInputs() const;
    MarkdownTextView::Fields editorFields(const QUuid& documentID);
    // Shows the tab's kept editor, building it on the tab's first showing; answers whether it was built.
    bool showEditor(const std::optional<QUuid>& documentID, bool takesFocus);
    // The tab's route host with its source editor, which it keeps as the tab's editor.
    MacExperimentalEditorRouteHost* buildRouteHost(const QUuid& documentID);
    void leaveEditor();
    bool editorHoldsFocus() const;
    MacExperimentalEditorRouteHost* activeRouteHost() const;
    // The text view the writer types into: the visual editor's while the visual route is in front.
    QWidget* frontEditorView() const;
    bool visualEditorInFront() const;
    void frontEditorChanged(MacExperimentalEditorRouteHost* host);
    void releaseClosedEditors();
    bool isActive(const QUuid& documentID) const;

    // The floating format toolbar: what the pane hears from the editor and the pointer, and what it
    // makes of it.
    DocumentTextRange liveSelection() const;
    void syncFloatingToolbar();
    void floatingToolbarTextChanged(DocumentTextRange live);
    void setFloatingToolbarAnchor(std::optional<QPointF> point);
    void updateFloatingToolbar();
    void placeFloatingToolbar();
    void dismissFloatingToolbar();

    Components m_parts;
    MarkdownTextView::Services m_services;
    QVBoxLayout* m_column;
    QWidget* m_header;
    ArticleTitleHeader* m_title;
    QToolButton* m_typewriter;
    QLabel* m_saveState;
    QToolButton* m_visibility;
    WorkflowShortcutBar* m_workflowBar = nullptr;
    QWidget* m_workflowBarDivider;
    MarkdownShortcutBar* m_markdownBar = nullptr;
    std::function<void()> m_showAISettingsWindow;
    QWidget* m_markdownBarDivider;
    SearchReplaceBar* m_findBar = nullptr;
    QWidget* m_findBarDivider;
    QWidget* m_headerDivider;
    QVBoxLayout* m_editorArea;
    MarkdownTextView* m_editor = nullptr;
    QHash<QUuid, MarkdownTextView*> m_editors;
    QHash<QUuid, MacExperimentalEditorRouteHost*> m_routeHosts;
    MacVisualImageQuickLook* m_imageQuickLook = nullptr;
    QSpacerItem* m_emptyFiller = nullptr;
    bool m_switchingEditor = false;
    // Until an editor has shown in the visible window, the first one to do so takes the keyboard: the writer's
    // first keys go into the document, not into whatever control the window would pick by itself.
    bool m_awaitsFirstFocus = true;
    std::optional<Inputs> m_lastInputs;
    FloatingFormatToolbar* m_floatingToolbar = nullptr;
    FloatingToolbarState m_toolbarState;
    // What the toolbar last saw: a change of either re-synchronises it.
    std::optional<QUuid> m_toolbarDocumentID;
    std::optional<DocumentTextRange> m_toolbarLive;
    quint64 m_toolbarRevision = 0;
    bool m_watchesClicks = false;
    bool m_dismissPending = false;
};

} // namespace lumaroo
