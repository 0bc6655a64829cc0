#include "ui/pane/MacExperimentalEditorRouteHost.h"

#include "platform/app/BuildSettings.h"
#include "platform/localization/Localization.h"
#include "ui/sheets/SheetWidgets.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/InterfaceThemeTextColors.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

using Route = MacExperimentalEditorRoute;

QPushButton* makeModeButton(const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setAccessibleName(objectName);
    // Checked is the look and the accessible "selected" state of the route in front.
    button->setCheckable(true);
    // A click leaves the focus, and with it the selection the switch carries over, in the editor.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

QPushButton* makePlainButton(QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    return button;
}

} // namespace

MacExperimentalEditorRouteHost::MacExperimentalEditorRouteHost(Components components, const QUuid& documentID,
                                                               const SourceBuilder& source, VisualBuilder visual,
                                                               QWidget* parent)
    : QWidget(parent), m_parts(components), m_documentID(documentID),
      m_route(m_parts.editorRoutes.makeEditorRouteController(documentID)), m_buildVisual(std::move(visual))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader();
    column->addWidget(m_modeBar);
    column->addWidget(m_recoveryBar);

    auto* editors = new QWidget(this);
    m_stack = new QStackedLayout(editors);
    m_stack->setStackingMode(QStackedLayout::StackAll);
    m_source = source(m_route);
    m_stack->addWidget(m_source);
    column->addWidget(editors, 1);

    m_seenGeneration = m_parts.writingPreferences.editorPreferenceGeneration();
    m_couldEnterVisual = m_parts.editorRoutes.canEnterVisualRoute();
    if (const std::optional<QUuid> active = m_parts.tabs.activeSessionID(); active == documentID) {
        if (const std::optional<qsizetype> index = indexOfSession(m_parts.tabs.sessions(), documentID))
            m_activeFindVisible = m_parts.tabs.sessions()[*index].isFindVisible;
    }

    // The controller announces its changes from inside a switch or a mount completion; the host reacts once that
    // has returned, so a request it makes then is not refused as a switch within a switch.
    MacEditorRouteController* controller = m_route.get();
    connect(controller, &MacEditorRouteController::effectiveRouteChanged, this,
            &MacExperimentalEditorRouteHost::routeOrMountChanged, Qt::QueuedConnection);
    connect(controller, &MacEditorRouteController::visualMountIDChanged, this,
            &MacExperimentalEditorRouteHost::routeOrMountChanged, Qt::QueuedConnection);
    connect(
        controller, &MacEditorRouteController::invalidatedChanged, this,
        [this] { m_parts.editorRoutes.publishDisplayedEditorRoute(*m_route); }, Qt::QueuedConnection);
    connect(&m_parts.announcements, &WorkspaceAnnouncements::preferencesChanged, this,
            &MacExperimentalEditorRouteHost::preferencesChanged);
    connect(&m_parts.announcements, &WorkspaceAnnouncements::historyChanged, this,
            &MacExperimentalEditorRouteHost::historyChanged);
    connect(&m_parts.announcements, &WorkspaceAnnouncements::sessionsChanged, this,
            &MacExperimentalEditorRouteHost::sessionsChanged);
    connect(&m_parts.announcements, &WorkspaceAnnouncements::languageChanged, this,
            &MacExperimentalEditorRouteHost::refreshHeader);

    refreshHeader();
    refreshEditors();
    m_parts.editorRoutes.publishDisplayedEditorRoute(*m_route);
}

MacExperimentalEditorRouteHost::~MacExperimentalEditorRouteHost()
{
    retireVisualEditor();
}

void MacExperimentalEditorRouteHost::buildHeader()
{
    m_modeBar = new QWidget(this);
    m_modeBar->setObjectName(QStringLiteral("editor.mode.controls"));
    m_modeBar->setAccessibleName(QStringLiteral("editor.mode.controls"));
    auto* modes = new QHBoxLayout(m_modeBar);
    modes->setContentsMargins(8, 8, 8, 8);
    m_sourceMode = makeModeButton(QStringLiteral("editor.mode.source"), m_modeBar);
    m_visualMode = makeModeButton(QStringLiteral("editor.mode.visual"), m_modeBar);
    m_openRecovery = makePlainButton(m_modeBar);
    modes->addWidget(m_sourceMode);
    modes->addWidget(m_visualMode);
    modes->addStretch(1);
    modes->addWidget(m_openRecovery);
    // The buttons change the preference, not the route: the route follows through the preference generation.
    connect(m_sourceMode, &QAbstractButton::clicked, this, [this] {
        m_parts.commands.selectEditorExperience(EditorExperience::source);
        refreshHeader();
    });
    connect(m_visualMode, &QAbstractButton::clicked, this, [this] {
        m_parts.commands.selectEditorExperience(EditorExperience::visual);
        refreshHeader();
    });
    connect(m_openRecovery, &QAbstractButton::clicked, this, [this] { m_parts.editorRoutes.openProjectedRecovery(); });

    m_recoveryBar = new QWidget(this);
    m_recoveryBar->setObjectName(QStringLiteral("editor.route.recovery"));
    auto* recoveryColumn = new QVBoxLayout(m_recoveryBar);
    recoveryColumn->setContentsMargins(0, 0, 0, 6);
    recoveryColumn->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 8, 8);
    auto* label = new QLabel(m_recoveryBar);
    m_recoverySource = makePlainButton(m_recoveryBar);
    m_recoveryVisual = makePlainButton(m_recoveryBar);
    m_recoveryOpen = makePlainButton(m_recoveryBar);
    bar->addWidget(label);
    bar->addWidget(m_recoverySource);
    bar->addWidget(m_recoveryVisual);
    bar->addStretch(1);
    bar->addWidget(m_recoveryOpen);
    auto* scope = new QLabel(m_recoveryBar);
    scope->setWordWrap(true);
    recoveryColumn->addLayout(bar);
    recoveryColumn->addWidget(scope);
    m_recoveryLabels = {label, scope};
    // Without the visual editor these move the route itself; the preference stays as it is.
    connect(m_recoverySource, &QAbstractButton::clicked, this, [this] { m_route->routeTransition(Route::source); });
    connect(m_recoveryVisual, &QAbstractButton::clicked, this, [this] { m_route->routeTransition(Route::visual); });
    connect(m_recoveryOpen, &QAbstractButton::clicked, this, [this] { m_parts.editorRoutes.openProjectedRecovery(); });
}

bool MacExperimentalEditorRouteHost::isExperimentalSwitchOn() const
{
    return m_parts.build.hasExperimentalVisualLaunchArgument(QCoreApplication::arguments());
}

void MacExperimentalEditorRouteHost::refreshHeader()
{
    const bool available = m_parts.writingPreferences.visualEditorAvailable();
    const bool recovery = !available && isExperimentalSwitchOn();
    m_modeBar->setVisible(available);
    m_recoveryBar->setVisible(recovery);

    const Route shown = m_route->effectiveRoute();
    m_sourceMode->setText(localizedString(QStringLiteral("settings.editing.source")));
    m_visualMode->setText(localizedString(QStringLiteral("settings.editing.visual")));
    m_sourceMode->setChecked(shown == Route::source);
    m_visualMode->setChecked(shown == Route::visual);
    // The selected mode is filled with the accent, the other keeps the plain look.
    const QColor accent = interfaceThemeAccentColor(storedInterfaceTheme(m_parts.defaults));
    for (QAbstractButton* button : {m_sourceMode, m_visualMode})
        button->setPalette(button->isChecked() ? prominentButtonPalette(palette(), accent) : QPalette());
    m_openRecovery->setText(localizedString(QStringLiteral("visual.recovery.open")));

    QFont caption = font();
    caption.setPointSizeF(std::max(caption.pointSizeF() - 2, 8.0));
    m_recoveryLabels[0]->setText(localizedString(QStringLiteral("visual.recovery.modeLabel")));
    m_recoveryLabels[1]->setText(localizedString(QStringLiteral("visual.recovery.modeScope")));
    for (QLabel* label : m_recoveryLabels)
        label->setFont(caption);
    m_recoverySource->setText(localizedString(QStringLiteral("visual.recovery.modeSource")));
    m_recoveryVisual->setText(localizedString(QStringLiteral("visual.recovery.modeVisual")));
    m_recoveryOpen->setText(localizedString(QStringLiteral("visual.recovery.open")));
}

void MacExperimentalEditorRouteHost::refreshEditors()
{
    refreshVisualEditor();
    const Route shown = m_route->effectiveRoute();
    const bool mountPending = m_route->visualMountID().has_value();
    // A hidden widget is out of the accessibility tree too; a pending visual editor is built hidden and inert.
    m_source->setVisible(shown == Route::source);
    m_source->setAttribute(Qt::WA_TransparentForMouseEvents, !(shown == Route::source && !mountPending));
    if (m_visual.widget) {
        m_visual.widget->setVisible(shown == Route::visual);
        m_visual.widget->setAttribute(Qt::WA_TransparentForMouseEvents, shown != Route::visual);
        if (shown == Route::visual)
            m_stack->setCurrentWidget(m_visual.widget);
    }
    if (shown == Route::source)
        m_stack->setCurrentWidget(m_source);
}

// A new mount identity asks for a fresh visual editor; the old one leaves the route and the registry first.
void MacExperimentalEditorRouteHost::refreshVisualEditor()
{
    const std::optional<QUuid> mountID = m_route->visualMountID();
    if (mountID == m_visualMountID && (m_visual.widget || !mountID))
        return;
    retireVisualEditor();
    m_visualMountID = mountID;
    if (!mountID || !m_buildVisual)
        return;
    try {
        // Only a test that the tab can still be read; a tab that is gone shows no visual editor.
        (void)m_parts.editorRoutes.visualOwnerRead(m_documentID);
    } catch (...) {
        return;
    }
    m_visual = m_buildVisual(*mountID, m_route);
    if (!m_visual.widget)
        return;
    m_visual.widget->hide();
    m_stack->addWidget(m_visual.widget);
}

void MacExperimentalEditorRouteHost::retireVisualEditor()
{
    VisualEditor retired = std::exchange(m_visual, {});
    if (retired.teardown)
        retired.teardown();
    if (retired.widget) {
        retired.widget->hide();
        // The editor may be retired from inside its own key handling; it goes once that has returned.
        retired.widget->deleteLater();
    }
}

QWidget* MacExperimentalEditorRouteHost::frontEditor() const
{
    if (m_route->effectiveRoute() == Route::visual && m_visual.widget)
        return m_visual.widget;
    return m_source;
}

void MacExperimentalEditorRouteHost::routeOrMountChanged()
{
    // Hiding the editor that holds the focus would hand it to whatever control comes next; the writer keeps
    // typing in the editor that takes its place.
    const QWidget* focused = QApplication::focusWidget();
    const bool heldFocus = focused && isAncestorOf(focused);
    QWidget* before = frontEditor();
    refreshEditors();
    refreshHeader();
    QWidget* front = frontEditor();
    // The find bar searches the source text: a tab that enters the visual editor with it open closes it, so that
    // asking for it again brings the source editor back.
    if (m_route->effectiveRoute() == Route::visual && m_activeFindVisible &&
        m_parts.tabs.activeSessionID() == m_documentID)
        m_parts.find.closeFind();
    if (heldFocus && front && front->isVisible()) {
        focused = QApplication::focusWidget();
        if (!focused || (focused != front && !front->isAncestorOf(focused)))
            front->setFocus(Qt::OtherFocusReason);
    }
    if (front != before)
        emit frontEditorChanged();
    if (m_parts.writingPreferences.visualEditorAvailable() &&
        m_appliedGeneration != m_parts.writingPreferences.editorPreferenceGeneration())
        applyRequestedRoute();
    rememberCurrentRoute();
}

void MacExperimentalEditorRouteHost::rememberCurrentRoute()
{
    m_parts.editorRoutes.publishDisplayedEditorRoute(*m_route);
    const WritingPreferences& preferences = m_parts.writingPreferences;
    if (!preferences.visualEditorAvailable() || m_appliedGeneration != preferences.editorPreferenceGeneration() ||
        m_route->isInvalidated())
        return;
    const Route remembered = m_route->visualMountID() ? Route::visual : m_route->effectiveRoute();
    m_parts.editorRoutes.rememberEditorRoute(remembered, m_documentID, *m_appliedGeneration);
}

void MacExperimentalEditorRouteHost::setRequestedRoute(MacExperimentalEditorRoute route)
{
    if (route == m_requestedRoute)
        return;
    m_requestedRoute = route;
    if (!m_parts.writingPreferences.visualEditorAvailable())
        applyRequestedRoute();
}

void MacExperimentalEditorRouteHost::applyRequestedRoute(bool findBarHolds)
{
    if (m_parts.tabs.activeSessionID() != m_documentID || m_route->isInvalidated() ||
        !m_parts.editorRoutes.canEnterVisualRoute())
        return;
    const WritingPreferences& preferences = m_parts.writingPreferences;
    if (!preferences.visualEditorAvailable()) {
        m_route->routeTransition(isExperimentalSwitchOn() ? m_requestedRoute : Route::source);
        return;
    }
    const qint64 generation = preferences.editorPreferenceGeneration();
    if (m_appliedGeneration == generation)
        return;
    if (m_route->effectiveRoute() == Route::source && m_route->visualMountID())
        return;
    const Route target = m_parts.editorRoutes.requestedEditorRoute(m_documentID);
    m_appliedGeneration = generation;
    // The find bar keeps its tab in the source editor, whose text it searches, when the choice arrives late (a tab
    // shown again, history work ending); a choice the writer makes now closes the bar instead.
    if (target != Route::visual || !m_activeFindVisible || !findBarHolds)
        m_route->routeTransition(target);
    rememberCurrentRoute();
}

void MacExperimentalEditorRouteHost::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshHeader();
}

void MacExperimentalEditorRouteHost::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The pane keeps each tab's host and shows it again when its tab comes to the front: an editing-mode choice
    // made while the tab was in the background is applied then, as on the first showing.
    QTimer::singleShot(0, this, [host = QPointer<MacExperimentalEditorRouteHost>(this)] {
        if (host)
            host->applyRequestedRoute();
    });
}

void MacExperimentalEditorRouteHost::preferencesChanged()
{
    refreshHeader();
    const qint64 generation = m_parts.writingPreferences.editorPreferenceGeneration();
    if (generation == m_seenGeneration)
        return;
    m_seenGeneration = generation;
    applyRequestedRoute(false);
}

void MacExperimentalEditorRouteHost::historyChanged()
{
    const bool canEnter = m_parts.editorRoutes.canEnterVisualRoute();
    const bool turnedOn = canEnter && !m_couldEnterVisual;
    m_couldEnterVisual = canEnter;
    if (turnedOn)
        applyRequestedRoute();
}

// The find bar searches the source text: opening it on this tab brings the tab to the source editor.
void MacExperimentalEditorRouteHost::sessionsChanged()
{
    bool findVisible = false;
    if (m_parts.tabs.activeSessionID() == m_documentID) {
        if (const std::optional<qsizetype> index = indexOfSession(m_parts.tabs.sessions(), m_documentID))
            findVisible = m_parts.tabs.sessions()[*index].isFindVisible;
    }
    const bool opened = findVisible && !m_activeFindVisible;
    m_activeFindVisible = findVisible;
    if (opened)
        m_route->routeTransition(Route::source);
}

} // namespace lumaroo
