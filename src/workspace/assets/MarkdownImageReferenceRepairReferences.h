#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "platform/regex/RegularExpression.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace lumaroo::MarkdownImageReferenceRepair {

// One image reference found in a document's text.
struct Reference {
    DocumentTextRange range; // UTF-16, from "!" to the closing ")"
    QString text;
    QString alt;   // between "![" and "](", backslash escapes kept
    QString inner; // between "](" and the closing ")"

    bool operator==(const Reference&) const = default;
};

// The image references of the text outside code (fenced, indented, spans) and outside escaped "!", in
// text order. Linear in the text's length, whatever the text holds.
QList<Reference> findReferences(const QString& text);

// The expression that defines what an image reference looks like: group 1 is the alt text, group 2 the
// destination part. Kept as the definition; `referenceMatches` finds the same matches in linear time.
const RegularExpression& referencePattern();

struct ReferenceMatch {
    RegularExpressionRange whole;
    RegularExpressionRange alt;
    RegularExpressionRange inner;

    bool operator==(const ReferenceMatch&) const = default;
};

// Every match of `referencePattern` in [start, end) of the text, in order and without overlap.
QList<ReferenceMatch> referenceMatches(QStringView text, qsizetype start, qsizetype end);

} // namespace lumaroo::MarkdownImageReferenceRepair
