#pragma once

#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

namespace lumaroo {

// The offer to repair the image references of a document whose images were renamed or moved.
namespace MarkdownImageReferenceRepair {

struct Prompt {
    QUuid id;
    QUuid documentID;
    QUrl documentURL;
    int imageCount = 0;
    bool operator==(const Prompt&) const = default;
};

// The offers already made, so that none is made twice.
struct Offers {
    QSet<QString> keys;
    bool operator==(const Offers&) const = default;
};

// What the readiness check says about offering a repair for a tab now.
enum class Readiness { ready, wait, giveUp };

} // namespace MarkdownImageReferenceRepair

} // namespace lumaroo
