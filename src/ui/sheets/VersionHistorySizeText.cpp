/*
 * Turns a byte count into a row's size text: a chosen language gets the ungrouped digits and a
 * fixed word, 1234567 giving "1234567 bytes", while the system language gets SI units with two
 * decimals, "1.23 MB".
 */
#include "ui/sheets/VersionHistorySizeText.h"

#include "workspace/core/AppLocalization.h"

namespace lumaroo {

QString versionHistorySizeText(qint64 byteCount, const AppLocalization& localization)
{
    const QString digits = QString::number(byteCount);
    switch (localization.currentAppLanguage()) {
    case AppLanguage::zhHans:
        return digits + QStringLiteral(" 字节");
    case AppLanguage::english:
        return digits + QStringLiteral(" bytes");
    case AppLanguage::japanese:
        return digits + QStringLiteral(" バイト");
    case AppLanguage::system:
        break;
    }
    return localization.currentLocale().formattedDataSize(byteCount, 2, QLocale::DataSizeSIFormat);
}

} // namespace lumaroo
