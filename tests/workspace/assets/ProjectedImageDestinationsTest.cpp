#include "workspace/assets/ProjectedImageDestinations.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

TEST(ProjectedImageDestinations, ListsEachDestinationOnceShownImagesFirst)
{
    const std::optional<QUrl> base = QUrl::fromLocalFile(QStringLiteral("/docs"));
    const struct {
        const char* markdown;
        QStringList expected;
    } cases[] = {
        {"", {}},
        {"![a](a.png) and ![again](a.png)", {"a.png"}},
        {"![b](b.png)\n\n![a](a.png)\n\n![b](b.png)", {"b.png", "a.png"}},
        // A table shows its cells as text, not the file they name: the scanner still finds it, after the
        // images shown, though it comes first in the text and names no image.
        {"| notes |\n|---|\n| ![n](notes.txt) |\n\n![a](a.png)\n![b](b.png)", {"a.png", "b.png", "notes.txt"}},
        {"| t |\n|---|\n| ![a](a.png) |\n\n![a](a.png)", {"a.png"}},
        // Remote images are shown too, though no folder holds them.
        {"![r](https://example.com/r.png) ![a](a.png)", {"https://example.com/r.png", "a.png"}},
        // Code shows no image.
        {"`![c](c.png)` ![a](a.png)", {"a.png"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(projectedImageFileURLs(QString::fromUtf8(c.markdown), base), c.expected) << c.markdown;
}

TEST(ProjectedImageDestinations, AppendsOnlyUnseenDestinations)
{
    QSet<QString> seen;
    QStringList result;
    for (const char* destination : {"a.png", "b.png", "a.png", "A.png"})
        appendUniqueDestination(QString::fromUtf8(destination), seen, result);
    EXPECT_EQ(result, (QStringList{"a.png", "b.png", "A.png"}));
}

} // namespace
} // namespace lumaroo
