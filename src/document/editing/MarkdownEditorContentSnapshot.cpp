/*
 * Compares snapshots in two strengths that cover the same fields and differ only in how the
 * acknowledged and current texts are compared.
 */
#include "document/editing/MarkdownEditorContentSnapshot.h"

namespace lumaroo {

namespace {

bool canonicallyEqual(const QString& a, const QString& b)
{
    // Normalizing is left to texts that differ. U+00E9 decomposes to U+0065 U+0301, so the two
    // spellings match.
    return a == b || a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

} // namespace

bool MarkdownEditorContentSnapshot::operator==(const MarkdownEditorContentSnapshot& other) const
{
    // Offsets are still compared as numbers: a caret after that accent is at 1 in one spelling and
    // 2 in the other, so those snapshots differ.
    return documentID == other.documentID && canonicallyEqual(acknowledgedText, other.acknowledgedText) &&
           canonicallyEqual(text, other.text) && selection == other.selection && line == other.line &&
           column == other.column && hasPendingChanges == other.hasPendingChanges && isFocused == other.isFocused &&
           projectedInput == other.projectedInput;
}

bool MarkdownEditorContentSnapshot::matchesExactly(const MarkdownEditorContentSnapshot& other) const
{
    return documentID == other.documentID && selection == other.selection && text == other.text &&
           acknowledgedText == other.acknowledgedText && hasPendingChanges == other.hasPendingChanges &&
           projectedInput == other.projectedInput && line == other.line && column == other.column &&
           isFocused == other.isFocused;
}

} // namespace lumaroo
