#include "workspace/core/WelcomeSampleDocument.h"

#include "platform/localization/Localization.h"

#include <QStringList>

namespace lumaroo {

QString welcomeSampleDocument()
{
    const auto text = [](const char* key) { return localizedString(QString::fromLatin1(key)); };
    const auto heading = [&](const char* key) { return QStringLiteral("## ") + text(key); };
    const QStringList tips = {
        QStringLiteral("- ") + text("sample.tip.slash"),
        QStringLiteral("- ") + text("sample.tip.palette"),
        QStringLiteral("- ") + text("sample.tip.history"),
        QStringLiteral("- ") + text("sample.tip.screenshot"),
    };
    const QStringList blocks = {
        QStringLiteral("# ") + text("sample.title"),
        text("sample.intro"),
        heading("sample.section.basics"),
        text("sample.body.basics"),
        heading("sample.section.table"),
        text("sample.body.table"),
        heading("sample.section.code"),
        text("sample.body.code"),
        heading("sample.section.math"),
        text("sample.body.math"),
        heading("sample.section.diagram"),
        text("sample.body.diagram"),
        heading("sample.section.tips"),
        tips.join(u'\n'),
    };
    return blocks.join(QStringLiteral("\n\n")) + u'\n';
}

} // namespace lumaroo
