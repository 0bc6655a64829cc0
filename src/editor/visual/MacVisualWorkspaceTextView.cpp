#include "editor/visual/MacVisualWorkspaceTextView.h"

#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/VisualDisplayAttributes.h"
#include "workspace/visual/MarkdownVisualSurfaceParticipant.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <memory>

namespace lumaroo {

namespace {

constexpr qreal quoteBarSpacing = 18;
constexpr qreal quoteBarOffset = 5;
constexpr qreal quoteBarWidth = 2;
constexpr int inputRevealMargin = 12;

// The format of the character at `offset` within the block (the block's own format past its last fragment).
QTextCharFormat formatAtBlockOffset(const QTextBlock& block, int offset)
{
    const int position = block.position() + offset;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (position >= fragment.position() && position < fragment.position() + fragment.length())
            return fragment.charFormat();
    }
    return block.charFormat();
}

// Where the next block starts: a block's box leaves out the spacing below it, which the bars cross.
qreal blockBottom(QAbstractTextDocumentLayout* layout, const QTextBlock& block)
{
    const QTextBlock next = block.next();
    return next.isValid() ? layout->blockBoundingRect(next).top() : layout->blockBoundingRect(block).bottom();
}

} // namespace

MacVisualWorkspaceTextView::MacVisualWorkspaceTextView(QWidget* parent) : MarkdownPlatformTextView(parent) {}

void MacVisualWorkspaceTextView::applyBlockFormats(QTextDocument*) const
{
    // Every block's format is the one the surface installed from the display's paragraph styles.
}

MarkdownPlatformTextView::ChangeOutcome
MacVisualWorkspaceTextView::insertTypedText(TextRange range, const QString& typed, TextChangeOrigin origin,
                                            std::optional<TextRange> selectionAfter)
{
    if (!surface)
        return ChangeOutcome::RefusedByOwner;
    QString text = typed;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');

    // A caret inside a marker the display draws (between a task box and its space) has no place in the source:
    // what is typed there goes to the first place after it that has one, as the caret shows it there.
    if (range == selectedRange() && range.isEmpty() && !hasMarkedText()) {
        if (const std::optional<qsizetype> place = surface->typingPlace(range.location);
            place && *place != range.location) {
            setSelectedRange(TextRange{*place, 0});
            range = selectedRange();
        }
    }

    // Only text typed at the selection follows the structural and table rules; a replacement elsewhere (an input
    // method's reconversion) is inserted as it comes.
    if (range == selectedRange()) {
        if (runStructuralText(range, text))
            return ChangeOutcome::Unchanged;
        if (!surface->bypassesTablePolicy) {
            const MacVisualNativeSurface::TableInputAdjustment adjustment = surface->tableInputAdjustment(text);
            if (std::holds_alternative<MacVisualNativeSurface::OpenTable>(adjustment)) {
                surface->openSelectedTable();
                return ChangeOutcome::Unchanged;
            }
            if (std::holds_alternative<MacVisualNativeSurface::RefuseInput>(adjustment)) {
                QApplication::beep();
                return ChangeOutcome::RefusedByOwner;
            }
            if (const auto* insert = std::get_if<MacVisualNativeSurface::InsertInstead>(&adjustment)) {
                const MacVisualNativeSurface::InsertInstead instead = *insert;
                const ChangeOutcome outcome = insertInsideNativeMutation(selectedRange(), instead.text, origin, {});
                // The caret goes between the text and the line break added after it once the edit is acknowledged;
                // while it is still pending, the projection it lands in is not on screen yet.
                if (outcome == ChangeOutcome::Applied && !instead.keepsCaret && surface && surface->participant &&
                    !surface->participant->hasPendingEdit())
                    setSelectedRange(TextRange{instead.caret, 0});
                return outcome;
            }
        }
    }
    return insertInsideNativeMutation(range, text, origin, selectionAfter);
}

MarkdownPlatformTextView::ChangeOutcome
MacVisualWorkspaceTextView::insertText(const QString& text, std::optional<TextRange> replacementRange,
                                       TextChangeOrigin origin)
{
    return insertTypedText(replacementRange.value_or(selectedRange()), text, origin, std::nullopt);
}

MarkdownPlatformTextView::ChangeOutcome
MacVisualWorkspaceTextView::insertInsideNativeMutation(TextRange range, const QString& text, TextChangeOrigin origin,
                                                       std::optional<TextRange> selectionAfter)
{
    if (!surface || !surface->beginNativeMutation())
        return ChangeOutcome::RefusedByOwner;
    // The surface may go with the input it hears of; the one whose mutation was opened closes it.
    const QPointer<MacVisualNativeSurface> mutated = surface;
    ++inputScrollDepth;
    const ChangeOutcome outcome = insertTypedTextPlainly(range, text, origin, selectionAfter);
    --inputScrollDepth;
    if (mutated)
        mutated->endNativeMutation();
    return outcome;
}

bool MacVisualWorkspaceTextView::isRevealSuppressed() const
{
    return suppressesNonInputScroll && inputScrollDepth == 0;
}

void MacVisualWorkspaceTextView::setSelectedRange(TextRange range, bool keepScrollPosition)
{
    MarkdownPlatformTextView::setSelectedRange(range, keepScrollPosition || isRevealSuppressed());
}

std::optional<QRect> MacVisualWorkspaceTextView::caretLineRect() const
{
    const TextRange selection = selectedRange();
    qsizetype caret = selection.location;
    if (const std::optional<MarkedText>& marked = markedText())
        caret = marked->range().end();
    else if (!selection.isEmpty())
        return std::nullopt;
    QTextCursor cursor(document());
    cursor.setPosition(int(std::clamp<qsizetype>(caret, 0, textLength())));
    const QRect line = cursorRect(cursor);
    if (line.height() <= 0)
        return std::nullopt;
    return QRect(0, line.top() - inputRevealMargin, viewport()->width(), line.height() + 2 * inputRevealMargin);
}

void MacVisualWorkspaceTextView::revealSelection()
{
    // Called after a change the user made: input always brings its caret into view.
    ++inputScrollDepth;
    if (const std::optional<QRect> line = caretLineRect()) {
        QScrollBar* bar = verticalScrollBar();
        if (line->top() < 0)
            bar->setValue(bar->value() + line->top());
        else if (line->bottom() > viewport()->height())
            bar->setValue(bar->value() + std::min(line->bottom() - viewport()->height(), line->top()));
    } else {
        ensureCursorVisible();
    }
    --inputScrollDepth;
}

bool MacVisualWorkspaceTextView::event(QEvent* event)
{
    const bool handled = MarkdownPlatformTextView::event(event);
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::ParentChange:
    case QEvent::ScreenChangeInternal:
        requestRefresh();
        break;
    default:
        break;
    }
    return handled;
}

void MacVisualWorkspaceTextView::keyPressEvent(QKeyEvent* event)
{
    if (forwardHandedInput(*event)) {
        event->accept();
        return;
    }
    noteReadingIntent();
    const QPointer<MacVisualNativeSurface> handling = surface;
    if (!moveVerticallyOverTables(event) && !takeStructuralKey(event))
        MarkdownPlatformTextView::keyPressEvent(event);
    handOverRefusedInput(handling, *event);
}

void MacVisualWorkspaceTextView::handOverRefusedInput(const QPointer<MacVisualNativeSurface>& handling,
                                                      const QEvent& event)
{
    const QPointer<QObject> receiver = handling ? handling->takeHandedInputReceiver() : nullptr;
    if (!receiver || receiver == this)
        return;
    // The tab went to the source editor because this input needs the Markdown source, with the source editor's
    // selection where the input stood: the source editor takes the same input as if it had been typed there, and
    // so does every key that reaches this view before the focus has followed.
    m_handedInputReceiver = receiver;
    forwardHandedInput(event);
}

bool MacVisualWorkspaceTextView::forwardHandedInput(const QEvent& event)
{
    // Once this view takes input again, or the receiver is gone, keys are this view's own.
    if (!m_handedInputReceiver || !isReadOnly()) {
        m_handedInputReceiver = nullptr;
        return false;
    }
    const std::unique_ptr<QEvent> again(event.clone());
    QCoreApplication::sendEvent(m_handedInputReceiver, again.get());
    return true;
}

void MacVisualWorkspaceTextView::focusOutEvent(QFocusEvent* event)
{
    // The focus has followed the tab to the editor the input was handed to.
    m_handedInputReceiver = nullptr;
    MarkdownPlatformTextView::focusOutEvent(event);
}

void MacVisualWorkspaceTextView::inputMethodEvent(QInputMethodEvent* event)
{
    if (!event->commitString().isEmpty() && event->preeditString().isEmpty() && forwardHandedInput(*event)) {
        event->accept();
        return;
    }
    // The first pre-edit of a composition beside a table gets line breaks of its own first; where they cannot be
    // placed, the composition does not start, and the input method stops composing what nobody would see.
    const bool startsComposition = !isReadOnly() && !hasMarkedText() && !event->preeditString().isEmpty() &&
                                   event->commitString().isEmpty() && event->replacementLength() == 0;
    if (startsComposition && surface && !surface->prepareTableBreakForComposition(event->preeditString())) {
        event->accept();
        QApplication::beep();
        QGuiApplication::inputMethod()->reset();
        return;
    }
    const QPointer<MacVisualNativeSurface> handling = surface;
    ++inputScrollDepth;
    MarkdownPlatformTextView::inputMethodEvent(event);
    --inputScrollDepth;
    // A commit refused here goes to the source editor as a commit of its own; a pre-edit stays with the input method.
    QInputMethodEvent commit;
    commit.setCommitString(event->commitString(), event->replacementStart(), event->replacementLength());
    handOverRefusedInput(handling, commit);
}

bool MacVisualWorkspaceTextView::moveVerticallyOverTables(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    const bool lineMove = key == Qt::Key_Up || key == Qt::Key_Down;
    if (modifiers != Qt::NoModifier || !(lineMove || key == Qt::Key_PageUp || key == Qt::Key_PageDown))
        return false;
    if (!surface || !surface->routeInputEnabled || hasMarkedText())
        return false;
    const bool forward = key == Qt::Key_Down || key == Qt::Key_PageDown;
    const TextRange before = selectedRange();
    if (lineMove && before.length == 1 && surface->isTableAttachment(before.location)) {
        // The caret leaves the table past it (and the line break after it) or just before it.
        const qsizetype caret =
            forward ? std::min(before.location + 2, textLength()) : std::max<qsizetype>(before.location - 1, 0);
        setSelectedRange(TextRange{caret, 0}, true);
        if (const std::optional<QRect> line = caretLineRect())
            bringIntoView(QRectF(*line).translated(0, verticalScrollBar()->value()));
        return true;
    }
    const int horizontal = horizontalScrollBar()->value();
    const int vertical = verticalScrollBar()->value();
    MarkdownPlatformTextView::keyPressEvent(event);
    const TextRange after = selectedRange();
    if (!after.isEmpty() || after == before)
        return true;
    std::optional<qsizetype> table;
    if (surface->isTableAttachment(after.location))
        table = after.location;
    else if (surface->isTableAttachment(after.location - 1))
        table = after.location - 1;
    if (!table)
        return true;
    setSelectedRange(TextRange{*table, 1}, true);
    surface->tableEntrySide = MacVisualNativeSurface::TableEntrySide{*table, forward};
    horizontalScrollBar()->setValue(horizontal);
    verticalScrollBar()->setValue(vertical);
    if (const std::optional<QRectF> box = surface->attachmentRect(*table)) {
        // A tall table shows its edge the caret came through, not its middle.
        constexpr qreal edge = 60;
        const qreal height = std::min(box->height(), edge);
        const qreal top = forward ? box->top() : std::max(box->top(), box->bottom() - edge);
        bringIntoView(QRectF(box->left(), top, box->width(), height));
    }
    return true;
}

void MacVisualWorkspaceTextView::bringIntoView(const QRectF& documentRect)
{
    ++inputScrollDepth;
    QScrollBar* bar = verticalScrollBar();
    const int top = int(std::floor(documentRect.top()));
    const int bottom = int(std::ceil(documentRect.bottom()));
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + viewport()->height())
        bar->setValue(std::min(top, bottom - viewport()->height()));
    --inputScrollDepth;
}

void MacVisualWorkspaceTextView::wheelEvent(QWheelEvent* event)
{
    noteReadingIntent();
    MarkdownPlatformTextView::wheelEvent(event);
}

void MacVisualWorkspaceTextView::mousePressEvent(QMouseEvent* event)
{
    noteReadingIntent();
    // A click on an image or a table selects it whole; a double click (below) opens it.
    if (event->button() == Qt::LeftButton && surface && surface->selectAttachmentAtPoint(event->position().toPoint())) {
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    // A click on a task box toggles it; any other click places the caret as usual.
    if (event->button() == Qt::LeftButton && surface && surface->toggleTaskAtPoint(event->position().toPoint())) {
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    MarkdownPlatformTextView::mousePressEvent(event);
}

void MacVisualWorkspaceTextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    noteReadingIntent();
    if (event->button() == Qt::LeftButton && surface && surface->selectAttachmentAtPoint(event->position().toPoint())) {
        setFocus(Qt::MouseFocusReason);
        surface->openSelectedAttachment();
        event->accept();
        return;
    }
    // The second click of a double click on a task box is one more click on it.
    if (event->button() == Qt::LeftButton && surface && surface->toggleTaskAtPoint(event->position().toPoint())) {
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    MarkdownPlatformTextView::mouseDoubleClickEvent(event);
}

void MacVisualWorkspaceTextView::resizeEvent(QResizeEvent* event)
{
    MarkdownPlatformTextView::resizeEvent(event);
    if (event->size() != event->oldSize())
        requestRefresh();
}

void MacVisualWorkspaceTextView::showEvent(QShowEvent* event)
{
    MarkdownPlatformTextView::showEvent(event);
    requestRefresh();
}

void MacVisualWorkspaceTextView::noteReadingIntent()
{
    if (onUserReadingIntent)
        onUserReadingIntent();
}

void MacVisualWorkspaceTextView::requestRefresh()
{
    if (surface)
        surface->refreshImagesAndFontSize();
}

qreal MacVisualWorkspaceTextView::displayScale() const
{
    return surface ? surface->appliedFontSize() / VisualDisplayAttributes::baseFontSize : 1.0;
}

void MacVisualWorkspaceTextView::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(viewport());
        paintBlockDecorations(painter, event->rect());
    }
    MarkdownPlatformTextView::paintEvent(event);
}

void MacVisualWorkspaceTextView::paintBlockDecorations(QPainter& painter, const QRect& area) const
{
    QTextDocument* shown = document();
    QAbstractTextDocumentLayout* layout = shown->documentLayout();
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRectF visible = QRectF(area).translated(scroll);
    // Only the blocks in view: the first from the layout's hit test, then down, so a first paint of a long text
    // does not lay out all of it.
    const int top = layout->hitTest(pointInsideText(QPointF(0, visible.top())), Qt::FuzzyHit);
    const QTextFrameFormat frame = shown->rootFrame()->frameFormat();
    const qreal left = frame.leftMargin() - scroll.x();
    const qreal columnWidth = shown->textWidth() - frame.leftMargin() - frame.rightMargin();
    const qreal scale = displayScale();
    const QColor separator = palette().color(QPalette::Active, QPalette::Mid);
    for (QTextBlock block = shown->findBlock(std::max(top, 0)); block.isValid(); block = block.next()) {
        const QRectF box = layout->blockBoundingRect(block);
        if (box.top() > visible.bottom())
            break;
        const QTextLayout* lines = block.layout();
        if (!lines || box.bottom() < visible.top())
            continue;
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const QTextCharFormat format = formatAtBlockOffset(block, line.textStart());
            const qreal lineTop = box.top() + line.y() - scroll.y();
            // Bars run on through the line spacing and, after a block's last line, to the next block.
            const qreal lineBottom = i + 1 < lines->lineCount() ? box.top() + lines->lineAt(i + 1).y() - scroll.y()
                                                                : blockBottom(layout, block) - scroll.y();
            const int depth = std::max(0, format.intProperty(VisualDisplayAttributes::quoteDepth));
            for (int bar = 0; bar < depth; ++bar) {
                const qreal x = left + (bar * quoteBarSpacing + quoteBarOffset) * scale;
                painter.fillRect(QRectF(x, lineTop, quoteBarWidth, lineBottom - lineTop), separator);
            }
            if (format.boolProperty(VisualDisplayAttributes::thematicBreak)) {
                const qreal middle = box.top() + line.y() + line.height() / 2 - scroll.y();
                painter.fillRect(QRectF(left, std::floor(middle), columnWidth, 1), separator);
            }
        }
    }
}

} // namespace lumaroo
