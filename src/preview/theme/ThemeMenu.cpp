/*
 * Shows the selected publishing theme on a button that draws its own dot, title and chevron, and
 * offers the themes in a menu. refresh() copies the selection from WorkspacePublishing into the
 * text and the menu items; it runs at construction, on publishing, language and interfaceTheme
 * changes, and after a refused choice. paintEvent() reads the accent and text colours afresh and
 * uses the same measurements as sizeHint(), so the two must change together.
 */
#include "preview/theme/ThemeMenu.h"

#include "markdown/page/PublishingTheme.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/InterfaceThemeTextColors.h"
#include "workspace/core/PublishingChoices.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspacePublishing.h"

#include <QActionGroup>
#include <QMenu>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace lumaroo {

namespace {

constexpr int dotSide = 10;
constexpr int spacing = 6;
constexpr int horizontalPadding = 8;
constexpr int verticalPadding = 4;

QFont calloutFont(const QFont& base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.95);
    return font;
}

int chevronSide(const QFont& base)
{
    return QFontMetrics(base).height() * 2 / 3;
}

} // namespace

ThemeMenu::ThemeMenu(WorkspacePublishing& publishing, UserDefaults& defaults, WorkspaceAnnouncements& announcements,
                     QWidget* parent)
    : QToolButton(parent), m_publishing(publishing), m_defaults(defaults)
{
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setAutoRaise(true);
    // The menu must exist before refresh(), which fills it through menu().
    setMenu(new QMenu(this));
    refresh();
    connect(&announcements, &WorkspaceAnnouncements::publishingChanged, this, &ThemeMenu::refresh);
    connect(&announcements, &WorkspaceAnnouncements::languageChanged, this, &ThemeMenu::refresh);
    // The label's text colours depend on this key; changes to other defaults are ignored.
    connect(&defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String("interfaceTheme"))
            refresh();
    });
}

QColor ThemeMenu::primaryTextColor() const
{
    return interfaceThemePrimaryTextColor(storedInterfaceTheme(m_defaults));
}

QColor ThemeMenu::mutedTextColor() const
{
    return interfaceThemeMutedTextColor(storedInterfaceTheme(m_defaults));
}

void ThemeMenu::refresh()
{
    const PublishingTheme selected = m_publishing.selectedTheme();
    setToolTip(localizedString(QStringLiteral("help.publishingTheme")));
    setText(publishingThemeTitle(selected));
    QMenu* items = menu();
    items->clear();
    // The ink is drawn into the icons, so a later palette change does not reach them until the
    // next refresh().
    const QColor ink = items->palette().color(QPalette::Text);
    auto* group = new QActionGroup(items);
    for (PublishingTheme theme : publishingThemeAllCases) {
        QAction* action = items->addAction(publishingThemeTitle(theme));
        const bool isSelected = theme == selected;
        action->setIcon(
            symbolIcon(isSelected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), ink));
        action->setCheckable(true);
        action->setChecked(isSelected);
        action->setData(publishingThemeRawValue(theme));
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, theme] { choose(theme); });
    }
    // A title of another length changes sizeHint(), so the layout has to ask for it again.
    updateGeometry();
    update();
}

// Clicking a checkable action has already moved the mark, so both refusals call refresh() to put
// it back. An accepted choice does not redraw here; publishingChanged is connected to refresh().
void ThemeMenu::choose(PublishingTheme theme)
{
    if (!m_publishing.ensurePublishingEnabled()) {
        refresh();
        return;
    }
    if (m_publishing.effectivePublishingPlatform() != PreviewPlatform::wechat) {
        // Nothing changes, and nothing is said; the marks go back to the selected theme.
        refresh();
        return;
    }
    m_publishing.setSelectedTheme(theme);
}

QSize ThemeMenu::sizeHint() const
{
    // A title 60 wide and a chevron of 11 give 8 + 10 + 6 + 60 + 6 + 11 + 8 = 109; a title height
    // of 16 gives 16 + 2 * 4 = 24.
    const QFontMetrics title(calloutFont(font()));
    const int width = horizontalPadding + dotSide + spacing + title.horizontalAdvance(text()) + spacing +
                      chevronSide(font()) + horizontalPadding;
    const int height = qMax(title.height(), dotSide) + 2 * verticalPadding;
    return QSize(width, height);
}

QSize ThemeMenu::minimumSizeHint() const
{
    // The title is drawn without eliding, so the button must not be made narrower than its hint.
    return sizeHint();
}

void ThemeMenu::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The style draws just the button's frame and state; its own text, icon and menu arrow would
    // lie under what is painted below.
    option.text.clear();
    option.icon = QIcon();
    option.features.setFlag(QStyleOptionToolButton::HasMenu, false);
    painter.drawComplexControl(QStyle::CC_ToolButton, option);

    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = rect().adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    int x = area.left();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colorFromHex(publishingThemeAccentHex(m_publishing.selectedTheme())));
    // center() of a QRect is a whole row, and the added 0.5 moves to its middle: for rows 4 to 20
    // the centre is 12 and the dot spans 7.5 to 17.5.
    painter.drawEllipse(QRectF(x, area.center().y() - dotSide / 2.0 + 0.5, dotSide, dotSide));
    x += dotSide + spacing;

    const QFont callout = calloutFont(font());
    const int titleWidth = QFontMetrics(callout).horizontalAdvance(text());
    painter.setFont(callout);
    painter.setPen(primaryTextColor());
    painter.drawText(QRect(x, area.top(), titleWidth, area.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    x += titleWidth + spacing;

    const int side = chevronSide(font());
    // Rendered in device pixels and drawn into a logical square: a side of 11 at ratio 2 gives a
    // 22 by 22 image.
    const QImage chevron =
        renderSymbol(QStringLiteral("chevron.down"), mutedTextColor(), QSize(side, side) * devicePixelRatioF());
    if (!chevron.isNull())
        painter.drawImage(QRectF(x, area.center().y() - side / 2.0 + 0.5, side, side), chevron);
}

} // namespace lumaroo
