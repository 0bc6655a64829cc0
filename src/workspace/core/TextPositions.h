#pragma once

#include "document/buffer/DocumentTextRange.h"

#include <QHash>
#include <QList>
#include <QString>

#include <utility>

namespace lumaroo {

struct AutosavedSessionDraft;
struct DocumentSession;

// A 1-based line and column; the column counts UTF-16 units from the start of the line, plus one.
struct LineColumn {
    int line = 1;
    int column = 1;
    bool operator==(const LineColumn&) const = default;
};

// The line and column of a UTF-16 location (clamped into the text). Lines end at LF, CR, CR LF,
// U+0085, U+2028 and U+2029; the position just after a terminator is the start of the next line.
LineColumn lineColumnForLocation(qint64 location, const QString& text);

// 1 plus the number of line-break characters (LF, VT, FF, CR, U+0085, U+2028, U+2029), a CR LF pair
// counting once.
int countTextLines(const QString& text);

// The offset in the same text with every CR LF pair counted as one unit; a pair whose CR lies before
// the offset counts even when the offset falls between its two units.
qint64 lineFeedNormalizedOffset(qint64 offset, const QString& text);

// A selection of the source text moved onto the target, which is the source with its CR LF pairs
// collapsed, and clamped into the target.
DocumentTextRange mapSelectionToNormalizedText(qint64 location, qint64 length, const QString& source,
                                               const QString& target);

// Folds (standardised path, draft) pairs into the map in order, keeping per path the newest draft,
// and among equally new ones the first.
void newestDraftsByPath(const QList<std::pair<QString, AutosavedSessionDraft>>& drafts,
                        QHash<QString, AutosavedSessionDraft>& newest);

// Puts a restored draft's selection and caret into its tab, with a selection request that reveals it,
// and marks the tab as restored from the draft's history record when the draft names one.
void applyDraftSelection(const AutosavedSessionDraft* draft, DocumentSession& session);

} // namespace lumaroo
