#include "ui/content/DocumentTabBar.h"

#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>

namespace lumaroo {

namespace {

// The symbol a tab's button shows, kept on it so that a new palette tints it anew.
constexpr const char* symbolProperty = "lumarooSymbol";
// The document a tab and each widget on it stand for, for a middle click anywhere on the tab.
constexpr const char* documentProperty = "lumarooDocumentID";

void tintSymbol(QToolButton* button, const QPalette& palette)
{
    button->setIcon(symbolIcon(button->property(symbolProperty).toString(), palette.color(QPalette::ButtonText)));
}

} // namespace

DocumentTabBar::DocumentTabBar(Components components, QWidget* parent)
    : QScrollArea(parent), m_components(components), m_row(nullptr)
{
    setObjectName(QStringLiteral("documentTabBar"));
    setFixedHeight(height);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    connect(&m_components.announcements, &WorkspaceAnnouncements::sessionsChanged, this, &DocumentTabBar::rebuild);
    connect(&m_components.announcements, &WorkspaceAnnouncements::languageChanged, this, &DocumentTabBar::rebuild);
    rebuild();
}

void DocumentTabBar::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    // Only tinted again, never rebuilt: the application may be handing its new palette to every widget.
    // The buttons take the bar's palette, which they receive only after the bar.
    if (event->type() != QEvent::PaletteChange)
        return;
    for (QToolButton* button : findChildren<QToolButton*>()) {
        if (!button->property(symbolProperty).toString().isEmpty())
            tintSymbol(button, palette());
    }
}

QString DocumentTabBar::tabIdentifier(const DocumentSession& session)
{
    // The identity the tab's history is kept under, so that a tab keeps its name across launches.
    return session.persistenceKey().toString(QUuid::WithoutBraces).toUpper();
}

void DocumentTabBar::rebuild()
{
    // The sessions signal also comes with every confirmed keystroke; rebuilding only when something a tab
    // shows has changed keeps typing from churning the strip's widgets.
    QStringList signature;
    for (const DocumentSession& session : m_components.tabs.sessions())
        signature << tabIdentifier(session) << m_components.tabs.tabTitle(session)
                  << m_components.history.tabRecoveryCopyLabel(session).badge.value_or(QString())
                  << (session.fileURL ? QStringLiteral("f") : QStringLiteral("-"))
                  << (session.isDirty() ? QStringLiteral("*") : QStringLiteral("-"));
    signature << (m_components.tabs.activeSessionID() ? m_components.tabs.activeSessionID()->toString() : QString())
              << localizedString(QStringLiteral("command.newDocument"));
    if (widget() && widget()->property("signature").toStringList() == signature)
        return;

    auto* strip = new QWidget;
    strip->setProperty("signature", signature);
    m_row = new QHBoxLayout(strip);
    m_row->setContentsMargins(10, 6, 10, 6);
    m_row->setSpacing(6);
    for (const DocumentSession& session : m_components.tabs.sessions())
        m_row->addWidget(makeTab(session, m_components.tabs.activeSessionID() == session.id));

    m_newTab = new QToolButton(strip);
    m_newTab->setObjectName(QStringLiteral("document-tab.new"));
    m_newTab->setText(QStringLiteral("+"));
    m_newTab->setFixedSize(26, 26);
    m_newTab->setToolTip(localizedString(QStringLiteral("command.newDocument")));
    m_newTab->setAccessibleName(m_newTab->toolTip());
    connect(m_newTab, &QToolButton::clicked, this, [this] { m_components.operations.newDocument(); });
    m_row->addWidget(m_newTab);
    m_row->addStretch(1);
    // A keyboard focus on one of the old strip's buttons would otherwise move on to the next control when the
    // strip goes (the article title field), and the next keys, Undo and Redo would land there.
    QWidget* focused = QApplication::focusWidget();
    const QString focusedName = widget() && widget()->isAncestorOf(focused) ? focused->objectName() : QString();
    // The strip goes once control is back in the event loop: a click on one of its own buttons may be
    // what changed the tabs, and the button is still in the middle of handling that click.
    if (QWidget* previous = takeWidget())
        previous->deleteLater();
    setWidget(strip);
    if (!focusedName.isEmpty())
        keepKeyboardFocus(strip, focusedName);
}

void DocumentTabBar::keepKeyboardFocus(QWidget* strip, const QString& focusedName)
{
    // The same button of the same tab where it is still there, else the tab in front's.
    auto* same = strip->findChild<QToolButton*>(focusedName);
    const std::optional<QUuid> active = m_components.tabs.activeSessionID();
    QToolButton* front = nullptr;
    for (const DocumentSession& session : m_components.tabs.sessions()) {
        if (active == session.id)
            front = strip->findChild<QToolButton*>(QStringLiteral("document-tab.select.") + tabIdentifier(session));
    }
    if (QToolButton* target = same ? same : front)
        target->setFocus(Qt::OtherFocusReason);
}

bool DocumentTabBar::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return QScrollArea::eventFilter(watched, event);
    if (static_cast<QMouseEvent*>(event)->button() != Qt::MiddleButton)
        return QScrollArea::eventFilter(watched, event);
    const QUuid id = watched->property(documentProperty).toUuid();
    if (id.isNull())
        return QScrollArea::eventFilter(watched, event);
    // The press is kept, so that the release comes here too; the release closes the tab.
    if (type == QEvent::MouseButtonRelease) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
            m_components.operations.closeTab(id);
    }
    return true;
}

QWidget* DocumentTabBar::makeTab(const DocumentSession& session, bool active)
{
    const QString identifier = tabIdentifier(session);
    const QString title = m_components.tabs.tabTitle(session);
    auto* tab = new QFrame;
    tab->setObjectName(QStringLiteral("document-tab.") + identifier);
    tab->setProperty("active", active);
    tab->setFrameShape(QFrame::StyledPanel);
    tab->setFixedHeight(28);
    auto* row = new QHBoxLayout(tab);
    row->setContentsMargins(10, 0, 6, 0);
    row->setSpacing(7);

    auto* select = new QToolButton(tab);
    select->setObjectName(QStringLiteral("document-tab.select.") + identifier);
    select->setAutoRaise(true);
    select->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    select->setProperty(symbolProperty, session.fileURL ? QStringLiteral("doc.text") : QStringLiteral("doc"));
    tintSymbol(select, palette());
    const QString elided = select->fontMetrics().elidedText(title, Qt::ElideRight, 150);
    select->setText(elided);
    QFont font = select->font();
    font.setWeight(active ? QFont::DemiBold : QFont::Medium);
    select->setFont(font);
    const RecoveryCopyPresentation recovery = m_components.history.tabRecoveryCopyLabel(session);
    const QString help =
        m_components.localization.localizedFormat(QStringLiteral("help.selectTab"), {recovery.accessibleTitle});
    select->setToolTip(help);
    select->setAccessibleName(help);
    const QUuid id = session.id;
    connect(select, &QToolButton::clicked, this, [this, id] { m_components.operations.switchToSession(id); });
    row->addWidget(select);

    // A recovery copy carries a short identifier, so that two copies of one document tell apart.
    if (recovery.badge) {
        auto* badge = new QLabel(*recovery.badge, tab);
        badge->setObjectName(QStringLiteral("document-tab.recoveryBadge.") + identifier);
        QFont small = badge->font();
        small.setPixelSize(10);
        badge->setFont(small);
        badge->setStyleSheet(QStringLiteral("QLabel { border: 1px solid palette(mid); border-radius: 4px; "
                                            "padding: 0 4px; }"));
        row->addWidget(badge);
    }

    if (session.isDirty()) {
        auto* dot = new QLabel(QStringLiteral("\u25CF"), tab);
        dot->setObjectName(QStringLiteral("document-tab.unsaved.") + identifier);
        row->addWidget(dot);
    }

    auto* close = new QToolButton(tab);
    close->setObjectName(QStringLiteral("document-tab.close.") + identifier);
    close->setAutoRaise(true);
    close->setText(QStringLiteral("\u00D7"));
    close->setFixedSize(16, 16);
    const QString closeHelp =
        m_components.localization.localizedFormat(QStringLiteral("help.closeTab"), {recovery.accessibleTitle});
    close->setToolTip(closeHelp);
    close->setAccessibleName(closeHelp);
    connect(close, &QToolButton::clicked, this, [this, id] { m_components.operations.closeTab(id); });
    row->addWidget(close);
    QList<QWidget*> parts = tab->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    parts.append(tab);
    for (QWidget* part : parts) {
        part->setProperty(documentProperty, id);
        part->installEventFilter(this);
    }
    return tab;
}

} // namespace lumaroo
