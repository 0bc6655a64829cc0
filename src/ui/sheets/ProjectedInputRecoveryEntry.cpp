/*
 * Compares recovery entries and reads their texts, both by the alternative the variant holds.
 * Equality first matches the variant index, then passes the two sides to the equalValues overload
 * for that alternative, which decides which fields count. The sheet asks it whether a drawn row
 * can stay for a newly listed entry, and rows fill their boxes from confirmedText and
 * candidateText.
 */
#include "ui/sheets/ProjectedInputRecoveryEntry.h"

#include "ui/sheets/CheckpointContentText.h"

namespace lumaroo {

namespace {

using Entry = ProjectedInputRecoveryEntry;

// Snapshots compare exactly here: a row showing one spelling of a text must not stay for another.
bool equalValues(const Entry::Source& a, const Entry::Source& b)
{
    return a.observation.id == b.observation.id && a.observation.registration == b.observation.registration &&
           a.observation.snapshot.matchesExactly(b.observation.snapshot);
}

// A live editor is looked at afresh at every drawing, and its caret or focus may have moved meanwhile: only what
// the row shows tells one look from another (its action takes the editor's input as it is then).
bool equalValues(const Entry::Live& a, const Entry::Live& b)
{
    return a.providerID == b.providerID && a.snapshot.text == b.snapshot.text &&
           a.snapshot.projectedInput == b.snapshot.projectedInput;
}

bool equalValues(const Entry::Detached& a, const Entry::Detached& b)
{
    return a.review.id == b.review.id && a.review.documentID == b.review.documentID &&
           a.review.originRegistration == b.review.originRegistration &&
           a.review.snapshot.matchesExactly(b.review.snapshot);
}

bool equalValues(const Entry::Earlier& a, const Entry::Earlier& b)
{
    return a.input.id == b.input.id && a.input.snapshot.matchesExactly(b.input.snapshot);
}

bool equalValues(const Entry::Saved& a, const Entry::Saved& b)
{
    return a.record.backing == b.record.backing && a.record.payload == b.record.payload;
}

// The place in the list counts as well as the issue itself: when the issue at place 0 goes, the
// one that moves from 1 to 0 no longer equals its old entry and gets a new row.
bool equalValues(const Entry::Issue& a, const Entry::Issue& b)
{
    return a.position == b.position && a.issue == b.issue;
}

// A snapshot without projected input gives an empty text, so its candidate box stands empty.
QString projectedDisplayText(const MarkdownEditorContentSnapshot& snapshot)
{
    return snapshot.projectedInput ? snapshot.projectedInput->displayText : QString();
}

} // namespace

bool ProjectedInputRecoveryEntry::operator==(const ProjectedInputRecoveryEntry& other) const
{
    // This check must come first: std::get in the visitor throws std::bad_variant_access if the
    // other value holds a different alternative.
    if (value.index() != other.value.index())
        return false;
    return std::visit(
        [&other](const auto& mine) {
            using Kind = std::decay_t<decltype(mine)>;
            return equalValues(mine, std::get<Kind>(other.value));
        },
        value);
}

QString ProjectedInputRecoveryEntry::confirmedText() const
{
    if (const auto* source = std::get_if<Source>(&value))
        return source->observation.snapshot.text;
    if (const auto* live = std::get_if<Live>(&value))
        return live->snapshot.text;
    if (const auto* detached = std::get_if<Detached>(&value))
        return detached->review.snapshot.text;
    if (const auto* earlier = std::get_if<Earlier>(&value))
        return earlier->input.snapshot.text;
    // The text comes from the record's current checkpoint; one that yields no text reads as empty
    // here rather than as a failure.
    if (const auto* saved = std::get_if<Saved>(&value))
        return checkpointContentText(saved->record.backing.checkpoint.current).value_or(QString());
    // Only an issue gets this far: it has no document text.
    return {};
}

QString ProjectedInputRecoveryEntry::candidateText() const
{
    if (const auto* live = std::get_if<Live>(&value))
        return projectedDisplayText(live->snapshot);
    if (const auto* detached = std::get_if<Detached>(&value))
        return projectedDisplayText(detached->review.snapshot);
    if (const auto* earlier = std::get_if<Earlier>(&value))
        return projectedDisplayText(earlier->input.snapshot);
    if (const auto* saved = std::get_if<Saved>(&value))
        return saved->record.payload.displayText;
    // Source and issue entries end here, since neither carries visual input.
    return {};
}

} // namespace lumaroo
