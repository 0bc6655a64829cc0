#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace lumaroo {

// Where the images of a rich paste into the visual editor would be written, captured before anything is
// written and compared again before every write.
struct MacVisualPasteAssetLocationReview {
    QUuid documentID;
    std::optional<QUrl> fileURL;
    std::optional<QUrl> projectURL;
    QUrl assetDirectory;
    std::optional<QUrl> assetParentDirectory;

    bool operator==(const MacVisualPasteAssetLocationReview&) const = default;
};

// One image of a rich paste, written, with the reference to insert for it.
struct MacVisualStagedPasteAsset {
    QUrl fileURL;
    QString markdown;

    bool operator==(const MacVisualStagedPasteAsset&) const = default;
};

} // namespace lumaroo
