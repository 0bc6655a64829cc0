#pragma once

#include "markdown/page/ExportFormat.h"
#include "markdown/page/ExportTemplate.h"
#include "markdown/page/PreviewPlatform.h"
#include "markdown/page/PublishingTheme.h"
#include "preview/theme/PreviewPaneColors.h"

#include <QWidget>

#include <functional>

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;

namespace lumaroo {

class AppLocalization;
class ExportSamplePage;
class WorkspaceAnnouncements;
class WorkspaceCopies;
class WorkspaceExport;
class WorkspacePublishing;
class WorkspaceStatus;
class WorkspaceTabs;

// The export view of the right pane: the export template with a sample page drawn in it, one button
// per export format and two copy buttons. Exports from here always render for the standard platform.
class ExportPanel final : public QWidget {
    Q_OBJECT
public:
    // The commands the buttons run; the command layer supplies them. A button without its command
    // stays disabled.
    struct Commands {
        std::function<void(ExportFormat, PreviewPlatform, PublishingTheme)> exportDocument;
        std::function<void()> copyStandardMarkdown;
        std::function<void()> copyRichText;
    };

    // The workspace's own commands: its export with the save panel, and the copies that first confirm the
    // editor's pending input.
    static Commands workspaceCommands(WorkspaceExport& exporting, WorkspaceCopies& copies);

    // Reads the active tab and the export template, sets the template and tells through the status line.
    ExportPanel(const WorkspaceTabs& tabs, WorkspaceStatus& status, WorkspacePublishing& publishing,
                const AppLocalization& localization, WorkspaceAnnouncements& announcements, Commands commands,
                QWidget* parent = nullptr);

    void setColors(const PreviewPaneColors& colors);
    void refresh();

    QPushButton* formatButton(ExportFormat format) const;
    QPushButton* copyMarkdownButton() const { return m_copyMarkdown; }
    QPushButton* copyRichTextButton() const { return m_copyRichText; }
    ExportSamplePage* samplePage() const { return m_sample; }
    // The template picker shows as segments when they fit the width, else as a drop-down list.
    bool showsSegmentedPicker() const;
    void chooseTemplate(ExportTemplate exportTemplate);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool hasOpenDocument();
    void updatePickerForm();

    const WorkspaceTabs& m_tabs;
    WorkspaceStatus& m_status;
    WorkspacePublishing& m_publishing;
    Commands m_commands;
    QWidget* m_segments;
    QButtonGroup* m_segmentGroup;
    QComboBox* m_menuPicker;
    QLabel* m_summary;
    QLabel* m_templateTitle;
    ExportSamplePage* m_sample;
    QList<QPushButton*> m_formatButtons;
    QPushButton* m_copyMarkdown;
    QPushButton* m_copyRichText;
    PreviewPaneColors m_colors;
};

} // namespace lumaroo
