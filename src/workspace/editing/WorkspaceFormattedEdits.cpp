/*
 * Replaces a range of the active tab's text for commands, and tells whether an action that began
 * earlier still finds the document it started from. An edit confirms the editors' content, checks
 * the range and the line endings, changes the tab through updateSession and only then schedules
 * the follow-up work. Line endings are guarded twice: before the edit over the replaced range, and
 * inside it over the whole document's raw bytes. The second guard throws within the tab change,
 * which refuses the edit.
 */
#include "workspace/editing/WorkspaceFormattedEdits.h"

#include "document/buffer/LineBreaks.h"
#include "document/session/MarkdownEditingSessionError.h"
#include "document/session/MarkdownFileURL.h"
#include "platform/localization/Localization.h"
#include "workspace/core/TextPositions.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QByteArrayView>
#include <QList>
#include <QSet>

#include <algorithm>
#include <stdexcept>

namespace lumaroo {

namespace {

// Fits a range into the text and moves an end that would split a surrogate pair back to the pair's
// start. In "a😀" the range {1, 1} ends between the two halves, so it becomes {1, 0}: the emoji is
// left out rather than cut.
DocumentTextRange clampedAwayFromSurrogates(DocumentTextRange range, const QString& text)
{
    const qint64 length = text.size();
    const qint64 location = std::clamp<qint64>(range.location, 0, length);
    qint64 end = location + std::clamp<qint64>(range.length, 0, length - location);
    const auto adjust = [&](qint64 position) {
        if (position > 0 && position < length && text[position - 1].isHighSurrogate() &&
            text[position].isLowSurrogate())
            return position - 1;
        return position;
    };
    const qint64 start = adjust(location);
    end = adjust(end);
    return {start, std::max<qint64>(end - start, 0)};
}

// The kinds of the raw line endings in order: 0 for LF, 2 for CR LF, 1 for a lone CR.
QList<int> lineEndingKinds(QByteArrayView bytes)
{
    QList<int> kinds;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            kinds.append(0);
        } else if (bytes[i] == '\r') {
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                kinds.append(2);
                // Steps over the LF just counted with its CR; otherwise CR LF would yield 2 and
                // then 0. The bytes "a CR LF b LF c CR" yield 2, 0, 1.
                ++i;
            } else {
                kinds.append(1);
            }
        }
    }
    return kinds;
}

// What a formatting edit throws when it would change the kind of a line ending of the document.
class FormattingLineEndingError final : public std::runtime_error {
public:
    FormattingLineEndingError() : std::runtime_error("LumarooMarkdown.Formatting 1") {}
    static constexpr const char* domain = "LumarooMarkdown.Formatting";
    static constexpr int code = 1;
};

// Formatting commands and assistant results put new text of their own over a range the user chose. Where such an
// edit adds or drops line breaks among mixed CR LF and LF endings, its breaks cannot be matched to the file's own
// endings, so it is refused rather than silently change endings the user never touched.
bool guardsLineEndings(DocumentEditOrigin origin)
{
    // Edits of other origins skip both line-ending checks.
    return origin == DocumentEditOrigin::formatting || origin == DocumentEditOrigin::ai;
}

} // namespace

WorkspaceFormattedEdits::WorkspaceFormattedEdits(const WorkspaceContext& context, Components components,
                                                 Callbacks callbacks)
    : m_context(context), m_components(components), m_callbacks(std::move(callbacks))
{
}

bool WorkspaceFormattedEdits::requireOpenDocument()
{
    if (m_context.tabs().activeSessionIndex())
        return true;
    const QString message = localizedString(QStringLiteral("status.noOpenDocument"));
    if (m_context.status().statusMessage() != message)
        m_context.setStatusMessage(message);
    return false;
}

DocumentTextRange WorkspaceFormattedEdits::activeSelectionRange() const
{
    const DocumentSession session = m_context.tabs().activeSession();
    const qint64 length = session.text().size();
    const qint64 location = std::clamp<qint64>(session.selectedTextRange.location, 0, length);
    // Only the bounds are clamped here; unlike in clampedAwayFromSurrogates, an end inside a
    // surrogate pair stays where it is.
    return {location, std::clamp<qint64>(session.selectedTextRange.length, 0, length - location)};
}

bool WorkspaceFormattedEdits::applyFormattingReplacement(DocumentTextRange range, const QString& replacement,
                                                         const std::optional<DocumentTextRange>& selectionAfter,
                                                         bool scrollsToSelection, DocumentEditOrigin origin)
{
    const WorkspaceContext::Operation operation(m_context);
    const WorkspaceTabs& tabs = m_context.tabs();
    // Confirmation comes before the text is read because it can change that text: the range below
    // is checked against what the editors held, not against an older state of the tab.
    if (tabs.activeSessionID() && !m_callbacks.confirmEditorContent(*tabs.activeSessionID(), true))
        return false;
    QString text = tabs.activeSession().text();
    // A range outside the text is refused, not clamped, since a shifted range would overwrite text
    // the caller never meant. This refusal sets no status.
    if (range.location < 0 || range.length < 0 || range.location > text.size() ||
        range.location + range.length > text.size())
        return false;
    if (guardsLineEndings(origin) && !isFormattingSafeForLineEndings(range, replacement)) {
        m_context.setStatusMessage(localizedString(QStringLiteral("editor.mixedLineEndingFormatBlocked")));
        return false;
    }
    text.replace(range.location, range.length, replacement);
    // Both texts are kept because selectionAfter counts units of the edited text before its line
    // breaks are normalized, and has to be mapped from one to the other.
    const QString normalized = normalizedLineBreaks(text);
    // Without an active tab the confirmation above is passed over, so this is where that case
    // ends.
    if (!tabs.activeSessionID())
        return false;
    const bool applied = m_callbacks.updateSession(*tabs.activeSessionID(), [&](DocumentSession& session) {
        if (!selectionAfter) {
            // The empty range is ignored here: the flag makes replaceSessionText start from the
            // tab's own selection, and no selection request is issued.
            replaceSessionText(normalized, session, {}, true, origin);
            return;
        }
        const DocumentTextRange mapped =
            mapSelectionToNormalizedText(selectionAfter->location, selectionAfter->length, text, normalized);
        replaceSessionText(normalized, session, mapped, false, origin);
        // Built from the selection replaceSessionText has just stored, which is already clamped to
        // the new text, not from the caller's range.
        session.selectionRequest = TextSelectionRequest::make(session.selectedTextRange, scrollsToSelection);
    });
    if (!applied)
        return false;
    m_components.find.refreshSearchMatches(false);
    m_components.derivedState.scheduleDerivedStateRefresh(false, false);
    m_components.drafts.scheduleAutosavedDraftPersist();
    m_components.documentSaves.scheduleAutoSave();
    return true;
}

// Decides from the replaced range alone whether its line breaks can change in number. Equal counts
// pass at once, as when "a\nb" becomes "**a**\n**b**". Otherwise the raw endings inside the range
// must be of one kind: two CR LF pass, CR LF beside LF is refused, and a range without breaks
// passes because its set of kinds is empty.
bool WorkspaceFormattedEdits::isFormattingSafeForLineEndings(DocumentTextRange range, const QString& replacement) const
{
    const MarkdownDocumentBuffer& buffer = m_context.tabs().activeSession().editingState.session.buffer;
    QString replaced;
    qint64 rawStart = 0;
    qint64 rawEnd = 0;
    try {
        replaced = buffer.bufferText(range.location, range.length);
        rawStart = buffer.rawOffsetForUTF16Offset(range.location);
        rawEnd = buffer.rawOffsetForUTF16Offset(range.location + range.length);
    } catch (...) {
        // Text or offsets the buffer cannot supply count as unsafe, so the edit is refused rather
        // than made unchecked.
        return false;
    }
    if (replaced.count(u'\n') == normalizedLineBreaks(replacement).count(u'\n'))
        return true;
    if (rawStart < 0 || rawEnd < rawStart)
        return false;
    const QByteArray raw = buffer.snapshot().snapshotRawData();
    // Together with the check above this keeps the slice below within the raw bytes, as sliced()
    // requires.
    if (rawEnd > raw.size())
        return false;
    const QList<int> kinds = lineEndingKinds(QByteArrayView(raw).sliced(rawStart, rawEnd - rawStart));
    return QSet<int>(kinds.cbegin(), kinds.cend()).size() <= 1;
}

void WorkspaceFormattedEdits::replaceSessionText(const QString& text, DocumentSession& session,
                                                 DocumentTextRange selectionAfter, bool keepsSessionSelection,
                                                 DocumentEditOrigin origin) const
{
    // Thrown before anything in the session is touched, so a file move in progress refuses the
    // edit whole.
    if (m_components.fileOperations.isFileMoveInProgress())
        throw MarkdownEditingSessionError(MarkdownEditingSessionError::Case::saveInProgress);
    const QString normalized = normalizedLineBreaks(text);
    const DocumentTextRange start = keepsSessionSelection ? session.selectedTextRange : selectionAfter;
    const DocumentTextRange mapped = clampedAwayFromSurrogates(
        mapSelectionToNormalizedText(start.location, start.length, text, normalized), normalized);

    // All work happens on this copy; the session receives it only after the last check, so a throw
    // on the way leaves the session's text and selection as they were.
    MarkdownWorkspaceEditingState state = session.editingState;
    const DocumentTextRange before = clampedAwayFromSurrogates(session.selectedTextRange, state.materializedText);
    const DocumentTextRange previous = state.session.selection;
    // The tab's selection is put into the editing state before the text is replaced, so the
    // replacement starts from where the writer's selection stands rather than from an older one.
    state.session.setSessionSelection(before.location, before.length);
    if (state.session.selection != previous)
        state.editorContextID = QUuid::createUuid();
    const QList<int> kindsBefore =
        guardsLineEndings(origin) ? lineEndingKinds(state.session.buffer.snapshot().snapshotRawData()) : QList<int>();
    state.replaceMaterializedText(normalized, mapped, origin);
    if (guardsLineEndings(origin)) {
        const QList<int> kindsAfter = lineEndingKinds(state.session.buffer.snapshot().snapshotRawData());
        // Kinds are compared only when the number of breaks is unchanged: 2, 0 turning into 2, 2
        // throws. With a different number the lists cannot be matched position by position, and
        // the check over the replaced range has to decide.
        if (!kindsBefore.isEmpty() && kindsBefore.size() == kindsAfter.size() && kindsBefore != kindsAfter)
            throw FormattingLineEndingError();
    }
    session.editingState = std::move(state);
    // Read back from the editing state, so that the tab's selection, cursor line and column all
    // follow the one selection stored with the text.
    session.selectedTextRange = session.editingState.session.selection;
    const LineColumn position = lineColumnForLocation(session.selectedTextRange.location, normalized);
    session.cursorLine = position.line;
    session.cursorColumn = position.column;
}

// Records what an action depends on at its start: the active document with its text and file, the
// selected project and the open tabs. URLs are standardized so that different spellings of one
// path do not look like a change.
ContentActionOrigin WorkspaceFormattedEdits::captureContentActionOrigin() const
{
    const WorkspaceTabs& tabs = m_context.tabs();
    ContentActionOrigin origin;
    origin.documentID = tabs.activeSessionID();
    if (tabs.activeSessionID()) {
        origin.text = m_callbacks.documentText(*tabs.activeSessionID());
        for (const DocumentSession& session : tabs.sessions()) {
            if (session.id == *tabs.activeSessionID() && session.fileURL)
                origin.fileURL = standardizedFileURL(*session.fileURL);
        }
    }
    if (const std::optional<QUrl> projectURL = m_callbacks.selectedProjectURL())
        origin.projectURL = standardizedFileURL(*projectURL);
    // The ids are kept in tab order, so opening or closing a tab alters the record too.
    for (const DocumentSession& session : tabs.sessions())
        origin.sessionIDs.append(session.id);
    return origin;
}

bool WorkspaceFormattedEdits::verifyContentActionOrigin(const ContentActionOrigin& origin)
{
    const auto fail = [this] {
        m_context.setStatusMessage(localizedString(QStringLiteral("editor.content.changedDuringAction")));
        return false;
    };
    const WorkspaceTabs& tabs = m_context.tabs();
    // Checked first, so that a switch to another tab fails before that other document's editors
    // are asked to confirm anything.
    if (tabs.activeSessionID() != origin.documentID)
        return fail();
    if (tabs.activeSessionID() && !m_callbacks.confirmEditorContent(*tabs.activeSessionID(), true))
        return false;
    // Captured anew after the confirmation, so typing that had not yet reached the tab when the
    // action began or ran is part of the comparison.
    if (captureContentActionOrigin() != origin)
        return fail();
    return true;
}

} // namespace lumaroo
