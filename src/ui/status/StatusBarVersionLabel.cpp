#include "ui/status/StatusBarVersionLabel.h"

#include "platform/app/BuildSettings.h"

namespace lumaroo {

QString statusBarVersionLabel(const BuildSettings& build)
{
    const QString shortVersion = build.shortVersion.isEmpty() ? QStringLiteral("2.1.0") : build.shortVersion;
    const QString released = QStringLiteral("v") + shortVersion;
    QString label = build.testBuildLabel.trimmed();
    if (label.isEmpty())
        return released;
    // The Chinese test builds were labelled with and without spaces and with a trailing "版"; they all
    // show as one label.
    if (QString(label).remove(QLatin1Char(' ')).startsWith(QStringLiteral("3.0测试")))
        label = QStringLiteral("3.0 测试");
    const QString full =
        build.buildNumber.isEmpty() ? released : released + QStringLiteral(" (") + build.buildNumber + QLatin1Char(')');
    return label + QLatin1Char(' ') + full;
}

} // namespace lumaroo
