#include "platform/app/ApplicationLog.h"

#include "platform/app/BuildSettings.h"

namespace lumaroo {

const QLoggingCategory& applicationLog()
{
    // QLoggingCategory keeps the pointer to its name, so the name lives as long as the category.
    static const QByteArray name = BuildSettings::compiled().applicationIdentifier.toUtf8();
    static const QLoggingCategory category(name.constData());
    return category;
}

} // namespace lumaroo
