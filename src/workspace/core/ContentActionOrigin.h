#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace lumaroo {

// What the workspace looked like when an action on a document's content began (a panel or a sheet
// opened): its result is applied only while the same document, text and files are still in place.
struct ContentActionOrigin {
    std::optional<QUuid> documentID;
    std::optional<QString> text;
    std::optional<QUrl> fileURL;
    std::optional<QUrl> projectURL;
    QList<QUuid> sessionIDs;
    bool operator==(const ContentActionOrigin&) const = default;
};

} // namespace lumaroo
