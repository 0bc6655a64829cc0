// Show in File Manager where the desktop may offer nothing: the status line says the item was shown only once
// something showed it, and says why when neither a file manager nor the folder opener answered. The test's
// session bus has no file manager, so the folder opener decides.

#include "support/FakeFolderOpener.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/support/CommandFixture.h"

#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::CommandFixture;
using test::FakeFolderOpener;

TEST(FileManagerReveal, TheStatusSaysWhatTheDesktopDid)
{
    if (test::FakeFolderOpener::aFileManagerMayAnswer())
        GTEST_SKIP() << "a file manager on this session bus would show the folder before any opener is asked";
    struct Case {
        const char* opener;
        std::optional<int> exitCode;
        const char* statusKey; // the fixture's status lines are their keys
    };
    const Case cases[] = {
        {"opens the folder", 0, "status.revealedInFinder"},
        {"fails", 3, "status.revealFailed"},
        {"is not installed", std::nullopt, "status.revealFailed"},
    };
    for (const Case& c : cases) {
        CommandFixture f;
        const QUrl item = f.writeFile(QStringLiteral("Trip/notes.md"), "# Notes\n");
        const FakeFolderOpener opener(c.exitCode);
        f.status().setStatusMessage(QStringLiteral("before"));

        f.commands().revealInFinder(item);
        // Nothing is claimed before the desktop answered.
        EXPECT_EQ(f.status().statusMessage(), QStringLiteral("before")) << c.opener;
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.status().statusMessage() != QStringLiteral("before"); }, 10000))
            << c.opener;
        const QString status = f.status().statusMessage();
        EXPECT_EQ(status, QLatin1String(c.statusKey)) << c.opener;
        if (c.exitCode) {
            EXPECT_EQ(opener.opened(), QStringList{QFileInfo(item.toLocalFile()).absolutePath()}) << c.opener;
        }
    }
}

} // namespace
} // namespace lumaroo
