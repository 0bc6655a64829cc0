/*
 * Builds the small bar that floats beside the selection, a row of format buttons over a scrolling
 * panel of assistant actions, and turns clicks on it into workspace commands. The commands work on
 * m_selection, which several handlers copy first because confirming the editor's typing can
 * replace it before the command runs. Looks flow one way: the toolbar's restyle() reads the theme,
 * hands it to the buttons, and they redraw themselves from it and their own hover and active
 * state. m_panelVisible holds whether the panel is open, and the toggle, the layout and the
 * visibility callback follow it. The panel is deleted and built again when the language changes,
 * while the row's buttons stay and only get new texts.
 */
#include "ui/pane/FloatingFormatToolbar.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "platform/tasks/DelayedTaskRunner.h"
#include "ui/pane/EditorPane.h"
#include "workspace/ai/WorkspaceAI.h"
#include "workspace/commands/SlashCommand.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/commands/WorkspaceFormatting.h"
#include "workspace/core/InterfaceThemeTextColors.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/editing/WorkspaceFormattedEdits.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

namespace lumaroo {

namespace {

using Format = WorkspaceFormatting::FormatCommand;

// The pause between closing the panel and starting an assistant action, so the panel is gone before
// the request sheet comes up.
constexpr double aiActionDelay = 0.12;

bool isDark(InterfaceTheme theme)
{
    return interfaceThemeColorScheme(theme) == ColorScheme::dark;
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// Writes the alpha with four fixed decimals, so 0.24 becomes "0.2400" and a very small value can't
// turn into exponent notation in a style sheet.
QString css(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 4));
}

const QColor pink = colorFromHex(QStringLiteral("#FF2D55"));

// A button of the toolbar or its panel, drawn anew whenever the theme or the pointer's presence changes.
class FloatingStyledButton : public QToolButton {
public:
    using QToolButton::QToolButton;

    // Restyles even when the theme is the same. The button constructors set no icon and no style
    // sheet, so the toolbar's first call here is what gives a new button its look.
    void setTheme(InterfaceTheme theme)
    {
        m_theme = theme;
        restyle();
    }

protected:
    void enterEvent(QEnterEvent* event) override
    {
        QToolButton::enterEvent(event);
        m_hovered = true;
        restyle();
    }

    void leaveEvent(QEvent* event) override
    {
        QToolButton::leaveEvent(event);
        m_hovered = false;
        restyle();
    }

    // Must build the whole look from the members each time, since theme and hover changes both
    // land here and neither says what changed.
    virtual void restyle() = 0;

    InterfaceTheme m_theme = InterfaceTheme::obsidianJade;
    bool m_hovered = false;
};

// A square symbol button of the row: nearly invisible until the pointer is on it or it is switched on.
class FloatingIconButton final : public FloatingStyledButton {
public:
    FloatingIconButton(const QString& symbol, const QString& help, std::optional<QColor> tint, QWidget* parent)
        : FloatingStyledButton(parent), m_symbol(symbol), m_tint(tint)
    {
        setFixedSize(26, 24);
        setIconSize(QSize(15, 15));
        setToolTip(help);
        setAccessibleName(help);
        setCursor(Qt::PointingHandCursor);
        // Without a focus policy a click leaves the keyboard where it is, so pressing a format
        // button does not take focus from the text being edited.
        setFocusPolicy(Qt::NoFocus);
    }

    void setActive(bool active)
    {
        m_active = active;
        restyle();
    }

protected:
    // Being enabled is part of the look, so the button redraws when that changes. Only
    // EnabledChange may do so: restyle() sets a style sheet, which sends a change event of its
    // own, and answering that one too would recurse.
    void changeEvent(QEvent* event) override
    {
        QToolButton::changeEvent(event);
        if (event->type() == QEvent::EnabledChange)
            restyle();
    }

private:
    void restyle() override
    {
        const bool dark = isDark(m_theme);
        // The pointer may rest on a disabled button, which must not light up as if it could be
        // pressed.
        const bool hovered = m_hovered && isEnabled();
        // The tint shows only while the button is active or hovered; at rest, and for a button
        // without a tint, the ink is the theme's primary text colour.
        QColor ink = m_tint && (m_active || hovered) ? *m_tint : interfaceThemePrimaryTextColor(m_theme);
        if (!isEnabled())
            ink = withOpacity(ink, 0.38);
        setIcon(symbolIcon(m_symbol, ink));
        const QColor accent = interfaceThemeAccentColor(m_theme);
        QColor fill(Qt::transparent);
        // Active wins over hovered. In a dark theme an active button is filled at 0.24 with a
        // border at 0.42 whether or not the pointer is on it, and a merely hovered one at 0.18
        // with a border at 0.24.
        if (m_active)
            fill = withOpacity(accent, dark ? 0.24 : 0.16);
        else if (hovered)
            fill = withOpacity(accent, dark ? 0.18 : 0.11);
        // The resting border is transparent rather than absent, so the button's content does not
        // shift by a pixel when the border appears.
        const QString border =
            m_active || hovered ? QStringLiteral("1px solid %1").arg(css(withOpacity(accent, m_active ? 0.42 : 0.24)))
                                : QStringLiteral("1px solid transparent");
        setStyleSheet(QStringLiteral("QToolButton { background: %1; border: %2; border-radius: 6px; padding: 0; }")
                          .arg(css(fill), border));
    }

    QString m_symbol;
    std::optional<QColor> m_tint;
    bool m_active = false;
};

// One row of the assistant panel: the action's symbol and title, the whole width clickable.
class FloatingAIActionButton final : public FloatingStyledButton {
public:
    FloatingAIActionButton(const AITextAction& action, QWidget* parent) : FloatingStyledButton(parent), m_action(action)
    {
        // The action's id is the name actionButton() searches for.
        setObjectName(action.id());
        setText(action.title());
        setToolTip(action.title());
        setAccessibleName(action.title());
        setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        setIconSize(QSize(15, 15));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // A 13-point title padded 6 above and below.
        setMinimumHeight(30);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }

private:
    // The title's weight changes with hover as well as the colours, and the font set here also
    // counts towards the row height that the toolbar measures after theming its buttons.
    void restyle() override
    {
        const bool dark = isDark(m_theme);
        const QColor accent = interfaceThemeAccentColor(m_theme);
        setIcon(symbolIcon(m_action.symbolName(), m_hovered ? accent : withOpacity(accent, 0.82)));
        QFont titleFont = font();
        titleFont.setPixelSize(13);
        titleFont.setWeight(m_hovered ? QFont::DemiBold : QFont::Medium);
        setFont(titleFont);
        const QColor fill = m_hovered ? withOpacity(accent, dark ? 0.18 : 0.10) : QColor(Qt::transparent);
        const QColor stroke = m_hovered ? withOpacity(accent, 0.22) : QColor(Qt::transparent);
        setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3;"
                                     " border-radius: 6px; padding: 5px 8px; text-align: left; }")
                          .arg(css(interfaceThemePrimaryTextColor(m_theme)), css(fill), css(stroke)));
    }

    AITextAction m_action;
};

// Sets shape and offset only; the toolbar's restyle() sets the colour, casting the widget's
// graphics effect back to this type. The row and the panel must therefore keep an effect made
// here.
QGraphicsDropShadowEffect* shadow(QWidget* owner)
{
    auto* effect = new QGraphicsDropShadowEffect(owner);
    effect->setOffset(0, 5);
    effect->setBlurRadius(24);
    return effect;
}

} // namespace

FloatingFormatToolbar::FloatingFormatToolbar(Components components, QWidget* parent)
    : QWidget(parent), m_parts(components)
{
    setObjectName(QStringLiteral("floatingFormatToolbar"));
    auto* stack = new QVBoxLayout(this);
    // Room around the row and the panel for their shadows.
    stack->setContentsMargins(14, 8, 14, 20);
    stack->setSpacing(8);
    // The bar is held at its layout's size hint, so it grows and shrinks with the panel and can't
    // be resized from outside.
    stack->setSizeConstraint(QLayout::SetFixedSize);
    // Both builders must run before restyle(), which reaches into the row, the divider, the panel
    // and the toggle without checking them.
    buildRow();
    buildPanel();
    stack->addWidget(m_row, 0, Qt::AlignRight);
    stack->addWidget(m_panel, 0, Qt::AlignRight);
    m_panel->hide();
    // The row's buttons can be renamed in place because their object names are the string keys.
    // The panel's titles are fixed when its buttons are made, so the whole panel is replaced.
    connect(&m_parts.announcements, &WorkspaceAnnouncements::languageChanged, this, [this] {
        for (QToolButton* button : m_buttons) {
            button->setToolTip(localizedString(button->objectName()));
            button->setAccessibleName(button->toolTip());
        }
        // Deleting the panel takes it out of the layout and destroys its action buttons. m_actions
        // points at dead buttons until buildPanel() clears it, so nothing may use the list in
        // between.
        delete m_panel;
        buildPanel();
        // The row is still in the layout, so appending puts the new panel below it again.
        static_cast<QVBoxLayout*>(layout())->addWidget(m_panel, 0, Qt::AlignRight);
        m_panel->setVisible(m_panelVisible);
        // The new panel has no style sheet, shadow colour, button theme or fixed height until this
        // runs.
        restyle();
    });
    connect(&m_parts.defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key != QLatin1String("interfaceTheme") && key != QLatin1String("crystalOpacityScale"))
            return;
        m_theme = storedInterfaceTheme(m_parts.defaults);
        restyle();
    });
    m_theme = storedInterfaceTheme(m_parts.defaults);
    restyle();
    refresh();
}

FloatingFormatToolbar::~FloatingFormatToolbar() = default;

void FloatingFormatToolbar::buildRow()
{
    m_row = new QFrame(this);
    m_row->setObjectName(QStringLiteral("floatingToolbarRow"));
    auto* row = new QHBoxLayout(m_row);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(4);
    // The helpKey serves three ends: it looks up the text now, names the button for button(), and
    // lets the language handler look the text up again. Every row button has to be made here,
    // since restyle() casts each entry of m_buttons to FloatingIconButton.
    const auto add = [this, row](const QString& symbol, const QString& helpKey, std::optional<QColor> tint,
                                 auto handler) {
        auto* button = new FloatingIconButton(symbol, localizedString(helpKey), tint, m_row);
        button->setObjectName(helpKey);
        connect(button, &QToolButton::clicked, this, handler);
        row->addWidget(button);
        m_buttons.append(button);
        return button;
    };
    add(QStringLiteral("bold"), QStringLiteral("command.bold"), std::nullopt, [this] { runFormat(int(Format::bold)); });
    add(QStringLiteral("italic"), QStringLiteral("command.italic"), std::nullopt,
        [this] { runFormat(int(Format::italic)); });
    add(QStringLiteral("strikethrough"), QStringLiteral("format.strikethrough"), std::nullopt,
        [this] { runFormat(int(Format::strikethrough)); });
    add(QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("format.inlineCode"), std::nullopt,
        [this] { runFormat(int(Format::inlineCode)); });
    add(QStringLiteral("link"), QStringLiteral("format.link"), std::nullopt, [this] { runLink(); });
    // This button and the assistant toggle are kept in members because refresh() enables and
    // disables them.
    m_image = add(QStringLiteral("photo.badge.plus"), QStringLiteral("command.insertImage"), std::nullopt,
                  [this] { runImage(); });
    add(QStringLiteral("quote.opening"), QStringLiteral("slash.quote"), std::nullopt, [this] { runQuote(); });
    m_rowDivider = new QFrame(m_row);
    m_rowDivider->setFixedSize(1, 18);
    row->addSpacing(2);
    row->addWidget(m_rowDivider, 0, Qt::AlignVCenter);
    row->addSpacing(2);
    m_aiToggle = add(QStringLiteral("wand.and.stars"), QStringLiteral("ai.menu.title"), pink,
                     [this] { setAIActionPanelVisible(!m_panelVisible); });
    m_row->setGraphicsEffect(shadow(m_row));
}

// Makes the panel but neither puts it in the layout nor styles it; the caller does both, in the
// constructor and again after a language change.
void FloatingFormatToolbar::buildPanel()
{
    // After a language change the old entries point to buttons that were deleted with the previous
    // panel.
    m_actions.clear();
    m_panel = new QScrollArea(this);
    m_panel->setObjectName(QStringLiteral("floatingAIPanel"));
    m_panel->setFixedWidth(250);
    m_panel->setWidgetResizable(true);
    m_panel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_panel->setFrameShape(QFrame::NoFrame);
    // The content has no parent until setWidget() below gives it to the scroll area, which then
    // owns it together with the labels and buttons inside.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("floatingAIPanelContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(7);
    const auto addAction = [this, content](QVBoxLayout* group, const AITextAction& action) {
        auto* button = new FloatingAIActionButton(action, content);
        // The action is captured by value, since the lists it comes from are local to this method
        // and gone by the time of a click.
        connect(button, &QToolButton::clicked, this, [this, action] { trigger(action); });
        group->addWidget(button);
        m_actions.append(button);
    };
    const QList<std::pair<QString, QList<AITextAction>>> groups = {
        {QStringLiteral("ai.menu.title"), AITextAction::primaryActions()},
        {QStringLiteral("ai.action.reviewTools"), AITextAction::reviewActions()},
        {QStringLiteral("ai.action.tone"), AITextAction::toneActions()},
        {QStringLiteral("ai.action.style"), AITextAction::styleActions()},
        {QStringLiteral("ai.action.markdownTools"), AITextAction::markdownActions()},
        {QStringLiteral("ai.action.documentTools"), AITextAction::documentActions()},
    };
    for (const auto& [titleKey, actions] : groups) {
        auto* group = new QVBoxLayout;
        group->setSpacing(4);
        auto* title = new QLabel(localizedString(titleKey), content);
        title->setObjectName(QStringLiteral("groupTitle"));
        title->setContentsMargins(6, 0, 6, 0);
        QFont caption = title->font();
        caption.setPixelSize(11);
        caption.setWeight(QFont::DemiBold);
        title->setFont(caption);
        group->addWidget(title);
        for (const AITextAction& action : actions)
            addAction(group, action);
        column->addLayout(group);
    }
    auto* divider = new QFrame(content);
    divider->setObjectName(QStringLiteral("panelDivider"));
    divider->setFixedHeight(1);
    column->addWidget(divider);
    auto* custom = new QVBoxLayout;
    // The custom instruction stands alone under the divider, without a group title.
    addAction(custom, AITextAction::customInstruction());
    column->addLayout(custom);
    m_panel->setWidget(content);
    m_panel->setGraphicsEffect(shadow(m_panel));
}

// Brings the two buttons that depend on outside services in line with what is available at the
// time of the call.
void FloatingFormatToolbar::refresh()
{
    // Without the image panel these buttons have nothing to open.
    m_image->setEnabled(bool(m_parts.commands.services().insertImageFromOpenPanel));
    // Nor without the assistant, whose request sheet the actions open.
    m_aiToggle->setEnabled(m_parts.assistant.controller() != nullptr);
    // A disabled toggle can't be clicked, so a panel left open here could no longer be closed with
    // it.
    if (!m_aiToggle->isEnabled() && m_panelVisible)
        setAIActionPanelVisible(false);
}

// Applies m_theme to everything in the bar. The order matters at the end: the action buttons get
// their fonts and padding first, and only then is the content measured for the panel's height.
void FloatingFormatToolbar::restyle()
{
    const bool dark = isDark(m_theme);
    const QColor surface = EditorPane::paneBackgroundColor(m_theme, m_parts.defaults);
    const QColor border = withOpacity(interfaceThemeBorderColor(m_theme), 0.95);
    const QString chrome =
        QStringLiteral("background: %1; border: 1px solid %2; border-radius: 8px;").arg(css(surface), css(border));
    m_row->setStyleSheet(QStringLiteral("QFrame#floatingToolbarRow { %1 }").arg(chrome));
    m_rowDivider->setStyleSheet(QStringLiteral("background: %1;").arg(css(interfaceThemeBorderColor(m_theme))));
    m_panel->setStyleSheet(
        QStringLiteral("QScrollArea#floatingAIPanel { %1 } QWidget#floatingAIPanelContent { background: transparent; }"
                       " QLabel#groupTitle { color: %2; } QFrame#panelDivider { background: %3; }"
                       " QScrollBar:vertical { width: 6px; background: transparent; margin: 4px 1px; }"
                       " QScrollBar::handle:vertical { background: %3; border-radius: 2px; min-height: 24px; }"
                       " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       " QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(chrome, css(interfaceThemeMutedTextColor(m_theme)), css(interfaceThemeBorderColor(m_theme))));
    // The cast holds because buildRow() and buildPanel() both install an effect from shadow().
    static_cast<QGraphicsDropShadowEffect*>(m_row->graphicsEffect())
        ->setColor(withOpacity(Qt::black, dark ? 0.30 : 0.14));
    static_cast<QGraphicsDropShadowEffect*>(m_panel->graphicsEffect())
        ->setColor(withOpacity(Qt::black, dark ? 0.32 : 0.16));
    for (QToolButton* button : m_buttons)
        static_cast<FloatingIconButton*>(button)->setTheme(m_theme);
    for (QToolButton* button : m_actions)
        static_cast<FloatingAIActionButton*>(button)->setTheme(m_theme);
    static_cast<FloatingIconButton*>(m_aiToggle)->setActive(m_panelVisible);
    // The rows keep the height their restyled titles need; the panel scrolls past 360 points.
    QWidget* content = m_panel->widget();
    content->setMinimumHeight(content->sizeHint().height());
    // The extra 2 matches the one-pixel border above and below. Content 300 high gives a panel of
    // 302, while content 500 high is cut to 360 and scrolls.
    m_panel->setFixedHeight(std::min(content->sizeHint().height() + 2, 360));
}

// A token that differs from the last one closes the panel; the same token again does nothing, so
// it can be passed on every update without closing a panel the writer has just opened. Tokens are
// compared for difference, not for order.
void FloatingFormatToolbar::setDismissToken(qint64 token)
{
    if (token == m_dismissToken)
        return;
    m_dismissToken = token;
    setAIActionPanelVisible(false);
}

// The way to open or close the panel while the bar stays up. A call that changes nothing returns
// early, so the signal and the callback report real changes only.
void FloatingFormatToolbar::setAIActionPanelVisible(bool visible)
{
    if (visible == m_panelVisible)
        return;
    m_panelVisible = visible;
    m_panel->setVisible(visible);
    static_cast<FloatingIconButton*>(m_aiToggle)->setActive(visible);
    // Comes before the signal so that a listener placing the bar works with its new size rather
    // than the old one.
    adjustSize();
    emit layoutChanged();
    if (onAIActionPanelVisibilityChange)
        onAIActionPanelVisibilityChange(visible);
}

// The area the row and an open panel cover, in the bar's own coordinates and without the margins
// left for the shadows. A closed panel is left out by the flag, because a hidden widget keeps the
// geometry it last had.
QRect FloatingFormatToolbar::contentFrame() const
{
    QRect frame = m_row->geometry();
    if (m_panelVisible)
        frame = frame.united(m_panel->geometry());
    return frame;
}

QPoint FloatingFormatToolbar::rowCentre() const
{
    return m_row->geometry().center();
}

// Finds a row button by its string key, such as "command.bold", whatever the language; null when
// no button has that key.
QToolButton* FloatingFormatToolbar::button(const QString& helpKey) const
{
    for (QToolButton* candidate : m_buttons) {
        if (candidate->objectName() == helpKey)
            return candidate;
    }
    return nullptr;
}

// Finds a panel button by its action's id, or returns null. The pointer lasts only until the next
// language change, which deletes the panel and its buttons.
QToolButton* FloatingFormatToolbar::actionButton(const QString& actionID) const
{
    for (QToolButton* candidate : m_actions) {
        if (candidate->objectName() == actionID)
            return candidate;
    }
    return nullptr;
}

void FloatingFormatToolbar::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    emit hoverChanged(true);
}

void FloatingFormatToolbar::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    emit hoverChanged(false);
}

void FloatingFormatToolbar::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A hidden bar is under no pointer, though no leave event may say so.
    if (m_hovered) {
        // Clearing the flag keeps hover reports paired: a bar that was hovered sends one false
        // here, and one that was not sends none.
        m_hovered = false;
        emit hoverChanged(false);
    }
    // Each showing starts with the panel closed; the pane hears that it is.
    if (m_panelVisible) {
        // Closes the panel directly instead of through setAIActionPanelVisible(), so no
        // layoutChanged goes out for a bar that is being hidden.
        m_panelVisible = false;
        m_panel->hide();
        static_cast<FloatingIconButton*>(m_aiToggle)->setActive(false);
        adjustSize();
    }
    // Runs on every hide, even when the panel was already closed, so the listener must accept a
    // repeated false.
    if (onAIActionPanelVisibilityChange)
        onAIActionPanelVisibilityChange(false);
}

// With no active tab there is nothing to confirm and the answer is true, so callers go on and must
// cope with a missing document themselves. A false means the content was not confirmed, and the
// command is dropped.
bool FloatingFormatToolbar::confirmActive()
{
    const std::optional<QUuid> id = m_parts.tabs.activeSessionID();
    return !id || m_parts.editorContent.confirmEditorContent(*id, true);
}

void FloatingFormatToolbar::runFormat(int kind)
{
    // Confirming the editor's typing redraws the pane, which may hand this bar another range; the command
    // belongs to the range shown when it was pressed.
    const DocumentTextRange range = m_selection;
    if (!confirmActive())
        return;
    // applyFormatCommand() is given no range, so the range saved above is made the selection
    // first.
    m_parts.find.selectTextRange(range.location, range.length);
    m_parts.formatting.applyFormatCommand(Format(kind), false);
}

// The visual editor is offered the link command first, with the range as it stands. Only when it
// declines does the command take the ordinary path, which confirms the typing and selects the
// range.
void FloatingFormatToolbar::runLink()
{
    if (m_parts.formatting.routeLinkCommandToVisualEditor(m_selection))
        return;
    runFormat(int(Format::link));
}

// Hands the range over directly, with no confirmation or selection at this point, unlike the
// format and quote handlers.
void FloatingFormatToolbar::runImage()
{
    m_parts.commands.insertImageReplacingRange(m_selection);
}

// Saves the range before confirming, for the same reason as runFormat().
void FloatingFormatToolbar::runQuote()
{
    const DocumentTextRange range = m_selection;
    if (!confirmActive())
        return;
    m_parts.find.selectTextRange(range.location, range.length);
    // confirmActive() also lets the case without an active tab through; this check stops it.
    if (!m_parts.formattedEdits.requireOpenDocument())
        return;
    const std::optional<QUuid> id = m_parts.tabs.activeSessionID();
    // Read only after the confirmation, so the text includes typing that was still pending when
    // the button was pressed. It falls back to an empty string if there is no text to be had.
    const QString text = id ? m_parts.editorContent.documentText(*id).value_or(QString()) : QString();
    // The range is read back from the workspace after the selection above instead of passing the
    // saved one, so it is the selection the workspace holds now.
    m_parts.formatting.applySlashCommandToSelection(SlashCommand::quote, text,
                                                    m_parts.formattedEdits.activeSelectionRange());
}

void FloatingFormatToolbar::trigger(const AITextAction& action)
{
    // Closing comes first so the delay counts from the moment the panel goes away.
    setAIActionPanelVisible(false);
    // The action starts a moment later even when the bar has gone meanwhile, but only on the document and
    // text the range was taken from: a range into changed text would send the wrong words.
    const DocumentTextRange range = m_selection;
    const std::optional<QUuid> documentID = m_parts.tabs.activeSessionID();
    const std::optional<QString> text = documentID ? m_parts.editorContent.documentText(*documentID) : std::nullopt;
    // The announcements go with the workspace, after its components: while they last, so do the parts reached here.
    const QPointer<WorkspaceAnnouncements> alive(&m_parts.announcements);
    // The task captures copies and the guard but not this, so it can run after the bar has been
    // destroyed.
    m_parts.tasks.schedule(aiActionDelay, [alive, parts = m_parts, action, range, documentID, text] {
        if (!alive)
            return;
        const std::optional<QUuid> current = parts.tabs.activeSessionID();
        // Both the tab and its text must be unchanged. Switching to another tab or typing one
        // character during the delay ends in the status message instead of a request. If there was
        // no active tab at the click and there is still none, the text is not compared and the
        // action starts.
        if (current != documentID || (current && parts.editorContent.documentText(*current) != text)) {
            parts.status.setStatusMessage(localizedString(QStringLiteral("ai.source.documentChanged")));
            return;
        }
        parts.assistant.startAIAction(action, range);
    });
}

} // namespace lumaroo
