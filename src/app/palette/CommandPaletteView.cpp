/*
 * Draws the command palette and keeps its rows in step with the workspace. The constructor builds
 * the card and connects everything that can change its contents; query text and workspace
 * announcements lead to rebuildRows, theme keys to applyTheme, which rebuilds the rows as well.
 * Both the rows and Return draw on filteredCommands, so what runs follows the same rule as what is
 * listed. Running and dismissing end in the same place, the visibility flag in the workspace's
 * sheets: nothing here hides or deletes the palette itself.
 */
#include "app/palette/CommandPaletteView.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/InterfaceThemeTextColors.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceSheets.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

// The card's own glass, see-through in the light themes.
QColor glassColor(InterfaceTheme theme, const UserDefaults& defaults)
{
    // The two dark glasses are opaque, the three white ones carry an alpha below or up to one.
    // Crystal's alpha is the one value here that depends on the defaults, which is why a change of
    // the opacity scale has to run applyTheme again.
    switch (theme) {
    case InterfaceTheme::obsidianJade:
        return colorFromHex(QStringLiteral("#30332D"));
    case InterfaceTheme::arcticFrost:
        return QColor::fromRgbF(1, 1, 1, 0.78f);
    case InterfaceTheme::sapphireNight:
        return colorFromHex(QStringLiteral("#232B3D"));
    case InterfaceTheme::warmQuartz:
        return QColor::fromRgbF(1, 1, 1, 0.74f);
    case InterfaceTheme::crystal:
        return QColor::fromRgbF(1, 1, 1, float(crystalOpacity(0.58, defaults)));
    }
    return Qt::white;
}

// What a see-through colour looks like laid over an opaque one.
QColor opaqueOver(const QColor& top, const QColor& bottom)
{
    // Each channel is mixed as over * alpha + under * (1 - alpha). White at alpha 0.78 over a
    // channel of 0.5 gives 0.78 + 0.11 = 0.89. The bottom's own alpha is ignored and the result is
    // opaque, so the bottom colour must be opaque for the answer to be right.
    const float alpha = top.alphaF();
    const auto mix = [alpha](float over, float under) { return over * alpha + under * (1 - alpha); };
    return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                            mix(top.blueF(), bottom.blueF()));
}

// The glass as it looks over the bare page, opaque: the card lies over the editor's text, which would otherwise
// run through its rows.
QColor cardColor(InterfaceTheme theme, const UserDefaults& defaults)
{
    return opaqueOver(glassColor(theme, defaults), interfaceThemeEditorBackgroundColor(theme, defaults));
}

bool isDark(InterfaceTheme theme)
{
    return interfaceThemeColorScheme(theme) == ColorScheme::dark;
}

// Writes a colour as a style sheet value, for example rgba(255,255,255,0.250). QString::number
// uses a decimal point in every locale; a decimal comma would split the alpha into two arguments.
QString rgba(const QColor& color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

} // namespace

// Keeps references to the commands, sheets, defaults and localization, so these must outlive the
// palette. The announcements are needed just for the connections, which Qt drops when the palette
// is destroyed.
CommandPaletteView::CommandPaletteView(WorkspaceCommands& commands, WorkspaceSheets& sheets,
                                       WorkspaceAnnouncements& announcements, UserDefaults& defaults,
                                       const AppLocalization& localization, QWidget* parent)
    : QWidget(parent), m_commands(commands), m_sheets(sheets), m_defaults(defaults), m_localization(localization)
{
    setObjectName(QStringLiteral("commandPalette"));
    setAttribute(Qt::WA_StyledBackground, false);
    setFocusPolicy(Qt::StrongFocus);

    auto* outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);
    m_card = new QFrame(this);
    m_card->setObjectName(QStringLiteral("commandPaletteCard"));
    m_card->setFixedWidth(cardWidth);
    outer->addWidget(m_card, 0, Qt::AlignCenter);

    auto* cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(0);

    auto* searchRow = new QHBoxLayout();
    searchRow->setContentsMargins(14, 14, 14, 14);
    searchRow->setSpacing(10);
    m_searchSymbol = new QToolButton(m_card);
    m_searchSymbol->setAutoRaise(true);
    // A tool button used as a picture: disabled, it takes neither clicks nor focus.
    m_searchSymbol->setEnabled(false);
    m_search = new QLineEdit(m_card);
    m_search->setFrame(false);
    m_search->setPlaceholderText(localizedString(QStringLiteral("command.searchCommands")));
    m_close = new QToolButton(m_card);
    m_close->setAutoRaise(true);
    m_close->setToolTip(localizedString(QStringLiteral("command.close")));
    searchRow->addWidget(m_searchSymbol);
    searchRow->addWidget(m_search, 1);
    searchRow->addWidget(m_close);
    cardLayout->addLayout(searchRow);

    auto* divider = new QFrame(m_card);
    divider->setObjectName(QStringLiteral("commandPaletteDivider"));
    divider->setFixedHeight(1);
    cardLayout->addWidget(divider);

    auto* scroll = new QScrollArea(m_card);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(listMaximumHeight);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rowsHost = new QWidget(scroll);
    m_rowsLayout = new QVBoxLayout(m_rowsHost);
    m_rowsLayout->setContentsMargins(8, 8, 8, 8);
    m_rowsLayout->setSpacing(4);
    // This stretch stays the last item of the layout for the palette's whole life. It pushes a
    // short list to the top, and rebuildRows counts on it being there.
    m_rowsLayout->addStretch(1);
    scroll->setWidget(m_rowsHost);
    cardLayout->addWidget(scroll);

    // textChanged fires for setText as well as for typing, so setQuery refreshes the rows without
    // a call of its own.
    connect(m_search, &QLineEdit::textChanged, this, &CommandPaletteView::rebuildRows);
    connect(m_search, &QLineEdit::returnPressed, this, &CommandPaletteView::runFirstCommand);
    connect(m_close, &QToolButton::clicked, this, &CommandPaletteView::dismiss);
    // What is enabled, and every title, follow the workspace.
    for (auto signal : {&WorkspaceAnnouncements::sessionsChanged, &WorkspaceAnnouncements::publishingChanged,
                        &WorkspaceAnnouncements::preferencesChanged, &WorkspaceAnnouncements::languageChanged,
                        &WorkspaceAnnouncements::projectsChanged}) {
        connect(&announcements, signal, this, &CommandPaletteView::rebuildRows);
    }
    // These are the two stored values the card's colours are worked out from here; other keys need
    // no restyling.
    connect(&defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String("interfaceTheme") || key == QLatin1String("crystalOpacityScale"))
            applyTheme();
    });
    // Must come after the widgets are made: it styles the card, sets both icons and fills the rows
    // for the first time.
    applyTheme();
}

// Needs no widget, so the rule can be asked without a palette on screen. An empty query keeps
// every enabled command. Spaces count: "save " does not match a title that reads "Save".
QList<WorkspaceCommand> CommandPaletteView::filteredCommands(const WorkspaceCommands& commands,
                                                             const AppLocalization& localization, const QString& query)
{
    QList<WorkspaceCommand> result;
    for (const WorkspaceCommand& command : WorkspaceCommand::allPaletteCommands()) {
        if (!commands.isCommandEnabled(command))
            continue;
        if (!query.isEmpty() && !command.title(localization).contains(query, Qt::CaseInsensitive))
            continue;
        result.append(command);
    }
    return result;
}

QString CommandPaletteView::query() const
{
    return m_search->text();
}

void CommandPaletteView::setQuery(const QString& query)
{
    m_search->setText(query);
}

QList<QPushButton*> CommandPaletteView::rowButtons() const
{
    QList<QPushButton*> rows;
    for (int i = 0; i < m_rowsLayout->count(); ++i) {
        // The trailing stretch has no widget, so the cast yields null and it is skipped.
        if (auto* button = qobject_cast<QPushButton*>(m_rowsLayout->itemAt(i)->widget()))
            rows.append(button);
    }
    return rows;
}

void CommandPaletteView::rebuildRows()
{
    // Stops at one item so that the stretch survives.
    while (m_rowsLayout->count() > 1) {
        QLayoutItem* item = m_rowsLayout->takeAt(0);
        // Deletion is deferred because a rebuild can happen while a row's own click is still being
        // delivered, when the command it runs raises an announcement. Deleting the button at once
        // would pull it from under its signal.
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        // takeAt hands the layout item to the caller, and deleting the item leaves its widget
        // alone, so both need their own cleanup.
        delete item;
    }
    m_shown = filteredCommands(m_commands, m_localization, query());
    const AppLocalization& localization = m_localization;
    const QColor primary = interfaceThemePrimaryTextColor(m_theme);
    const QColor muted = interfaceThemeMutedTextColor(m_theme);
    int position = 0;
    for (const WorkspaceCommand& command : std::as_const(m_shown)) {
        const QString title = command.title(localization);
        auto* row = new QPushButton(symbolIcon(command.systemImageName(), muted), title, m_rowsHost);
        row->setObjectName(command.id());
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        row->setIconSize(QSize(16, 16));
        row->setToolTip(localization.localizedFormat(QStringLiteral("help.runCommand"), {title}));
        row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 9px 12px; border: none;"
                                          " color: %1; background: transparent; }")
                               .arg(primary.name()));
        // The command is captured by value: the next rebuild replaces m_shown, and a reference
        // into it would dangle.
        connect(row, &QPushButton::clicked, this, [this, command] { run(command); });
        // Inserting at a counted position keeps the palette's order and leaves the stretch last:
        // three rows take places 0 to 2 and the stretch moves to 3.
        m_rowsLayout->insertWidget(position++, row);
    }
}

void CommandPaletteView::applyTheme()
{
    // Stored first, since rebuildRows and paintEvent read m_theme rather than the defaults.
    m_theme = storedInterfaceTheme(m_defaults);
    const QColor border = interfaceThemeBorderColor(m_theme);
    const QColor muted = interfaceThemeMutedTextColor(m_theme);
    m_card->setStyleSheet(QStringLiteral("QFrame#commandPaletteCard { background: %1; border: 1px solid %2;"
                                         " border-radius: 10px; }"
                                         "QFrame#commandPaletteDivider { background: %2; border: none; }"
                                         "QLineEdit { background: transparent; color: %3; border: none; }"
                                         "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }")
                              .arg(rgba(cardColor(m_theme, m_defaults)), rgba(border),
                                   interfaceThemePrimaryTextColor(m_theme).name()));
    auto* shadow = new QGraphicsDropShadowEffect(m_card);
    shadow->setBlurRadius(26);
    shadow->setOffset(0, 12);
    shadow->setColor(QColor::fromRgbF(0, 0, 0, isDark(m_theme) ? 0.38f : 0.18f));
    // The card takes ownership of the effect and deletes the one it had, so repeated theme changes
    // do not pile up shadows.
    m_card->setGraphicsEffect(shadow);
    m_searchSymbol->setIcon(symbolIcon(QStringLiteral("command"), muted));
    m_close->setIcon(symbolIcon(QStringLiteral("xmark"), muted));
    // Each row carries the theme's colours in its own icon and style sheet, so a new theme means
    // new rows.
    rebuildRows();
    update();
}

void CommandPaletteView::runFirstCommand()
{
    // Filters again instead of using m_shown, which gives a local list. run holds a reference to
    // its first element while the command executes, and a rebuild triggered by that command would
    // replace m_shown in the meantime.
    const QList<WorkspaceCommand> commands =
        filteredCommands(m_commands, m_localization, query());
    if (commands.isEmpty())
        return;
    run(commands.first());
}

void CommandPaletteView::run(const WorkspaceCommand& command)
{
    m_commands.performCommand(command);
    m_sheets.setIsCommandPaletteVisible(false);
}

void CommandPaletteView::dismiss()
{
    m_sheets.setIsCommandPaletteVisible(false);
}

void CommandPaletteView::paintEvent(QPaintEvent*)
{
    // The card is a child widget and is painted after this, so the dimming covers the window
    // behind it but not the card.
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, isDark(m_theme) ? 0.32f : 0.18f));
}

// A plain frame leaves presses unaccepted, so one on the card's bare padding also arrives here;
// the geometry test keeps the palette open for it. Accepting the event stops it from travelling on
// to the parent widget.
void CommandPaletteView::mousePressEvent(QMouseEvent* event)
{
    // Clicks on the card land on its children; a click that reaches here is on the backdrop.
    if (!m_card->geometry().contains(event->position().toPoint()))
        dismiss();
    event->accept();
}

// Escape typed in the search field gets here because a line edit leaves that key to its parent.
// Other keys go on to the base class.
void CommandPaletteView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CommandPaletteView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_search->setFocus(Qt::OtherFocusReason);
}

} // namespace lumaroo
