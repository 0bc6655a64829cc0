/*
 * Decides whether a transaction extends the open undo group or starts another. The only memory
 * between calls is activeGroup, so transactions have to be passed in the order they are committed.
 * The history is not touched here: the owner acts on the returned flags before and after its
 * commit.
 */
#include "document/history/DocumentEditGroupingPolicy.h"

#include "document/history/DocumentTransactionHistory.h"

#include <QChar>

#include <cmath>
#include <limits>

namespace lumaroo {

namespace {

bool isWordBreakScalar(char32_t scalar)
{
    // Tab through carriage return and NEXT LINE are whitespace and newlines though not separators.
    if ((scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x85) {
        return true;
    }
    // Symbols are not in the list, so "+" and "$" do not end a group, while "_" does as connector
    // punctuation.
    switch (QChar::category(scalar)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return true;
    default:
        return false;
    }
}

} // namespace

const char* DocumentEditGroupingError::what() const noexcept
{
    return "The grouping timestamp is not a finite, non-negative number of seconds.";
}

std::optional<DocumentEditGroupingPolicy::InputKind>
DocumentEditGroupingPolicy::inputKind(const DocumentEditTransaction& transaction)
{
    const DocumentTextRange range = transaction.patch.range;
    const DocumentTextRange before = transaction.selectionBefore;
    const DocumentTextRange after = transaction.selectionAfter;
    if (range.location < 0 || range.length < 0 || before.location < 0 || after.location < 0 || before.length != 0 ||
        after.length != 0) {
        return std::nullopt;
    }
    const QString& expected = transaction.patch.expectedText;
    const QString& replacement = transaction.patch.replacementText;
    if (range.length == 0) {
        // The caret must sit at the insertion point and end right behind the new text: "ab" typed
        // at 5 has to leave it at 7.
        const bool isInsertion = expected.isEmpty() && !replacement.isEmpty() && range.location == before.location &&
                                 range.location + replacement.size() == after.location;
        return isInsertion ? std::optional(InputKind::insertion) : std::nullopt;
    }
    if (range.length != expected.size() || !replacement.isEmpty() || range.location != after.location) {
        return std::nullopt;
    }
    // The caret before the edit tells the direction. Removing {4, 1} with the caret at 5 is
    // backward, removing {5, 1} with it at 5 is forward. Empty ranges have already returned, so
    // both cannot hold at once.
    if (range.location + range.length == before.location) {
        return InputKind::backwardDeletion;
    }
    if (range.location == before.location) {
        return InputKind::forwardDeletion;
    }
    return std::nullopt;
}

bool DocumentEditGroupingPolicy::containsWordBreak(QStringView text)
{
    // Decoding to UCS-4 lets a surrogate pair be classified as one character instead of two
    // halves.
    for (const char32_t scalar : text.toUcs4()) {
        if (isWordBreakScalar(scalar)) {
            return true;
        }
    }
    return false;
}

DocumentEditGroupingDecision DocumentEditGroupingPolicy::decision(const DocumentEditTransaction& transaction,
                                                                  double timestamp)
{
    if (!std::isfinite(timestamp) || timestamp < 0) {
        throw DocumentEditGroupingError(DocumentEditGroupingError::Case::invalidTimestamp);
    }
    // The steps that can throw come before the first write to activeGroup.
    const qint64 cost = DocumentTransactionHistory::retentionCost(transaction);
    const std::optional<InputKind> kind = inputKind(transaction);
    const bool isTyping =
        transaction.origin == DocumentEditOrigin::source || transaction.origin == DocumentEditOrigin::visual;

    if (!isTyping || !kind || cost > maximumBytesPerGroup) {
        activeGroup.reset();
        return {QUuid::createUuid(), true, true, cost > maximumBytesPerGroup};
    }

    // The revision limit is tested before adding 1, which would otherwise wrap to 0. The cost is
    // known not to exceed the maximum, so subtracting it cannot go negative. With a pause of 0.8,
    // a keystroke at 10.5 continues one made at 10.0, while one at 11.5, or at 9.0 on a clock set
    // back, starts a new group.
    const bool continues =
        activeGroup && activeGroup->documentID == transaction.documentID && activeGroup->origin == transaction.origin &&
        activeGroup->kind == *kind && activeGroup->lastRevision != std::numeric_limits<quint64>::max() &&
        activeGroup->lastRevision + 1 == transaction.baseRevision &&
        activeGroup->lastSelection == transaction.selectionBefore && timestamp >= activeGroup->lastTimestamp &&
        timestamp - activeGroup->lastTimestamp <= maximumPause &&
        activeGroup->transactions < maximumTransactionsPerGroup && activeGroup->bytes <= maximumBytesPerGroup - cost;

    ActiveGroup group;
    if (continues) {
        group = *activeGroup;
    } else {
        group.id = QUuid::createUuid();
        group.documentID = transaction.documentID;
        group.origin = transaction.origin;
        group.kind = *kind;
    }
    group.lastRevision = transaction.baseRevision;
    group.lastSelection = transaction.selectionAfter;
    group.lastTimestamp = timestamp;
    group.transactions += 1;
    group.bytes += cost;

    // The break is looked for after the transaction has been counted in, so the space stays with
    // the word before it: typing "one two" key by key gives the groups "one " and "two".
    const bool closes = group.transactions == maximumTransactionsPerGroup || group.bytes == maximumBytesPerGroup ||
                        (breaksAtWordBoundaries && (containsWordBreak(transaction.patch.expectedText) ||
                                                    containsWordBreak(transaction.patch.replacementText)));
    if (closes) {
        activeGroup.reset();
    } else {
        activeGroup = group;
    }
    // The identifier is returned even when the group has just been closed, because this
    // transaction still belongs to it.
    return {group.id, !continues, closes, false};
}

} // namespace lumaroo
