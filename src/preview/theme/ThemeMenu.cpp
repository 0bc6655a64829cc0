#include "preview/theme/ThemeMenu.h"

#include "markdown/page/PublishingTheme.h"
#include "platform/localization/Localization.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/PublishingChoices.h"

#include <QActionGroup>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

namespace lumaroo {

namespace {

QIcon accentDot(PublishingTheme theme)
{
    QPixmap dot(20, 20);
    dot.setDevicePixelRatio(2);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colorFromHex(publishingThemeAccentHex(theme)));
    painter.drawEllipse(QRectF(0, 0, 10, 10));
    return QIcon(dot);
}

} // namespace

ThemeMenu::ThemeMenu(MarkdownWorkspace& workspace, QWidget* parent) : QToolButton(parent), m_workspace(workspace)
{
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    setMenu(new QMenu(this));
    refresh();
    connect(&workspace, &MarkdownWorkspace::publishingChanged, this, &ThemeMenu::refresh);
    connect(&workspace, &MarkdownWorkspace::languageChanged, this, &ThemeMenu::refresh);
}

void ThemeMenu::refresh()
{
    const PublishingTheme selected = m_workspace.selectedTheme();
    setToolTip(localizedString(QStringLiteral("help.publishingTheme")));
    setIcon(accentDot(selected));
    setText(publishingThemeTitle(selected));
    QMenu* items = menu();
    items->clear();
    auto* group = new QActionGroup(items);
    for (PublishingTheme theme : publishingThemeAllCases) {
        QAction* action = items->addAction(publishingThemeTitle(theme));
        action->setCheckable(true);
        action->setChecked(theme == selected);
        action->setData(publishingThemeRawValue(theme));
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, theme] { m_workspace.setSelectedTheme(theme); });
    }
}

} // namespace lumaroo
