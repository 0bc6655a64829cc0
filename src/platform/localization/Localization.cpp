#include "platform/localization/Localization.h"

#include <memory>
#include <mutex>

namespace lumaroo {

namespace {

struct LocalizedStringTable {
    std::mutex lock;
    std::shared_ptr<const QHash<QString, QString>> strings;
};

LocalizedStringTable& sharedTable()
{
    static LocalizedStringTable table;
    return table;
}

std::shared_ptr<const QHash<QString, QString>> currentStrings()
{
    LocalizedStringTable& table = sharedTable();
    std::lock_guard guard(table.lock);
    return table.strings;
}

} // namespace

QString localizedString(const QString& key)
{
    // The table is read outside the lock: a replacement installs a new table and never changes a published one.
    const std::shared_ptr<const QHash<QString, QString>> strings = currentStrings();
    if (!strings) {
        return key;
    }
    return strings->value(key, key);
}

void installLocalizedStringTable(QHash<QString, QString> table)
{
    auto strings = std::make_shared<const QHash<QString, QString>>(std::move(table));
    LocalizedStringTable& shared = sharedTable();
    std::lock_guard guard(shared.lock);
    shared.strings = std::move(strings);
}

} // namespace lumaroo
