#include "editor/source/MarkdownTextViewCoordinator.h"

#include "editor/source/EditorTypography.h"
#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/ScrollDiagnosticsLog.h"
#include "editor/source/SourceSurfaceAttachment.h"
#include "platform/tasks/DelayedTaskRunner.h"
#include "platform/time/Clock.h"

#include <QScrollBar>

#include <algorithm>

namespace lumaroo {

namespace {

// The pause after the last keystroke before typed text is committed grows with the text, which bounds the cost
// of the owner's snapshot of a large document.
double commitDelay(qsizetype length)
{
    if (length <= 12000)
        return 0.55;
    if (length <= 45000)
        return 1.1;
    if (length <= 100000)
        return 1.8;
    return 2.5;
}

bool splitsSurrogatePair(const QString& text, qint64 position)
{
    return position > 0 && position < text.size() && text.at(position - 1).isHighSurrogate() &&
           text.at(position).isLowSurrogate();
}

} // namespace

MarkdownTextView::Coordinator::Coordinator(Fields fields, Services services)
    : parent(std::move(fields)), pendingTextCommitWorkItem(*services.runner), m_services(std::move(services))
{
}

MarkdownTextView::Coordinator::~Coordinator()
{
    removeReadingHoldObservers();
}

void MarkdownTextView::Coordinator::runOnNextTurn(std::function<void(Coordinator&)> work)
{
    runAfter(0, std::move(work));
}

void MarkdownTextView::Coordinator::runAfter(double seconds, std::function<void(Coordinator&)> work)
{
    std::weak_ptr<Coordinator> weak = weak_from_this();
    m_services.runner->schedule(seconds, [weak, work = std::move(work)] {
        if (const std::shared_ptr<Coordinator> coordinator = weak.lock())
            work(*coordinator);
    });
}

bool MarkdownTextView::Coordinator::isScrollDiagnosticsEnabled() const
{
    return m_services.diagnostics && m_services.diagnostics->isEnabled();
}

void MarkdownTextView::Coordinator::diagnose(const std::function<QString()>& message) const
{
    if (isScrollDiagnosticsEnabled())
        m_services.diagnostics->write(message());
}

// ---------------------------------------------------------------------------------------------------------
// Registration

void MarkdownTextView::Coordinator::ensureContentRegistration()
{
    if (registration || !textView || !parent.contentBoundary)
        return;
    std::weak_ptr<Coordinator> weak = weak_from_this();
    MacSourceEditorContentParticipant::Owner owner;
    owner.acknowledgedText = [weak] {
        const auto self = weak.lock();
        return self ? self->lastKnownText : QString();
    };
    owner.hasPendingChanges = [weak] {
        const auto self = weak.lock();
        return self && self->hasPendingLocalTextEdit;
    };
    owner.isApplyingExternalText = [weak] {
        const auto self = weak.lock();
        return !self || self->isApplyingExternalText;
    };
    owner.didAcknowledge = [weak](const MarkdownEditorContentSnapshot& snapshot, bool matches) {
        const auto self = weak.lock();
        if (!self)
            return;
        self->lastKnownText = snapshot.text;
        if (!matches)
            return;
        self->pendingTextCommitWorkItem.cancel();
        self->hasPendingLocalTextEdit = false;
        self->lastReportedSelection = TextRange{snapshot.selection.location, snapshot.selection.length};
        self->lastReportedTextLength = snapshot.text.size();
    };
    owner.onNativeHistoryChange = [weak] {
        if (const auto self = weak.lock())
            self->textDidChange();
    };
    owner.installContent = [weak](const QString& text, DocumentTextRange selection) {
        const auto self = weak.lock();
        return self && self->installText(text, selection);
    };
    contentParticipant = makeSourceParticipant(parent.documentID, textView.data(), std::move(owner));
    registration = parent.contentBoundary->registerParticipant(contentParticipant, parent.documentID);
}

bool MarkdownTextView::Coordinator::isParticipantInSync() const
{
    return contentParticipant && contentParticipant->sourceParticipantSnapshotState();
}

bool MarkdownTextView::Coordinator::hasConfirmedContent() const
{
    return routeInputEnabled && textView && !textView->hasMarkedText() && !hasPendingLocalTextEdit &&
           (!contentParticipant || !contentParticipant->hasUnsettledStorageEdit());
}

// ---------------------------------------------------------------------------------------------------------
// Edits of the text view

bool MarkdownTextView::Coordinator::shouldChangeText(MarkdownPlatformTextView&, const TextChange& change)
{
    if (!routeInputEnabled)
        return false;
    if (contentParticipant)
        contentParticipant->sourceParticipantStageNativeChange(change.range, change.replacement);
    return true;
}

void MarkdownTextView::Coordinator::didChangeText(MarkdownPlatformTextView&, const TextChange&)
{
    textDidChange();
}

void MarkdownTextView::Coordinator::textDidChange()
{
    resetLineCache();
    if (!routeInputEnabled || isApplyingExternalText || !textView)
        return;
    cancelReadingHold(QStringLiteral("typing"));
    if (contentParticipant)
        contentParticipant->sourceParticipantMarkMutation();
    if (parent.onEditingActivity)
        callHeld(parent.onEditingActivity);
    if (textView->hasMarkedText()) {
        wasComposingText = true;
        return;
    }
    hasPendingLocalTextEdit = true;
    lastReportedSelection = textView->selectedRange();
    lastReportedTextLength = textView->textLength();
    reportSelectionAnchor();
    scheduleTextCommit();
}

bool MarkdownTextView::Coordinator::shouldSetMarkedText(MarkdownPlatformTextView& view,
                                                        const MarkdownPlatformTextView::MarkedText&, TextRange)
{
    // The owner takes nothing from the view while a pre-edit shows, so typed text still waiting for its pause
    // would wait for as long as the composition that is about to start: a writer who picks a word and goes on
    // with the next one at once keeps the picked word off the document. It is committed before the pre-edit
    // covers it.
    if (!view.hasMarkedText() && hasPendingLocalTextEdit && routeInputEnabled && !isApplyingExternalText)
        flushPendingTextCommit();
    return true;
}

void MarkdownTextView::Coordinator::didChangeMarkedText(
    MarkdownPlatformTextView&, const std::optional<MarkdownPlatformTextView::MarkedText>& marked)
{
    if (!routeInputEnabled || isApplyingExternalText)
        return;
    if (!marked) {
        // A commit that came during the composition did nothing; a cancelled composition changes no text and
        // so arms nothing else, and a committed one arms its own commit right after this.
        if (hasPendingLocalTextEdit && !pendingTextCommitWorkItem.isPending())
            scheduleTextCommit();
        return;
    }
    // A composition shows text the owner cannot take yet, and nothing commits meanwhile. It is no change of the
    // document's text, so it does not count as editing: a pre-edit opened and closed again leaves the tab clean,
    // and what a composition commits reaches the owner as a text change like any other.
    cancelReadingHold(QStringLiteral("typing"));
    wasComposingText = true;
}

void MarkdownTextView::Coordinator::scheduleTextCommit()
{
    const qsizetype length = textView ? textView->textLength() : 0;
    std::weak_ptr<Coordinator> weak = weak_from_this();
    // Typing without a pause is committed at the latest twice the pause after its first keystroke.
    const double pause = commitDelay(length);
    pendingTextCommitWorkItem.startBounded(pause, 2 * pause, [weak] {
        const auto self = weak.lock();
        if (!self || !self->textView)
            return;
        if (self->textView->hasMarkedText() || self->isApplyingExternalText)
            return;
        if (self->parent.onContentFlush)
            callHeld(self->parent.onContentFlush, self->parent.documentID, false);
    });
}

void MarkdownTextView::Coordinator::flushPendingTextCommit()
{
    pendingTextCommitWorkItem.cancel();
    if (!hasPendingLocalTextEdit || !textView || textView->hasMarkedText() || isApplyingExternalText)
        return;
    if (parent.onContentFlush)
        callHeld(parent.onContentFlush, parent.documentID, false);
}

void MarkdownTextView::Coordinator::textDidEndEditing()
{
    flushPendingTextCommit();
}

// ---------------------------------------------------------------------------------------------------------
// Selection and cursor

void MarkdownTextView::Coordinator::didChangeSelection(MarkdownPlatformTextView&, TextRange)
{
    textViewDidChangeSelection();
}

void MarkdownTextView::Coordinator::textViewDidChangeSelection()
{
    if (!routeInputEnabled || isApplyingExternalText || isApplyingStructuralEdit || !textView)
        return;
    if (contentParticipant && contentParticipant->hasUnsettledStorageEdit())
        return;
    if (textView->hasMarkedText()) {
        wasComposingText = true;
        return;
    }
    if (hasPendingLocalTextEdit) {
        // The owner learns the cursor with the commit.
        lastReportedSelection = textView->selectedRange();
        lastReportedTextLength = textView->textLength();
        reportSelectionAnchor();
        return;
    }
    reportCursor();
}

void MarkdownTextView::Coordinator::reportCursor()
{
    if (!textView)
        return;
    if (textView->hasMarkedText()) {
        wasComposingText = true;
        return;
    }
    if (wasComposingText) {
        wasComposingText = false;
        lastReportedSelection.reset();
    }
    const QString& text = textView->rawText();
    const TextRange selection = textView->selectedRange();
    const qsizetype caret = std::min(selection.location, text.size());
    const qsizetype line = lineNumber(caret, text);
    const qsizetype lineStart = caret == 0 ? 0 : text.lastIndexOf(u'\n', caret - 1) + 1;
    const qsizetype column = std::max<qsizetype>(1, caret - lineStart + 1);
    if (lastReportedSelection == selection && lastReportedTextLength == text.size())
        return;
    lastReportedSelection = selection;
    lastReportedTextLength = text.size();
    if (parent.onCursorChange)
        callHeld(parent.onCursorChange, int(line), int(column), selection);
    reportSelectionAnchor();
}

// Any change may move lines before the cached location without changing the text's length (an undo, a
// replacement by the owner), so the cache starts over after every one.
void MarkdownTextView::Coordinator::resetLineCache()
{
    cachedLineLocation = 0;
    cachedLineNumber = 1;
    cachedLineTextLength = 0;
}

qsizetype MarkdownTextView::Coordinator::lineNumber(qsizetype location, const QString& text)
{
    if (location < 1)
        return 1;
    location = std::min(location, text.size());
    if (location == cachedLineLocation && text.size() == cachedLineTextLength)
        return cachedLineNumber;
    qsizetype start = 0;
    qsizetype line = 1;
    if (location >= cachedLineLocation && text.size() >= cachedLineLocation && location - cachedLineLocation <= 8192 &&
        cachedLineTextLength == text.size()) {
        start = cachedLineLocation;
        line = cachedLineNumber;
    }
    constexpr qsizetype chunk = 2048;
    for (qsizetype chunkStart = start; chunkStart < location; chunkStart += chunk) {
        const qsizetype chunkEnd = std::min(location, chunkStart + chunk);
        for (qsizetype i = chunkStart; i < chunkEnd; ++i) {
            const QChar c = text.at(i);
            if (c == u'\r')
                ++line;
            else if (c == u'\n' && !(i > 0 && text.at(i - 1) == u'\r'))
                ++line;
        }
    }
    cachedLineLocation = location;
    cachedLineNumber = line;
    cachedLineTextLength = text.size();
    return line;
}

// ---------------------------------------------------------------------------------------------------------
// Owner text

bool MarkdownTextView::Coordinator::installText(const QString& text, DocumentTextRange selection)
{
    if (!textView || !isParticipantInSync())
        return false;
    if (text.contains(u'\r'))
        return false;
    if (selection.location < 0 || selection.length < 0 || selection.location + selection.length > text.size())
        return false;
    if (splitsSurrogatePair(text, selection.location) ||
        splitsSurrogatePair(text, selection.location + selection.length))
        return false;
    const TextRange range{selection.location, selection.length};
    isApplyingExternalText = true;
    bool installed = true;
    if (textView->rawText() != text) {
        // The smallest replacement keeps the layout of everything around it.
        const DocumentTextPatch patch = MarkdownWorkspaceEditingState::minimalTextPatch(textView->rawText(), text);
        installed = textView->installReplacement(TextRange{patch.range.location, patch.range.length},
                                                 patch.replacementText, range);
    } else {
        textView->setSelectedRange(range, true);
    }
    isApplyingExternalText = false;
    if (!installed)
        return false;
    resetLineCache();
    lastKnownText = text;
    contentParticipant->sourceParticipantVerifyStorage();
    lastReportedSelection = range;
    lastReportedTextLength = text.size();
    if (parent.readCommittedContent) {
        if (const std::optional<CommittedContent> committed = parent.readCommittedContent();
            committed && committed->selection == selection && committed->text == text)
            lastSelectionRequestID = committed->selectionRequestID;
    }
    return isParticipantInSync();
}

void MarkdownTextView::Coordinator::reinstallCommittedContent()
{
    if (!parent.readCommittedContent || !isParticipantInSync())
        return;
    if (const std::optional<CommittedContent> committed = parent.readCommittedContent())
        installText(committed->text, committed->selection);
}

// ---------------------------------------------------------------------------------------------------------
// Document history behind the view's undo and redo

// The owner's history moves only confirmed content; the view then shows what the owner holds.
bool MarkdownTextView::Coordinator::performDocumentHistory(const std::function<bool()>& action)
{
    if (!routeInputEnabled || !contentParticipant || !contentParticipant->isContentConfirmed() || !action)
        return false;
    if (!action())
        return false;
    reinstallCommittedContent();
    return true;
}

bool MarkdownTextView::Coordinator::performDocumentUndo()
{
    return performDocumentHistory(parent.onUndo);
}

bool MarkdownTextView::Coordinator::performDocumentRedo()
{
    return performDocumentHistory(parent.onRedo);
}

bool MarkdownTextView::Coordinator::canPerformDocumentUndo() const
{
    if (!routeInputEnabled || !contentParticipant || !contentParticipant->isContentConfirmed())
        return false;
    if (hasPendingLocalTextEdit)
        return true;
    return parent.canUndo && parent.canUndo();
}

bool MarkdownTextView::Coordinator::canPerformDocumentRedo() const
{
    if (!routeInputEnabled || !contentParticipant || !contentParticipant->isContentConfirmed() ||
        hasPendingLocalTextEdit)
        return false;
    return parent.canRedo && parent.canRedo();
}

bool MarkdownTextView::Coordinator::canUndo(const MarkdownPlatformTextView&) const
{
    return canPerformDocumentUndo();
}

bool MarkdownTextView::Coordinator::canRedo(const MarkdownPlatformTextView&) const
{
    return canPerformDocumentRedo();
}

void MarkdownTextView::Coordinator::undo(MarkdownPlatformTextView&)
{
    if (textView)
        textView->performHistoryAction([this] { return performDocumentUndo(); });
}

void MarkdownTextView::Coordinator::redo(MarkdownPlatformTextView&)
{
    if (textView)
        textView->performHistoryAction([this] { return performDocumentRedo(); });
}

// ---------------------------------------------------------------------------------------------------------
// Teardown

void MarkdownTextView::Coordinator::tearDownCoordinator()
{
    if (parent.experimentalRouteController)
        detachSourceSurface(*this, *parent.experimentalRouteController);
    setRouteInputEnabled(false);
    pendingTextCommitWorkItem.cancel();
    if (!registration)
        return;
    const bool flushed = parent.onContentFlush && callHeld(parent.onContentFlush, parent.documentID, false);
    std::optional<MarkdownEditorContentSnapshot> snapshot;
    if (contentParticipant) {
        try {
            snapshot = contentParticipant->sourceParticipantContentSnapshot(true);
        } catch (const std::exception&) {
            snapshot.reset();
        }
    }
    const bool discard = flushed || (snapshot && !snapshot->hasPendingChanges &&
                                     snapshot->text.toUtf8() == snapshot->acknowledgedText.toUtf8());
    if (parent.contentBoundary)
        parent.contentBoundary->unregisterParticipant(*registration, discard);
    registration.reset();
    contentParticipant.reset();
}

// The view is put aside for another tab: the owner takes what it holds now rather than after the pause, as it
// would on a teardown, and the view keeps its registration so that it follows the owner's text while hidden.
void MarkdownTextView::Coordinator::commitBeforeLeaving()
{
    pendingTextCommitWorkItem.cancel();
    if (!registration || !routeInputEnabled || isApplyingExternalText)
        return;
    if (parent.onContentFlush)
        callHeld(parent.onContentFlush, parent.documentID, false);
    // Refused now (input the owner cannot take yet), the typing is offered again after the usual pause.
    if (hasPendingLocalTextEdit)
        scheduleTextCommit();
}

// ---------------------------------------------------------------------------------------------------------
// Visible area

void MarkdownTextView::Coordinator::handleScrollViewBoundsChange()
{
    if (!textView)
        return;
    const QSizeF size = textView->visibleAreaSize();
    if (std::abs(size.width() - lastClipBoundsSize.width()) > 0.5 ||
        std::abs(size.height() - lastClipBoundsSize.height()) > 0.5) {
        lastClipBoundsSize = size;
        updateContainerGeometry(*textView, size.width(), size.height(), false);
    }
    if (enforceViewportLock())
        return;
    reportSelectionAnchor();
}

} // namespace lumaroo
