/*
 * Turns the stored reason into two texts: a localized sentence for the user and a fixed English
 * literal for what(), which allocates nothing and so keeps its noexcept promise.
 */
#include "workspace/assets/MarkdownImageReferenceRepairError.h"

#include "platform/localization/Localization.h"

namespace lumaroo {

QString MarkdownImageReferenceRepairError::errorDescription() const
{
    switch (m_case) {
    case Case::lineEndingsWouldChange:
        return localizedString(QStringLiteral("imageRepair.error.lineEndings"));
    }
    return {};
}

const char* MarkdownImageReferenceRepairError::what() const noexcept
{
    switch (m_case) {
    case Case::lineEndingsWouldChange:
        return "The image repair would change the document's line endings.";
    }
    return "MarkdownImageReferenceRepairError";
}

} // namespace lumaroo
