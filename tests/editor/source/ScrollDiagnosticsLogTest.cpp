/*
 * Checks when the scroll diagnostics log counts as enabled, how it stamps and rotates its lines,
 * how numbers are formatted and where the default file lies. The fixture writes below a temporary
 * folder and uses a hand-moved clock, which makes the stamps predictable. Tests call waitForWrites
 * before reading or replacing the files, because a line may not be on disk when append returns.
 */
#include "editor/source/ScrollDiagnosticsLog.h"

#include "support/TemporaryDirectory.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the file's contents but cannot create a missing folder. A failed assertion here ends
// only this helper, not the calling test.
void fill(const QString& path, qint64 size, char byte)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(size, byte));
}

class ScrollDiagnosticsLogTest : public ::testing::Test {
protected:
    // Environment variables belong to the whole process and would otherwise carry over into later
    // tests.
    void TearDown() override { qunsetenv("LMKD_SCROLL_DIAGNOSTICS"); }

    test::TemporaryDirectory folder;
    ManualClock clock{QDateTime(QDate(2026, 1, 31), QTime(9, 5), Qt::UTC)};
    bool preference = false;
    // Declared last because it uses the folder, clock and preference above. The lambda reads the
    // preference when called, so a test can change it afterwards.
    ScrollDiagnosticsLog log{folder.filePath("Logs/Nested/LumarooScrollDiagnostics.log"), [this] { return preference; },
                             clock};
};

TEST_F(ScrollDiagnosticsLogTest, TheEnvironmentSwitchesItOnOnlyWithExactlyOne)
{
    struct Case {
        const char* variable; // nullptr: unset
        bool preference;
        bool enabled;
    };
    // The log is on if the variable is exactly "1" or the preference is set; "0" does not override
    // a true preference.
    const Case cases[] = {
        {"1", false, true}, {"0", false, false},   {"yes", false, false},
        {"0", true, true},  {nullptr, true, true}, {nullptr, false, false},
    };
    for (const Case& c : cases) {
        if (c.variable)
            qputenv("LMKD_SCROLL_DIAGNOSTICS", c.variable);
        else
            qunsetenv("LMKD_SCROLL_DIAGNOSTICS");
        preference = c.preference;
        EXPECT_EQ(log.isEnabled(), c.enabled) << (c.variable ? c.variable : "unset") << " " << c.preference;
    }
}

TEST_F(ScrollDiagnosticsLogTest, LinesAreTimeStampedInOrderInAFolderMadeOnFirstUse)
{
    log.write("first");
    // The stamp drops fractions, so 09:05:00 plus 1.5 seconds reads 09:05:01. The first line keeps
    // its earlier time although the clock moves before the writes are awaited.
    clock.advance(1.5);
    log.append(QStringLiteral("second é"));
    log.waitForWrites();
    EXPECT_EQ(contentsOf(log.logFilePath()), QStringLiteral("2026-01-31T09:05:00Z [LumarooScroll] first\n"
                                                            "2026-01-31T09:05:01Z [LumarooScroll] second é\n")
                                                 .toUtf8());
}

TEST_F(ScrollDiagnosticsLogTest, AFileOverAMillionBytesIsRotatedBeforeTheNextLine)
{
    log.append("make the folder");
    log.waitForWrites();
    // Exactly the limit is still allowed: the size must exceed it before a line triggers rotation.
    fill(log.logFilePath(), ScrollDiagnosticsLog::rotationSize, 'a');
    log.append("kept");
    log.waitForWrites();
    EXPECT_FALSE(QFileInfo::exists(log.rotatedFilePath()));
    EXPECT_TRUE(contentsOf(log.logFilePath()).endsWith("[LumarooScroll] kept\n"));

    fill(log.logFilePath(), ScrollDiagnosticsLog::rotationSize + 1, 'b');
    // An older rotated file must be replaced, not extended, so none of these 10 bytes may survive.
    fill(log.rotatedFilePath(), 10, 'o');
    log.append("fresh");
    log.waitForWrites();
    EXPECT_EQ(contentsOf(log.rotatedFilePath()), QByteArray(ScrollDiagnosticsLog::rotationSize + 1, 'b'));
    EXPECT_EQ(contentsOf(log.logFilePath()), "2026-01-31T09:05:00Z [LumarooScroll] fresh\n");
}

TEST(ScrollDiagnostics, NumbersHaveOneDecimal)
{
    // Values are rounded, not cut: -0.05 gives -0.1 and 40.06 gives 40.1, while whole numbers keep
    // their ".0".
    EXPECT_EQ(scrollDiagnosticPair(3.14159, -0.05), "(3.1,-0.1)");
    EXPECT_EQ(scrollDiagnosticRect(QRectF(1, -2.24, 300, 40.06)), "x:1.0 y:-2.2 w:300.0 h:40.1");
}

TEST(ScrollDiagnostics, TheDefaultFileLivesInTheStateFolder)
{
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", "/state/home");
    EXPECT_EQ(ScrollDiagnosticsLog::defaultLogFilePath(), "/state/home/LumarooMarkdown/LumarooScrollDiagnostics.log");
    qunsetenv("XDG_STATE_HOME");
    // Only the ending is compared, since the home folder in front of it differs between machines.
    EXPECT_TRUE(ScrollDiagnosticsLog::defaultLogFilePath().endsWith(
        "/.local/state/LumarooMarkdown/LumarooScrollDiagnostics.log"));
    qputenv("XDG_STATE_HOME", saved);
}

} // namespace
} // namespace lumaroo
