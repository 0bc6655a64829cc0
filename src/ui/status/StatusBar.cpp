#include "ui/status/StatusBar.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/InterfaceThemeTextColors.h"
#include "workspace/core/MarkdownWorkspace.h"

#include <QHBoxLayout>
#include <QLabel>

namespace lumaroo {

StatusBar::StatusBar(MarkdownWorkspace& workspace, QWidget* parent)
    : QWidget(parent), m_workspace(workspace), m_saveStateMark(new QLabel(this)), m_message(new QLabel(this))
{
    setObjectName(QStringLiteral("statusBar"));
    m_saveStateMark->setObjectName(QStringLiteral("statusMark"));
    m_saveStateMark->setFixedSize(12, 12);
    m_message->setObjectName(QStringLiteral("statusLine"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setContentsMargins(0, 4, 12, 4);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_saveStateMark);
    row->addWidget(m_message, 1);

    // The message stays until the next one; beside it the mark tells at once whether the active tab has
    // changed since, so a message such as "Saved" never passes for the tab's state.
    for (auto signal : {&MarkdownWorkspace::statusChanged, &MarkdownWorkspace::sessionsChanged})
        connect(&m_workspace, signal, this, &StatusBar::refresh);
    connect(&m_workspace.services().defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String("interfaceTheme"))
            refresh();
    });
    refresh();
}

void StatusBar::refresh()
{
    const QString& message = m_workspace.statusMessage();
    if (m_message->text() != message)
        m_message->setText(message);
    const bool unsaved = m_workspace.activeSession().isDirty();
    const InterfaceTheme theme = storedInterfaceTheme(m_workspace.services().defaults);
    const QString symbol = unsaved ? QStringLiteral("circle.fill") : QStringLiteral("checkmark.circle");
    const QColor tint = unsaved ? interfaceThemeAccentColor(theme) : interfaceThemeMutedTextColor(theme);
    const QString signature = symbol + tint.name(QColor::HexArgb);
    if (m_saveStateMark->property("signature").toString() != signature) {
        m_saveStateMark->setProperty("signature", signature);
        m_saveStateMark->setPixmap(symbolIcon(symbol, tint).pixmap(m_saveStateMark->size(), devicePixelRatioF()));
    }
    const QString help = unsaved ? localizedString(QStringLiteral("statusbar.unsavedChanges")) : message;
    m_message->setToolTip(help);
    m_saveStateMark->setToolTip(help);
}

} // namespace lumaroo
