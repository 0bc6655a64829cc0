// The display side of the direct visual controller: the styled display installed at attach, the storage updates of a
// commit, the selection mapped from source to display, and the operation timings.

#include "editor/alternate/DirectEditingSteps.h"
#include "editor/alternate/NativeVisualEditingController.h"
#include "editor/alternate/NativeVisualEditingControllerPhaseTimer.h"

#include "editor/visual/ProjectionAttributedString.h"
#include "editor/visual/VisualDisplayAttributes.h"
#include "editor/visual/VisualDisplayBuilder.h"

#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace lumaroo {

namespace {

using Direction = MarkdownVisualProjection::LocationDirection;

QTextCharFormat typingFormat()
{
    QTextCharFormat format;
    VisualFormats::setStyledFont(format, VisualFonts::system(VisualDisplayAttributes::baseFontSize));
    return format;
}

} // namespace

void NativeVisualEditingController::reloadDisplay(TextRange sourceSelection)
{
    if (!m_textView)
        return;
    const bool wasReplaying = m_replaying;
    m_replaying = true;
    const VisualDisplayPalette palette = VisualDisplayPalette::fromPalette(m_textView->palette());
    const VisualAttributedString display = projectionAttributedString(m_projection, palette);
    // A document turns the characters it keeps for its own structure into block breaks as they go in, so such a
    // display is never put in: it would be shown changed.
    bool shown = MarkdownPlatformTextView::isRepresentable(display.text());
    if (shown) {
        std::unique_ptr<QTextDocument> document = m_textView->makeEmptyDocument(display.text());
        VisualDisplayBuilder::fillDocument(*document, display);
        shown =
            m_textView->installStyledDocument(std::move(document), TextRange{}) && viewShows(m_projection.displayText);
    }
    if (shown) {
        const PhaseTimer timer(*this, "selection_mapping");
        m_textView->setSelectedRange(displaySelection(sourceSelection));
        setTypingAttributes();
    }
    m_replaying = wasReplaying;
    // A display the view cannot hold as it is would be shown changed; the controller edits none of it.
    if (!shown)
        recordUnconfirmedNativeText(NativeVisualEditingError(NativeVisualEditingError::Case::unconfirmedNativeEdit));
}

void NativeVisualEditingController::applyStorageUpdates(const QList<StorageUpdate>& updates, TextRange sourceSelection,
                                                        bool nativeTextApplied)
{
    if (!m_textView || !m_textView->document())
        return;
    const bool wasReplaying = m_replaying;
    m_replaying = true;
    bool installed = true;
    {
        const PhaseTimer timer(*this, "native_storage");
        // One edit block, so that the layout sees one change per commit; the view's own checks stay quiet while
        // the controller writes what it has already proven.
        m_textView->withFormatChangesOnly([&] {
            // Typed text is in the view already and only its formats change; an edit block around the restyle alone
            // would make the layout go over the rest of the document once more.
            QTextCursor block(m_textView->document());
            if (!nativeTextApplied)
                block.beginEditBlock();
            for (const StorageUpdate& update : updates) {
                const DocumentTextPatch& patch = update.displayPatch;
                if (!nativeTextApplied && patch.replacementText != patch.expectedText)
                    installed = installed && m_textView->installReplacement(DirectEditingSteps::textRange(patch.range),
                                                                            patch.replacementText);
                restyle(update);
            }
            if (!nativeTextApplied)
                block.endEditBlock();
        });
    }
    {
        const PhaseTimer timer(*this, "selection_mapping");
        m_textView->setSelectedRange(displaySelection(sourceSelection));
        setTypingAttributes();
    }
    m_replaying = wasReplaying;
    // A display patch the view refused leaves it showing other text than the session: held, never repaired.
    if (!installed)
        recordUnconfirmedNativeText(NativeVisualEditingError(NativeVisualEditingError::Case::unconfirmedNativeEdit));
}

void NativeVisualEditingController::restyle(const StorageUpdate& update)
{
    const Range range = update.styledRange;
    const qsizetype length = MarkdownPlatformTextView::rawLengthOf(*m_textView->document());
    if (range.location < 0 || range.end() > length)
        return;
    const VisualDisplayPalette palette = VisualDisplayPalette::fromPalette(m_textView->palette());
    VisualAttributedString piece(
        MarkdownPlatformTextView::rawTextIn(*m_textView->document(), DirectEditingSteps::textRange(range)));
    applyRunAttributes(piece, Range{0, range.length}, update.runs, range.location, palette);
    VisualDisplayBuilder::restyleDocument(*m_textView->document(), piece, range.location);
}

TextRange NativeVisualEditingController::displaySelection(TextRange sourceSelection) const
{
    const qsizetype current = m_textView ? m_textView->selectedRange().location : 0;
    const TextRange caret{std::min(current, m_projection.displayUTF16Count), 0};
    try {
        MarkdownVisualProjection::validateRange(sourceSelection.location, sourceSelection.length, m_projection.source);
        const qsizetype start =
            m_projection.convertLocation(sourceSelection.location, false, Direction::sourceToDisplay);
        const qsizetype end =
            m_projection.convertLocation(sourceSelection.end(), sourceSelection.length > 0, Direction::sourceToDisplay);
        if (end < start)
            return caret;
        return TextRange{start, end - start};
    } catch (const std::exception&) {
        return caret;
    }
}

void NativeVisualEditingController::setTypingAttributes()
{
    m_textView->setTypingFormat(typingFormat());
}

void NativeVisualEditingController::recordOperationTiming(const QString& phase, qint64 startNanoseconds)
{
    const qint64 elapsed = PhaseTimer::nowNanoseconds() - startNanoseconds;
    m_operationTimingsMilliseconds[phase] += double(elapsed) / 1'000'000.0;
}

} // namespace lumaroo
