/*
 * Converts UTF-16 offsets to lines and columns, and carries selections over from text with CR LF
 * pairs to text where they are single line feeds. Restoring a draft joins these steps: its
 * selection is mapped from the draft's text to the tab's text, clamped, turned into a caret
 * position and stored in the tab. Out-of-range offsets are clamped rather than rejected.
 */
#include "workspace/core/TextPositions.h"

#include "markdown/syntax/MarkdownTextLines.h"
#include "workspace/tabs/AutosavedSessionDraft.h"
#include "workspace/tabs/DocumentSession.h"

#include <algorithm>

namespace lumaroo {

LineColumn lineColumnForLocation(qint64 location, const QString& text)
{
    if (text.isEmpty())
        return {};
    const qint64 clamped = std::clamp<qint64>(location, 0, text.size());
    qsizetype offset = 0;
    int line = 1;
    while (offset < text.size()) {
        const TextLine range = textLineAt(text, offset);
        const bool hasTerminator = range.end > range.contentEnd;
        if (clamped < range.end || (clamped == range.end && !hasTerminator))
            return {line, int(std::max<qint64>(clamped - range.start + 1, 1))};
        if (clamped == range.end)
            return {line + 1, 1};
        offset = range.end;
        ++line;
    }
    return {line, 1};
}

int countTextLines(const QString& text)
{
    // By the grapheme rules every one of these characters is a cluster of its own, except that CR
    // followed by LF is one cluster; so counting characters and skipping the LF of a pair gives the
    // number of clusters that begin with a line break.
    int lines = 1;
    // "a\r\nb\rc" gives 3, and an empty text gives 1. VT and FF count here but do not end a line
    // in lineColumnForLocation, so the two can disagree.
    for (qsizetype i = 0; i < text.size(); ++i) {
        switch (text[i].unicode()) {
        case 0x0A:
            if (i > 0 && text[i - 1] == u'\r')
                break;
            Q_FALLTHROUGH();
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x85:
        case 0x2028:
        case 0x2029:
            ++lines;
            break;
        default:
            break;
        }
    }
    return lines;
}

qint64 lineFeedNormalizedOffset(qint64 offset, const QString& text)
{
    const qint64 clamped = std::clamp<qint64>(offset, 0, text.size());
    if (clamped < 1)
        return 0;
    qint64 pairs = 0;
    qint64 position = 0;
    while (position < clamped) {
        // In "a\r\nb", offset 3 becomes 2. Offset 2, between CR and LF, becomes 1, because the
        // whole pair is stepped over and counted.
        if (text[position] == u'\r' && position + 1 < text.size() && text[position + 1] == u'\n') {
            ++pairs;
            position += 2;
        } else {
            position += 1;
        }
    }
    return std::max<qint64>(clamped - pairs, 0);
}

DocumentTextRange mapSelectionToNormalizedText(qint64 location, qint64 length, const QString& source,
                                               const QString& target)
{
    const qint64 targetLength = target.size();
    // Identical texts keep their offsets, even with CR LF pairs in both; collapsing pairs here
    // would shift the selection.
    if (source == target) {
        const qint64 start = std::clamp<qint64>(location, 0, targetLength);
        return {start, std::clamp<qint64>(length, 0, targetLength - start)};
    }
    // Both ends are mapped, so pairs inside the selection shorten it too. From "a\r\nb" to "a\nb",
    // location 1 with length 3 becomes 1 with length 2.
    const qint64 start = lineFeedNormalizedOffset(location, source);
    const qint64 end = lineFeedNormalizedOffset(location + length, source);
    const qint64 clampedStart = std::clamp<qint64>(start, 0, targetLength);
    return {clampedStart, std::clamp<qint64>(end - start, 0, targetLength - clampedStart)};
}

void newestDraftsByPath(const QList<std::pair<QString, AutosavedSessionDraft>>& drafts,
                        QHash<QString, AutosavedSessionDraft>& newest)
{
    for (const auto& [path, draft] : drafts) {
        // Entries already in the map on entry compete as well, so several lists can be folded in
        // turn.
        const auto it = newest.find(path);
        if (it == newest.end())
            newest.insert(path, draft);
        else if (it->updatedAt < draft.updatedAt)
            *it = draft;
    }
}

void applyDraftSelection(const AutosavedSessionDraft* draft, DocumentSession& session)
{
    if (!draft)
        return;
    // An origin needs both the id and the revision; with only one, the tab's existing value stays.
    if (draft->historyPersistenceID && draft->historyRevision)
        session.startupRecoveryOrigin =
            DocumentSession::HistoryOrigin{*draft->historyPersistenceID, *draft->historyRevision};
    const QString& text = session.text();
    const qint64 length = text.size();
    const DocumentTextRange mapped =
        mapSelectionToNormalizedText(draft->selectedLocation, draft->selectedLength, draft->text, text);
    const qint64 location = std::clamp<qint64>(mapped.location, 0, length);
    const qint64 selected = std::clamp<qint64>(mapped.length, 0, length - location);
    const LineColumn position = lineColumnForLocation(location, text);
    session.cursorLine = position.line;
    session.cursorColumn = position.column;
    // Set before the request below, which is built from it.
    session.selectedTextRange = {location, selected};
    session.selectionRequest = TextSelectionRequest::make(session.selectedTextRange, true);
}

} // namespace lumaroo
