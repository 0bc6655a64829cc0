// The built application ended by SIGTERM (how a desktop session usually ends) while it holds a large
// document with text typed and not yet saved: the process ends by itself, cleanly, and the typed text is
// kept, in the file or in the drafts the next launch restores.

#include "EndToEndSupport.h"

#include "platform/bookmarks/Bookmark.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "platform/time/Clock.h"
#include "workspace/tabs/WorkspaceSessionPersistence.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace lumaroo {

namespace {

using namespace test;

// Realistic Markdown of about `size` bytes: sections with headings, paragraphs, lists, code and links.
QByteArray manuscript(qsizetype size)
{
    QByteArray text;
    text.reserve(size + 1024);
    for (int section = 1; text.size() < size; ++section) {
        const QByteArray number = QByteArray::number(section);
        text += "## Section " + number + "\n\n";
        text += "A paragraph of section " + number + " with *emphasis*, `code`, a [link](https://example.com/" +
                number + ") and a few more words to make it read like prose.\n\n";
        text += "- the first point\n- the second point, longer than the first\n  - a nested point\n\n";
        text += "```cpp\nint section = " + number + ";\n```\n\n";
        text += "> A quotation that closes the section.\n\n";
    }
    return text;
}

// The largest document a writer is expected to keep in one file: its text is still being laid out and outlined
// when the keys come and when the signal does.
constexpr qsizetype documentBytes = 10'000'000;

// The document was open when the writer last left: the launch brings its tab back, with no question asked.
void reopenAtLaunch(const TemporaryDirectory& root, const QString& path)
{
    ManualClock clock;
    ManualTaskRunner runner(clock);
    UserDefaults defaults(root.filePath(QStringLiteral("config/LumarooMarkdown")), runner);
    const std::optional<QByteArray> bookmark = Bookmark::make(QUrl::fromLocalFile(path));
    ASSERT_TRUE(bookmark);
    defaults.set(WorkspaceSessionPersistence::openSessionBookmarksKey, UserDefaultsValue::dataList({*bookmark}));
    ASSERT_TRUE(defaults.synchronize());
}

} // namespace

TEST(TerminationSignalEndToEnd, ALargeDocumentTypedIntoEndsBySigtermWithTheTypedTextKept)
{
    const QString unavailable = XdotoolDriver::unavailableReason();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << unavailable.toStdString();

    EndToEnd e;
    answerTheFirstLaunchQuestion(e.root);
    const XdotoolDriver& x = e.x;
    const QString path = e.root.filePath(QStringLiteral("documents/large.md"));
    const QByteArray original = manuscript(documentBytes);
    ASSERT_TRUE(writeFile(path, original));
    ASSERT_NO_FATAL_FAILURE(reopenAtLaunch(e.root, path));

    ApplicationProcess app(e.environment, {}, QStringLiteral("termination-signal.log"));
    ASSERT_TRUE(app.process.waitForStarted());
    const qint64 pid = app.process.processId();
    qulonglong window = 0;
    const auto title = [&] { return x.windowName(window); };
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] {
        window = largestWindow(x, pid);
        return title() == QLatin1String("large") || !app.running();
    })) << "title: "
        << title().toStdString() << keepScreen("termination-launch");
    ASSERT_TRUE(app.running()) << "the application ended at launch; see " << outputFolder().toStdString();

    // Typed at the very start, where the caret is wherever the click put it.
    const QString typed = QStringLiteral("Typed just before the end. ");
    e.focusTheEditor(window);
    ASSERT_TRUE(x.key(QStringLiteral("ctrl+Home")));
    ASSERT_TRUE(x.type(typed));
    // The main window is known by its title: on a loaded machine the largest window may be a passing one.
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] {
        return windowTitled(x, pid, [](const QString& shown) { return shown == QLatin1String("large *"); }) != 0;
    })) << "title: "
        << title().toStdString() << keepScreen("termination-unsaved");

    QElapsedTimer ending;
    ending.start();
    app.process.terminate();
    ASSERT_TRUE(app.process.waitForFinished(XdotoolDriver::patienceMilliseconds))
        << "still running after SIGTERM" << keepScreen("termination-still-running");
    // For whoever follows the time a large document takes to end; never asserted.
    std::cout << "[ INFO     ] ended " << ending.elapsed() << " ms after SIGTERM\n";
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0);

    // The first keys may reach the window before the click has put the caret into the editor; whatever of the
    // typed text reached the document is before the original text, in the file or in a draft.
    const QString originalText = QString::fromUtf8(original);
    const auto keepsTheTypedText = [&](const QString& text) {
        const qsizetype typedLength = text.size() - originalText.size();
        return typedLength > 0 && text.endsWith(originalText) && typed.endsWith(text.left(typedLength));
    };
    const QByteArray onDisk = readFile(path);
    if (keepsTheTypedText(QString::fromUtf8(onDisk)))
        return;
    EXPECT_EQ(onDisk, original) << "the file holds neither the old nor the new text";
    const QStringList drafts = autosavedDraftTexts(e.root);
    QStringList beginnings;
    for (const QString& draft : drafts)
        beginnings.append(draft.left(80) + QStringLiteral("… (%1 characters)").arg(draft.size()));
    EXPECT_TRUE(std::any_of(drafts.cbegin(), drafts.cend(), keepsTheTypedText))
        << "no draft holds the typed text before the document: " << beginnings.join(u'\n').toStdString();
}

} // namespace lumaroo
