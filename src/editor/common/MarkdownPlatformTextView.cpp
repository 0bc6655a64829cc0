#include "editor/common/MarkdownPlatformTextView.h"

#include "document/buffer/LineBreaks.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace lumaroo {

namespace {

constexpr QChar kParagraphSeparator(0x2029);
constexpr QChar kBeginningOfFrame(0xFDD0);
constexpr QChar kEndOfFrame(0xFDD1);

bool isUnrepresentable(QChar c)
{
    return c == kParagraphSeparator || c == kBeginningOfFrame || c == kEndOfFrame || c == u'\r';
}

QString normalizedPastedText(QString text)
{
    text.remove(QChar(0));
    return normalizedLineBreaks(text);
}

// The same test QTextEdit makes before it inserts a key's text.
bool isAcceptableKeyInput(const QKeyEvent* event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    if (c.category() == QChar::Other_Format)
        return true;
    // Ctrl and Ctrl+Shift are shortcuts; AltGr (Ctrl+Alt) produces characters.
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    if (c.isPrint() || c.category() == QChar::Other_PrivateUse)
        return true;
    if (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate())
        return true;
    return c == u'\t';
}

// X11 desktops bind Ctrl+K to "delete to the end of the line"; platforms with another key scheme (the
// offscreen one among them) leave Ctrl+K unbound, so the binding is the same everywhere on Linux.
bool isDeleteEndOfLine(const QKeyEvent* event)
{
    if (event->matches(QKeySequence::DeleteEndOfLine))
        return true;
    return event->key() == Qt::Key_K && event->modifiers() == Qt::ControlModifier;
}

QString rawTextOf(const QTextDocument& document)
{
    QString text = document.toRawText();
    text.replace(kParagraphSeparator, u'\n');
    return text;
}

TextRange clampedRange(TextRange range, qsizetype length)
{
    const qsizetype location = std::clamp<qsizetype>(range.location, 0, length);
    const qsizetype end = std::clamp<qsizetype>(range.end(), location, length);
    return TextRange{location, end - location};
}

} // namespace

struct MarkdownPlatformTextView::PendingDrag {
    QPoint pressPosition;
    TextRange source;
    const QMimeData* data = nullptr;
    bool running = false;
    bool droppedInside = false;
};

MarkdownPlatformTextView::MarkdownPlatformTextView(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    // The side insets lie outside the visible area and show the text's background.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    m_typography.font = font();
    installDocument(makeDocument(QString()));
    connect(this, &QTextEdit::cursorPositionChanged, this, &MarkdownPlatformTextView::reportSelectionIfChanged);
    connect(this, &QTextEdit::selectionChanged, this, &MarkdownPlatformTextView::reportSelectionIfChanged);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &MarkdownPlatformTextView::followLayoutScrollRange);
}

MarkdownPlatformTextView::~MarkdownPlatformTextView() = default;

// ---------------------------------------------------------------------------------------------------------
// Text

QString MarkdownPlatformTextView::documentRawText() const
{
    return rawTextOf(*document());
}

QString MarkdownPlatformTextView::rawTextIn(const QTextDocument& document, TextRange range)
{
    QTextCursor cursor(const_cast<QTextDocument*>(&document));
    cursor.setPosition(int(range.location));
    cursor.setPosition(int(range.end()), QTextCursor::KeepAnchor);
    QString text = cursor.selectedText();
    text.replace(kParagraphSeparator, u'\n');
    return text;
}

qsizetype MarkdownPlatformTextView::rawLengthOf(const QTextDocument& document)
{
    return document.characterCount() - 1;
}

QList<qsizetype> MarkdownPlatformTextView::unrepresentableCharacterOffsets(QStringView text)
{
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isUnrepresentable(text[i]))
            offsets.append(i);
    }
    return offsets;
}

bool MarkdownPlatformTextView::isRepresentable(QStringView text)
{
    return std::none_of(text.begin(), text.end(), isUnrepresentable);
}

bool MarkdownPlatformTextView::setRawText(const QString& text, TextRange selection)
{
    if (!isRepresentable(text))
        return false;
    const bool hadMarkedText = hasMarkedText();
    installDocument(makeDocument(text));
    adoptInstalledText(text, selection, hadMarkedText);
    return true;
}

bool MarkdownPlatformTextView::installStyledDocument(std::unique_ptr<QTextDocument> document, TextRange selection)
{
    if (!document)
        return false;
    // Qt keeps a table or frame as marker characters between the blocks; read back, they would be text the
    // owner never gave, so such a document is not shown at all.
    QString text = rawTextOf(*document);
    if (!isRepresentable(text))
        return false;
    // A caller that promised text without right-to-left characters and delivered some still gets paragraphs
    // that find their own direction.
    allowRightToLeft(document.get(), text);
    const bool hadMarkedText = hasMarkedText();
    installDocument(std::move(document));
    adoptInstalledText(std::move(text), selection, hadMarkedText);
    return true;
}

void MarkdownPlatformTextView::adoptInstalledText(QString text, TextRange selection, bool hadMarkedText)
{
    const TextChange change{TextRange{0, m_text.size()}, m_text, text, TextChangeOrigin::Command};
    m_text = std::move(text);
    ++m_textGeneration;
    emit documentTextChanged(change);
    if (hadMarkedText)
        QGuiApplication::inputMethod()->reset();
    setCursorQuietly(clampedRange(selection, m_text.size()), false);
    updateMarkedText();
    // The new document holds no composition; an owner that heard one begin hears it end.
    if (hadMarkedText && !m_markedText && m_delegate)
        m_delegate->didChangeMarkedText(*this, m_markedText);
    reportSelectionIfChanged();
}

void MarkdownPlatformTextView::leaveFormatChangesOnly()
{
    --m_applyingDepth;
    // A pass that ends in an exception reports nothing more: the owner is already being told of a failure.
    if (m_applyingDepth == 0 && std::uncaught_exceptions() == 0)
        reportSelectionIfChanged();
}

bool MarkdownPlatformTextView::installReplacement(TextRange range, const QString& replacement,
                                                  std::optional<TextRange> selectionAfter)
{
    if (range.location < 0 || range.length < 0 || range.end() > m_text.size() || !isRepresentable(replacement))
        return false;
    TextChange change{range, m_text.mid(range.location, range.length), replacement, TextChangeOrigin::Command};
    apply(change, selectionAfter.value_or(TextRange{range.location + replacement.size(), 0}));
    emit documentTextChanged(change);
    reportSelectionIfChanged();
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// The funnel

MarkdownPlatformTextView::ChangeOutcome MarkdownPlatformTextView::replaceText(TextRange range,
                                                                              const QString& replacement,
                                                                              TextChangeOrigin origin,
                                                                              std::optional<TextRange> selectionAfter)
{
    if (range.location < 0 || range.length < 0 || range.end() > m_text.size())
        return ChangeOutcome::OutOfRange;
    return submit(TextChange{range, m_text.mid(range.location, range.length), replacement, origin}, selectionAfter);
}

MarkdownPlatformTextView::ChangeOutcome MarkdownPlatformTextView::submit(const TextChange& change,
                                                                         std::optional<TextRange> selectionAfter,
                                                                         const std::function<void()>& beforeApply)
{
    if (isReadOnly())
        return ChangeOutcome::NotEditable;
    if (change.range.isEmpty() && change.replacement.isEmpty())
        return ChangeOutcome::Unchanged;
    if (!isRepresentable(change.replacement)) {
        emit unrepresentableInputRefused(change);
        return ChangeOutcome::Unrepresentable;
    }
    if (m_delegate) {
        const quint64 generation = m_textGeneration;
        if (!m_delegate->shouldChangeText(*this, change))
            return ChangeOutcome::RefusedByOwner;
        // An owner that changed the text while being asked has made the question stale.
        if (generation != m_textGeneration)
            return ChangeOutcome::RefusedByOwner;
    }
    if (beforeApply)
        beforeApply();
    apply(change, selectionAfter.value_or(TextRange{change.range.location + change.replacement.size(), 0}));
    emit documentTextChanged(change);
    revealSelection();
    if (m_delegate)
        m_delegate->didChangeText(*this, change);
    reportSelectionIfChanged();
    return ChangeOutcome::Applied;
}

void MarkdownPlatformTextView::apply(const TextChange& change, TextRange selectionAfter)
{
    ++m_applyingDepth;
    noteInsertedText(change.replacement);
    QTextCursor cursor(document());
    cursor.setPosition(int(change.range.location));
    cursor.setPosition(int(change.range.end()), QTextCursor::KeepAnchor);
    if (change.replacement.isEmpty())
        cursor.removeSelectedText();
    else
        cursor.insertText(change.replacement, m_typingFormat);
    m_text.replace(change.range.location, change.range.length, change.replacement);
    ++m_textGeneration;
    setCursorQuietly(clampedRange(selectionAfter, m_text.size()), true);
    --m_applyingDepth;
}

MarkdownPlatformTextView::ChangeOutcome MarkdownPlatformTextView::submitInput(TextRange range, const QString& text,
                                                                              TextChangeOrigin origin,
                                                                              std::optional<TextRange> selectionAfter)
{
    return submit(TextChange{range, m_text.mid(range.location, range.length), text, origin}, selectionAfter);
}

MarkdownPlatformTextView::ChangeOutcome
MarkdownPlatformTextView::insertTypedText(TextRange range, const QString& text, TextChangeOrigin origin,
                                          std::optional<TextRange> selectionAfter)
{
    return insertTypedTextPlainly(range, text, origin, selectionAfter);
}

MarkdownPlatformTextView::ChangeOutcome
MarkdownPlatformTextView::insertTypedTextPlainly(TextRange range, const QString& text, TextChangeOrigin origin,
                                                 std::optional<TextRange> selectionAfter)
{
    if (range.location < 0 || range.length < 0 || range.end() > m_text.size())
        return ChangeOutcome::OutOfRange;
    return submitInput(range, text, origin, selectionAfter);
}

void MarkdownPlatformTextView::revealSelection()
{
    ensureCursorVisible();
}

void MarkdownPlatformTextView::withScrollKeptWhileSuppressed(const std::function<void()>& handle)
{
    if (!isRevealSuppressed()) {
        handle();
        return;
    }
    // QTextEdit reveals the caret on its own moves; while revealing is suppressed the viewport stays put.
    const int horizontal = horizontalScrollBar()->value();
    const int vertical = verticalScrollBar()->value();
    handle();
    horizontalScrollBar()->setValue(horizontal);
    verticalScrollBar()->setValue(vertical);
}

void MarkdownPlatformTextView::cut()
{
    const TextRange selection = selectedRange();
    if (selection.isEmpty())
        return;
    // The data is taken first: a selection whose data cannot be made is not cut at all. The clipboard is written
    // only once the owner agreed, so a refused cut leaves it as it was.
    std::unique_ptr<QMimeData> data(createMimeDataFromSelection());
    if (!data)
        return;
    submit(TextChange{selection, m_text.mid(selection.location, selection.length), QString(), TextChangeOrigin::Cut},
           std::nullopt, [&data] { QGuiApplication::clipboard()->setMimeData(data.release()); });
}

void MarkdownPlatformTextView::copy()
{
    if (selectedRange().isEmpty())
        return;
    // QTextEdit's own copy would clear the clipboard when no data is made.
    if (QMimeData* data = createMimeDataFromSelection())
        QGuiApplication::clipboard()->setMimeData(data);
}

void MarkdownPlatformTextView::paste()
{
    insertMimeData(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard), selectedRange(),
                   TextChangeOrigin::Paste);
}

void MarkdownPlatformTextView::undo()
{
    if (m_delegate)
        m_delegate->undo(*this);
}

void MarkdownPlatformTextView::redo()
{
    if (m_delegate)
        m_delegate->redo(*this);
}

bool MarkdownPlatformTextView::canUndo() const
{
    return m_delegate && m_delegate->canUndo(*this);
}

bool MarkdownPlatformTextView::canRedo() const
{
    return m_delegate && m_delegate->canRedo(*this);
}

void MarkdownPlatformTextView::deleteSelection()
{
    const TextRange selection = selectedRange();
    if (!selection.isEmpty())
        submitInput(selection, QString(), TextChangeOrigin::Deletion);
}

MarkdownPlatformTextView::ChangeOutcome MarkdownPlatformTextView::pasteSelectionAt(qsizetype position)
{
    if (position < 0 || position > m_text.size())
        return ChangeOutcome::OutOfRange;
    return insertMimeData(selectionClipboardMimeData(), TextRange{position, 0}, TextChangeOrigin::SelectionPaste);
}

MarkdownPlatformTextView::ChangeOutcome
MarkdownPlatformTextView::insertMimeData(const QMimeData* source, TextRange range, TextChangeOrigin origin)
{
    if (!source)
        return ChangeOutcome::Unchanged;
    const QString text = normalizedPastedText(plainTextFromMimeData(source));
    if (text.isEmpty())
        return ChangeOutcome::Unchanged;
    return submitInput(range, text, origin);
}

QString MarkdownPlatformTextView::plainTextFromMimeData(const QMimeData* source) const
{
    // QMimeData offers dropped files as text too (their URLs); what to do with files is the owner's choice.
    if (!source || !source->hasText() || (source->hasUrls() && !source->hasFormat(QStringLiteral("text/plain"))))
        return QString();
    return source->text();
}

const QMimeData* MarkdownPlatformTextView::selectionClipboardMimeData() const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard->supportsSelection() ? clipboard->mimeData(QClipboard::Selection) : nullptr;
}

// Copies carry the exact text: QTextEdit's own copy writes the plain text with no-break spaces turned into
// spaces, and adds HTML that a plain-text editor has no use for.
QMimeData* MarkdownPlatformTextView::createMimeDataFromSelection() const
{
    const TextRange selection = selectedRange();
    auto* data = new QMimeData;
    data->setText(m_text.mid(selection.location, selection.length));
    return data;
}

bool MarkdownPlatformTextView::canInsertFromMimeData(const QMimeData* source) const
{
    return !plainTextFromMimeData(source).isEmpty();
}

// QTextEdit reaches this from its paste() slot and the standard paste paths; the text goes through the funnel.
void MarkdownPlatformTextView::insertFromMimeData(const QMimeData* source)
{
    insertMimeData(source, selectedRange(), TextChangeOrigin::Paste);
}

// ---------------------------------------------------------------------------------------------------------
// Keys

bool MarkdownPlatformTextView::event(QEvent* event)
{
    // Ctrl+K is not claimed before window shortcuts: the window's Ctrl+K opens the command palette, as
    // the menus and the help guide promise; only where no window shortcut takes it does it delete.
    if (forwardFromSideInsets(event))
        return true;
    // Tab and Shift+Tab belong to the text: an editor runs them as its own commands or lets them change nothing,
    // and they never move the focus out of it, also not while it is read-only. A key the text refused would
    // otherwise go up to the window, which moves the focus on, and the keys after it would go nowhere.
    if (event->type() == QEvent::KeyPress && !tabChangesFocus()) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool tabKey = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tabKey && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            keyPressEvent(key);
            key->accept();
            return true;
        }
    }
    return QTextEdit::event(event);
}

// The side insets lie outside the viewport, where QAbstractScrollArea drops the mouse and the wheel; a click
// there acts on the nearest point of the text column, and the wheel scrolls as over the text.
bool MarkdownPlatformTextView::forwardFromSideInsets(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint point = mouse->position().toPoint();
        if (viewport()->geometry().contains(point))
            return false;
        QPointF local = viewport()->mapFrom(this, mouse->position());
        local.setX(std::clamp<qreal>(local.x(), 0, std::max(0, viewport()->width() - 1)));
        local.setY(std::clamp<qreal>(local.y(), 0, std::max(0, viewport()->height() - 1)));
        QMouseEvent forwarded(mouse->type(), local, mouse->globalPosition(), mouse->button(), mouse->buttons(),
                              mouse->modifiers(), mouse->pointingDevice());
        QCoreApplication::sendEvent(viewport(), &forwarded);
        event->setAccepted(forwarded.isAccepted());
        return true;
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (viewport()->geometry().contains(wheel->position().toPoint()))
            return false;
        QWheelEvent forwarded(viewport()->mapFrom(this, wheel->position()), wheel->globalPosition(),
                              wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                              wheel->phase(), wheel->inverted(), wheel->source(), wheel->pointingDevice());
        QCoreApplication::sendEvent(viewport(), &forwarded);
        event->setAccepted(forwarded.isAccepted());
        return true;
    }
    default:
        return false;
    }
}

std::optional<TextRange> MarkdownPlatformTextView::deletionRangeForKey(const QKeyEvent* event) const
{
    const TextRange selection = selectedRange();
    const qsizetype caret = selection.location;
    const bool plainBackspace = event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier);
    if (plainBackspace || event->matches(QKeySequence::Backspace)) {
        if (!selection.isEmpty())
            return selection;
        if (caret == 0)
            return TextRange{0, 0};
        // One code point, so that a combining mark goes alone and an emoji goes whole.
        const bool pair = caret >= 2 && m_text.at(caret - 1).isLowSurrogate() && m_text.at(caret - 2).isHighSurrogate();
        return pair ? TextRange{caret - 2, 2} : TextRange{caret - 1, 1};
    }

    QTextCursor cursor = textCursor();
    const auto extended = [&](QTextCursor::MoveOperation operation) {
        if (!cursor.hasSelection())
            cursor.movePosition(operation, QTextCursor::KeepAnchor);
        return TextRange::between(cursor.anchor(), cursor.position());
    };
    if (event->matches(QKeySequence::Delete))
        return extended(QTextCursor::NextCharacter);
    if (event->matches(QKeySequence::DeleteEndOfWord))
        return extended(QTextCursor::NextWord);
    if (event->matches(QKeySequence::DeleteStartOfWord))
        return extended(QTextCursor::PreviousWord);
    if (isDeleteEndOfLine(event)) {
        if (cursor.hasSelection())
            return selection;
        // At the end of a line the line break goes, joining the next line.
        if (cursor.atBlockEnd())
            cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        else
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        return TextRange::between(cursor.anchor(), cursor.position());
    }
    if (event->matches(QKeySequence::DeleteCompleteLine)) {
        const QTextBlock block = cursor.block();
        const qsizetype start = block.position();
        const qsizetype end = std::min<qsizetype>(block.position() + block.length(), m_text.size());
        return TextRange{start, end - start};
    }
    return std::nullopt;
}

// In overwrite mode a typed character takes the place of the next one, except at the end of a line.
TextRange MarkdownPlatformTextView::typingRange() const
{
    QTextCursor cursor = textCursor();
    if (!overwriteMode() || cursor.hasSelection() || cursor.atBlockEnd())
        return selectedRange();
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    return TextRange::between(cursor.anchor(), cursor.position());
}

void MarkdownPlatformTextView::keyPressEvent(QKeyEvent* event)
{
    if (isReadOnly()) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    if (event->matches(QKeySequence::Undo)) {
        undo();
        return;
    }
    if (event->matches(QKeySequence::Redo)) {
        redo();
        return;
    }
    if (event->matches(QKeySequence::Cut)) {
        cut();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        paste();
        return;
    }
    // Both Return and Shift+Return make a plain line break; Qt would put U+2028 for the second.
    if (event->matches(QKeySequence::InsertParagraphSeparator) || event->matches(QKeySequence::InsertLineSeparator)) {
        insertTypedText(selectedRange(), QStringLiteral("\n"), TextChangeOrigin::Typing, std::nullopt);
        return;
    }
    if (const std::optional<TextRange> range = deletionRangeForKey(event)) {
        if (!range->isEmpty())
            submitInput(*range, QString(), TextChangeOrigin::Deletion);
        return;
    }
    const bool tabKey = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (!(tabKey && tabChangesFocus()) && isAcceptableKeyInput(event)) {
        insertTypedText(typingRange(), normalizedLineBreaks(event->text()), TextChangeOrigin::Typing, std::nullopt);
        return;
    }
    // Movement, selection, copy and keys that change nothing.
    withScrollKeptWhileSuppressed([&] { QTextEdit::keyPressEvent(event); });
}

// ---------------------------------------------------------------------------------------------------------
// Input method

QVariant MarkdownPlatformTextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    return inputMethodQuery(query, QVariant());
}

// QTextEdit answers with places in its viewport, but the view is the focus widget and Qt hands its answers on to the
// input method as places in the view: the viewport's own place in the view (the frame and the side insets, which
// are viewport margins) is added, or the candidate list would open away from the pre-edit by as much. Places the
// input method asks about come the other way.
QVariant MarkdownPlatformTextView::inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const
{
    const QPoint origin = viewport()->pos();
    switch (argument.userType()) {
    case QMetaType::QRectF:
        argument = argument.toRectF().translated(-origin);
        break;
    case QMetaType::QPointF:
        argument = argument.toPointF() - origin;
        break;
    case QMetaType::QRect:
        argument = argument.toRect().translated(-origin);
        break;
    case QMetaType::QPoint:
        argument = argument.toPoint() - origin;
        break;
    default:
        break;
    }
    const QVariant answer = QTextEdit::inputMethodQuery(query, argument);
    // The clip rectangle is the widget's own, already in its coordinates.
    if (query == Qt::ImInputItemClipRectangle)
        return answer;
    switch (answer.userType()) {
    case QMetaType::QRectF: {
        QRectF rectangle = answer.toRectF().translated(origin);
        // An editor that paints its own caret leaves Qt's without width, and a rectangle without width is no
        // rectangle to Qt's input method: it hands it on unmapped, the view's coordinates taken for the window's,
        // and the candidate list opens away from the pre-edit by the view's place in the window.
        if (query == Qt::ImCursorRectangle || query == Qt::ImAnchorRectangle)
            rectangle.setWidth(std::max<qreal>(rectangle.width(), 1));
        return rectangle;
    }
    case QMetaType::QPointF:
        return answer.toPointF() + origin;
    case QMetaType::QRect:
        return answer.toRect().translated(origin);
    case QMetaType::QPoint:
        return answer.toPoint() + origin;
    default:
        return answer;
    }
}

void MarkdownPlatformTextView::inputMethodEvent(QInputMethodEvent* event)
{
    event->accept();
    if (isReadOnly())
        return;
    if (m_delegate)
        m_delegate->willHandleInputMethodEvent(*this, *event);
    handleInputMethodEvent(*event);
    if (m_delegate)
        m_delegate->didHandleInputMethodEvent(*this);
}

bool MarkdownPlatformTextView::acceptsMarkedText(const MarkedText& proposed, TextRange replaced)
{
    return !m_delegate || m_delegate->shouldSetMarkedText(*this, proposed, replaced);
}

void MarkdownPlatformTextView::handleInputMethodEvent(const QInputMethodEvent& event)
{
    const TextRange selection = selectedRange();
    const QString commit = normalizedLineBreaks(event.commitString());
    const bool commits = !commit.isEmpty() || event.replacementLength() > 0;
    // Whether the delegate has already agreed to the pre-edit, asked before the range it replaces went away.
    bool preeditAgreed = false;
    if (commits) {
        // The commit ends the composition; its pre-edit must not linger in a block the commit leaves, and the
        // delegate hears of the committed text with no composition left.
        const bool replacesPreedit = !event.preeditString().isEmpty() && commit.isEmpty();
        clearPreeditArea();
        updateMarkedText();
        // Qt removes the selection first and then replaces the range given relative to the caret that leaves.
        const qsizetype lengthAfterRemoval = m_text.size() - selection.length;
        const TextRange second = clampedRange(
            TextRange{selection.location + event.replacementStart(), event.replacementLength()}, lengthAfterRemoval);
        const qsizetype caret = selection.location;
        qsizetype caretAfter = second.location + commit.size();
        if (caret < second.location)
            caretAfter = caret;
        else if (caret > second.end())
            caretAfter = caret + commit.size() - second.length;
        const TextChange change =
            selection.isEmpty()
                ? TextChange{second, m_text.mid(second.location, second.length), commit, TextChangeOrigin::InputMethod}
                : foldSequentialEdits(m_text, selection, QString(), second, commit, TextChangeOrigin::InputMethod);
        ChangeOutcome outcome = ChangeOutcome::Unchanged;
        if (replacesPreedit) {
            // A pre-edit over the input method's replacement range: the delegate hears of the composition before
            // the range is removed under it.
            if (!acceptsMarkedText(MarkedText{caretAfter, event.preeditString()}, change.range)) {
                updateMarkedText();
                return;
            }
            preeditAgreed = true;
            outcome = submit(change, TextRange{caretAfter, 0});
        } else if (commit.isEmpty()) {
            outcome = submit(change, TextRange{caretAfter, 0});
        } else {
            outcome = insertTypedText(change.range, commit, TextChangeOrigin::InputMethod, TextRange{caretAfter, 0});
        }
        if (outcome != ChangeOutcome::Applied && outcome != ChangeOutcome::Unchanged) {
            updateMarkedText();
            return;
        }
    }

    if (!preeditAgreed && event.preeditString() != currentPreeditText() && !event.preeditString().isEmpty()) {
        // A composition replaces the selection, which is a change of the text like any other; the delegate is
        // asked first, so that the composition it starts covers the selection.
        const TextRange replaced = selectedRange();
        if (!acceptsMarkedText(MarkedText{replaced.location, event.preeditString()}, replaced)) {
            updateMarkedText();
            return;
        }
        if (!replaced.isEmpty() &&
            submitInput(replaced, QString(), TextChangeOrigin::InputMethod) != ChangeOutcome::Applied) {
            updateMarkedText();
            return;
        }
    }

    // Qt shows the pre-edit in the layout, outside the document; the commit was applied above.
    QInputMethodEvent rest(event.preeditString(), event.attributes());
    withScrollKeptWhileSuppressed([&] { QTextEdit::inputMethodEvent(&rest); });
    updateMarkedText();
}

QString MarkdownPlatformTextView::currentPreeditText() const
{
    const QTextLayout* layout = textCursor().block().layout();
    return layout ? layout->preeditAreaText() : QString();
}

void MarkdownPlatformTextView::clearPreeditArea()
{
    if (!m_markedText)
        return;
    const QTextBlock block = document()->findBlock(int(m_markedText->location));
    if (!block.isValid() || !block.layout())
        return;
    ++m_applyingDepth;
    block.layout()->setPreeditArea(-1, QString());
    document()->markContentsDirty(block.position(), block.length());
    --m_applyingDepth;
}

void MarkdownPlatformTextView::updateMarkedText()
{
    std::optional<MarkedText> current;
    const QTextBlock block = textCursor().block();
    if (const QTextLayout* layout = block.layout(); layout && !layout->preeditAreaText().isEmpty())
        current = MarkedText{block.position() + layout->preeditAreaPosition(), layout->preeditAreaText()};
    if (current == m_markedText)
        return;
    m_markedText = current;
    if (m_delegate)
        m_delegate->didChangeMarkedText(*this, m_markedText);
}

// ---------------------------------------------------------------------------------------------------------
// Mouse: drags of the selection and the middle-click paste

bool MarkdownPlatformTextView::selectionPasteAvailable() const
{
    return !isReadOnly() && selectionClipboardMimeData() != nullptr;
}

void MarkdownPlatformTextView::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::MiddleButton && selectionPasteAvailable()) {
        // QTextEdit would move the caret before pasting; the caret moves only once the paste is agreed.
        m_middlePressed = true;
        event->accept();
        return;
    }
    const TextRange selection = selectedRange();
    const bool tripleClick = m_sinceDoubleClick.isValid() &&
                             m_sinceDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval();
    if (event->button() == Qt::LeftButton && !(event->modifiers() & Qt::ShiftModifier) && !tripleClick &&
        !selection.isEmpty() && selection.contains(positionAtViewportPoint(point))) {
        // A press on the selection may start a drag. QTextEdit would run that drag itself and delete the
        // moved text without asking; this view runs it instead.
        m_drag = std::make_unique<PendingDrag>();
        m_drag->pressPosition = point;
        event->accept();
        return;
    }
    QTextEdit::mousePressEvent(event);
}

void MarkdownPlatformTextView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_drag && !m_drag->running) {
        const int distance = (event->position().toPoint() - m_drag->pressPosition).manhattanLength();
        if ((event->buttons() & Qt::LeftButton) && distance >= QApplication::startDragDistance())
            startDrag();
        event->accept();
        return;
    }
    QTextEdit::mouseMoveEvent(event);
}

void MarkdownPlatformTextView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::MiddleButton && m_middlePressed) {
        m_middlePressed = false;
        event->accept();
        const qsizetype position = positionAtViewportPoint(point);
        pasteSelectionAt(position);
        return;
    }
    if (event->button() == Qt::LeftButton && m_drag && !m_drag->running) {
        // A click on the selection without a drag puts the caret there, as QTextEdit does.
        m_drag.reset();
        event->accept();
        setSelectedRange(TextRange{positionAtViewportPoint(point), 0});
        return;
    }
    QTextEdit::mouseReleaseEvent(event);
}

void MarkdownPlatformTextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_drag.reset();
    m_sinceDoubleClick.start();
    QTextEdit::mouseDoubleClickEvent(event);
}

void MarkdownPlatformTextView::startDrag()
{
    const TextRange source = selectedRange();
    std::unique_ptr<QMimeData> data(createMimeDataFromSelection());
    if (!data) {
        m_drag.reset();
        return;
    }
    m_drag->running = true;
    m_drag->source = source;
    m_drag->data = data.get();
    const QString movedText = m_text.mid(source.location, source.length);
    const Qt::DropActions actions = isReadOnly() ? Qt::CopyAction : (Qt::CopyAction | Qt::MoveAction);
    const Qt::DropAction action = execDrag(std::move(data), actions, isReadOnly() ? Qt::CopyAction : Qt::MoveAction);
    const bool droppedInside = m_drag->droppedInside;
    m_drag.reset();
    // Moved to another widget or program: the text leaves this view, if the owner agrees and it is still there.
    if (action == Qt::MoveAction && !droppedInside && source.end() <= m_text.size() &&
        m_text.mid(source.location, source.length) == movedText)
        submitInput(source, QString(), TextChangeOrigin::DragMove);
}

Qt::DropAction MarkdownPlatformTextView::execDrag(std::unique_ptr<QMimeData> data, Qt::DropActions actions,
                                                  Qt::DropAction defaultAction)
{
    auto* drag = new QDrag(this);
    drag->setMimeData(data.release());
    return drag->exec(actions, defaultAction);
}

void MarkdownPlatformTextView::dropEvent(QDropEvent* event)
{
    // Let QTextEdit take down its drop caret and scroll timer; the drop itself is handled here.
    QDragLeaveEvent leave;
    QTextEdit::dragLeaveEvent(&leave);

    const QMimeData* data = event->mimeData();
    if (isReadOnly() || !canInsertFromMimeData(data)) {
        event->ignore();
        return;
    }
    const qsizetype position = positionAtViewportPoint(event->position().toPoint());
    const bool internal = m_drag && m_drag->running && data == m_drag->data;
    if (internal && event->dropAction() == Qt::MoveAction) {
        m_drag->droppedInside = true;
        const TextRange source = m_drag->source;
        if (position >= source.location && position <= source.end()) {
            event->setDropAction(Qt::IgnoreAction);
            event->accept();
            return;
        }
        // Taking the text out and putting it in is one change, so the owner is asked once and one undo
        // brings both back.
        const QString moved = m_text.mid(source.location, source.length);
        const qsizetype target = position < source.location ? position : position - source.length;
        const TextChange change =
            foldSequentialEdits(m_text, source, QString(), TextRange{target, 0}, moved, TextChangeOrigin::DragMove);
        if (submit(change, TextRange{target, moved.size()}) == ChangeOutcome::Applied)
            event->acceptProposedAction();
        else
            event->ignore();
        return;
    }
    const ChangeOutcome outcome =
        insertMimeData(data, TextRange{position, 0}, internal ? TextChangeOrigin::DragMove : TextChangeOrigin::Drop);
    if (internal)
        m_drag->droppedInside = true;
    // A refused drop must not let the source delete what it moved.
    if (outcome == ChangeOutcome::Applied)
        event->acceptProposedAction();
    else
        event->ignore();
}

// ---------------------------------------------------------------------------------------------------------
// Context menu

void MarkdownPlatformTextView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

QMenu* MarkdownPlatformTextView::createContextMenu()
{
    auto* menu = new QMenu(this);
    const bool editable = !isReadOnly();
    const bool selected = !selectedRange().isEmpty();
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);

    QAction* undoAction = menu->addAction(tr("&Undo"), this, &MarkdownPlatformTextView::undo);
    undoAction->setEnabled(editable && canUndo());
    undoAction->setObjectName(QStringLiteral("undo"));
    QAction* redoAction = menu->addAction(tr("&Redo"), this, &MarkdownPlatformTextView::redo);
    redoAction->setEnabled(editable && canRedo());
    redoAction->setObjectName(QStringLiteral("redo"));
    menu->addSeparator();
    QAction* cutAction = menu->addAction(tr("Cu&t"), this, &MarkdownPlatformTextView::cut);
    cutAction->setEnabled(editable && selected);
    cutAction->setObjectName(QStringLiteral("cut"));
    QAction* copyAction = menu->addAction(tr("&Copy"), this, &MarkdownPlatformTextView::copy);
    copyAction->setEnabled(selected);
    copyAction->setObjectName(QStringLiteral("copy"));
    QAction* pasteAction = menu->addAction(tr("&Paste"), this, &MarkdownPlatformTextView::paste);
    pasteAction->setEnabled(editable && clipboard && canInsertFromMimeData(clipboard));
    pasteAction->setObjectName(QStringLiteral("paste"));
    QAction* deleteAction = menu->addAction(tr("Delete"), this, &MarkdownPlatformTextView::deleteSelection);
    deleteAction->setEnabled(editable && selected);
    deleteAction->setObjectName(QStringLiteral("delete"));
    menu->addSeparator();
    QAction* selectAllAction = menu->addAction(tr("Select All"), this, &QTextEdit::selectAll);
    selectAllAction->setEnabled(!m_text.isEmpty());
    selectAllAction->setObjectName(QStringLiteral("selectAll"));
    return menu;
}

// ---------------------------------------------------------------------------------------------------------
// Selection

TextRange MarkdownPlatformTextView::selectedRange() const
{
    const QTextCursor cursor = textCursor();
    return TextRange::between(cursor.anchor(), cursor.position());
}

void MarkdownPlatformTextView::setSelectedRange(TextRange range, bool keepScrollPosition)
{
    setCursorQuietly(clampedRange(range, m_text.size()), keepScrollPosition);
    reportSelectionIfChanged();
}

void MarkdownPlatformTextView::setCursorQuietly(TextRange selection, bool keepScrollPosition)
{
    QTextCursor cursor(document());
    cursor.setPosition(int(selection.location));
    cursor.setPosition(int(selection.end()), QTextCursor::KeepAnchor);
    const int horizontal = horizontalScrollBar()->value();
    const int vertical = verticalScrollBar()->value();
    ++m_applyingDepth;
    setTextCursor(cursor);
    --m_applyingDepth;
    if (keepScrollPosition) {
        horizontalScrollBar()->setValue(horizontal);
        verticalScrollBar()->setValue(vertical);
    }
}

void MarkdownPlatformTextView::reportSelectionIfChanged()
{
    if (m_applyingDepth > 0)
        return;
    const TextRange selection = selectedRange();
    if (selection == m_reportedSelection)
        return;
    m_reportedSelection = selection;
    if (m_delegate)
        m_delegate->didChangeSelection(*this, selection);
}

// ---------------------------------------------------------------------------------------------------------
// Document, typography and the check against changes that bypass the funnel

qreal MarkdownPlatformTextView::toLayoutUnit(qreal pixels)
{
    if (!std::isfinite(pixels))
        return 0;
    return std::round(pixels * 64.0) / 64.0;
}

QTextBlockFormat MarkdownPlatformTextView::blockFormat() const
{
    QTextBlockFormat format;
    if (m_typography.lineHeight > 0)
        format.setLineHeight(m_typography.lineHeight, QTextBlockFormat::FixedHeight);
    format.setBottomMargin(m_typography.paragraphSpacing);
    return format;
}

// Top and bottom insets scroll with the text, so they are the document's own margins, set with the typography;
// later changes of them move the scroll range instead (layoutOffset). Side insets are margins of the visible
// area (nothing scrolls sideways), except a few pixels of each kept in the document for marks painted a little
// beyond their characters: moving the text column then costs no relayout, and a column of unchanged width none
// at all.
qreal MarkdownPlatformTextView::sidePadding(qreal inset)
{
    return std::min<qreal>(4, inset);
}

void MarkdownPlatformTextView::applyInsets(QTextDocument* target) const
{
    const QMarginsF& insets = m_typography.insets;
    QTextFrameFormat frame = target->rootFrame()->frameFormat();
    const qreal left = sidePadding(insets.left());
    const qreal right = sidePadding(insets.right());
    if (frame.topMargin() == insets.top() && frame.bottomMargin() == insets.bottom() && frame.leftMargin() == left &&
        frame.rightMargin() == right)
        return;
    frame.setLeftMargin(left);
    frame.setRightMargin(right);
    frame.setTopMargin(insets.top());
    frame.setBottomMargin(insets.bottom());
    target->rootFrame()->setFrameFormat(frame);
}

void MarkdownPlatformTextView::applySideInsets()
{
    const QMarginsF& insets = m_typography.insets;
    const QMargins margins(int(std::lround(insets.left() - sidePadding(insets.left()))), 0,
                           int(std::lround(insets.right() - sidePadding(insets.right()))), 0);
    if (viewportMargins() != margins)
        setViewportMargins(margins);
}

// Measured on the view itself: the viewport follows a resize of the view only once its margins are laid out.
QSize MarkdownPlatformTextView::visibleAreaSize() const
{
    const QScrollBar* bar = verticalScrollBar();
    const int barWidth = bar->isVisibleTo(this) ? bar->width() : 0;
    const QRect contents = contentsRect();
    return QSize(std::max(0, contents.width() - barWidth), viewport()->height());
}

void MarkdownPlatformTextView::applyTypography(QTextDocument* target) const
{
    target->setDefaultFont(m_typography.font);
    applyInsets(target);
    applyBlockFormats(target);
}

void MarkdownPlatformTextView::applyBlockFormats(QTextDocument* target) const
{
    QTextCursor cursor(target);
    cursor.select(QTextCursor::Document);
    cursor.setBlockFormat(blockFormat());
}

void MarkdownPlatformTextView::setTypography(const Typography& typography)
{
    Typography rounded = typography;
    rounded.lineHeight = toLayoutUnit(typography.lineHeight);
    rounded.paragraphSpacing = std::max<qreal>(0, toLayoutUnit(typography.paragraphSpacing));
    rounded.insets = roundedInsets(typography.insets);
    if (rounded == m_typography)
        return;
    if (rounded.font == m_typography.font && rounded.lineHeight == m_typography.lineHeight &&
        rounded.paragraphSpacing == m_typography.paragraphSpacing) {
        setTextInsets(rounded.insets);
        return;
    }
    m_typography = rounded;
    applySideInsets();
    ++m_applyingDepth;
    withLayoutDeferred([this] {
        // The widget font is what QTextEdit hands the document on every font change, so both must agree.
        setFont(m_typography.font);
        applyTypography(document());
    });
    --m_applyingDepth;
}

QMarginsF MarkdownPlatformTextView::roundedInsets(const QMarginsF& insets)
{
    return QMarginsF(std::max<qreal>(0, toLayoutUnit(insets.left())), std::max<qreal>(0, toLayoutUnit(insets.top())),
                     std::max<qreal>(0, toLayoutUnit(insets.right())),
                     std::max<qreal>(0, toLayoutUnit(insets.bottom())));
}

void MarkdownPlatformTextView::setTextInsets(const QMarginsF& insets)
{
    const QMarginsF rounded = roundedInsets(insets);
    if (rounded == m_typography.insets)
        return;
    const int offset = verticalScrollOffset();
    m_typography.insets = rounded;
    applySideInsets();
    const QTextFrameFormat frame = document()->rootFrame()->frameFormat();
    // The few pixels of the side insets kept inside the layout change only for insets narrower than them.
    if (frame.leftMargin() != sidePadding(rounded.left()) || frame.rightMargin() != sidePadding(rounded.right())) {
        ++m_applyingDepth;
        withLayoutDeferred([this] { applyInsets(document()); });
        --m_applyingDepth;
    }
    updateLayoutShift();
    // The text moves on screen with its top inset, as it would with the layout's own margin.
    setVerticalScrollOffset(offset);
}

void MarkdownPlatformTextView::updateLayoutShift()
{
    const QTextFrameFormat frame = document()->rootFrame()->frameFormat();
    const int top = int(std::lround(frame.topMargin() - m_typography.insets.top()));
    const int bottom = int(std::lround(frame.bottomMargin() - m_typography.insets.bottom()));
    if (top == m_layoutTopShift && bottom == m_layoutBottomShift)
        return;
    m_layoutTopShift = top;
    m_layoutBottomShift = bottom;
    applyShiftedScrollRange();
}

// QTextEdit sets the range from the layout's size, from 0 to the layout's height below the visible area; the
// range the writer scrolls over starts where the top inset begins and ends where the bottom inset does.
void MarkdownPlatformTextView::followLayoutScrollRange(int minimum, int maximum)
{
    if (m_shiftingScrollRange)
        return;
    m_layoutScrollMinimum = minimum;
    m_layoutScrollMaximum = maximum;
    if (m_layoutTopShift != 0 || m_layoutBottomShift != 0)
        applyShiftedScrollRange();
}

void MarkdownPlatformTextView::applyShiftedScrollRange()
{
    const int minimum = m_layoutScrollMinimum + m_layoutTopShift;
    const int maximum = std::max(minimum, m_layoutScrollMaximum - m_layoutBottomShift);
    m_shiftingScrollRange = true;
    verticalScrollBar()->setRange(minimum, maximum);
    m_shiftingScrollRange = false;
}

int MarkdownPlatformTextView::scrollMaximum() const
{
    return verticalScrollBar()->maximum() - m_layoutTopShift;
}

void MarkdownPlatformTextView::raiseScrollMaximum(int maximum)
{
    m_shiftingScrollRange = true;
    verticalScrollBar()->setMaximum(maximum + m_layoutTopShift);
    m_shiftingScrollRange = false;
}

// QTextDocumentLayout lays the whole text out at once, on the spot, for a change of the root frame's format or
// of formats across the text; only a change of the page size or the default font makes it start over from the
// top in steps. With the page size taken away during the change, the layout merely forgets its lines, and
// giving the page size back starts one layout in steps.
void MarkdownPlatformTextView::withLayoutDeferred(const std::function<void()>& change)
{
    QTextDocument* target = document();
    const QSizeF page = target->pageSize();
    if (page.isNull()) {
        change();
        return;
    }
    const int offset = verticalScrollOffset();
    if (hasOnDemandLayout()) {
        change();
    } else {
        target->setPageSize(QSizeF(0, 0));
        change();
        target->setPageSize(page);
    }
    updateLayoutShift();
    // What the viewport shows is laid out now; the rest follows in Qt's steps.
    layOutThrough(offset + viewport()->height());
    refreshScrollRange();
    setVerticalScrollOffset(offset);
}

void MarkdownPlatformTextView::setCaretWidth(int pixels)
{
    m_caretWidth = std::max(0, pixels);
    setCursorWidth(m_caretWidth);
}

std::unique_ptr<QTextDocument> MarkdownPlatformTextView::makeEmptyDocument(QStringView textToCome) const
{
    auto created = std::make_unique<QTextDocument>();
    created->setUndoRedoEnabled(false);
    prepareDocumentLayout(*created);
    // Qt finds each paragraph's direction by reading its characters up to the first strong one, and does
    // so for every paragraph below an edit at every keystroke. Without right-to-left text every paragraph
    // runs left to right anyway, so that answer is given once for the whole document.
    if (!hasRightToLeftText(textToCome)) {
        QTextOption option = created->defaultTextOption();
        option.setTextDirection(Qt::LeftToRight);
        created->setDefaultTextOption(option);
    }
    applyTypography(created.get());
    return created;
}

// Large texts load in one edit of a detached document whose first block already has the block format, so
// that every block inherits it; laying out then continues in the background once the document is shown.
std::unique_ptr<QTextDocument> MarkdownPlatformTextView::makeDocument(const QString& text) const
{
    std::unique_ptr<QTextDocument> created = makeEmptyDocument(text);
    if (!text.isEmpty()) {
        QTextCursor cursor(created.get());
        cursor.beginEditBlock();
        cursor.insertText(text, m_typingFormat);
        cursor.endEditBlock();
    }
    return created;
}

bool MarkdownPlatformTextView::hasRightToLeftText(QStringView text)
{
    // Nothing below the Hebrew block is strongly right to left.
    constexpr char16_t firstRightToLeft = 0x0590;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar unit = text[index];
        if (unit.unicode() < firstRightToLeft)
            continue;
        char32_t codePoint = unit.unicode();
        if (unit.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate())
            codePoint = QChar::surrogateToUcs4(unit, text[++index]);
        const QChar::Direction direction = QChar::direction(codePoint);
        if (direction == QChar::DirR || direction == QChar::DirAL)
            return true;
    }
    return false;
}

void MarkdownPlatformTextView::noteInsertedText(QStringView inserted)
{
    allowRightToLeft(document(), inserted);
}

void MarkdownPlatformTextView::allowRightToLeft(QTextDocument* target, QStringView inserted)
{
    QTextOption option = target->defaultTextOption();
    if (option.textDirection() == Qt::LayoutDirectionAuto || !hasRightToLeftText(inserted))
        return;
    // Qt lays the text out again from the top, in steps in the background.
    option.setTextDirection(Qt::LayoutDirectionAuto);
    target->setDefaultTextOption(option);
}

void MarkdownPlatformTextView::installDocument(std::unique_ptr<QTextDocument> owned)
{
    ++m_applyingDepth;
    // QTextEdit deletes the document it replaces when that is its child, as every document of this view is.
    QTextDocument* created = owned.release();
    created->setParent(this);
    setDocument(created);
    // QTextEdit hands a new document the widget's font and its own undo setting; neither is wanted.
    created->setUndoRedoEnabled(false);
    if (created->defaultFont() != m_typography.font)
        created->setDefaultFont(m_typography.font);
    setCursorWidth(m_caretWidth);
    --m_applyingDepth;
    // A new document's layout has the insets as its own margins.
    updateLayoutShift();
    connect(created, &QTextDocument::contentsChange, this, &MarkdownPlatformTextView::onContentsChange);
    m_reportedDocumentSize = QSizeF();
    connect(created->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this](const QSizeF& size) { m_reportedDocumentSize = size; });
    m_markedText.reset();
    documentInstalled();
}

void MarkdownPlatformTextView::onContentsChange(int position, int charsRemoved, int charsAdded)
{
    if (m_applyingDepth > 0)
        return;
    // Format changes and the input method's pre-edit also arrive here, with as many characters added as
    // removed; only a real difference from the view's copy of the text is a change.
    const qsizetype documentLength = document()->characterCount() - 1;
    if (charsRemoved == charsAdded && documentLength == m_text.size()) {
        const qsizetype start = std::clamp<qsizetype>(position, 0, documentLength);
        const qsizetype end = std::clamp<qsizetype>(qsizetype(position) + charsAdded, start, documentLength);
        QTextCursor cursor(document());
        cursor.setPosition(int(start));
        cursor.setPosition(int(end), QTextCursor::KeepAnchor);
        QString current = cursor.selectedText();
        current.replace(kParagraphSeparator, u'\n');
        if (QStringView(m_text).mid(start, end - start) == current)
            return;
    }
    const QString now = documentRawText();
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(now.size(), m_text.size());
    while (prefix < shorter && now.at(prefix) == m_text.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && now.at(now.size() - 1 - suffix) == m_text.at(m_text.size() - 1 - suffix))
        ++suffix;
    if (prefix == now.size() && prefix == m_text.size())
        return;
    TextChange change;
    change.range = TextRange{prefix, m_text.size() - suffix - prefix};
    change.replacedText = m_text.mid(prefix, change.range.length);
    change.replacement = now.mid(prefix, now.size() - suffix - prefix);
    change.origin = TextChangeOrigin::Unfunnelled;
    noteInsertedText(change.replacement);
    m_text = now;
    ++m_textGeneration;
    // QTextEdit's setPlainText and clear reset the document's formats; the look is put back.
    ++m_applyingDepth;
    withLayoutDeferred([this] { applyTypography(document()); });
    --m_applyingDepth;
    emit documentTextChanged(change);
    if (m_delegate)
        m_delegate->didChangeText(*this, change);
}

// ---------------------------------------------------------------------------------------------------------
// Layout and scrolling

int MarkdownPlatformTextView::verticalScrollOffset() const
{
    return verticalScrollBar()->value() - m_layoutTopShift;
}

void MarkdownPlatformTextView::setVerticalScrollOffset(int pixels)
{
    verticalScrollBar()->setValue(pixels + m_layoutTopShift);
}

qreal MarkdownPlatformTextView::documentHeight() const
{
    return document()->documentLayout()->documentSize().height() - m_layoutTopShift - m_layoutBottomShift;
}

namespace {

// Blocks beyond the layout's progress have no lines yet, and every relayout clears them again.
bool hasLines(const QTextBlock& block)
{
    return block.isValid() && block.layout() && block.layout()->lineCount() > 0;
}

// The lines of a laid-out block in document coordinates, without the spacing below them.
QRectF linesRect(const QTextBlock& block)
{
    const QTextLayout* layout = block.layout();
    return layout->boundingRect().translated(layout->position());
}

} // namespace

// The box of the first block the layout has not reached lays out Qt's next step, from where it stopped; unlike
// documentSize() or the last block's box, nothing beyond the step is laid out.
qsizetype MarkdownPlatformTextView::layOutThrough(qreal documentY) const
{
    const qreal y = documentY + m_layoutTopShift;
    const QTextDocument& text = *document();
    QAbstractTextDocumentLayout* layout = text.documentLayout();
    qsizetype reached = laidOutLength();
    while (reached < m_text.size()) {
        const QTextBlock next = text.findBlock(int(reached));
        const QTextBlock previous = next.previous();
        if (previous.isValid() && layout->blockBoundingRect(previous).bottom() >= y)
            break;
        layout->blockBoundingRect(next);
        // A document without a page size (a view never shown) is not laid out at all.
        const qsizetype after = laidOutLength();
        if (after <= reached)
            break;
        reached = after;
    }
    return reached;
}

bool MarkdownPlatformTextView::isLaidOutCompletely() const
{
    return hasLines(document()->lastBlock());
}

qsizetype MarkdownPlatformTextView::laidOutLength() const
{
    const QTextDocument& text = *document();
    if (hasLines(text.lastBlock()))
        return m_text.size();
    // The first block without lines, found by halving: every block before it has lines.
    int low = 0;
    int high = text.blockCount() - 1;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (hasLines(text.findBlockByNumber(middle)))
            low = middle + 1;
        else
            high = middle;
    }
    return text.findBlockByNumber(low).position();
}

// QTextEdit reads the layout afresh whenever the layout reports a size, and takes the extent from the laid-out
// part and an estimate for the rest, never from the reported value: repeating the last report is enough.
void MarkdownPlatformTextView::refreshScrollRange()
{
    emit document()->documentLayout()->documentSizeChanged(m_reportedDocumentSize);
}

// Qt's rectangle of a block covers the glyphs' natural height; the box owners add up is the block's fixed
// lines and the paragraph spacing below them, which reaches exactly to the next block's top.
QRectF MarkdownPlatformTextView::blockBox(const QTextBlock& block) const
{
    if (!block.isValid())
        return QRectF();
    QRectF rect = document()->documentLayout()->blockBoundingRect(block);
    if (m_typography.lineHeight > 0 && block.layout())
        rect.setHeight(block.layout()->lineCount() * m_typography.lineHeight);
    rect.setHeight(rect.height() + m_typography.paragraphSpacing);
    return rect.translated(0, -m_layoutTopShift);
}

QRectF MarkdownPlatformTextView::blockBoundingRect(int blockNumber) const
{
    return blockBox(document()->findBlockByNumber(blockNumber));
}

QRectF MarkdownPlatformTextView::blockBoundingRectAt(qsizetype position) const
{
    return blockBox(document()->findBlock(int(std::clamp<qsizetype>(position, 0, m_text.size()))));
}

int MarkdownPlatformTextView::blockNumberAt(qsizetype position) const
{
    return document()->findBlock(int(std::clamp<qsizetype>(position, 0, m_text.size()))).blockNumber();
}

qsizetype MarkdownPlatformTextView::positionAtViewportPoint(QPoint point) const
{
    if (isLaidOutCompletely())
        return cursorForPosition(point).position();
    const QPointF origin(horizontalScrollBar()->value(), verticalScrollOffset());
    return cursorForPosition((pointInsideText(point + origin) - origin).toPoint()).position();
}

QPointF MarkdownPlatformTextView::pointInsideText(QPointF documentPoint) const
{
    const QTextDocument& text = *document();
    QAbstractTextDocumentLayout* layout = text.documentLayout();
    const qreal shift = m_layoutTopShift;
    const qreal y = documentPoint.y() + shift;
    layOutThrough(documentPoint.y());
    // The last laid-out block whose box starts at or above the point, found by halving: the laid-out blocks
    // come first.
    int low = 0;
    int high = text.blockCount() - 1;
    while (low < high) {
        const int middle = low + (high - low + 1) / 2;
        const QTextBlock block = text.findBlockByNumber(middle);
        if (hasLines(block) && layout->blockBoundingRect(block).top() <= y)
            low = middle;
        else
            high = middle - 1;
    }
    QTextBlock block = text.findBlockByNumber(low);
    if (!hasLines(block))
        layout->blockBoundingRect(block);
    QRectF lines = linesRect(block);
    if (y >= lines.bottom() && block.next().isValid()) {
        block = block.next();
        layout->blockBoundingRect(block);
        lines = linesRect(block);
    }
    if (lines.height() < 1)
        return QPointF(documentPoint.x(), lines.top() - shift);
    return QPointF(documentPoint.x(), std::clamp(y, lines.top() + 0.5, lines.bottom() - 0.5) - shift);
}

// A press, a drag or a double click over a text still being laid out is moved into the nearest line first, so
// that Qt's own hit test answers the character there (see pointInsideText).
bool MarkdownPlatformTextView::viewportEvent(QEvent* event)
{
    const QEvent::Type type = event->type();
    // A viewport that moves inside the view (new side insets) or changes size (the lines wrap anew) moves the
    // caret on screen without the caret moving in the text, which is all QTextEdit tells the input method of.
    if (type == QEvent::Move || type == QEvent::Resize)
        updateMicroFocus(Qt::ImQueryInput);
    const bool pointer = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                         type == QEvent::MouseButtonDblClick ||
                         (type == QEvent::MouseMove && static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton);
    if (!pointer || m_text.isEmpty() || isLaidOutCompletely())
        return QTextEdit::viewportEvent(event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPointF origin(horizontalScrollBar()->value(), verticalScrollOffset());
    const QPointF inside = pointInsideText(mouse->position() + origin) - origin;
    if (inside == mouse->position())
        return QTextEdit::viewportEvent(event);
    QMouseEvent moved(type, inside, mouse->globalPosition(), mouse->button(), mouse->buttons(), mouse->modifiers(),
                      mouse->pointingDevice());
    const bool handled = QTextEdit::viewportEvent(&moved);
    event->setAccepted(moved.isAccepted());
    return handled;
}

} // namespace lumaroo
