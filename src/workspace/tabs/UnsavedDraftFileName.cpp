/*
 * Makes a draft title usable inside one path component; the date travels in the suffix, so
 * shortening a long title leaves it whole.
 */
#include "workspace/tabs/UnsavedDraftFileName.h"

#include "workspace/tabs/RecoveryCopyNames.h"

namespace lumaroo {

QStringList unsavedDraftFileNames(const QString& title, const QDateTime& timestamp)
{
    QString safeTitle = title;
    safeTitle.replace(u'/', u'-');
    safeTitle.replace(u':', u'-');
    return siblingMarkdownCopyNames(safeTitle, QStringLiteral("（未保存 ") + recoveryCopyDateString(timestamp) +
                                                   QStringLiteral("）"));
}

} // namespace lumaroo
