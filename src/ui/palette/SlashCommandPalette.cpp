#include "ui/palette/SlashCommandPalette.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "ui/sidebar/SidebarPalette.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/commands/WorkspaceFormatting.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceSheets.h"

#include <QApplication>
#include <QCursor>
#include <QGraphicsDropShadowEffect>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

constexpr int inset = 8;
constexpr int spacing = 6;
constexpr qreal cornerRadius = 10;

bool isDark(InterfaceTheme theme)
{
    return theme == InterfaceTheme::obsidianJade || theme == InterfaceTheme::sapphireNight;
}

// The four keys the list answers to, as the editor hands them over: unmodified, from either Return key.
bool isListKey(const QKeyEvent& event)
{
    if ((event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    switch (event.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

// A modifier pressed on its own is the start of a key, not a key.
bool isModifierOnly(const QKeyEvent& event)
{
    switch (event.key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_unknown:
    case 0:
        return true;
    default:
        return false;
    }
}

// What a see-through colour looks like laid over an opaque one.
QColor opaqueOver(const QColor& top, const QColor& bottom)
{
    const float alpha = top.alphaF();
    const auto mix = [alpha](float over, float under) { return over * alpha + under * (1 - alpha); };
    return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                            mix(top.blueF(), bottom.blueF()));
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

} // namespace

SlashCommandPaletteColors SlashCommandPaletteColors::of(InterfaceTheme theme, const UserDefaults& defaults)
{
    // The list shares the sidebar's roles: its tile fill, its secondary text for everything muted, its
    // primary text for rows, its deep colour and highlight for the row in front.
    const SidebarPalette sidebar = SidebarPalette::forTheme(theme, defaults);
    SlashCommandPaletteColors colors;
    // The list lies over the editor's text: it takes the tile as it looks over the bare page, opaque, so that no
    // text runs through its rows.
    colors.fill = opaqueOver(sidebar.tile, interfaceThemeEditorBackgroundColor(theme, defaults));
    colors.border = interfaceThemeBorderColor(theme);
    colors.shadow = QColor::fromRgbF(0, 0, 0, isDark(theme) ? 0.34f : 0.16f);
    colors.rows = {sidebar.secondary, sidebar.primary, sidebar.deep, sidebar.highlight};
    return colors;
}

SlashCommandPalette::SlashCommandPalette(WorkspaceSheets& sheets, WorkspaceFormatting& formatting,
                                         WorkspaceCommands& commands, WorkspaceAnnouncements& announcements,
                                         UserDefaults& defaults, const AppLocalization& localization, QWidget* parent)
    : QFrame(parent), m_sheets(sheets), m_formatting(formatting), m_commands(commands), m_defaults(defaults),
      m_localization(localization), m_heading(new QLabel(this)), m_divider(new QWidget(this)), m_hint(new QLabel(this))
{
    setObjectName(QStringLiteral("slashCommandPalette"));
    setFocusPolicy(Qt::NoFocus);
    setFixedWidth(paletteWidth);

    m_heading->setObjectName(QStringLiteral("slashCommandPaletteHeading"));
    QFont caption = font();
    caption.setPixelSize(11);
    caption.setWeight(QFont::DemiBold);
    m_heading->setFont(caption);
    m_heading->setContentsMargins(inset, 4, inset, 0);
    m_hint->setObjectName(QStringLiteral("slashCommandPaletteHint"));
    QFont caption2 = font();
    caption2.setPixelSize(10);
    m_hint->setFont(caption2);
    m_hint->setContentsMargins(inset, 0, inset, 2);
    m_divider->setFixedHeight(1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(spacing);
    column->addWidget(m_heading);
    for (SlashCommand command : slashCommandAllCases) {
        auto* row = new SlashCommandRow(command, int(m_rows.size()), this);
        connect(row, &SlashCommandRow::hovered, this, &SlashCommandPalette::pointerMoved);
        connect(row, &QAbstractButton::clicked, this,
                [this, command] { m_formatting.insertSlashCommand(command); });
        column->addWidget(row);
        m_rows.append(row);
    }
    column->addWidget(m_divider);
    column->addWidget(m_hint);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 8);
    setGraphicsEffect(shadow);

    connect(&announcements, &WorkspaceAnnouncements::sheetsChanged, this, &SlashCommandPalette::refresh);
    connect(&announcements, &WorkspaceAnnouncements::languageChanged, this,
            &SlashCommandPalette::retranslate);
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String("interfaceTheme") || key == QLatin1String("crystalOpacityScale"))
            applyTheme();
    });
    retranslate();
    applyTheme();
    refresh();
}

void SlashCommandPalette::retranslate()
{
    m_heading->setText(localizedString(QStringLiteral("command.quickInsertMenu")));
    m_hint->setText(localizedString(QStringLiteral("command.slashPaletteHint")));
    for (SlashCommandRow* row : m_rows) {
        const QString title = slashCommandTitle(row->command());
        row->retranslate(m_localization.localizedFormat(QStringLiteral("help.insertCommand"), {title}));
    }
}

void SlashCommandPalette::applyTheme()
{
    const SlashCommandPaletteColors colors =
        SlashCommandPaletteColors::of(storedInterfaceTheme(m_defaults), m_defaults);
    m_colors = colors;
    setTextColor(m_heading, colors.rows.muted);
    setTextColor(m_hint, colors.rows.muted);
    m_divider->setAutoFillBackground(true);
    QPalette divider = m_divider->palette();
    divider.setColor(QPalette::Window, colors.border);
    m_divider->setPalette(divider);
    static_cast<QGraphicsDropShadowEffect*>(graphicsEffect())->setColor(colors.shadow);
    for (SlashCommandRow* row : m_rows)
        row->setColors(colors.rows);
    update();
}

// The highlight and the image entry's availability are the workspace's; the image dialog is installed by
// the application and has no signal of its own, so it is looked at again whenever the list is shown.
void SlashCommandPalette::refresh()
{
    const int selected = m_sheets.slashCommandSelectionIndex();
    const bool canInsertImage = bool(m_commands.services().showInsertImageDialog);
    for (SlashCommandRow* row : m_rows) {
        row->setHighlighted(row->index() == selected);
        if (row->command() == SlashCommand::image)
            row->setEnabled(canInsertImage);
    }
}

void SlashCommandPalette::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    m_lastPointer = QCursor::pos();
    refresh();
    // Keys and clicks go wherever the focus and the pointer are, often not to the editor that opened the list:
    // the whole application is watched while the list shows.
    qApp->installEventFilter(this);
}

void SlashCommandPalette::hideEvent(QHideEvent* event)
{
    qApp->removeEventFilter(this);
    QFrame::hideEvent(event);
}

bool SlashCommandPalette::leavesTheList(QObject* watched, QEvent* event) const
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: // a shortcut is a key too, and may never arrive as a key press
    case QEvent::KeyPress: {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        return !isListKey(key) && !isModifierOnly(key);
    }
    case QEvent::InputMethod: {
        const auto& input = static_cast<const QInputMethodEvent&>(*event);
        return !input.commitString().isEmpty() || !input.preeditString().isEmpty();
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // Widgets only: the window a click arrives at first holds the list as well.
        const auto* widget = qobject_cast<const QWidget*>(watched);
        return widget && widget != this && !isAncestorOf(widget);
    }
    default:
        return false;
    }
}

bool SlashCommandPalette::eventFilter(QObject* watched, QEvent* event)
{
    if (m_sheets.isSlashCommandVisible() && leavesTheList(watched, event))
        m_sheets.setIsSlashCommandVisible(false);
    return false; // the key or click then does what it always does
}

void SlashCommandPalette::pointerMoved(int index, QPoint globalPosition)
{
    if (m_lastPointer == globalPosition)
        return;
    m_lastPointer = globalPosition;
    m_sheets.setSlashCommandSelectionIndex(index);
}

void SlashCommandPalette::paintEvent(QPaintEvent*)
{
    // Only the rounded card is drawn: the corners outside it show the editor below.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke lies inside the widget, so the outline is not cut by the edge.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(card, cornerRadius, cornerRadius);
    painter.fillPath(outline, m_colors.fill);
    painter.setPen(QPen(m_colors.border, 1));
    painter.drawPath(outline);
}

} // namespace lumaroo
