#include "support/TestEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace lumaroo::test {

namespace {

std::string& privateRoot()
{
    static std::string root;
    return root;
}

void removePrivateRoot()
{
    std::error_code ignored;
    if (!privateRoot().empty())
        std::filesystem::remove_all(privateRoot(), ignored);
}

} // namespace

void prepareTestEnvironment()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "lumaroo-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    privateRoot() = pattern;
    std::atexit(removePrivateRoot);

    const std::filesystem::path root(pattern);
    const auto make = [&](const char* name) {
        const auto path = root / name;
        std::filesystem::create_directories(path);
        return path.string();
    };
    ::setenv("HOME", make("home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", make("config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", make("data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", make("cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", make("state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", make("runtime").c_str(), 1);
    // Suites run side by side: a private temporary folder keeps one suite's staging and scratch
    // files out of another's sight.
    ::setenv("TMPDIR", make("tmp").c_str(), 1);
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
    // With no session bus named, the desktop libraries start one on the X display (the key store asks for one)
    // and it outlives the test with a keyring daemon beside it. A bus that is not there gives a prompt "no bus"
    // instead; a test that wants a bus starts its own and names it.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root / "runtime" / "no-session-bus").string()).c_str(),
                 1);
    // A suite may be run once more on a real X server (xvfb) to catch what only xcb shows.
    const char* platform = std::getenv("LUMAROO_TEST_QPA_PLATFORM");
    ::setenv("QT_QPA_PLATFORM", platform ? platform : "offscreen", 1);
    if (::geteuid() == 0)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
}

} // namespace lumaroo::test
