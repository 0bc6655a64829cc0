// The one way every image route puts its reference into the text: in place of the selection, on a line
// of its own, as one undoable edit with the caret after it.

#include "workspace/core/MarkdownWorkspace.h"

#include "workspace/assets/MarkdownImageReference.h"
#include "platform/localization/Localization.h"

namespace lumaroo {

bool MarkdownWorkspace::insertImageReference(const QString& destination, const QString& altText)
{
    const QString reference = MarkdownImageReference::markdownImageReference(
        altText, destination, localizedString(QStringLiteral("image.alt")));
    const DocumentTextRange range = activeSelectionRange();
    const QString padded = MarkdownImageReference::imageInsertionNewlinePadding(reference, activeSession().text(),
                                                                                range.location, range.length);
    return applyFormattingReplacement(range, padded, DocumentTextRange{range.location + padded.size(), 0}, true,
                                      DocumentEditOrigin::formatting);
}

} // namespace lumaroo
