#include "ai/keychain/SecretServiceAIKeychain.h"

#include "ai/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

namespace lumaroo {
namespace {

const QString service = QStringLiteral("org.lumaroo.LumarooMarkdown.test.ai");

// The number of items the Secret Service holds for one account of the test service.
int itemCount(const QString& account)
{
    QProcess search;
    search.start("secret-tool", {"search", "--all", "--unlock", "user", account, "server", service});
    search.waitForFinished();
    return QString::fromUtf8(search.readAllStandardOutput() + search.readAllStandardError())
        .count(QStringLiteral("[/"));
}

TEST(SecretServiceAIKeychain, ServiceFollowsTheApplicationIdentifier)
{
    BuildSettings build;
    build.applicationIdentifier = QStringLiteral("com.example.Notes");
    EXPECT_EQ(aiKeychainService(build), "com.example.Notes.ai");
    EXPECT_EQ(aiKeychainService(), BuildSettings::compiled().applicationIdentifier + ".ai");
}

TEST(SecretServiceAIKeychain, SavesTrimmedKeysPerAccountAndDeletes)
{
    SecretServiceAIKeychain keychain(service);
    EXPECT_EQ(keychain.readAPIKey("openai"), std::nullopt);

    ASSERT_TRUE(keychain.saveAPIKey("  sk-first \n", "openai"));
    EXPECT_EQ(keychain.readAPIKey("openai"), QString("sk-first"));
    ASSERT_TRUE(keychain.saveAPIKey("sk-second", "openai"));
    EXPECT_EQ(keychain.readAPIKey("openai"), QString("sk-second"));
    EXPECT_EQ(itemCount("openai"), 1) << "a second save updates the item in place";

    ASSERT_TRUE(keychain.saveAPIKey("sk-ant-other", "anthropic"));
    EXPECT_EQ(keychain.readAPIKey("openai"), QString("sk-second"));
    EXPECT_EQ(keychain.readAPIKey("anthropic"), QString("sk-ant-other"));

    const QString endpoint = "custom|https://api.example.com/v1";
    ASSERT_TRUE(keychain.saveAPIKey("custom-key", endpoint));
    EXPECT_EQ(keychain.readAPIKey("custom|https://api.example.org/v1"), std::nullopt);
    EXPECT_EQ(keychain.readAPIKey(endpoint), QString("custom-key"));

    EXPECT_TRUE(keychain.saveAPIKey(" \n ", "openai")) << "an empty key deletes and counts as saved";
    EXPECT_EQ(keychain.readAPIKey("openai"), std::nullopt);
    keychain.deleteAPIKey("never-stored");
    keychain.deleteAPIKey("anthropic");
    EXPECT_EQ(keychain.readAPIKey("anthropic"), std::nullopt);
}

TEST(SecretServiceAIKeychain, PresenceIsReadInTheBackgroundAndKeptCurrent)
{
    {
        SecretServiceAIKeychain writer(service);
        ASSERT_TRUE(writer.saveAPIKey("sk-present", "mistral"));
    }
    SecretServiceAIKeychain keychain(service);
    QSignalSpy changed(&keychain, &AIKeychain::presenceChanged);
    EXPECT_FALSE(keychain.hasAPIKey("mistral")) << "unknown until read, and the call does not wait";
    ASSERT_TRUE(changed.wait(30'000));
    EXPECT_TRUE(keychain.hasAPIKey("mistral"));
    keychain.deleteAPIKey("mistral");
    EXPECT_FALSE(keychain.hasAPIKey("mistral"));
    ASSERT_TRUE(keychain.saveAPIKey("again", "mistral"));
    EXPECT_TRUE(keychain.hasAPIKey("mistral"));
    keychain.deleteAPIKey("mistral");
}

// Runs a move to its end and says whether it succeeded.
bool move(AIKeychain& keychain, const QString& from, const QString& to)
{
    std::optional<bool> result;
    QEventLoop loop;
    keychain.moveAPIKey(from, to, [&](bool moved) {
        result = moved;
        loop.quit();
    });
    if (!result)
        loop.exec();
    return result.value_or(false);
}

TEST(SecretServiceAIKeychain, MovesAKeyToTheCurrentAccountUnlessOneIsThere)
{
    SecretServiceAIKeychain keychain(service);
    const QString older = "custom|https://move.example.com:443/v1";
    const QString current = "custom|https://move.example.com/v1";
    ASSERT_TRUE(keychain.saveAPIKey("sk-older", older));
    EXPECT_TRUE(move(keychain, older, current));
    EXPECT_EQ(keychain.readAPIKey(current), QString("sk-older"));
    EXPECT_EQ(keychain.readAPIKey(older), std::nullopt);
    EXPECT_TRUE(keychain.hasAPIKey(current));

    ASSERT_TRUE(keychain.saveAPIKey("sk-stays", older));
    EXPECT_TRUE(move(keychain, older, current));
    EXPECT_EQ(keychain.readAPIKey(current), QString("sk-older")) << "a key under the current account wins";
    EXPECT_EQ(keychain.readAPIKey(older), QString("sk-stays"));
    EXPECT_TRUE(move(keychain, "custom|nothing", "custom|nothing-either"));
    keychain.deleteAPIKey(older);
    keychain.deleteAPIKey(current);
}

TEST(SecretServiceWithoutBus, ReadsFindNothingAndSavesFailWithoutLeavingTheKeyOnDisk)
{
    SecretServiceAIKeychain keychain(service);
    EXPECT_EQ(keychain.readAPIKey("openai"), std::nullopt);
    EXPECT_FALSE(keychain.saveAPIKey("sk-never-on-disk-123", "openai"));
    EXPECT_FALSE(keychain.hasAPIKey("openai"));

    const QString root = qEnvironmentVariable("LUMAROO_KEYCHAIN_TEST_ROOT");
    ASSERT_FALSE(root.isEmpty());
    for (const QString& folder : {root, qEnvironmentVariable("HOME")}) {
        QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_FALSE(file.readAll().contains("sk-never-on-disk-123")) << file.fileName().toStdString();
        }
    }
}

} // namespace
} // namespace lumaroo
