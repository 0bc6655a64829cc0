/*
 * Shows the find and replace state of the active document in two rows and passes the user's input
 * on to WorkspaceFind. State comes in through refresh, which rereads the active session on each
 * announcement, and goes out through the field callbacks, button clicks and key handling wired up
 * here. The bar keeps no query or options of its own, so what it shows is replaced by the
 * session's values at each refresh. Colours and strings are applied apart from that state, so a
 * theme or language change reuses the same widgets.
 */
#include "editor/source/SearchReplaceBar.h"

#include "editor/source/PasteFriendlyTextField.h"
#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

constexpr int rowLabelWidth = 52;
// Fixed, so the query field beside the counter keeps its width while the status text changes.
constexpr int counterWidth = 58;
constexpr int dividerHeight = 18;
constexpr int rowLabelSpacing = 3;
// The symbol name a button or row icon is drawn with, kept on the widget so a new theme can tint it anew.
constexpr const char* symbolProperty = "lumarooSymbol";

QFont captionFont(const QFont& base)
{
    QFont font = base;
    // Two points smaller than the base but never under 8: 13 gives 11, while 9 gives 8 rather than
    // 7. A font sized in pixels reports -1 here and so ends up at 8 as well.
    font.setPointSizeF(std::max(base.pointSizeF() - 2, 8.0));
    return font;
}

void setTextColor(QWidget* widget, const QColor& color)
{
    // Changes a copy of the widget's palette, so its other roles stay as they were. Labels draw
    // their text with WindowText and tool buttons with ButtonText, hence both are set.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// An icon-only button that keeps its title for assistive technology; its symbol is drawn in the bar's
// colours.
QToolButton* makeSymbolButton(const QString& symbol, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setProperty(symbolProperty, symbol);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    return button;
}

QToolButton* makeTextButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    return button;
}

} // namespace

SearchReplaceBar::Colors SearchReplaceBar::colorsForTheme(InterfaceTheme theme, const UserDefaults& defaults)
{
    const bool dark = interfaceThemeColorScheme(theme) == ColorScheme::dark;
    return Colors{colorFromHex(dark ? QStringLiteral("#F2F1EC") : QStringLiteral("#24272A")),
                  colorFromHex(dark ? QStringLiteral("#C8C6BD") : QStringLiteral("#64707A")),
                  interfaceThemeSurfaceColor(theme, defaults)};
}

QColor SearchReplaceBar::errorColor()
{
    return QColor(255, 59, 48);
}

SearchReplaceBar::SearchReplaceBar(WorkspaceFind& find, WorkspaceTabs& tabs, WorkspaceAnnouncements& announcements,
                                   QWidget* parent)
    : QWidget(parent), m_find(find), m_tabs(tabs)
{
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(8);
    stack->setContentsMargins(14, 10, 14, 10);
    auto* firstRow = new QHBoxLayout;
    auto* secondRow = new QHBoxLayout;
    firstRow->setSpacing(8);
    secondRow->setSpacing(8);
    stack->addLayout(firstRow);
    stack->addLayout(secondRow);
    // Both rows must be built before connectActions, applyStrings, applyColors and refresh run,
    // because those use the widgets through their member pointers without a null check.
    buildFirstRow(firstRow);
    buildSecondRow(secondRow);
    connectActions();

    // The application's own colours until the owner names a theme.
    m_colors = {palette().color(QPalette::WindowText), palette().color(QPalette::PlaceholderText),
                palette().color(QPalette::Window)};
    applyStrings();
    applyColors();

    connect(&announcements, &WorkspaceAnnouncements::sessionsChanged, this, &SearchReplaceBar::refresh);
    connect(&announcements, &WorkspaceAnnouncements::editorModesChanged, this, &SearchReplaceBar::refresh);
    connect(&announcements, &WorkspaceAnnouncements::languageChanged, this, [this] {
        applyStrings();
        refresh();
    });
    // The announcements only report later changes, so the state that already holds is read once
    // here.
    refresh();
}

// Returns the whole label for the row and hands its text part back through title, which
// applyStrings fills later. The label is also recorded in m_rowLabels, from which fitRowLabels
// works out the common width.
QWidget* SearchReplaceBar::makeRowLabel(const QString& symbol, QLabel*& title)
{
    auto* label = new QWidget(this);
    auto* layout = new QHBoxLayout(label);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(rowLabelSpacing);
    auto* icon = new QLabel(label);
    icon->setProperty(symbolProperty, symbol);
    // The icon is a square as high as the caption text. Its size has to be fixed here because
    // applyColors renders the symbol at icon->size().
    const int side = QFontMetrics(captionFont(font())).height();
    icon->setFixedSize(side, side);
    title = new QLabel(label);
    title->setFont(captionFont(font()));
    layout->addWidget(icon);
    layout->addWidget(title, 1);
    m_rowLabels.append(label);
    return label;
}

// Both row labels take the width of the wider one, at least the usual 52, so the fields line up and no
// language's title is cut.
void SearchReplaceBar::fitRowLabels()
{
    // Hints of 47 and 61 make both labels 61 wide; 40 and 47 leave both at 52. The hint is asked
    // of the inner layout, not of the label with its fixed width, so the labels can also shrink
    // again after a language change.
    int width = rowLabelWidth;
    for (const QWidget* label : std::as_const(m_rowLabels))
        width = std::max(width, label->layout()->sizeHint().width());
    for (QWidget* label : std::as_const(m_rowLabels))
        label->setFixedWidth(width);
}

QToolButton* SearchReplaceBar::makeToggle(const QString& title)
{
    QToolButton* toggle = makeTextButton(this);
    toggle->setCheckable(true);
    toggle->setText(title);
    return toggle;
}

void SearchReplaceBar::buildFirstRow(QHBoxLayout* row)
{
    row->addWidget(makeRowLabel(QStringLiteral("magnifyingglass"), m_findTitle), 0, Qt::AlignVCenter);
    m_queryField = new PasteFriendlyTextField(this);
    // The filter lets the bar see Return and Escape before the field does.
    m_queryField->installEventFilter(this);
    row->addWidget(m_queryField, 1, Qt::AlignVCenter);
    m_counter = new QLabel(this);
    m_counter->setFont(captionFont(font()));
    m_counter->setFixedWidth(counterWidth);
    m_counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_counter, 0, Qt::AlignVCenter);
    m_previousButton = makeSymbolButton(QStringLiteral("chevron.up"), this);
    m_nextButton = makeSymbolButton(QStringLiteral("chevron.down"), this);
    m_closeButton = makeSymbolButton(QStringLiteral("xmark"), this);
    for (QToolButton* button : {m_previousButton, m_nextButton, m_closeButton})
        row->addWidget(button, 0, Qt::AlignVCenter);
}

void SearchReplaceBar::buildSecondRow(QHBoxLayout* row)
{
    row->addWidget(makeRowLabel(QStringLiteral("arrow.triangle.2.circlepath"), m_replaceTitle), 0, Qt::AlignVCenter);
    m_replaceField = new PasteFriendlyTextField(this);
    m_replaceField->installEventFilter(this);
    row->addWidget(m_replaceField, 1, Qt::AlignVCenter);
    m_replaceButton = makeTextButton(this);
    m_replaceAllButton = makeTextButton(this);
    row->addWidget(m_replaceButton, 0, Qt::AlignVCenter);
    row->addWidget(m_replaceAllButton, 0, Qt::AlignVCenter);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(dividerHeight);
    row->addWidget(divider, 0, Qt::AlignVCenter);
    // The two symbol titles read the same in every language; the lookup falls back to them.
    m_caseSensitiveToggle = makeToggle(localizedString(QStringLiteral("Aa")));
    // Left empty because this title depends on the language; applyStrings sets it, also after a
    // language change.
    m_wholeWordToggle = makeToggle(QString());
    m_regexToggle = makeToggle(localizedString(QStringLiteral(".*")));
    for (QToolButton* toggle : {m_caseSensitiveToggle, m_wholeWordToggle, m_regexToggle})
        row->addWidget(toggle, 0, Qt::AlignVCenter);
}

void SearchReplaceBar::connectActions()
{
    // Only edits made in the field arrive here. Text written by refresh does not come back as an
    // edit, since updateFields records it as the bound text before setting it.
    m_queryField->onTextChange = [this](const QString& text) { m_find.setActiveSearchQuery(text); };
    m_replaceField->onTextChange = [this](const QString& text) { m_find.setActiveReplaceText(text); };
    connect(m_previousButton, &QToolButton::clicked, this, [this] { m_find.findNextMatch(-1); });
    connect(m_nextButton, &QToolButton::clicked, this, [this] { m_find.findNextMatch(+1); });
    connect(m_closeButton, &QToolButton::clicked, this, &SearchReplaceBar::closeBar);
    connect(m_replaceButton, &QToolButton::clicked, this, [this] { m_find.replaceCurrentMatch(); });
    connect(m_replaceAllButton, &QToolButton::clicked, this, [this] { m_find.replaceAllMatches(); });
    // The signal is clicked, which setChecked does not emit, so refresh can set the toggles
    // without writing the options back. The button has already flipped by then, and on is its new
    // state.
    connect(m_caseSensitiveToggle, &QToolButton::clicked, this,
            [this](bool on) { setOption(&SearchOptions::caseSensitive, on); });
    connect(m_wholeWordToggle, &QToolButton::clicked, this,
            [this](bool on) { setOption(&SearchOptions::wholeWord, on); });
    connect(m_regexToggle, &QToolButton::clicked, this, [this](bool on) { setOption(&SearchOptions::regex, on); });
}

void SearchReplaceBar::applyStrings()
{
    const auto text = [](const char* key) { return localizedString(QLatin1String(key)); };
    m_findTitle->setText(text("search.find"));
    m_replaceTitle->setText(text("search.replace"));
    m_queryField->setToolTip(text("help.searchQuery"));
    m_replaceField->setToolTip(text("help.replaceText"));

    const auto describe = [](QToolButton* button, const QString& title, const QString& accessible,
                             const QString& help) {
        button->setText(title);
        button->setAccessibleName(accessible);
        button->setToolTip(help);
    };
    describe(m_previousButton, text("search.previous"), text("search.previousMatch"), text("search.previousMatch"));
    describe(m_nextButton, text("search.next"), text("search.nextMatch"), text("search.nextMatch"));
    describe(m_closeButton, text("command.close"), text("search.close"), text("command.close"));
    describe(m_replaceButton, text("search.replace"), text("search.replace"), text("search.replaceCurrent"));
    describe(m_replaceAllButton, text("search.all"), text("search.all"), text("search.replaceAll"));
    m_caseSensitiveToggle->setToolTip(text("search.caseSensitive"));
    m_wholeWordToggle->setText(text("search.wholeWordShort"));
    m_wholeWordToggle->setToolTip(text("search.wholeWord"));
    m_regexToggle->setToolTip(text("search.regex"));
    // Has to follow the new titles, since the width is measured from them.
    fitRowLabels();
}

void SearchReplaceBar::setInterfaceTheme(InterfaceTheme theme, const UserDefaults& defaults)
{
    const Colors colors = colorsForTheme(theme, defaults);
    if (colors == m_colors)
        return;
    m_colors = colors;
    applyColors();
}

void SearchReplaceBar::applyColors()
{
    // Roles set on the bar pass down to children that have not set them themselves, which gives
    // the text buttons the foreground colour. The two titles and the counter then get colours of
    // their own.
    setTextColor(this, m_colors.foreground);
    setTextColor(m_findTitle, m_colors.secondary);
    setTextColor(m_replaceTitle, m_colors.secondary);
    setTextColor(m_counter, m_hasSearchError ? errorColor() : m_colors.secondary);
    // The search is recursive, so it also reaches the icons nested inside the row labels. Widgets
    // without the symbol property yield an empty string and are skipped.
    for (QWidget* holder : findChildren<QWidget*>()) {
        const QString symbol = holder->property(symbolProperty).toString();
        if (symbol.isEmpty())
            continue;
        if (auto* button = qobject_cast<QToolButton*>(holder)) {
            button->setIcon(symbolIcon(symbol, m_colors.foreground));
        } else if (auto* icon = qobject_cast<QLabel*>(holder)) {
            // A picture at the screen's pixel ratio, so the row's symbol stays sharp.
            const qreal ratio = devicePixelRatioF();
            icon->setPixmap(symbolIcon(symbol, m_colors.secondary).pixmap(icon->size(), ratio));
        }
    }
    update();
}

void SearchReplaceBar::setFocusReturnTarget(QWidget* target)
{
    m_focusReturnTarget = target;
}

// Safe to call repeatedly: it copies the session into the widgets and starts no search or edit
// itself.
void SearchReplaceBar::refresh()
{
    const bool hasActiveDocument = m_tabs.activeSessionIndex().has_value();
    const DocumentSession session = m_tabs.activeSession();
    if (!hasActiveDocument || !session.isFindVisible) {
        hideReturningFocus();
        return;
    }
    // Shown before the fields are updated, because a visible field takes a requested focus at
    // once, while a hidden one puts it off to the next turn of the event loop.
    show();

    // Passes no focus request, so a refresh never moves the focus into the replacement field.
    m_replaceField->updateFields(
        {localizedString(QStringLiteral("search.replaceWith")), session.replaceText, true, std::nullopt, false});
    // Last, so that a new focus request finds the field already showing the query it selects.
    m_queryField->updateFields({localizedString(QStringLiteral("search.find")), session.searchQuery, true,
                                m_find.findFocusRequestID(), true});

    m_counter->setText(m_find.searchStatusText());
    const bool hasSearchError = session.searchError.has_value();
    // The palette is touched only when the error state flips. The flag is kept so that applyColors
    // can pick the right counter colour when the theme changes in the meantime.
    if (hasSearchError != m_hasSearchError) {
        m_hasSearchError = hasSearchError;
        setTextColor(m_counter, m_hasSearchError ? errorColor() : m_colors.secondary);
    }

    // The blockers last until the function returns, so copying the session's flags into the
    // toggles notifies no listener.
    const QSignalBlocker caseBlocker(m_caseSensitiveToggle);
    const QSignalBlocker wordBlocker(m_wholeWordToggle);
    const QSignalBlocker regexBlocker(m_regexToggle);
    m_caseSensitiveToggle->setChecked(session.searchOptions.caseSensitive);
    m_wholeWordToggle->setChecked(session.searchOptions.wholeWord);
    m_regexToggle->setChecked(session.searchOptions.regex);
}

void SearchReplaceBar::setOption(bool SearchOptions::*flag, bool on)
{
    // Starts from the session's current options and changes only the flag that the member pointer
    // names. With caseSensitive already on, switching regex on therefore sends both as on and
    // leaves wholeWord as it was.
    SearchOptions options = m_tabs.activeSession().searchOptions;
    options.*flag = on;
    m_find.setSearchOptions(options);
}

void SearchReplaceBar::closeBar()
{
    // With no open document there is nothing to close; the bar is already hidden then.
    m_find.closeFind();
}

void SearchReplaceBar::hideReturningFocus()
{
    // Hidden explicitly even before the window first shows, or showing the window would show the bar.
    const QWidget* focused = QApplication::focusWidget();
    // Read before hide(), because hiding a widget that contains the focus makes Qt take the focus
    // away. If the focus was elsewhere, such as in the editor, it is left alone.
    const bool holdsFocus = focused && isAncestorOf(focused);
    hide();
    if (holdsFocus && m_focusReturnTarget)
        m_focusReturnTarget->setFocus(Qt::OtherFocusReason);
}

bool SearchReplaceBar::eventFilter(QObject* watched, QEvent* event)
{
    // For a key that could be a shortcut, Qt sends ShortcutOverride first and KeyPress after it,
    // so both have to be recognised.
    const bool isKey = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
    if (!isKey || (watched != m_queryField && watched != m_replaceField))
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const bool isEscape = key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;
    // Shift and the keypad flag are masked out before the comparison. Shift with the keypad's
    // Enter thus still counts and steps backwards, while Ctrl+Return is left to the field. In the
    // replacement field Return is not claimed at all.
    const bool stepsMatches = watched == m_queryField && isReturn &&
                              (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier;
    if (!stepsMatches && !isEscape)
        return QWidget::eventFilter(watched, event);
    // Claimed before any window shortcut on the same key can take it.
    event->accept();
    // Accepting the override makes Qt deliver the key as a normal KeyPress instead of triggering a
    // shortcut. The action waits for that second event; acting here too would step two matches for
    // one key.
    if (event->type() == QEvent::ShortcutOverride)
        return true;
    if (isEscape)
        closeBar();
    else
        m_find.findNextMatch(key->modifiers() & Qt::ShiftModifier ? -1 : +1);
    return true;
}

void SearchReplaceBar::keyPressEvent(QKeyEvent* event)
{
    // Escape from the buttons and toggles, which leave the key to their parent.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // A plain Escape typed in either text field does not get this far, since eventFilter
        // consumes it.
        closeBar();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SearchReplaceBar::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // setTextColor changes only text roles, so the theme's surface colour is painted here, limited
    // to the area that needs redrawing.
    painter.fillRect(event->rect(), m_colors.background);
}

} // namespace lumaroo
