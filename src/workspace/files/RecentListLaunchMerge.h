#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace lumaroo {

// A recent list written before the launch's resolution of it arrived keeps the stored bookmarks
// not yet resolved behind its new entries, and the late resolution is merged in behind them; a
// removal or clear voids both.
struct RecentListLaunchMerge {
    std::optional<QUuid> loadID;
    QList<QByteArray> unresolvedBookmarks;
    QSet<QString> writtenPaths;
};

} // namespace lumaroo
