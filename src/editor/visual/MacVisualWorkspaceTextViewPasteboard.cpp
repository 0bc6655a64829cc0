// The visual view's clipboard and drag-and-drop: paste and drops go to the surface as Markdown source or stored
// files, copy and cut write plain text only.

#include "editor/visual/MacVisualWorkspaceTextView.h"

#include "editor/source/MarkdownPasteboard.h"
#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/MacVisualPasteboard.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>

namespace lumaroo {

// Reads the ordinary clipboard, not the selection clipboard that pasteSelectionAt uses, and leaves
// it to the surface what the data becomes; the view itself inserts nothing.
void MacVisualWorkspaceTextView::paste()
{
    if (!surface)
        return;
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard))
        surface->handlePaste(*data);
}

// Takes the same road as paste, so that content Qt wants to insert does not go into the text
// document behind the surface.
void MacVisualWorkspaceTextView::insertFromMimeData(const QMimeData* source)
{
    if (surface && source)
        surface->handlePaste(*source);
}

bool MacVisualWorkspaceTextView::canInsertFromMimeData(const QMimeData* source) const
{
    return source && surface && surface->routeInputEnabled &&
           MacVisualPasteboard::pasteboardTypesIncludePasteableContent(source->formats());
}

MarkdownPlatformTextView::ChangeOutcome MacVisualWorkspaceTextView::pasteSelectionAt(qsizetype position)
{
    // The end itself is a valid place: in a text of length 10, position 10 appends and 11 is
    // OutOfRange.
    if (position < 0 || position > textLength())
        return ChangeOutcome::OutOfRange;
    const QMimeData* data = selectionClipboardMimeData();
    if (!surface || !data)
        return ChangeOutcome::Unchanged;
    const std::optional<QString> plain = readPlainTextFromPasteboard(*data);
    // Nothing to insert is no insertion at all: no message, and no trip to the source editor.
    if (!plain || normalizedPasteboardText(*plain).isEmpty())
        return ChangeOutcome::Unchanged;
    if (!surface->routeInputEnabled || surface->isInstalling() || surface->nativeDepth() != 0 ||
        !surface->onServiceTextInsertion)
        return ChangeOutcome::RefusedByOwner;
    // onServiceTextInsertion is given the text but no position, so the caret has to stand at the
    // requested place before it runs.
    setSelectedRange(TextRange{position, 0});
    surface->stepOffSelectedTable();
    return surface->onServiceTextInsertion(*plain) ? ChangeOutcome::Applied : ChangeOutcome::RefusedByOwner;
}

QMimeData* MacVisualWorkspaceTextView::createMimeDataFromSelection() const
{
    const TextRange selection = selectedRange();
    if (!surface || selection.isEmpty() || selection.end() > textLength())
        return MarkdownPlatformTextView::createMimeDataFromSelection();
    bool holdsAttachment = false;
    // The end is exclusive: a selection at 4 of length 3 tests 4, 5 and 6, and the scan stops at
    // the first attachment.
    for (qsizetype index = selection.location; index < selection.end() && !holdsAttachment; ++index)
        holdsAttachment = surface->isImageAttachment(index) || surface->isTableAttachment(index);
    if (!holdsAttachment)
        return MarkdownPlatformTextView::createMimeDataFromSelection();
    const std::optional<QString> markdown = surface->markdownSourceForSelection();
    // A selection with an attachment but no Markdown source yields no data at all; the base
    // class's version serves selections without attachments.
    if (!markdown)
        return nullptr;
    auto* data = new QMimeData;
    data->setText(*markdown);
    return data;
}

bool MacVisualWorkspaceTextView::acceptsMediaDrag(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    // A drag of plain text has no importable file URL and is refused here; files are refused too
    // while input is off or stageVisualImageFiles is not set.
    return surface && surface->routeInputEnabled && surface->stageVisualImageFiles && data &&
           !MacVisualPasteboard::importableFileURLs(*data).isEmpty();
}

void MacVisualWorkspaceTextView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!acceptsMediaDrag(event)) {
        event->ignore();
        return;
    }
    // Copy replaces whatever action was proposed, so the drag's source is not told that its files
    // were moved away.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    surface->trackDropCaret(event->position().toPoint());
}

void MacVisualWorkspaceTextView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!acceptsMediaDrag(event)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    surface->trackDropCaret(event->position().toPoint());
}

void MacVisualWorkspaceTextView::dragLeaveEvent(QDragLeaveEvent* event)
{
    if (surface)
        surface->restoreDropCaret();
    event->accept();
}

void MacVisualWorkspaceTextView::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    // The guarded local is tested again after dropMediaFiles, since the surface may be gone by
    // then; no member is read after that call.
    const QPointer<MacVisualNativeSurface> target = surface;
    if (target && data &&
        target->dropMediaFiles(MacVisualPasteboard::importableFileURLs(*data), event->position().toPoint())) {
        if (target) {
            // An accepted drop clears what the caret would be put back to; a refused one goes
            // through restoreDropCaret below.
            target->imageDragCaretAccepted = true;
            target->imageDragCaretRestore.reset();
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    if (target)
        target->restoreDropCaret();
    event->ignore();
}

// The requested actions are ignored: after a move, Qt's text widgets delete the dragged text from
// the document themselves, bypassing the surface.
Qt::DropAction MacVisualWorkspaceTextView::execDrag(std::unique_ptr<QMimeData> data, Qt::DropActions,
                                                    Qt::DropAction)
{
    return MarkdownPlatformTextView::execDrag(std::move(data), Qt::CopyAction, Qt::CopyAction);
}

} // namespace lumaroo
