/*
 * Lays out the right-hand pane: a header with the platform picker, theme menu and mode button
 * above a stack that holds the web preview and, once asked for, the checks and export panels.
 * Workspace signals drive it one way: each handler rereads the state, and refreshPreview hands the
 * page a fresh snapshot from currentWebPreview. Clicks in the page go back out through the editing
 * component and the hooks. The mode decides which panel lies over the page, and setMode makes that
 * panel before anything uses it. A stored diagnostic request can also make the pane jump to a
 * source line.
 */
#include "preview/pane/PreviewPane.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "preview/pane/PlatformSegmentedControl.h"
#include "preview/panels/PanelLayout.h"
#include "preview/theme/PreviewPaneColors.h"
#include "preview/theme/ThemeMenu.h"
#include "preview/web/PreviewWebView.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/WorkspaceExport.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QActionGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

bool isDarkTheme(InterfaceTheme theme)
{
    return interfaceThemeColorScheme(theme) == ColorScheme::dark;
}

bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

} // namespace

// The link and print hooks keep references to documentOperations and exporting, so both must
// outlive any pane that holds these hooks.
PreviewPane::Hooks PreviewPane::workspaceHooks(WorkspaceExport& exporting, WorkspaceCopies& copies,
                                               WorkspaceDocumentOperations& documentOperations,
                                               std::function<bool()> isScrollDiagnosticsEnabled)
{
    Hooks hooks;
    hooks.exportCommands = ExportPanel::workspaceCommands(exporting, copies);
    hooks.openLink = [&documentOperations](const QUrl& url) { documentOperations.openLink(url); };
    hooks.printPreview = [&exporting] { exporting.printPreview(); };
    hooks.isScrollDiagnosticsEnabled = std::move(isScrollDiagnosticsEnabled);
    return hooks;
}

// Builds the header and the web view only; the two panels stay null until makePanelFor runs. The
// widgets must all exist before the first applyColors and refreshHeader at the end, which use them
// without a null check.
PreviewPane::PreviewPane(Components components, Hooks hooks, QWidget* parent)
    : QWidget(parent), m_components(components), m_hooks(std::move(hooks)), m_diagnosticJump(components.tasks)
{
    setObjectName(QStringLiteral("previewPane"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    // The one pixel on the left keeps the children off the border that applyColors draws along
    // that edge.
    layout->setContentsMargins(1, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("paneHeader"));
    m_header->setAttribute(Qt::WA_StyledBackground);
    auto* header = new QVBoxLayout(m_header);
    header->setContentsMargins(18, 12, 18, 12);
    header->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    // This box and the Markdown label below share the left end of the header: refreshHeader shows
    // the box while publishing is on and the label while it is off.
    m_platformBox = new QWidget(m_header);
    auto* platformStack = new QVBoxLayout(m_platformBox);
    platformStack->setContentsMargins(0, 0, 0, 0);
    platformStack->setSpacing(6);
    m_platformCaption = new QLabel(m_platformBox);
    m_platformCaption->setObjectName(QStringLiteral("caption"));
    platformStack->addWidget(m_platformCaption);
    m_platforms = new PlatformSegmentedControl(components.publishing, components.preferences,
                                               components.localization, m_platformBox);
    platformStack->addWidget(m_platforms);
    top->addWidget(m_platformBox, 0, Qt::AlignBottom);
    m_markdownLabel = new QLabel(m_header);
    m_markdownLabel->setObjectName(QStringLiteral("markdownPreview"));
    top->addWidget(m_markdownLabel, 0, Qt::AlignBottom);
    top->addSpacing(8);
    top->addStretch();
    m_modeButton = new QToolButton(m_header);
    m_modeButton->setPopupMode(QToolButton::InstantPopup);
    m_modeButton->setAutoRaise(true);
    // The menu starts empty; refreshHeader fills it, and does so again on each refresh.
    m_modeButton->setMenu(new QMenu(m_modeButton));
    top->addWidget(m_modeButton, 0, Qt::AlignBottom);
    header->addLayout(top);

    m_themeRow = new QWidget(m_header);
    auto* themeRow = new QHBoxLayout(m_themeRow);
    themeRow->setContentsMargins(0, 0, 0, 0);
    themeRow->setSpacing(10);
    m_themeCaption = new QLabel(m_themeRow);
    m_themeCaption->setObjectName(QStringLiteral("caption"));
    themeRow->addWidget(m_themeCaption);
    m_themeMenu =
        new ThemeMenu(components.publishing, components.defaults, components.announcements, m_themeRow);
    themeRow->addWidget(m_themeMenu);
    themeRow->addStretch();
    header->addWidget(m_themeRow);
    layout->addWidget(m_header);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setObjectName(QStringLiteral("divider"));
    layout->addWidget(line);

    m_contentArea = new QWidget(this);
    m_contentArea->setMinimumSize(240, 240);
    m_content = new QStackedLayout(m_contentArea);
    // StackAll lets the page stay visible beneath a panel. The default mode would show only the
    // current widget and hide the page.
    m_content->setStackingMode(QStackedLayout::StackAll);
    m_webView = new PreviewWebView(components.clock, components.tasks, m_contentArea);
    m_content->addWidget(m_webView);
    layout->addWidget(m_contentArea, 1);

    m_webView->onSourceLineClick = [this](const PreviewSourceLineMessage& message) {
        m_components.editing.navigateToSourceLine(message.line, message.textOffset, message.textLength);
    };
    m_webView->onOpenLink = [this](const QUrl& url) {
        // Hooks may be left unset, and calling an empty std::function throws.
        if (m_hooks.openLink) {
            m_hooks.openLink(url);
        }
    };
    m_webView->onPrintRequest = [this] {
        if (m_hooks.printPreview) {
            m_hooks.printPreview();
        }
    };
    m_webView->setDiagnosticsLog([this](const QString& text) { log(text); });

    // Cursor moves and edits only feed the page; the header follows the publishing choices and texts.
    for (auto signal : {&WorkspaceAnnouncements::derivedStateChanged, &WorkspaceAnnouncements::sessionsChanged,
                        &WorkspaceAnnouncements::typographyChanged}) {
        connect(&components.announcements, signal, this, &PreviewPane::refreshPreview);
    }
    for (auto signal : {&WorkspaceAnnouncements::publishingChanged, &WorkspaceAnnouncements::preferencesChanged,
                        &WorkspaceAnnouncements::languageChanged}) {
        // applyColors also refreshes the platform picker through setColors. The page is updated
        // last and separately, because its colours travel in the preview snapshot and not in the
        // pane's style sheet.
        connect(&components.announcements, signal, this, [this] {
            applyColors();
            refreshHeader();
            refreshPreview();
        });
    }
    // A theme chosen anywhere recolours the pane and its page at once.
    connect(&components.defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String("interfaceTheme") || key == QLatin1String("crystalOpacityScale")) {
            applyColors();
            refreshPreview();
        }
    });
    // Qt runs slots in the order they were connected, so refreshPreview has already handed the new
    // content to the page here. The revision check lets signals that leave the content as it was,
    // such as scroll or cursor changes, pass without looking for a jump.
    connect(&components.announcements, &WorkspaceAnnouncements::derivedStateChanged, this, [this] {
        if (m_components.derivedState.cachedPreviewRevision() != m_lastRevision) {
            m_lastRevision = m_components.derivedState.cachedPreviewRevision();
            scheduleDiagnosticJump();
        }
    });

    applyColors();
    refreshHeader();
    refreshContent();
    refreshPreview();
    // Recorded before the first look for a jump, so that a later signal carrying the same revision
    // does not look a second time.
    m_lastRevision = components.derivedState.cachedPreviewRevision();
    scheduleDiagnosticJump();
}

PreviewPane::~PreviewPane() = default;

QList<RightPaneMode> PreviewPane::availableModes() const
{
    // The checks belong to publishing and are offered only with it; refreshHeader applies the same
    // rule to a mode that is already chosen.
    if (m_components.preferences.publishingEnabled()) {
        return {RightPaneMode::preview, RightPaneMode::checks, RightPaneMode::export_};
    }
    return {RightPaneMode::preview, RightPaneMode::export_};
}

void PreviewPane::setMode(RightPaneMode mode)
{
    // Must come first: collapseRules below and refreshContent use the panel of the new mode
    // without testing for null.
    makePanelFor(mode);
    // Rules are collapsed only on the way in from another mode, so choosing the checks again while
    // they show leaves opened rules open.
    if (mode == RightPaneMode::checks && m_mode != RightPaneMode::checks) {
        m_preflight->collapseRules();
    }
    m_mode = mode;
    // May change the mode again: with publishing off, a request for the checks ends in the
    // preview. refreshContent then runs on the mode that was settled.
    refreshHeader();
    refreshContent();
}

// Gathers a complete snapshot on each call, so callers need not know what changed. The interface
// theme is read from the stored defaults, while platform and publishing theme are the effective
// ones from the publishing component.
WebPreview PreviewPane::currentWebPreview() const
{
    const UserDefaults& defaults = m_components.defaults;
    const InterfaceTheme theme = storedInterfaceTheme(defaults);
    WebPreview preview;
    preview.interfaceTheme = theme;
    preview.colors = previewDecorationColors(theme, defaults);
    preview.html = m_components.derivedState.cachedPreviewHTML();
    const bool hasDocument = m_components.tabs.activeSessionIndex().has_value();
    // The document's own text goes along only while there is no derived HTML to show and a
    // document is open; HTML made of nothing but whitespace counts as none. Otherwise the field is
    // a null string.
    preview.markdown = isBlank(preview.html) && hasDocument ? m_components.tabs.activeSession().text() : QString();
    preview.contentRevision = m_components.derivedState.cachedPreviewRevision();
    preview.platform = m_components.publishing.effectivePublishingPlatform();
    preview.theme = m_components.publishing.effectivePublishingTheme();
    preview.baseURL = m_components.projects.activeDocumentDirectoryURL();
    preview.scrollProgress = m_components.derivedState.previewScrollProgress();
    preview.scrollLine = m_components.tabs.activeSession().cursorLine;
    preview.previewFontSize = m_components.publishing.previewFontSize();
    return preview;
}

void PreviewPane::refreshPreview()
{
    m_webView->updatePreview(currentWebPreview());
}

void PreviewPane::refreshHeader()
{
    const bool publishing = m_components.preferences.publishingEnabled();
    // Publishing can be switched off while the checks are open. Falling back comes before the
    // title and menu are written, so that both name the mode that is really shown.
    if (!publishing && m_mode == RightPaneMode::checks) {
        m_mode = RightPaneMode::preview;
        refreshContent();
    }
    m_platformBox->setVisible(publishing);
    m_markdownLabel->setVisible(!publishing);
    // The header outlives a change of language, so its words are read again each time it is refreshed.
    m_platformCaption->setText(localizedString(QStringLiteral("section.previewPlatform")));
    m_markdownLabel->setText(localizedString(QStringLiteral("preview.markdownPreview")));
    m_themeCaption->setText(localizedString(QStringLiteral("section.publishingTheme")));
    m_modeButton->setToolTip(localizedString(QStringLiteral("help.rightPaneMode")));
    // Themes are offered for this one platform, so the row goes away for the others and whenever
    // publishing is off.
    m_themeRow->setVisible(publishing &&
                           m_components.publishing.effectivePublishingPlatform() == PreviewPlatform::wechat);
    m_platforms->refresh();
    m_themeMenu->refresh();

    m_modeButton->setText(localizedString(rightPaneModeTitleKey(m_mode)));
    QMenu* menu = m_modeButton->menu();
    // Filled from scratch because both the language and the list of modes may have changed since
    // the last refresh.
    menu->clear();
    for (RightPaneMode mode : availableModes()) {
        QAction* action = menu->addAction(localizedString(rightPaneModeTitleKey(mode)));
        action->setCheckable(true);
        action->setChecked(mode == m_mode);
        action->setData(rightPaneModeRawValue(mode));
        connect(action, &QAction::triggered, this, [this, mode] { setMode(mode); });
    }
}

void PreviewPane::makePanelFor(RightPaneMode mode)
{
    // A panel follows the workspace with every change once it exists, and its controls and icons take a good
    // part of a launch to make: most sessions never open one, so each is made when it is first shown.
    if (mode == RightPaneMode::checks && !m_preflight) {
        m_preflight =
            new PreflightPanel(m_components.publishing, m_components.announcements,
                               m_hooks.preflight.cards ? m_hooks.preflight
                                                       : PreflightPanel::workspaceSource(m_components.derivedState,
                                                                                         m_components.commands),
                               m_contentArea);
        m_content->addWidget(m_preflight);
    } else if (mode == RightPaneMode::export_ && !m_export) {
        m_export = new ExportPanel(m_components.tabs, m_components.status, m_components.publishing,
                                   m_components.localization, m_components.announcements,
                                   m_hooks.exportCommands, m_contentArea);
        m_content->addWidget(m_export);
    } else {
        // Reached for the preview, which has no panel, and for a panel that already exists.
        // Nothing new needs colours then.
        return;
    }
    // applyColors skips panels that are still null, so a panel made just now has missed the
    // earlier calls and needs this one.
    applyColors();
}

// Shows the panel of the current mode above the page and hides the other. In checks and export
// mode the matching panel must already have been made.
void PreviewPane::refreshContent()
{
    const bool covered = m_mode != RightPaneMode::preview;
    // The page stays loaded underneath; it only stops taking the pointer while a panel covers it.
    m_webView->setAttribute(Qt::WA_TransparentForMouseEvents, covered);
    if (m_preflight)
        m_preflight->setVisible(m_mode == RightPaneMode::checks);
    if (m_export)
        m_export->setVisible(m_mode == RightPaneMode::export_);
    m_webView->setVisible(true);
    // Visibility alone does not settle which widget is on top in a StackAll layout, so the panel
    // is raised over the page explicitly.
    if (m_mode == RightPaneMode::checks) {
        m_preflight->raise();
    } else if (m_mode == RightPaneMode::export_) {
        m_export->raise();
    }
}

// Recolours the pane, the picker and the panels that exist, but not the web page: after a change
// of theme the caller must also call refreshPreview.
void PreviewPane::applyColors()
{
    const UserDefaults& defaults = m_components.defaults;
    const InterfaceTheme theme = storedInterfaceTheme(defaults);
    const PreviewPaneColors colors = PreviewPaneColors::forTheme(theme, defaults);
    // The header's menu buttons are drawn in full: the platform style's light bevel under a pointed-at
    // button would leave a dark theme's light label unreadable.
    setStyleSheet(QStringLiteral("#previewPane { background: %1; border-left: 1px solid %4; } "
                                 "#paneHeader { background: %5; } QLabel { color: %2; } QLabel#caption { color: %3; } "
                                 "QFrame#divider { color: %4; } "
                                 "#paneHeader QToolButton { color: %2; background: transparent; border: none; "
                                 "border-radius: 6px; padding: 3px 6px; } "
                                 "#paneHeader QToolButton:hover { background: %6; } "
                                 "#paneHeader QToolButton:pressed { background: %7; }")
                      .arg(styleSheetColor(colors.paneBackground), styleSheetColor(colors.primaryText),
                           styleSheetColor(colors.secondaryText), styleSheetColor(colors.border),
                           styleSheetColor(colors.headerBackground), styleSheetColor(panelControlFill(colors, 0.12)),
                           styleSheetColor(panelControlFill(colors, 0.28))));
    m_platforms->setColors(colors, isDarkTheme(theme));
    if (m_preflight)
        m_preflight->setColors(colors);
    if (m_export)
        m_export->setColors(colors);
}

void PreviewPane::log(const QString& line) const
{
    if (m_components.editing.scrollDiagnosticsLog()) {
        m_components.editing.scrollDiagnosticsLog()(line);
    }
}

// Takes a one-time request from the defaults, a run ID with a line number, and turns it into a
// delayed jump in the editor. It does nothing unless the diagnostics hook is set and returns true.
void PreviewPane::scheduleDiagnosticJump()
{
    if (!m_hooks.isScrollDiagnosticsEnabled || !m_hooks.isScrollDiagnosticsEnabled()) {
        return;
    }
    UserDefaults& defaults = m_components.defaults;
    const std::optional<QString> runID = defaults.string(diagnosticRunIDKey);
    // An ID that was already taken is passed over even if it turns up in the defaults again; a new
    // jump needs a new ID.
    if (!runID || runID->isEmpty() || runID == m_lastDiagnosticJumpRunID) {
        return;
    }
    const double stored = defaults.doubleValue(diagnosticLineKey);
    const int line = stored >= 1 && stored < 1e9 ? int(stored) : 0;
    if (line < 1) {
        // Leaves before the ID is recorded or removed, so a request whose line is not yet usable
        // is looked at again at the next content revision.
        return;
    }
    m_lastDiagnosticJumpRunID = runID;
    defaults.remove(diagnosticRunIDKey);
    defaults.remove(diagnosticLineKey);
    log(QStringLiteral("previewPane.diagnosticJump.schedule id=%1 line=%2").arg(*runID).arg(line));
    // The ID and line are captured by value, since the defaults they came from have just been
    // cleared.
    m_diagnosticJump.start(diagnosticJumpDelay, [this, id = *runID, line] {
        // Diagnostics may have been switched off during the delay, so the hook is asked again
        // before the run is logged.
        if (m_hooks.isScrollDiagnosticsEnabled && m_hooks.isScrollDiagnosticsEnabled()) {
            log(QStringLiteral("previewPane.diagnosticJump.run id=%1 line=%2").arg(id).arg(line));
        }
        m_components.editing.navigateToSourceLine(line, std::nullopt, std::nullopt);
    });
}

} // namespace lumaroo
