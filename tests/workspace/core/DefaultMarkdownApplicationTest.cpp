/*
 * Checks how the handler for Markdown files is looked up through xdg-mime and how its display name
 * is read from desktop entry files. The query runs in an environment built by hand, whose home,
 * config and data folders lie in a temporary directory, so the answers depend on the files a test
 * writes and not on the desktop of the machine. One test carries the result further, into a
 * workspace that must know from its construction whether it is the default itself.
 */
#include "workspace/core/DefaultMarkdownApplication.h"

#include "support/TemporaryDirectory.h"
#include "workspace/commands/WorkspaceDefaultApplication.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/support/WorkspaceFixture.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// Creates the parent folders first. The file is closed when the function returns, so a process
// started afterwards can read the bytes. A failed open marks the test as failed but returns only
// from this helper; the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

constexpr int slowMachineTimeLimitMs = 60000;

TEST(DefaultMarkdownApplication, ContentTypesAreUniqueAndEndWithMarkdown)
{
    const QStringList types = DefaultMarkdownApplication::markdownContentTypes();
    ASSERT_FALSE(types.isEmpty());
    EXPECT_TRUE(types.contains("text/markdown"));
    // A set drops duplicates, so equal sizes mean that no type is listed twice.
    EXPECT_EQ(QSet<QString>(types.begin(), types.end()).size(), types.size());
}

TEST(DefaultMarkdownApplication, AsksTheDesktopsMimeRulesAndReadsTheHandlersName)
{
    if (QStandardPaths::findExecutable("xdg-mime").isEmpty())
        GTEST_SKIP() << "xdg-mime is not installed (scripts/install-deps installs xdg-utils)";
    test::TemporaryDirectory folder;
    // Starts empty, not as a copy of the process environment. Only PATH is taken over, to let the
    // script and the tools it calls be found.
    QProcessEnvironment environment;
    environment.insert("PATH", qEnvironmentVariable("PATH"));
    environment.insert("HOME", folder.path());
    environment.insert("XDG_CONFIG_HOME", folder.filePath("config"));
    environment.insert("XDG_DATA_HOME", folder.filePath("data"));
    environment.insert("XDG_DATA_DIRS", folder.filePath("shared"));
    // A loaded machine can take seconds to run the xdg-mime script; the answer, not its speed, is tested.
    const DefaultMarkdownApplication application(environment, "xdg-mime", slowMachineTimeLimitMs);

    // No mimeapps.list exists yet, so there is neither a handler nor a name to give.
    EXPECT_FALSE(application.defaultHandler("text/markdown"));
    EXPECT_FALSE(application.currentDefaultName());

    writeFile(folder.filePath("config/mimeapps.list"), "[Default Applications]\ntext/markdown=writer.desktop\n");
    // The second group has a Name of its own. Reading must keep to the Desktop Entry group, or
    // Other would take the place of Writer Pro.
    writeFile(folder.filePath("data/applications/writer.desktop"),
              "[Desktop Entry]\nType=Application\nName=Writer Pro\nExec=true %f\nMimeType=text/markdown;\n"
              "[Desktop Action New]\nName=Other\n");
    EXPECT_EQ(application.defaultHandler("text/markdown"), QString("writer.desktop"));
    EXPECT_EQ(application.currentDefaultName(), QString("Writer Pro"));
    EXPECT_TRUE(application.isCurrentDefault("writer.desktop"));
    EXPECT_FALSE(application.isCurrentDefault("org.lumaroo.LumarooMarkdown.desktop"));
    EXPECT_FALSE(application.isCurrentDefault(""));

    // An id whose file cannot be found is shown as the id; a nested vendor file is found.
    EXPECT_EQ(application.applicationDisplayName("nowhere.desktop"), "nowhere.desktop");
    // A folder below applications becomes part of the id with a dash, so vendor/tool.desktop
    // answers to vendor-tool.desktop.
    writeFile(folder.filePath("shared/applications/vendor/tool.desktop"), "[Desktop Entry]\nName=Vendor Tool\n");
    EXPECT_EQ(application.applicationDisplayName("vendor-tool.desktop"), "Vendor Tool");
}

TEST(DefaultMarkdownApplication, TheWorkspaceStartsKnowingWhetherItIsTheDefault)
{
    if (QStandardPaths::findExecutable("xdg-mime").isEmpty())
        GTEST_SKIP() << "xdg-mime is not installed (scripts/install-deps installs xdg-utils)";
    test::TemporaryDirectory folder;
    QProcessEnvironment environment;
    environment.insert("PATH", qEnvironmentVariable("PATH"));
    environment.insert("HOME", folder.path());
    environment.insert("XDG_CONFIG_HOME", folder.filePath("config"));
    environment.insert("XDG_DATA_HOME", folder.filePath("data"));
    environment.insert("XDG_DATA_DIRS", folder.filePath("shared"));
    // Both files must exist before the workspace is built, because the expectations below follow
    // construction with no refresh in between.
    writeFile(folder.filePath("config/mimeapps.list"), "[Default Applications]\ntext/markdown=lumaroo-test.desktop\n");
    writeFile(folder.filePath("data/applications/lumaroo-test.desktop"),
              "[Desktop Entry]\nType=Application\nName=Lumaroo Markdown\nExec=true %f\nMimeType=text/markdown;\n");

    test::WorkspaceFixture fixture;
    MarkdownWorkspace::Services services{fixture.defaults, fixture.runner, fixture.dialogs, fixture.localization,
                                         fixture.clock};
    services.defaultApplication = DefaultMarkdownApplication(environment, "xdg-mime", slowMachineTimeLimitMs);
    // With the desktop suffix added, this name equals the handler set in mimeapps.list.
    services.build.applicationIdentifier = "lumaroo-test";
    services.build.desktopFileName = "lumaroo-test";
    MarkdownWorkspace ours(services, *fixture.preferences);
    EXPECT_TRUE(ours.defaultApplication().isDefaultMarkdownApp());
    EXPECT_EQ(ours.defaultApplication().currentDefaultMarkdownAppName(), QString("Lumaroo Markdown"));

    // The handler is still lumaroo-test.desktop, so a workspace built under this other name is not
    // the default.
    services.build.applicationIdentifier = "someone-else";
    services.build.desktopFileName = "someone-else";
    MarkdownWorkspace theirs(services, *fixture.preferences);
    EXPECT_FALSE(theirs.defaultApplication().isDefaultMarkdownApp());
    EXPECT_FALSE(theirs.defaultApplication().isCurrentDefaultMarkdownApp());
}

TEST(DefaultMarkdownApplication, AQueryThatCannotRunFindsNothing)
{
    // The program path does not exist, so the process cannot start. The lookup then ends without a
    // handler, the same answer as for a type nobody handles.
    const DefaultMarkdownApplication application(QProcessEnvironment(), "/nonexistent/xdg-mime");
    EXPECT_FALSE(application.defaultHandler("text/markdown"));
    EXPECT_FALSE(application.isCurrentDefault("writer.desktop"));
}

} // namespace lumaroo
