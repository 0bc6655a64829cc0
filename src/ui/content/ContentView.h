#pragma once

#include "editor/source/MarkdownTextView.h"
#include "preview/pane/PreviewPane.h"
#include "ui/content/MainWindowSheets.h"

#include <QWidget>

#include <QPointer>

#include <functional>
#include <optional>

class QButtonGroup;
class QLabel;
class QMimeData;
class QSplitter;

namespace lumaroo {

class DocumentTabBar;
class DropOverlay;
class EditorContentRecoveryBar;
class MissingInputRecoveryBar;
class ProjectedInputRecoveryBar;
class EditorPane;
class EmptyDocumentWorkspace;
class ExternalChangeBanner;
class ImageRepairAlert;
class MarkdownWorkspace;
class PublishingMigrationBanner;
class SidebarView;
class SlashCommandPalette;
class StatusBar;

// The main window's content: the tab strip, the editor pane with the preview beside it (or the empty view
// while nothing is open), and the status line at the bottom. Below 1040 wide it shows either the editor
// or the preview, chosen with a mode picker; focus mode leaves the editor alone. Below the tabs, the
// external-change and publishing banners show while their state asks; the command palette lies over
// everything while the workspace asks for it; the image-repair alert and the sheets are presented over the
// window by their own state.
class ContentView final : public QWidget {
    Q_OBJECT
public:
    enum class CompactMode { editor, preview };

    static constexpr int compactWidthLimit = 1040;
    static constexpr int sidebarMinimumWidth = 220;
    static constexpr int sidebarIdealWidth = 260;
    static constexpr int sidebarMaximumWidth = 340;
    static inline const QString sourcePreviewVisibleKey = QStringLiteral("LumarooMarkdown2.SourcePreviewVisible");
    static inline const QString visualPreviewVisibleKey = QStringLiteral("LumarooMarkdown2.VisualPreviewVisible");

    struct Services {
        MarkdownTextView::Services editor;
        PreviewPane::Hooks preview;
        // Opens a file or folder given from outside the workspace (a drop) in a tab or as the project.
        std::function<void(const QUrl&)> openFile;
    };

    // What the window lays over its content and presents from other components; each is optional.
    struct Presenters {
        // Makes the command palette; a new one each time the workspace asks for it, laid over everything.
        std::function<QWidget*(QWidget* parent)> commandPalette;
        // Opens the settings window.
        std::function<void()> showSettingsWindow;
        // Opens the AI settings window, or brings it forward.
        std::function<void()> showAISettingsWindow;
        MainWindowSheetMakers sheets;
    };

    ContentView(MarkdownWorkspace& workspace, Services services, QWidget* parent = nullptr);
    ~ContentView() override;

    bool isCompactLayout() const { return m_isCompactLayout; }
    CompactMode compactMode() const { return m_compactMode; }
    void setCompactMode(CompactMode mode);
    // Whether the preview stands beside the editor of the active route; only the source route exists here.
    // The preview flag of the active document's editing route.
    bool isPreviewVisible() const;
    void setPreviewVisible(bool visible);
    // Whether the regular layout shows the sidebar; the window's own state, never stored, and without
    // effect in the compact layout and in focus mode.
    bool isSidebarVisible() const { return m_isSidebarVisible; }
    void setSidebarVisible(bool visible);
    // A drop on the window: its local files, each handled on a later turn; false when it carries none
    // (web addresses and text clippings are refused without a word).
    bool handleDrop(const QMimeData* data);

    DocumentTabBar* tabBar() const { return m_tabBar; }
    SidebarView* sidebar() const { return m_sidebar; }
    EditorPane* editorPane() const { return m_editorPane; }
    PreviewPane* previewPane() const { return m_preview; }
    EmptyDocumentWorkspace* emptyWorkspace() const { return m_empty; }
    StatusBar* statusBar() const { return m_statusBar; }
    // The status bar's latest message, and the save-state mark before it: whether the active tab holds
    // changes not yet saved.
    QLabel* statusLine() const;
    QLabel* statusMark() const;
    // The quick-insert list, laid over the content while the workspace shows it.
    SlashCommandPalette* slashPalette() const { return m_slashPalette; }
    QWidget* modePicker() const { return m_picker; }
    EditorContentRecoveryBar* recoveryBar() const { return m_recoveryBar; }
    MissingInputRecoveryBar* missingInputRecoveryBar() const { return m_missingInputRecoveryBar; }
    ProjectedInputRecoveryBar* projectedInputRecoveryBar() const { return m_projectedInputRecoveryBar; }
    DropOverlay* dropOverlay() const { return m_dropOverlay; }
    ExternalChangeBanner* externalChangeBanner() const { return m_externalChangeBanner; }
    PublishingMigrationBanner* publishingMigrationBanner() const { return m_migrationBanner; }
    ImageRepairAlert* imageRepairAlert() const { return m_imageRepairAlert; }
    MainWindowSheets* sheets() const { return m_sheets; }
    // The command palette on screen, or none.
    QWidget* commandPalette() const { return m_palette; }

    void setPresenters(Presenters presenters);

signals:
    // The content came on screen.
    void appeared();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    const QString& activeRoutePreviewKey() const;
    void buildLanguageDependentViews();
    void applyLayout();
    void refreshSlashPalette();
    void fitSidebarWidth();
    void refreshBanners();
    void refreshCommandPalette();

    MarkdownWorkspace& m_workspace;
    Services m_services;
    bool m_isCompactLayout = false;
    bool m_isSidebarVisible = true;
    // The width the user gave the sidebar by dragging its divider; none while it follows the window.
    std::optional<int> m_sidebarWidth;
    CompactMode m_compactMode = CompactMode::editor;

    QWidget* m_inner;
    DocumentTabBar* m_tabBar = nullptr;
    // The sidebar beside the column of the tab strip and the editor area.
    QSplitter* m_body = nullptr;
    SidebarView* m_sidebar = nullptr;
    QWidget* m_picker = nullptr;
    QButtonGroup* m_pickerButtons = nullptr;
    EmptyDocumentWorkspace* m_empty = nullptr;
    QSplitter* m_split;
    EditorPane* m_editorPane;
    PreviewPane* m_preview;
    StatusBar* m_statusBar;
    SlashCommandPalette* m_slashPalette;
    EditorContentRecoveryBar* m_recoveryBar;
    MissingInputRecoveryBar* m_missingInputRecoveryBar;
    ProjectedInputRecoveryBar* m_projectedInputRecoveryBar;
    DropOverlay* m_dropOverlay;
    ExternalChangeBanner* m_externalChangeBanner = nullptr;
    PublishingMigrationBanner* m_migrationBanner = nullptr;
    Presenters m_presenters;
    ImageRepairAlert* m_imageRepairAlert;
    MainWindowSheets* m_sheets;
    QPointer<QWidget> m_palette;
    // Where the keyboard was before the palette took it.
    QPointer<QWidget> m_focusBeforePalette;
};

} // namespace lumaroo
