// The one way every image route puts its reference into the text: in place of the selection, on a line
// of its own, as one undoable edit with the caret after it.

#include "workspace/assets/WorkspaceAssets.h"

#include "platform/localization/Localization.h"
#include "workspace/assets/MarkdownImageReference.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

bool WorkspaceAssets::insertImageReference(const QString& destination, const QString& altText)
{
    const QString reference = MarkdownImageReference::markdownImageReference(
        altText, destination, localizedString(QStringLiteral("image.alt")));
    const DocumentTextRange range = m_callbacks.activeSelectionRange();
    const QString padded = MarkdownImageReference::imageInsertionNewlinePadding(
        reference, m_context.tabs().activeSession().text(), range.location, range.length);
    return m_callbacks.applyFormattingReplacement(range, padded, DocumentTextRange{range.location + padded.size(), 0});
}

} // namespace lumaroo
