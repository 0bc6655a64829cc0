/*
 * Turns workspace state into the widgets of the window's bottom bar. Signals from the
 * announcements object and from the defaults lead to small refresh methods, which read the state
 * anew and write to a widget only what differs. Status messages take a longer path: they enter
 * m_queue, stamped with m_clock's time, and refreshSaveState draws whatever the queue currently
 * shows, while m_queueTimer wakes the bar for the queue's next change. The go-to-line popup
 * follows a flag in the sheets object, not the click itself. Widths are fitted after the texts are
 * set, because fitFolderToMessage measures their size hints.
 */
#include "ui/status/StatusBar.h"

#include "platform/app/BuildSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "ui/sheets/SheetTextStyle.h"
#include "ui/sidebar/SidebarPalette.h"
#include "ui/status/GoToLinePrompt.h"
#include "ui/status/StatusBarVersionLabel.h"
#include "ui/status/StatusMessageLabel.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/editing/WorkspaceFormattedEdits.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/recovery/WorkspaceFileRecovery.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <utility>

namespace lumaroo {

namespace {

// Sets the icon size of the buttons and the fixed size of the symbol labels, and
// fitFolderToMessage counts it as part of the folder item's width.
constexpr int symbolSize = 12;
constexpr int dividerHeight = 14;
// Between a symbol and its title.
constexpr int labelSpacing = 4;

// Sets a text only when it differs, so an unchanged label neither lays out nor repaints again.
template <typename Widget> void setTextIfChanged(Widget* widget, const QString& text)
{
    if (widget->text() != text)
        widget->setText(text);
}

// With asAccessibleName false only the tool tip changes, so a widget such as the cursor button is
// still announced by its own text, which says more than the help does.
void setHelp(QWidget* widget, const QString& help, bool asAccessibleName)
{
    if (widget->toolTip() != help)
        widget->setToolTip(help);
    if (asAccessibleName && widget->accessibleName() != help)
        widget->setAccessibleName(help);
}

// Symbols are drawn again only when their name or colour changes: a keystroke that changes neither costs
// a string comparison.
bool takesNewSignature(QWidget* widget, const QString& symbol, const QColor& tint)
{
    // The colour is written with its alpha, so a change of opacity alone also counts: "folder" in
    // opaque #FF9500 gives "folder#ffff9500".
    const QString signature = symbol + tint.name(QColor::HexArgb);
    if (widget->property("symbolSignature").toString() == signature)
        return false;
    // The signature is stored before anything is drawn, so a caller that gets true has to draw the
    // symbol; the next call with the same arguments returns false.
    widget->setProperty("symbolSignature", signature);
    return true;
}

void paintSymbol(QLabel* label, const QString& symbol, const QColor& tint)
{
    // The pixmap is made at the label's own size, which makeSymbolLabel has fixed beforehand, and
    // at the screen's pixel ratio so that it stays sharp on dense displays.
    if (takesNewSignature(label, symbol, tint))
        label->setPixmap(symbolIcon(symbol, tint).pixmap(label->size(), label->devicePixelRatioF()));
}

// Sets one palette role and keeps the others. The early return matters because setPalette passes
// the change on to child widgets and makes them repaint, even when the colour is the same.
void setTextColor(QWidget* widget, QPalette::ColorRole role, const QColor& color)
{
    if (widget->palette().color(role) == color)
        return;
    QPalette colours = widget->palette();
    colours.setColor(role, color);
    widget->setPalette(colours);
}

// A plain button: a symbol and its title, both in the tint.
void tintButton(QToolButton* button, const QString& symbol, const QColor& tint)
{
    setTextColor(button, QPalette::ButtonText, tint);
    if (takesNewSignature(button, symbol, tint))
        button->setIcon(symbolIcon(symbol, tint));
}

QToolButton* makePlainButton(const char* objectName, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(symbolSize, symbolSize));
    // Without focus, a click on the bar leaves the keyboard where it was, for instance in the
    // editor.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QLabel* makeSymbolLabel(const char* objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(objectName));
    label->setFixedSize(symbolSize, symbolSize);
    return label;
}

QLabel* makeTextLabel(const char* objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(objectName));
    // Folder names can hold characters that look like markup; by default QLabel would guess the
    // format and might render them as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A symbol followed by its title, as one item of the bar.
QWidget* makeLabelItem(QLabel* symbol, QLabel* title, QWidget* parent)
{
    auto* item = new QWidget(parent);
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(labelSpacing);
    // The labels were created as children of the bar; moving them into the item lets the layout
    // size and place the pair as one widget.
    symbol->setParent(item);
    title->setParent(item);
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    row->addWidget(title, 1, Qt::AlignVCenter);
    return item;
}

// Cleans the path by its text alone, without asking the disk: "/tmp/a/../b.md" becomes
// "/tmp/b.md". A URL that is not a local file contributes only its path part.
QString localFilePath(const QUrl& url)
{
    return QDir::cleanPath(url.isLocalFile() ? url.toLocalFile() : url.path());
}

} // namespace

// The child widgets belong to the bar through their Qt parent. Components holds references, so the
// objects behind them must outlive the bar. The widgets carry no state until refreshAll runs at
// the end, after the layout and the connections are in place.
StatusBar::StatusBar(Components components, QWidget* parent)
    : QWidget(parent), m_components(components), m_history(makePlainButton("statusHistoryButton", this)),
      m_recovery(makePlainButton("statusFileRecoveryButton", this)),
      m_autoSave(makePlainButton("statusAutoSaveButton", this)), m_saveStateMark(makeSymbolLabel("statusMark", this)),
      m_message(new StatusMessageLabel(this)), m_folderSymbol(makeSymbolLabel("statusFolderSymbol", this)),
      m_folder(makeTextLabel("statusFolder", this)), m_words(makeTextLabel("statusWords", this)),
      m_readingTime(makeTextLabel("statusReadingTime", this)), m_cursor(makePlainButton("statusCursorButton", this)),
      m_version(makeTextLabel("statusVersion", this)),
      m_prompt(new GoToLinePrompt(components.find, components.sheets, this)), m_queueTimer(new QTimer(this))
{
    m_message->setObjectName(QStringLiteral("statusLine"));
    // Starts before the first use of elapsed(): the times given to the queue are milliseconds
    // counted from here, and the deadlines it returns are on the same scale.
    m_clock.start();
    // Single shot, because afterQueueStep sets the timer again after a step, for whatever deadline
    // the queue then has.
    m_queueTimer->setSingleShot(true);
    connect(m_queueTimer, &QTimer::timeout, this, [this] { afterQueueStep(m_queue.advance(m_clock.elapsed())); });
    // Takes the message that already exists as one arriving at time 0 and remembers its serial, so
    // that takeNewMessage does not queue it a second time. The result of arrive can be ignored
    // here, since refreshAll draws the shown message below.
    m_seenMessageSerial = m_components.status.statusMessageSerial();
    m_queue.arrive(m_components.status.statusMessage(), m_components.status.statusMessageKind(), 0);
    // A key or a click anywhere in this window means the line has had its chance to be read.
    QCoreApplication::instance()->installEventFilter(this);
    setObjectName(QStringLiteral("statusBar"));
    setFixedHeight(barHeight);
    setFont(sheetFont(SheetTextStyle::caption, font()));
    // Overrides the style makePlainButton gave it: the cursor button has text but no symbol.
    m_cursor->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // A long folder gives way before the counts and the cursor do.
    m_folder->setMinimumWidth(1);
    // Only the starting limit; fitFolderToMessage narrows it when the message and the other items
    // need the room.
    m_folder->setMaximumWidth(folderMaximumWidth);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(itemSpacing, 0, itemSpacing, 0);
    row->setSpacing(itemSpacing);
    row->addWidget(m_history);
    row->addWidget(m_recovery);
    row->addWidget(m_autoSave);
    // Kept in a member, unlike the other dividers, because refreshTroubles hides it together with
    // the autosave button; otherwise a line would stand there with nothing before it.
    m_autoSaveDivider = addDivider();
    row->addWidget(m_autoSaveDivider);
    // The message asks for its whole width and the flexible space takes only what is left (a stretch factor
    // would hand the space half the bar even while the message is cut); the folder gives way first.
    m_messageItem = makeLabelItem(m_saveStateMark, m_message, this);
    row->addWidget(m_messageItem);
    row->addWidget(addDivider());
    m_folderItem = makeLabelItem(m_folderSymbol, m_folder, this);
    row->addWidget(m_folderItem);
    row->addStretch(0);
    row->addWidget(m_words);
    row->addWidget(m_readingTime);
    row->addWidget(addDivider());
    row->addWidget(m_cursor);
    row->addWidget(addDivider());
    row->addWidget(m_version);

    connect(m_history, &QToolButton::clicked, this,
            [this] { m_components.history.setIsDocumentHistoryVisible(true); });
    connect(m_recovery, &QToolButton::clicked, this, [this] { m_components.fileRecovery.showFileRecoveryManager(); });
    connect(m_autoSave, &QToolButton::clicked, this, [this] { m_components.documentSaves.resolveAutoSaveFailure(); });
    // The click only raises the flag, and only when requireOpenDocument agrees. refreshPrompt, run
    // on sheetsChanged, turns the flag into an open popup, so a request from elsewhere takes the
    // same path.
    connect(m_cursor, &QToolButton::clicked, this, [this] {
        if (m_components.formattedEdits.requireOpenDocument())
            m_components.sheets.setIsGoToLinePromptVisible(true);
    });

    // The notices, the autosave failure and the message are announced with the status; the cursor and the
    // save state with the tabs; the counts with the derived state, which a keystroke changes only after its
    // pause.
    connect(&m_components.announcements, &WorkspaceAnnouncements::statusChanged, this, [this] {
        // takeNewMessage comes before refreshSaveState, which draws what the queue shows. The fit
        // comes last and is needed even when the message stays the same, since the trouble buttons
        // may have appeared, gone or changed their width.
        refreshTroubles();
        takeNewMessage();
        refreshSaveState();
        fitFolderToMessage();
    });
    connect(&m_components.announcements, &WorkspaceAnnouncements::sessionsChanged, this, [this] {
        refreshSaveState();
        refreshDocument();
        refreshCursor();
    });
    connect(&m_components.announcements, &WorkspaceAnnouncements::derivedStateChanged, this,
            &StatusBar::refreshCounts);
    connect(&m_components.announcements, &WorkspaceAnnouncements::sheetsChanged, this, &StatusBar::refreshPrompt);
    connect(&m_components.announcements, &WorkspaceAnnouncements::languageChanged, this, &StatusBar::refreshAll);
    // Other settings change often and do not concern the bar; these two keys lead to a full
    // refresh, colours included.
    connect(&m_components.defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String("interfaceTheme") || key == QLatin1String("crystalOpacityScale"))
            refreshAll();
    });
    refreshAll();
}

// For "/home/me/notes.md" this is "/home/me". A session without a file URL gets the localized
// draft text in place of a path.
QString StatusBar::documentFolderText(const DocumentSession& session)
{
    if (!session.fileURL)
        return localizedString(QStringLiteral("document.localDraft"));
    return QFileInfo(localFilePath(*session.fileURL)).path();
}

QString StatusBar::documentPathText(const DocumentSession& session)
{
    if (!session.fileURL)
        return localizedString(QStringLiteral("document.localDraft"));
    return localFilePath(*session.fileURL);
}

QLabel* StatusBar::messageLabel() const
{
    return m_message;
}

// statusChanged also fires for notices and autosave failures, so the serial tells whether a
// message is new. Comparing the texts would not do: the same words reported twice under two
// serials are two messages for the queue.
void StatusBar::takeNewMessage()
{
    const WorkspaceStatus& status = m_components.status;
    if (status.statusMessageSerial() == m_seenMessageSerial)
        return;
    m_seenMessageSerial = status.statusMessageSerial();
    afterQueueStep(m_queue.arrive(status.statusMessage(), status.statusMessageKind(), m_clock.elapsed()));
}

// Has to follow a step of the queue, since a step can move or remove its next deadline. Starting a
// running timer replaces its old deadline, and one already past gives 0: with a change due at 5000
// and the clock at 5200, the timer fires on the next turn of the event loop. The text is redrawn
// only when the step changed it.
void StatusBar::afterQueueStep(bool shownChanged)
{
    if (const std::optional<qint64> at = m_queue.nextChangeAt())
        m_queueTimer->start(int(std::max<qint64>(0, *at - m_clock.elapsed())));
    else
        m_queueTimer->stop();
    if (shownChanged)
        refreshSaveState();
}

// Sees the events of the whole application, because the filter sits on the application object. It
// only watches: the result of the base class is passed on, so keys and clicks still reach their
// widgets.
bool StatusBar::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::MouseButtonPress) {
        // The cast gives null for objects that are not widgets, such as the native window object
        // that gets the press first. A press inside the go-to-line popup does not count either, as
        // a popup is its own window. An ignored key press travels up through the parents and can
        // pass here several times.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == window())
            afterQueueStep(m_queue.userActed(m_clock.elapsed()));
    }
    return QWidget::eventFilter(watched, event);
}

void StatusBar::setDocumentHistoryAvailable(bool available)
{
    // Kept as well as applied, because refreshAll sets the button's enabled state again from this
    // member.
    m_isDocumentHistoryAvailable = available;
    m_history->setEnabled(available);
}

QWidget* StatusBar::addDivider()
{
    auto* divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("statusDivider"));
    divider->setFixedSize(1, dividerHeight);
    // The divider has no painting of its own: it is filled with its palette's Window colour, which
    // refreshTheme sets to the theme's border colour.
    divider->setAutoFillBackground(true);
    m_dividers.append(divider);
    return divider;
}

QColor StatusBar::orange() const
{
    // The desktop's standard orange, a little brighter on dark backgrounds so it keeps its contrast.
    const InterfaceTheme theme = storedInterfaceTheme(m_components.defaults);
    return colorFromHex(interfaceThemeColorScheme(theme) == ColorScheme::dark ? QStringLiteral("#FF9F0A")
                                                                              : QStringLiteral("#FF9500"));
}

// Used at start and when the language or the theme settings change. fitFolderToMessage follows the
// text updates because it measures their widths, and update() repaints the background, whose
// colours paintEvent reads for itself.
void StatusBar::refreshAll()
{
    refreshTheme();
    m_history->setEnabled(m_isDocumentHistoryAvailable);
    refreshTroubles();
    refreshSaveState();
    refreshDocument();
    refreshCounts();
    refreshCursor();
    setTextIfChanged(m_version, statusBarVersionLabel(m_components.build));
    fitFolderToMessage();
    update();
}

void StatusBar::refreshTheme()
{
    const UserDefaults& defaults = m_components.defaults;
    const InterfaceTheme theme = storedInterfaceTheme(defaults);
    const QColor secondary = SidebarPalette::forTheme(theme, defaults).secondary;
    // Set on the bar, these two colours pass down to the children that have no colour of their own
    // for the role, such as the counts, the folder and the cursor button. The message and the
    // tinted buttons set their own.
    setTextColor(this, QPalette::WindowText, secondary);
    setTextColor(this, QPalette::ButtonText, secondary);
    for (QWidget* divider : std::as_const(m_dividers))
        setTextColor(divider, QPalette::Window, interfaceThemeBorderColor(theme));
}

// The history button is always there and shows trouble by its colour and help text; the recovery
// and autosave buttons appear only while there is something to report. Hidden buttons keep their
// old texts, which are brought up to date whenever the button is to be shown.
void StatusBar::refreshTroubles()
{
    const UserDefaults& defaults = m_components.defaults;
    const SidebarPalette palette = SidebarPalette::forTheme(storedInterfaceTheme(defaults), defaults);

    const std::optional<QString>& historyNotice = m_components.history.historyPersistenceNotice();
    tintButton(m_history, QStringLiteral("clock.arrow.circlepath"), historyNotice ? orange() : palette.secondary);
    setTextIfChanged(m_history, localizedString(QStringLiteral("history.manager.shortTitle")));
    setHelp(m_history, historyNotice.value_or(localizedString(QStringLiteral("history.manager.title"))), true);

    const std::optional<QString>& recoveryNotice = m_components.status.fileRecoveryNotice();
    m_recovery->setVisible(recoveryNotice.has_value());
    if (recoveryNotice) {
        tintButton(m_recovery, QStringLiteral("externaldrive.badge.exclamationmark"), orange());
        setTextIfChanged(m_recovery, localizedString(QStringLiteral("file.recovery.manager.shortTitle")));
        setHelp(m_recovery,
                localizedString(QStringLiteral("file.recovery.manager.title")) + QStringLiteral(". ") + *recoveryNotice,
                true);
    }

    const bool failed = m_components.saving.autoSaveFailure().has_value();
    m_autoSave->setVisible(failed);
    m_autoSaveDivider->setVisible(failed);
    if (failed) {
        tintButton(m_autoSave, QStringLiteral("exclamationmark.triangle.fill"), orange());
        setTextIfChanged(m_autoSave, localizedString(m_components.documentSaves.autoSaveFailureNeedsReview()
                                                         ? QStringLiteral("statusbar.autoSavePaused")
                                                         : QStringLiteral("statusbar.autoSaveFailed")));
        setHelp(m_autoSave, m_components.documentSaves.autoSaveFailureHelpText(), true);
    }
}

void StatusBar::refreshSaveState()
{
    // Read from the queue and not from the status object, whose latest message may still be
    // waiting behind the one shown.
    const QString& message = m_queue.shown();
    if (m_message->text() != message) {
        m_message->setText(message);
        fitFolderToMessage();
    }
    // The message stays until the next one; the mark tells at once whether the active tab has changed
    // since, so a message such as "Saved" never passes for the tab's state.
    const bool unsaved = m_components.tabs.activeSession().isDirty();
    const UserDefaults& defaults = m_components.defaults;
    const SidebarPalette palette = SidebarPalette::forTheme(storedInterfaceTheme(defaults), defaults);
    const QColor tint = unsaved ? palette.accent : palette.secondary;
    paintSymbol(m_saveStateMark, unsaved ? QStringLiteral("circle.fill") : QStringLiteral("checkmark.circle"), tint);
    setTextColor(m_message, QPalette::WindowText, tint);
    // With unsaved changes the tool tip explains the mark; otherwise it repeats the message, which
    // can be cut short in the bar.
    const QString help = unsaved ? localizedString(QStringLiteral("statusbar.unsavedChanges")) : message;
    m_message->setHelp(help);
    setHelp(m_saveStateMark, help, false);
}

void StatusBar::refreshDocument()
{
    const DocumentSession session = m_components.tabs.activeSession();
    const UserDefaults& defaults = m_components.defaults;
    paintSymbol(m_folderSymbol, session.fileURL ? QStringLiteral("folder") : QStringLiteral("doc"),
                SidebarPalette::forTheme(storedInterfaceTheme(defaults), defaults).secondary);
    const QString folder = documentFolderText(session);
    // Cutting in the middle keeps both the start of the path and the innermost folder. It measures
    // against the maximum width, not the current one, because fitFolderToMessage calls this right
    // after changing the maximum, before the layout has run.
    setTextIfChanged(m_folder, m_folder->fontMetrics().elidedText(folder, Qt::ElideMiddle, m_folder->maximumWidth()));
    const QString path = documentPathText(session);
    setHelp(m_folder, path, true);
    setHelp(m_folderSymbol, path, true);
}

void StatusBar::refreshCounts()
{
    const WorkspaceDerivedState& derived = m_components.derivedState;
    const AppLocalization& localization = m_components.localization;
    const MarkdownTextMetrics& metrics = derived.cachedTextMetrics();
    // Each CJK character counts as a word beside the Latin words: 120 characters and 30 words show
    // as 150.
    setTextIfChanged(m_words, localization.localizedFormat(QStringLiteral("status.words"),
                                                           {metrics.cjkCharacterCount + metrics.latinWordCount}));
    const qint64 minutes = metrics.readingMinutes();
    // Below one minute the label is hidden and keeps its old text, so "0 minutes" is not shown.
    m_readingTime->setVisible(minutes >= 1);
    if (minutes >= 1)
        setTextIfChanged(m_readingTime,
                         localization.localizedFormat(QStringLiteral("status.readingMinutes"), {minutes}));
    const QString help =
        localization.localizedFormat(QStringLiteral("status.characters"), {derived.cachedCharacterCount()}) +
        QStringLiteral(" · ") +
        localization.localizedFormat(QStringLiteral("status.lines"), {derived.cachedLineCount()});
    setHelp(m_words, help, false);
    setHelp(m_readingTime, help, false);
}

void StatusBar::refreshCursor()
{
    const DocumentSession session = m_components.tabs.activeSession();
    setTextIfChanged(m_cursor, m_components.localization.localizedFormat(
                                   QStringLiteral("status.cursor"), {session.cursorLine, session.cursorColumn}));
    setHelp(m_cursor, localizedString(QStringLiteral("help.goToLine")), false);
}

void StatusBar::refreshPrompt()
{
    // Only a bar on screen can anchor the prompt; the flag waits for the window to appear.
    const bool wanted = m_components.sheets.isGoToLinePromptVisible() && isVisible();
    // Acts only when the flag and the popup disagree. Closing the popup from outside clears the
    // flag in its hideEvent, and the refresh that may follow finds both agreeing and stops here.
    if (wanted == m_prompt->isVisible())
        return;
    if (!wanted) {
        m_prompt->hide();
        return;
    }
    // Under the button, or over it when the screen has no room below; never beyond the screen's sides.
    m_prompt->adjustSize();
    // Valid only after adjustSize: a popup that has not been shown yet does not have the size of
    // its contents.
    const QSize size = m_prompt->size();
    const QPoint buttonTop = m_cursor->mapToGlobal(QPoint(0, 0));
    // Centred on the button: a button at x 1000 and 80 wide with a prompt 204 wide gives 1000 +
    // (80 - 204) / 2 = 938.
    QPoint place(buttonTop.x() + (m_cursor->width() - size.width()) / 2, buttonTop.y() + m_cursor->height());
    if (const QScreen* screen = m_cursor->screen()) {
        // QRect's right() and bottom() name the last pixel inside, hence the + 1 below. On an area
        // 900 high from 0, a prompt 70 high placed at 880 would end at 950, past 900, and goes
        // above the button.
        const QRect available = screen->availableGeometry();
        if (place.y() + size.height() > available.bottom() + 1)
            place.setY(buttonTop.y() - size.height());
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires. An area 1920 wide from 0 allows x up to 1716 for a prompt 204 wide; an area
        // narrower than the prompt puts it at the left edge.
        place.setX(
            std::clamp(place.x(), available.left(), std::max(available.left(), available.right() + 1 - size.width())));
    }
    m_prompt->present(place);
}

void StatusBar::fitFolderToMessage()
{
    // What the items other than the message and the folder need, with the gaps between all of them.
    auto* row = static_cast<QHBoxLayout*>(layout());
    int used = row->contentsMargins().left() + row->contentsMargins().right();
    int shown = 0;
    for (int index = 0; index < row->count(); ++index) {
        QLayoutItem* item = row->itemAt(index);
        // Hidden buttons and the stretch count as empty, so they add neither a width nor a gap.
        if (item->isEmpty())
            continue;
        ++shown;
        if (item->widget() != m_messageItem && item->widget() != m_folderItem)
            used += item->sizeHint().width();
    }
    // Gaps lie between items, one fewer than the items shown: nine items at a spacing of 14 take
    // 112. The max covers a row with none shown.
    used += row->spacing() * std::max(0, shown - 1);
    const int folderChrome = symbolSize + labelSpacing;
    // In a bar 1200 wide, with 600 used, a message of 250 and 16 for the folder's symbol and its
    // gap, 334 is left for the folder text. At 1600 it would be 734, which the clamp below cuts to
    // 520.
    const int room = width() - used - m_messageItem->sizeHint().width() - folderChrome;
    // However long the message, the folder keeps a few characters beside its symbol; its tool tip has the path.
    const int stub = m_folder->fontMetrics().horizontalAdvance(QStringLiteral("/tmp…"));
    const int folderWidth = std::clamp(room, stub, folderMaximumWidth);
    // A new maximum makes the layout run again, so it is set only on a real change. The folder
    // must then be shortened anew for that width; refreshDocument does not call back here, so the
    // two cannot loop.
    if (m_folder->maximumWidth() != folderWidth) {
        m_folder->setMaximumWidth(folderWidth);
        refreshDocument();
    }
}

void StatusBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitFolderToMessage();
}

void StatusBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Tells the queue that its message can be seen from now on. The constructor set no timer for
    // the first message, so the step after this does it; false means that only the timer needs
    // attention, not the text.
    m_queue.becameVisible(m_clock.elapsed());
    afterQueueStep(false);
    // A prompt asked for while the window was hidden; placed once the bar has its geometry.
    QMetaObject::invokeMethod(this, &StatusBar::refreshPrompt, Qt::QueuedConnection);
}

void StatusBar::paintEvent(QPaintEvent*)
{
    const UserDefaults& defaults = m_components.defaults;
    const InterfaceTheme theme = storedInterfaceTheme(defaults);
    QPainter painter(this);
    // The surface goes first, since it covers the whole bar; the one-pixel border along the top
    // edge is drawn over it.
    painter.fillRect(rect(), interfaceThemeSurfaceColor(theme, defaults));
    painter.fillRect(QRect(0, 0, width(), 1), interfaceThemeBorderColor(theme));
}

} // namespace lumaroo
