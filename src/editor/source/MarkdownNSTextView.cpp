/*
 * Turns the keys, drops, pastes and menu choices that reach the source editor into plain Markdown
 * edits or calls to its owner. Input passes through here first: shortcuts and owner commands are
 * tried before the base text view sees a key, and undo, redo, dropped files and pasted images
 * leave through callbacks. One flag, m_acceptsRouteInput, gates the editing paths, and handlers
 * test it again when they run. Programmatic reveals share two suppression fields, a flag and a
 * deadline, which scrollRangeToVisible consults before it moves a scroll bar. Painting runs in a
 * fixed order: the base's text, then the highlight marks, then the caret.
 */
#include "editor/source/MarkdownNSTextView.h"

#include "document/buffer/LineBreaks.h"
#include "editor/source/MarkdownPasteboard.h"
#include "editor/source/MarkdownSourceTextLayout.h"
#include "editor/source/ScrollDiagnosticsLog.h"
#include "platform/localization/Localization.h"
#include "platform/time/Clock.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

namespace lumaroo {

namespace {

// The editing shortcuts the view answers itself while it takes input, in the order they are tried.
const QKeySequence::StandardKey kKeyEquivalents[] = {
    QKeySequence::SelectAll, QKeySequence::Copy, QKeySequence::Cut,  QKeySequence::Paste,
    QKeySequence::Find,      QKeySequence::Undo, QKeySequence::Redo,
};

// Compares through QKeyEvent::matches, so the platform's own bindings decide. The list must name
// the same keys as handleKeyEquivalent: one listed only here would be withheld from the window's
// actions and then fall through to ordinary key handling.
bool isKeyEquivalent(const QKeyEvent* event)
{
    return std::any_of(std::begin(kKeyEquivalents), std::end(kKeyEquivalents),
                       [event](QKeySequence::StandardKey key) { return event->matches(key); });
}

// Log form of a range, location then length: 12 and 5 give "12+5".
QString rangeText(TextRange range)
{
    return QString::number(range.location) + u'+' + QString::number(range.length);
}

} // namespace

MarkdownNSTextView::MarkdownNSTextView(const Clock& clock, QWidget* parent)
    : MarkdownPlatformTextView(parent), m_clock(clock)
{
    // keyPressEvent clears this record before the base handles a key and reads it afterwards to
    // learn what that key did to the text.
    connect(this, &MarkdownPlatformTextView::documentTextChanged, this,
            [this](const TextChange& change) { m_lastChange = change; });
    // The layout follows the scroll bar, except for value changes made while
    // m_followingContentShift is set. The null test covers a change that arrives while the
    // document has no source layout.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (MarkdownSourceTextLayout* layout = sourceLayout(); layout && !m_followingContentShift)
            layout->setViewTop(value);
    });
    // The base built its first, empty document before this view could give it its layout.
    document()->setDocumentLayout(new MarkdownSourceTextLayout(document()));
    // Comes after the layout is set, so that this step meets the source layout and not the one the
    // document was built with.
    documentInstalled();
}

MarkdownNSTextView::~MarkdownNSTextView() = default;

// The one switch for input. Besides the flag the handlers test, it sets the widget's own state, so
// that Qt's built-in editing agrees with them.
void MarkdownNSTextView::setAcceptsRouteInput(bool accepts)
{
    m_acceptsRouteInput = accepts;
    setReadOnly(!accepts);
    // Must follow setReadOnly, which replaces the interaction flags itself; in the other order a
    // view with input off could still let the mouse select text.
    setTextInteractionFlags(accepts ? Qt::TextEditorInteraction : Qt::NoTextInteraction);
    setAttribute(Qt::WA_InputMethodEnabled, accepts);
}

// Takes a function instead of a string, so the message is built only when a log is attached and
// enabled. Callers capture by reference, which works because the function runs before this
// returns.
void MarkdownNSTextView::diagnose(const std::function<QString()>& message) const
{
    if (scrollDiagnostics && scrollDiagnostics->isEnabled())
        scrollDiagnostics->write(message());
}

void MarkdownNSTextView::noteReadingIntent()
{
    // Before the event is handled, so that a reading hold ends before a click moves the caret or a key edits.
    if (callbacks.onUserReadingIntent)
        callbacks.onUserReadingIntent();
}

// ---------------------------------------------------------------------------------------------------------
// Keys, input method and mouse

bool MarkdownNSTextView::event(QEvent* event)
{
    // Qt sends this event before it triggers a shortcut. Accepting it makes the key arrive as a
    // normal key press, where handleKeyEquivalent acts on it; leaving it ignored lets the window's
    // shortcut fire.
    if (event->type() == QEvent::ShortcutOverride) {
        // With input off the window's own actions get these keys; the base is not asked.
        if (!m_acceptsRouteInput) {
            event->ignore();
            return false;
        }
        if (isKeyEquivalent(static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
    }
    return MarkdownPlatformTextView::event(event);
}

// Returns true for a recognised key even when its callback is missing or the history action is
// refused. The key is then used up and never reaches QTextEdit's own undo, redo or paste.
bool MarkdownNSTextView::handleKeyEquivalent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::SelectAll))
        selectAll();
    else if (event->matches(QKeySequence::Copy))
        copyMarkdownSelection();
    else if (event->matches(QKeySequence::Cut))
        cutMarkdownSelection();
    else if (event->matches(QKeySequence::Paste))
        paste();
    else if (event->matches(QKeySequence::Find)) {
        if (callbacks.onFind)
            callbacks.onFind();
    } else if (event->matches(QKeySequence::Undo))
        performHistoryAction(callbacks.onUndo);
    else if (event->matches(QKeySequence::Redo))
        performHistoryAction(callbacks.onRedo);
    else
        return false;
    event->accept();
    return true;
}

// Tries the handlers in order: editing shortcuts, the owner's command, then the base's normal
// typing. The slash check comes last because it needs the text and caret as they are after the
// insertion.
void MarkdownNSTextView::keyPressEvent(QKeyEvent* event)
{
    noteReadingIntent();
    if (!m_acceptsRouteInput) {
        MarkdownPlatformTextView::keyPressEvent(event);
        return;
    }
    if (handleKeyEquivalent(event))
        return;
    // During a composition, Tab, Return, Escape and the arrows belong to the input method, so the
    // owner is not offered them.
    if (!hasMarkedText() && offerCommand(event)) {
        event->accept();
        return;
    }
    const bool hadMarkedText = hasMarkedText();
    // Without this reset a change left by an earlier key or a paste could be taken for the result
    // of this one.
    m_lastChange.reset();
    withScrollKeptWhileSuppressed([&] { MarkdownPlatformTextView::keyPressEvent(event); });

    // The key's text alone proves nothing, since the edit may have been refused. The recorded
    // change must also be typing that inserted exactly one slash.
    const bool typedSlash = event->text() == QStringLiteral("/") && m_lastChange &&
                            m_lastChange->origin == TextChangeOrigin::Typing &&
                            m_lastChange->replacement == QStringLiteral("/");
    if (!typedSlash || hadMarkedText || hasMarkedText() || !callbacks.onSlashCommand)
        return;
    // The caret now stands just after the slash. In "ab /" it is at 4, so the slash is at 3 and
    // the character before it, at 2, is a space: the callback gets 3. In "and/" a letter comes
    // before, so nothing is reported. A slash at 0 gives -1 here and counts as free-standing.
    const qsizetype slash = selectedRange().location - 1;
    const qsizetype before = slash - 1;
    if (before < 0 || (before < textLength() && rawText().at(before).isSpace()))
        callbacks.onSlashCommand(slash);
}

// True means the owner has taken the key and the base must not see it. A key with no command, or
// one the owner declines, gives false and is then handled as ordinary typing or caret movement.
bool MarkdownNSTextView::offerCommand(const QKeyEvent* event)
{
    if (!callbacks.doCommand)
        return false;
    // Enter on the numeric keypad carries this modifier; dropping it lets that key pass the tests
    // for no modifier below.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    std::optional<Command> command;
    // Qt usually reports Shift+Tab as Key_Backtab, which is taken whatever its modifiers; the
    // second form covers a plain Tab key with Shift held.
    if (event->key() == Qt::Key_Backtab || (event->key() == Qt::Key_Tab && modifiers == Qt::ShiftModifier))
        command = Command::insertBacktab;
    else if (event->key() == Qt::Key_Tab && modifiers == Qt::NoModifier)
        command = Command::insertTab;
    else if (event->key() == Qt::Key_Escape && modifiers == Qt::NoModifier)
        command = Command::cancelOperation;
    else if (event->key() == Qt::Key_Up && modifiers == Qt::NoModifier)
        command = Command::moveUp;
    else if (event->key() == Qt::Key_Down && modifiers == Qt::NoModifier)
        command = Command::moveDown;
    else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier)
        command = Command::insertNewline;
    return command && callbacks.doCommand(*command);
}

void MarkdownNSTextView::inputMethodEvent(QInputMethodEvent* event)
{
    // Accepted but dropped, so that composed text neither enters the view nor travels on to a
    // parent widget.
    if (!m_acceptsRouteInput) {
        event->accept();
        return;
    }
    withScrollKeptWhileSuppressed([&] { MarkdownPlatformTextView::inputMethodEvent(event); });
}

void MarkdownNSTextView::wheelEvent(QWheelEvent* event)
{
    noteReadingIntent();
    MarkdownPlatformTextView::wheelEvent(event);
}

void MarkdownNSTextView::mousePressEvent(QMouseEvent* event)
{
    noteReadingIntent();
    MarkdownPlatformTextView::mousePressEvent(event);
}

// ---------------------------------------------------------------------------------------------------------
// Drops: URLs leave through the callback, text takes the base's way

void MarkdownNSTextView::dragEnterEvent(QDragEnterEvent* event)
{
    // QTextEdit refuses data that holds only URLs; the owner takes dropped files.
    if (m_acceptsRouteInput && event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        return;
    }
    MarkdownPlatformTextView::dragEnterEvent(event);
}

void MarkdownNSTextView::dragMoveEvent(QDragMoveEvent* event)
{
    // The enter handler's answer is not enough: Qt asks again as the drag moves, and the base
    // would turn down data that holds only URLs.
    if (m_acceptsRouteInput && event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        return;
    }
    MarkdownPlatformTextView::dragMoveEvent(event);
}

void MarkdownNSTextView::dropEvent(QDropEvent* event)
{
    // With input on, an empty list sends the drop to the base as text. Data that carries both URLs
    // and text counts as files, and its text is not inserted.
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!m_acceptsRouteInput || !urls.isEmpty()) {
        // The base may have seen this drag enter or move but will not see the drop. The leave
        // event tells it that the drag is over, so that no drop cursor or automatic scrolling
        // stays behind.
        QDragLeaveEvent leave;
        MarkdownPlatformTextView::dragLeaveEvent(&leave);
        if (!m_acceptsRouteInput) {
            event->ignore();
            return;
        }
        if (callbacks.onDroppedFiles)
            callbacks.onDroppedFiles(urls);
        event->acceptProposedAction();
        return;
    }
    MarkdownPlatformTextView::dropEvent(event);
}

// ---------------------------------------------------------------------------------------------------------
// Revealing the caret and programmatic selections

bool MarkdownNSTextView::isRevealSuppressed() const
{
    // Two independent reasons suffice: the flag, or a deadline still ahead. An invalid deadline
    // means that no window is open, and at the deadline itself reveals are allowed again.
    if (suppressesProgrammaticSelectionScroll)
        return true;
    return suppressesSelectionScrollUntil.isValid() && m_clock.now() < suppressesSelectionScrollUntil;
}

void MarkdownNSTextView::revealSelection()
{
    scrollRangeToVisible(selectedRange());
}

void MarkdownNSTextView::scrollRangeToVisible(TextRange range)
{
    // The same rule as isRevealSuppressed, split in two so that the log can name the reason; the
    // flag is named when both hold. A change to the rule has to be made in both places.
    const bool inWindow = suppressesSelectionScrollUntil.isValid() && m_clock.now() < suppressesSelectionScrollUntil;
    if (suppressesProgrammaticSelectionScroll || inWindow) {
        const char* reason = suppressesProgrammaticSelectionScroll ? "programmatic" : "previewNavWindow";
        diagnose([&] {
            return QStringLiteral("textView.scrollRangeToVisible.suppressed reason=") + QLatin1String(reason) +
                   QStringLiteral(" range=") + rangeText(range);
        });
        return;
    }
    const QPointF before(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // For the selection itself Qt brings the caret into view. Other ranges are measured below
    // without touching the selection, and move only the vertical bar.
    if (range == selectedRange()) {
        ensureCursorVisible();
    } else {
        QTextCursor start(document());
        // Clamped because QTextCursor refuses a position outside the document and stays where it
        // was, here at the start of the text.
        start.setPosition(int(std::clamp<qsizetype>(range.location, 0, textLength())));
        QTextCursor end(document());
        end.setPosition(int(std::clamp<qsizetype>(range.end(), 0, textLength())));
        // These rectangles are in viewport coordinates, so they give the scroll distance directly.
        // A top of -30 scrolls up by 30; a bottom of 640 in a viewport 600 high scrolls down by
        // 40. When the range sticks out at both ends, the top wins.
        const QRect wanted = cursorRect(start).united(cursorRect(end));
        QScrollBar* vertical = verticalScrollBar();
        if (wanted.top() < 0)
            vertical->setValue(vertical->value() + wanted.top());
        else if (wanted.bottom() > viewport()->height())
            vertical->setValue(vertical->value() + wanted.bottom() - viewport()->height());
    }
    diagnose([&] {
        return QStringLiteral("textView.scrollRangeToVisible range=") + rangeText(range) + QStringLiteral(" before=") +
               scrollDiagnosticPair(before.x(), before.y()) + QStringLiteral(" after=") +
               scrollDiagnosticPair(horizontalScrollBar()->value(), verticalScrollBar()->value());
    });
}

void MarkdownNSTextView::previewNavSuppressSelectionScroll(double seconds)
{
    const QDateTime target = m_clock.now().addMSecs(qint64(seconds * 1000.0));
    // The deadline only ever moves later. With two seconds left, a call for 0.5 leaves it alone,
    // so overlapping requests cannot cut each other short.
    if (!suppressesSelectionScrollUntil.isValid() || target > suppressesSelectionScrollUntil)
        suppressesSelectionScrollUntil = target;
    diagnose([&] {
        return QStringLiteral("textView.previewNavSuppressSelectionScroll duration=%1").arg(seconds, 0, 'f', 2);
    });
}

void MarkdownNSTextView::setSelectedRange(TextRange range, bool keepScrollPosition)
{
    // Only when both flags are set is the caller's keepScrollPosition overridden with true;
    // otherwise the call passes through unchanged.
    if (!(suppressesProgrammaticSelectionScroll && preservesProgrammaticSelectionViewport)) {
        MarkdownPlatformTextView::setSelectedRange(range, keepScrollPosition);
        return;
    }
    const QPointF before(horizontalScrollBar()->value(), verticalScrollBar()->value());
    diagnose([&] {
        return QStringLiteral("textView.setSelectedRange.preserve before=") +
               scrollDiagnosticPair(before.x(), before.y()) + QStringLiteral(" suppress=true");
    });
    MarkdownPlatformTextView::setSelectedRange(range, true);
    diagnose([&] {
        const QString now = scrollDiagnosticPair(horizontalScrollBar()->value(), verticalScrollBar()->value());
        return QStringLiteral("textView.setSelectedRange.preserve afterBody=") + now +
               QStringLiteral(" afterRestore=") + now;
    });
}

// ---------------------------------------------------------------------------------------------------------
// Clipboard and history

TextRange MarkdownNSTextView::clampedSelection() const
{
    // Fits the selection to the present text, so that the slices and replacements built from it
    // stay in bounds. In a text of 10, location 8 with length 5 becomes 8 with length 2, and
    // location 12 becomes an empty range at 10.
    const TextRange selection = selectedRange();
    const qsizetype location = std::clamp<qsizetype>(selection.location, 0, textLength());
    const qsizetype count = std::min(textLength() - location, std::max<qsizetype>(selection.length, 0));
    return TextRange{location, count};
}

void MarkdownNSTextView::copyMarkdownSelection()
{
    // An empty selection returns before the clipboard is touched, so its former content survives.
    const TextRange range = clampedSelection();
    if (range.length <= 0)
        return;
    writeMarkdownToPasteboard(rawText().mid(range.location, range.length), *QGuiApplication::clipboard());
}

void MarkdownNSTextView::cutMarkdownSelection()
{
    if (!m_acceptsRouteInput || clampedSelection().length <= 0)
        return;
    // The funnel writes the clipboard (through createMimeDataFromSelection) only once the owner agreed.
    cut();
}

// QTextEdit calls this for its own copy, cut and drag, which therefore carry the raw Markdown as
// well. The caller owns the returned object, hence the release.
QMimeData* MarkdownNSTextView::createMimeDataFromSelection() const
{
    const TextRange range = clampedSelection();
    return markdownMimeData(rawText().mid(range.location, range.length)).release();
}

// Tries rich text, then plain text, then an image, and stops at the first that yields something; a
// clipboard with both text and a picture thus pastes the text. False means nothing was used, and
// paste() then falls back to the base.
bool MarkdownNSTextView::pasteMarkdown()
{
    if (!m_acceptsRouteInput)
        return false;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data)
        return false;
    if (const std::optional<QString> markdown = markdownFromPasteboardRichText(*data)) {
        insertPastedText(*markdown);
        return true;
    }
    if (const std::optional<QString> plain = readPlainTextFromPasteboard(*data)) {
        insertPastedText(*plain);
        return true;
    }
    const std::optional<QImage> image = imageFromPasteboard(*data);
    if (!image)
        return false;
    // Swallowed without the callback, so that the image never reaches QTextEdit's own paste.
    if (callbacks.onPasteImages)
        callbacks.onPasteImages({*image});
    return true;
}

void MarkdownNSTextView::paste()
{
    if (m_acceptsRouteInput && !pasteMarkdown())
        MarkdownPlatformTextView::paste();
}

void MarkdownNSTextView::insertPastedText(const QString& text)
{
    const QString normalized = normalizedLineBreaks(text);
    const TextRange selection = clampedSelection();
    // Unless the replacement was applied, caret and scroll position stay as they were.
    if (replaceText(selection, normalized, TextChangeOrigin::Paste) != ChangeOutcome::Applied)
        return;
    // Counts the normalized text, since its length can differ from the clipboard's. Pasting 4
    // characters at 10 puts the caret at 14, whatever length the replaced selection had.
    const TextRange caret{std::min(textLength(), selection.location + normalized.size()), 0};
    setSelectedRange(caret);
    // Runs after the caret is set, so the range equals the selection and the caret path of
    // scrollRangeToVisible applies. It still does nothing while reveals are suppressed.
    scrollRangeToVisible(caret);
}

// History belongs to the owner, so nothing here falls back to the text document's own undo. A
// missing canPerformHistoryAction counts as a refusal, and a running composition blocks the
// action.
void MarkdownNSTextView::performHistoryAction(const std::function<bool()>& action)
{
    if (!m_acceptsRouteInput || hasMarkedText())
        return;
    if (!callbacks.canPerformHistoryAction || !callbacks.canPerformHistoryAction())
        return;
    if (action)
        action();
}

// ---------------------------------------------------------------------------------------------------------
// Highlights and the selection anchor

void MarkdownNSTextView::updateHighlights(const QList<TextRange>& searchRanges, std::optional<TextRange> currentRange,
                                          std::optional<TextRange> activeLineRange)
{
    if (m_highlightOverlay.updateHighlights(searchRanges, currentRange, activeLineRange))
        viewport()->update();
}

// The base must finish first, because two painters may not be active on the viewport at once and
// the marks go over its text. The event's rectangle is already in the viewport coordinates that
// the overlay expects.
void MarkdownNSTextView::paintEvent(QPaintEvent* event)
{
    MarkdownPlatformTextView::paintEvent(event);
    QPainter painter(viewport());
    m_highlightOverlay.paint(painter, *this, event->rect());
    paintCaret(painter);
}

void MarkdownNSTextView::paintCaret(QPainter& painter) const
{
    // An unset colour turns this caret off. It is also left out where typing would not go to a
    // bare caret: read-only, unfocused, with a selection or during a composition.
    if (!caretColor.isValid() || isReadOnly() || !hasFocus() || !selectedRange().isEmpty() || hasMarkedText())
        return;
    const QRect caret = cursorRect();
    painter.fillRect(QRect(caret.left(), caret.top(), 2, caret.height()), caretColor);
}

// Finds a point by the first visual line of the selection, in widget coordinates. The result is
// empty when there is no selection, when it starts at or past the end of the text, when its line
// has no layout, or when it lies far out of view.
std::optional<QPointF> MarkdownNSTextView::selectionAnchorPoint() const
{
    const TextRange selection = selectedRange();
    if (selection.isEmpty() || selection.location >= textLength())
        return std::nullopt;
    const QTextBlock block = document()->findBlock(int(selection.location));
    // The box first: it lays the block out when it has not been yet.
    const QRectF blockRect = document()->documentLayout()->blockBoundingRect(block);
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return std::nullopt;
    const int inBlock = int(selection.location - block.position());
    const QTextLine line = layout->lineForTextPosition(inBlock);
    if (!line.isValid())
        return std::nullopt;
    const int lineEnd = line.textStart() + line.textLength();
    // Cut at the end of the first line, so a selection over several lines is measured only there.
    const int to = int(std::min<qsizetype>(selection.end() - block.position(), lineEnd));
    const qreal lineHeight = typography().lineHeight > 0 ? typography().lineHeight : line.height();
    // With a fixed line height the top comes from the line's number in its block: number 2 at
    // height 24 lies 48 below the block's top. Otherwise the layout's own position is used.
    const qreal top =
        typography().lineHeight > 0 ? blockRect.top() + line.lineNumber() * lineHeight : blockRect.top() + line.y();
    QRectF rect(blockRect.left() + line.cursorToX(inBlock), top, 0, lineHeight);
    rect.setRight(blockRect.left() + line.cursorToX(to));
    // Start and end coincide when the selection begins at the line's end, for example on a line
    // break, and right-to-left text can give a negative width. The whole line then stands in.
    if (rect.width() <= 0)
        rect = QRectF(blockRect.left() + line.x(), top, line.naturalTextWidth(), lineHeight);
    // Document to widget coordinates.
    rect.translate(QPointF(viewport()->pos()) - QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()));
    // At least 1 by 1, because QRectF::intersects is false for a rectangle without width or
    // height.
    const QRectF probe(rect.topLeft(), QSizeF(std::max<qreal>(rect.width(), 1), std::max<qreal>(rect.height(), 1)));
    // A selection scrolled far out of sight has no anchor.
    if (!probe.intersects(QRectF(this->rect()).adjusted(-80, -80, 80, 80)))
        return std::nullopt;
    // The middle of the selected stretch, but no more than 118 from its left edge: 100 wide gives
    // 50, 400 wide gives 118.
    const qreal x = rect.left() + std::min<qreal>(rect.width() * 0.5, 118);
    // Placed 24 above the line if that leaves at least 24 to the widget's top, otherwise 28 below
    // it. A top of 60 gives 36; a top of 40 with a bottom of 60 gives 88.
    const qreal y = rect.top() - 24 >= 24 ? rect.top() - 24 : rect.bottom() + 28;
    return QPointF(x, y);
}

// ---------------------------------------------------------------------------------------------------------
// Context menu

QMenu* MarkdownNSTextView::createContextMenu()
{
    // Enabled states and entries are fixed while the menu is built, so a fresh menu is needed for
    // each showing. The view is its parent and deletes it at the latest with itself.
    auto* menu = new QMenu(this);
    const bool selected = !selectedRange().isEmpty();
    // The object name identifies an item whatever language its title is in. The action is returned
    // so that callers can set its enabled state.
    const auto addItem = [this](QMenu* target, const QString& title, const char* name, auto handler) {
        QAction* action = target->addAction(title);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };

    if (callbacks.onAIAction && selected) {
        // Kept in the member, not a local, because handleAIMenuItem checks the chosen tag against
        // this list's actionCount after the menu is built.
        if (callbacks.provideAIMenuEntries)
            aiMenuEntries = callbacks.provideAIMenuEntries();
        QMenu* ai = menu->addMenu(localizedString(QStringLiteral("ai.menu.title")));
        ai->menuAction()->setObjectName(QStringLiteral("ai"));
        const auto addEntries = [&](QMenu* target, const QList<AIMenuEntries::Entry>& entries) {
            for (const AIMenuEntries::Entry& entry : entries) {
                QAction* action = target->addAction(entry.title);
                // The tag travels in the action's data, the only thing handleAIMenuItem reads to
                // tell the entries apart.
                action->setData(entry.tag);
                connect(action, &QAction::triggered, this, [this, action] { handleAIMenuItem(action); });
            }
        };
        addEntries(ai, aiMenuEntries.quickActions);
        QMenu* review = ai->addMenu(localizedString(QStringLiteral("ai.action.reviewTools")));
        addEntries(review, aiMenuEntries.reviewActions);
        review->addSeparator();
        addItem(review, localizedString(QStringLiteral("ai.settings.open")), "aiSettings",
                &MarkdownNSTextView::handleAISettingsMenuItem);
        addEntries(ai->addMenu(localizedString(QStringLiteral("ai.action.tone"))), aiMenuEntries.toneActions);
        addEntries(ai->addMenu(localizedString(QStringLiteral("ai.action.style"))), aiMenuEntries.styleActions);
        addEntries(ai->addMenu(localizedString(QStringLiteral("ai.action.markdownTools"))),
                   aiMenuEntries.markdownActions);
        addEntries(ai->addMenu(localizedString(QStringLiteral("ai.action.documentTools"))),
                   aiMenuEntries.documentActions);
        ai->addSeparator();
        // This entry goes through the same handler, so its tag too has to be below actionCount to
        // have an effect.
        if (aiMenuEntries.customInstructionTag) {
            addEntries(ai, {{*aiMenuEntries.customInstructionTag,
                             localizedString(QStringLiteral("ai.action.customInstruction"))}});
        }
        menu->addSeparator();
    }

    // The enabled state asks canUndoDocument, but the click goes through performHistoryAction,
    // which asks its own question; an enabled item can therefore still be refused.
    addItem(menu, localizedString(QStringLiteral("menuItem.undo")), "undo", [this] {
        performHistoryAction(callbacks.onUndo);
    })->setEnabled(callbacks.canUndoDocument && callbacks.canUndoDocument());
    addItem(menu, localizedString(QStringLiteral("menuItem.redo")), "redo", [this] {
        performHistoryAction(callbacks.onRedo);
    })->setEnabled(callbacks.canRedoDocument && callbacks.canRedoDocument());
    menu->addSeparator();
    addItem(menu, localizedString(QStringLiteral("menuItem.cut")), "cut", &MarkdownNSTextView::cutMarkdownSelection)
        ->setEnabled(selected);
    addItem(menu, localizedString(QStringLiteral("menuItem.copy")), "copy", &MarkdownNSTextView::copyMarkdownSelection)
        ->setEnabled(selected);
    addItem(menu, localizedString(QStringLiteral("menuItem.paste")), "paste", &MarkdownNSTextView::paste)
        ->setEnabled(pasteboardHasPastableContent(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard)));
    addItem(menu, localizedString(QStringLiteral("menuItem.selectAll")), "selectAll", &QTextEdit::selectAll);
    menu->addSeparator();
    addItem(menu, localizedString(QStringLiteral("command.findReplace")), "findReplace",
            &MarkdownNSTextView::handleFindMenuItem);
    return menu;
}

// Checks input again, since it may have been switched off while the menu was open. Data that is no
// integer and tags outside the list are dropped: with an actionCount of 12, tags 0 to 11 pass.
void MarkdownNSTextView::handleAIMenuItem(const QAction* item)
{
    if (!m_acceptsRouteInput || !item)
        return;
    bool ok = false;
    const int tag = item->data().toInt(&ok);
    if (ok && tag >= 0 && tag < aiMenuEntries.actionCount && callbacks.onAIAction)
        callbacks.onAIAction(tag);
}

void MarkdownNSTextView::handleAISettingsMenuItem()
{
    if (m_acceptsRouteInput && callbacks.onShowAISettings)
        callbacks.onShowAISettings();
}

void MarkdownNSTextView::handleFindMenuItem()
{
    if (m_acceptsRouteInput && callbacks.onFind)
        callbacks.onFind();
}

} // namespace lumaroo
