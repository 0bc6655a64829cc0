#include "workspace/history/HistoryLog.h"

#include "platform/app/ApplicationLog.h"

namespace lumaroo {

const QLoggingCategory& historyLog()
{
    // QLoggingCategory keeps the pointer to its name, so the name lives as long as the category.
    static const QByteArray name = QByteArray(applicationLog().categoryName()) + ".history";
    static const QLoggingCategory category(name.constData());
    return category;
}

} // namespace lumaroo
