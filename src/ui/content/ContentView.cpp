#include "ui/content/ContentView.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "ui/content/DocumentTabBar.h"
#include "ui/content/DropOverlay.h"
#include "ui/content/DroppedFileRouting.h"
#include "ui/content/EmptyDocumentWorkspace.h"
#include "ui/content/ExternalChangeBanner.h"
#include "ui/content/ImageRepairAlert.h"
#include "ui/content/PublishingMigrationBanner.h"
#include "ui/palette/SlashCommandPalette.h"
#include "ui/pane/EditorContentRecoveryBar.h"
#include "ui/pane/EditorPane.h"
#include "ui/pane/MissingInputRecoveryBar.h"
#include "ui/pane/ProjectedInputRecoveryBar.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/status/StatusBar.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/InterfaceThemeTextColors.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QShowEvent>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

QList<QUrl> localFileURLs(const QMimeData* data)
{
    QList<QUrl> urls;
    if (!data || !data->hasUrls())
        return urls;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            urls.append(url);
    }
    return urls;
}

} // namespace

ContentView::ContentView(MarkdownWorkspace& workspace, Services services, QWidget* parent)
    : QWidget(parent), m_workspace(workspace), m_services(std::move(services)), m_inner(new QWidget(this)),
      m_split(new QSplitter(Qt::Horizontal)),
      m_editorPane(new EditorPane(
          {workspace.tabs(), workspace.sheets(), workspace.status(), workspace.publishing(),
           workspace.writingPreferences(), workspace.editorContentBoundary(), workspace.editorContent(),
           workspace.editing(), workspace.fileOperations(), workspace.formattedEdits(), workspace.find(),
           workspace.documentSaves(), workspace.exporting(), workspace.assets(), workspace.projectedRecovery(),
           workspace.assistant(), workspace.editorRoutes(), workspace.formatting(), workspace.commands(),
           workspace.announcements(), workspace.services().defaults, workspace.services().localization,
           workspace.services().clock, workspace.services().tasks, workspace.services().build,
           workspace.services().fileAccess},
          m_services.editor)),
      m_preview(new PreviewPane({workspace.tabs(), workspace.status(), workspace.publishing(),
                                 workspace.writingPreferences(), workspace.derivedState(), workspace.editing(),
                                 workspace.projects(), workspace.commands(), workspace.announcements(),
                                 workspace.services().defaults, workspace.services().localization,
                                 workspace.services().clock, workspace.services().tasks},
                                m_services.preview)),
      m_statusBar(new StatusBar({workspace.tabs(), workspace.status(), workspace.sheets(), workspace.find(),
                                 workspace.derivedState(), workspace.formattedEdits(), workspace.saving(),
                                 workspace.documentSaves(), workspace.history(), workspace.fileRecovery(),
                                 workspace.announcements(), workspace.services().defaults,
                                 workspace.services().localization, workspace.services().build})),
      m_slashPalette(new SlashCommandPalette(workspace.sheets(), workspace.formatting(), workspace.commands(),
                                             workspace.announcements(), workspace.services().defaults,
                                             workspace.services().localization, this)),
      m_recoveryBar(
          new EditorContentRecoveryBar(workspace.editorInputRecovery(), workspace.announcements(), m_inner)),
      m_missingInputRecoveryBar(
          new MissingInputRecoveryBar(workspace.editorInputRecovery(), workspace.announcements(), m_inner)),
      m_projectedInputRecoveryBar(new ProjectedInputRecoveryBar(workspace.projectedRecovery(), workspace.editorRoutes(),
                                                                 workspace.announcements(), m_inner)),
      m_dropOverlay(new DropOverlay(workspace.services().defaults, this)),
      m_imageRepairAlert(new ImageRepairAlert(
          workspace.assets(), workspace.announcements(), workspace.services().localization, this,
          [&workspace](const auto& prompt) { workspace.assets().repairImageReferences(prompt); }, this)),
      m_sheets(new MainWindowSheets({workspace.sheets(), workspace.writingPreferences(), workspace.assistant(),
                                     workspace.editorInputRecovery(), workspace.history(), workspace.announcements()},
                                    this, {}, this))
{
    setObjectName(QStringLiteral("contentView"));
    setAcceptDrops(true);
    m_split->setChildrenCollapsible(false);
    m_editorPane->setShowAISettingsWindow([this] {
        if (m_presenters.showAISettingsWindow)
            m_presenters.showAISettingsWindow();
    });
    m_split->addWidget(m_editorPane);
    m_split->addWidget(m_preview);
    m_split->setStretchFactor(0, 1);
    m_split->setStretchFactor(1, 1);
    connect(m_editorPane, &EditorPane::openRequested, this, [this](const QUrl& url) {
        if (m_services.openFile)
            m_services.openFile(url);
    });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_inner, 1);
    column->addWidget(m_statusBar);

    buildLanguageDependentViews();
    m_dropOverlay->hide();
    connect(&m_workspace.announcements(), &WorkspaceAnnouncements::sessionsChanged, this, &ContentView::applyLayout);
    connect(&m_workspace.announcements(), &WorkspaceAnnouncements::editorModesChanged, this, &ContentView::applyLayout);
    connect(&m_workspace.announcements(), &WorkspaceAnnouncements::displayedEditorRoutesChanged, this,
            &ContentView::applyLayout);
    // The external-change prompt lives with the status; the publishing notice with the preferences.
    for (auto signal : {&WorkspaceAnnouncements::sessionsChanged, &WorkspaceAnnouncements::statusChanged,
                        &WorkspaceAnnouncements::preferencesChanged})
        connect(&m_workspace.announcements(), signal, this, &ContentView::refreshBanners);
    connect(&m_workspace.announcements(), &WorkspaceAnnouncements::sheetsChanged, this,
            &ContentView::refreshCommandPalette);
    connect(&m_workspace.announcements(), &WorkspaceAnnouncements::sheetsChanged, this,
            &ContentView::refreshSlashPalette);
    connect(&m_workspace.announcements(), &WorkspaceAnnouncements::languageChanged, this,
            &ContentView::buildLanguageDependentViews);
    m_slashPalette->hide();
    refreshCommandPalette();
    refreshSlashPalette();
}

ContentView::~ContentView()
{
    // The editor pane commits its last typing as it goes; that changes the workspace, and the layout
    // must not answer it while its widgets are being torn down.
    disconnect(&m_workspace.announcements(), nullptr, this, nullptr);
    for (QObject* child : findChildren<QObject*>()) {
        if (child != m_editorPane)
            disconnect(&m_workspace.announcements(), nullptr, child, nullptr);
    }
    delete m_editorPane;
    m_editorPane = nullptr;
}

// The language identity: the views that show texts are made again so that each looks its texts up anew,
// while this view's own state (compact mode, preview choice) stays as it is. The editor and the preview
// follow the language signal themselves, so they are moved over rather than rebuilt.
void ContentView::buildLanguageDependentViews()
{
    delete m_inner->layout();
    delete m_tabBar;
    delete m_picker;
    delete m_empty;
    delete m_externalChangeBanner;
    delete m_migrationBanner;
    // The body goes with the sidebar; the editor split it holds is moved out first and laid out anew.
    m_split->setParent(m_inner);
    delete m_body;
    m_body = nullptr;
    m_sidebar = nullptr;

    m_tabBar = new DocumentTabBar({m_workspace.tabs(), m_workspace.history(), m_workspace.announcements(), m_workspace,
                                   m_workspace.services().localization},
                                  m_inner);
    m_externalChangeBanner =
        new ExternalChangeBanner(m_workspace.externalChanges(), m_workspace.services().clock, m_inner);
    m_migrationBanner = new PublishingMigrationBanner(
        m_workspace.writingPreferences(), m_workspace.services().defaults,
        [this] {
            if (m_presenters.showSettingsWindow)
                m_presenters.showSettingsWindow();
        },
        m_inner);
    m_empty = new EmptyDocumentWorkspace(
        m_workspace.commands(), [this] { m_workspace.newDocument(); }, [this] { m_workspace.openWelcomeSample(); },
        m_inner);
    m_picker = new QWidget(m_inner);
    m_picker->setObjectName(QStringLiteral("modePicker"));
    m_picker->setAccessibleName(localizedString(QStringLiteral("picker.mode")));
    auto* pickerRow = new QHBoxLayout(m_picker);
    pickerRow->setContentsMargins(16, 10, 16, 10);
    pickerRow->setSpacing(0);
    m_pickerButtons = new QButtonGroup(m_picker);
    const std::pair<CompactMode, QString> modes[] = {{CompactMode::editor, QStringLiteral("mode.editor")},
                                                     {CompactMode::preview, QStringLiteral("mode.preview")}};
    for (const auto& [mode, key] : modes) {
        auto* button = new QToolButton(m_picker);
        button->setObjectName(key);
        button->setText(localizedString(key));
        button->setCheckable(true);
        button->setChecked(mode == m_compactMode);
        m_pickerButtons->addButton(button, int(mode));
        pickerRow->addWidget(button);
    }
    pickerRow->addStretch(1);
    connect(m_pickerButtons, &QButtonGroup::idClicked, this,
            [this](int id) { setCompactMode(static_cast<CompactMode>(id)); });

    m_body = new QSplitter(Qt::Horizontal, m_inner);
    m_body->setObjectName(QStringLiteral("contentBody"));
    m_body->setChildrenCollapsible(false);
    m_sidebar =
        new SidebarView({m_workspace.tabs(), m_workspace.projects(), m_workspace.commands(), m_workspace.derivedState(),
                         m_workspace.saving(), m_workspace.find(), m_workspace.announcements(), m_workspace,
                         m_workspace.services().defaults, m_workspace.services().localization},
                        m_body);
    m_sidebar->setMinimumWidth(sidebarMinimumWidth);
    m_sidebar->setMaximumWidth(sidebarMaximumWidth);
    auto* editorColumn = new QWidget(m_body);
    auto* editorStack = new QVBoxLayout(editorColumn);
    editorStack->setContentsMargins(0, 0, 0, 0);
    editorStack->setSpacing(0);
    editorStack->addWidget(m_tabBar);
    editorStack->addWidget(m_picker);
    editorStack->addWidget(m_empty, 1);
    editorStack->addWidget(m_split, 1);
    m_body->addWidget(m_sidebar);
    m_body->addWidget(editorColumn);
    m_body->setStretchFactor(0, 0);
    m_body->setStretchFactor(1, 1);
    // Once the user drags the divider the sidebar keeps the width they chose, also across a rebuild.
    connect(m_body, &QSplitter::splitterMoved, this, [this] { m_sidebarWidth = m_sidebar->width(); });
    fitSidebarWidth();

    // The prompts run across the top, above the sidebar and the tabs alike.
    auto* layout = new QVBoxLayout(m_inner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The recovery bars in their fixed order: missing input, unconfirmed editor input, then the editors' detached
    // input.
    layout->addWidget(m_missingInputRecoveryBar);
    layout->addWidget(m_projectedInputRecoveryBar);
    layout->addWidget(m_recoveryBar);
    layout->addWidget(m_externalChangeBanner);
    layout->addWidget(m_migrationBanner);
    layout->addWidget(m_body, 1);
    refreshBanners();
    applyLayout();
    // The new body takes which of its panes show at once: left to its next turn, it would first give the editor
    // the width of a divider less, and the document's editor would lay out its whole text twice.
    m_body->refresh();
}

void ContentView::setPresenters(Presenters presenters)
{
    m_presenters = std::move(presenters);
    m_sheets->setMakers(m_presenters.sheets);
    m_statusBar->setDocumentHistoryAvailable(bool(m_presenters.sheets.documentHistory));
    // A palette made by the former maker gives way to one of the new.
    if (m_palette) {
        m_palette->hide();
        m_palette->deleteLater();
        m_palette = nullptr;
    }
    refreshCommandPalette();
}

void ContentView::refreshBanners()
{
    m_externalChangeBanner->setVisible(ExternalChangeBanner::isPresented(m_workspace.status(), m_workspace.tabs()));
    m_migrationBanner->setVisible(PublishingMigrationBanner::isPresented(m_workspace.writingPreferences()));
}

void ContentView::refreshCommandPalette()
{
    const bool wanted = m_workspace.sheets().isCommandPaletteVisible() && m_presenters.commandPalette;
    if (wanted == bool(m_palette))
        return;
    if (!wanted) {
        // The palette may be closing from inside one of its own handlers: it goes once they have returned.
        m_palette->hide();
        m_palette->deleteLater();
        m_palette = nullptr;
        if (m_focusBeforePalette && m_focusBeforePalette->isVisible())
            m_focusBeforePalette->setFocus(Qt::OtherFocusReason);
        m_focusBeforePalette = nullptr;
        return;
    }
    m_focusBeforePalette = QApplication::focusWidget();
    m_palette = m_presenters.commandPalette(this);
    if (!m_palette)
        return;
    m_palette->setGeometry(rect());
    m_palette->raise();
    m_palette->show();
}

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        emit appeared();
}

// Each editing route keeps its own choice: by default the preview stands beside the source editor only.
const QString& ContentView::activeRoutePreviewKey() const
{
    return m_workspace.editorRoutes().activeDocumentUsesVisualRoute() ? visualPreviewVisibleKey
                                                                      : sourcePreviewVisibleKey;
}

bool ContentView::isPreviewVisible() const
{
    const QString& key = activeRoutePreviewKey();
    return m_workspace.services().defaults.boolean(key).value_or(&key == &sourcePreviewVisibleKey);
}

void ContentView::setPreviewVisible(bool visible)
{
    m_workspace.services().defaults.set(activeRoutePreviewKey(), visible);
    applyLayout();
}

void ContentView::setSidebarVisible(bool visible)
{
    m_isSidebarVisible = visible;
    applyLayout();
}

void ContentView::setCompactMode(CompactMode mode)
{
    if (m_workspace.sheets().isFocusMode() || mode == m_compactMode) {
        applyLayout();
        return;
    }
    if (m_workspace.fileOperations().isFileMoveInProgress() || m_workspace.fileOperations().isFileRecoveryBusy()) {
        // The picker must not claim a mode the view refused.
        applyLayout();
        return;
    }
    m_compactMode = mode;
    applyLayout();
}

void ContentView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_dropOverlay->setGeometry(rect());
    if (m_palette)
        m_palette->setGeometry(rect());
    refreshSlashPalette();
    fitSidebarWidth();
    applyLayout();
}

// The sidebar keeps its ideal width, or the one the user dragged it to, as the window changes size: the
// editor area takes what the window gains or gives up.
void ContentView::fitSidebarWidth()
{
    const int width = m_sidebarWidth.value_or(sidebarIdealWidth);
    m_body->setSizes({width, std::max(this->width() - width, 0)});
}

void ContentView::applyLayout()
{
    m_isCompactLayout = width() < compactWidthLimit;
    const bool empty = m_workspace.tabs().sessions().isEmpty();
    const bool focus = m_workspace.sheets().isFocusMode();
    const bool showsPreviewOnly = m_isCompactLayout && !focus && m_compactMode == CompactMode::preview && !empty;

    m_tabBar->setVisible(!focus);
    m_sidebar->setVisible(m_isSidebarVisible && !m_isCompactLayout && !focus);
    m_picker->setVisible(m_isCompactLayout && !focus);
    if (QAbstractButton* current = m_pickerButtons->button(int(m_compactMode)))
        current->setChecked(true);
    m_empty->setVisible(empty);
    m_split->setVisible(!empty);
    m_editorPane->setVisible(!showsPreviewOnly);
    const bool preview =
        !empty && !focus && (m_isCompactLayout ? m_compactMode == CompactMode::preview : isPreviewVisible());
    m_preview->setVisible(preview);
    m_editorPane->setMinimumWidth(m_isCompactLayout ? 0 : 380);
    m_preview->setMinimumWidth(m_isCompactLayout ? 0 : 360);
}

QLabel* ContentView::statusLine() const
{
    return m_statusBar->messageLabel();
}

QLabel* ContentView::statusMark() const
{
    return m_statusBar->saveStateMark();
}

// Over the content, centred near the top, where it covers the editor's first lines but never the tabs'
// controls; it takes no focus, so the editor keeps the keys it hands on to the workspace.
void ContentView::refreshSlashPalette()
{
    const bool wanted = m_workspace.sheets().isSlashCommandVisible();
    if (!wanted) {
        m_slashPalette->hide();
        return;
    }
    const QSize size(SlashCommandPalette::paletteWidth, m_slashPalette->sizeHint().height());
    m_slashPalette->setGeometry(QRect(QPoint((width() - size.width()) / 2, 74), size));
    m_slashPalette->raise();
    m_slashPalette->show();
}

void ContentView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!localFileURLs(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
        m_dropOverlay->setGeometry(rect());
        m_dropOverlay->raise();
        m_dropOverlay->show();
        // The palette stays above the drop highlight.
        if (m_palette)
            m_palette->raise();
    } else {
        event->ignore();
    }
}

void ContentView::dragLeaveEvent(QDragLeaveEvent* event)
{
    m_dropOverlay->hide();
    QWidget::dragLeaveEvent(event);
}

void ContentView::dropEvent(QDropEvent* event)
{
    m_dropOverlay->hide();
    if (handleDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

bool ContentView::handleDrop(const QMimeData* data)
{
    const QList<QUrl> urls = localFileURLs(data);
    if (urls.isEmpty())
        return false;
    // Each file is handled on a later turn, after the drag has finished with the window; its pictures go to
    // the tab that was active when the drop landed, whatever the files before them opened.
    QPointer<ContentView> self(this);
    const std::optional<QUuid> target = m_workspace.tabs().activeSessionID();
    for (const QUrl& url : urls) {
        QMetaObject::invokeMethod(
            this,
            [self, url, target] {
                if (self)
                    routeDroppedFile(self->m_workspace.assets(), self->m_workspace.status(), url,
                                     self->m_services.openFile, target);
            },
            Qt::QueuedConnection);
    }
    return true;
}

} // namespace lumaroo
