/*
 * Builds the part titles and size texts of the recovery manager from the localization.
 */
#include "workspace/recovery/FileRecoveryTexts.h"

#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"

#include <QLocale>

namespace lumaroo {

QString fileRecoveryPartTitle(MarkdownPendingSaveJournal::ExportPart part)
{
    return localizedString(QStringLiteral("file.recovery.part.") +
                           QString::fromLatin1(journal::exportPartRawValue(part)));
}

QString fileRecoveryByteCountText(qint64 bytes, const AppLocalization& localization)
{
    // One decimal and steps of 1000: 1,500,000 bytes read "1.5 MB" in an English locale.
    return localization.currentLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace lumaroo
