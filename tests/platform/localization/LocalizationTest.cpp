/*
 * Checks that a lookup yields the installed text or, for a key the table lacks, the key itself,
 * and that lookups may overlap with installs on another thread; the table is shared by the whole
 * process, so both tests end by installing an empty one.
 */
#include "platform/localization/Localization.h"

#include <QHash>
#include <QString>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace lumaroo;

TEST(Localization, FallsBackToTheKeyItself)
{
    installLocalizedStringTable({});
    EXPECT_EQ(localizedString("renderer.frontMatter.summary"), "renderer.frontMatter.summary");
    installLocalizedStringTable({{"a.key", "A text"}});
    EXPECT_EQ(localizedString("a.key"), "A text");
    EXPECT_EQ(localizedString("other.key"), "other.key");
    installLocalizedStringTable({});
}

TEST(Localization, MayBeReadWhileATableIsInstalled)
{
    std::vector<std::thread> readers;
    for (int reader = 0; reader < 4; ++reader) {
        readers.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                const QString text = localizedString("k");
                // The readers start before the first install, so the bare key is a valid answer
                // too.
                EXPECT_TRUE(text == "k" || text == "one" || text == "two");
            }
        });
    }
    for (int i = 0; i < 500; ++i) {
        installLocalizedStringTable({{"k", i % 2 ? "one" : "two"}});
    }
    for (std::thread& reader : readers) {
        reader.join();
    }
    installLocalizedStringTable({});
}
