/*
 * Each test first puts a document and the editor preferences on disk, then launches the
 * application over them, because the launch reads both from the private folder e.root. Starting
 * records the process and its largest window; the title check later moves `window` to the one that
 * names the document, and focus, keys and copies rely on it. A kill followed by a relaunch reuses
 * the same root, so what comes back is what the application itself had stored. Fatal assertions
 * leave only the function they stand in, so nested calls are wrapped in ASSERT_NO_FATAL_FAILURE.
 */
#include "InputMethodEndToEnd.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "platform/time/Clock.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>

namespace lumaroo::test {

namespace {

// After a relaunch: how long the application is watched for a question before its window counts as settled,
// and how many questions it may ask.
constexpr int relaunchQuietMilliseconds = 5'000;
constexpr int relaunchQuestionLimit = 5;

} // namespace

void InputMethodEndToEnd::SetUp()
{
    // The skip returns from this function alone: a derived SetUp() has to test IsSkipped() before
    // it goes on.
    if (const QString unavailable = InputMethodDriver::unavailableReason(); !unavailable.isEmpty())
        GTEST_SKIP() << unavailable.toStdString();
    e.environment = InputMethodDriver::applicationEnvironment(e.root);
    answerTheFirstLaunchQuestion(e.root);
}

void InputMethodEndToEnd::writeDocument(const QString& name, const QByteArray& bytes, Editor editor)
{
    QDir(e.root.path()).mkpath(QStringLiteral("documents/") + name);
    // The name "walk" gives documents/walk/walk.md; the bare name is kept as well, since window
    // titles are matched by that prefix.
    documentPath = e.root.filePath(QStringLiteral("documents/%1/%1.md").arg(name));
    documentName = name;
    ASSERT_TRUE(writeFile(documentPath, bytes));
    // A writer who chose an editor at the first launch; tabs open in it.
    ManualClock clock;
    ManualTaskRunner runner(clock);
    UserDefaults defaults(e.root.filePath(QStringLiteral("config/LumarooMarkdown")), runner);
    defaults.set(QStringLiteral("editor.experience"),
                 editor == Editor::visual ? QStringLiteral("visual") : QStringLiteral("source"));
    defaults.set(QStringLiteral("editor.onboardingVersion"), 1);
    // Nothing advances the manual clock, so the settings are written out explicitly here, before
    // the application starts.
    ASSERT_TRUE(defaults.synchronize());
}

void InputMethodEndToEnd::start(const QStringList& arguments, const QString& logName)
{
    app = std::make_unique<ApplicationProcess>(e.environment, arguments, logName);
    ASSERT_TRUE(app->process.waitForStarted());
    pid = app->process.processId();
    // An id left from a killed process must not be taken for a window of the new one.
    window = 0;
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] {
        window = largestWindow(e.x, pid);
        // An early exit also ends the wait, so that the next assertion reports it at once instead
        // of after the full patience.
        return window != 0 || !app->running();
    }));
    ASSERT_TRUE(app->running()) << "the application ended at launch; see " << outputFolder().toStdString();
}

bool InputMethodEndToEnd::titleNamesTheDocument()
{
    const auto names = [&](const QString& shown) { return shown.startsWith(documentName); };
    if (names(title()))
        return true;
    // The largest window at launch may be another one, such as a question; when a different window
    // carries the name, `window` is switched to it.
    const qulonglong named = windowTitled(e.x, pid, names);
    if (named)
        window = named;
    return named != 0;
}

void InputMethodEndToEnd::focusTheEditor()
{
    e.focusTheEditor(window);
}

void InputMethodEndToEnd::openTheDocument(const QString& inputMethod)
{
    ASSERT_NO_FATAL_FAILURE(start({documentPath}, QStringLiteral("input-method-first-launch.log")));
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] { return titleNamesTheDocument(); }))
        << "title: " << title().toStdString() << keepScreen(QStringLiteral("input-method-launch"));
    ASSERT_NO_FATAL_FAILURE(declineTheFolderOffer(e.x, pid, window, QStringLiteral("input-method")));
    focusTheEditor();
    // Keys typed before the window has the focus go elsewhere.
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] { return e.x.focusedWindow() == window; }, 30'000))
        << keepScreen(QStringLiteral("input-method-focus"));
    // The caret moves before the switch to the requested input method, while no composition is
    // open to take the key.
    ASSERT_TRUE(e.x.key(QStringLiteral("ctrl+End")));
    ASSERT_TRUE(im.activate(inputMethod))
        << "fcitx5 reports " << im.current().toStdString() << keepScreen(QStringLiteral("input-method-activate"));
}

void InputMethodEndToEnd::killOutright()
{
    app->process.kill();
    ASSERT_TRUE(app->process.waitForFinished(XdotoolDriver::patienceMilliseconds));
    // An application that had ended by itself just before the kill would show a normal exit here.
    EXPECT_EQ(app->process.exitStatus(), QProcess::CrashExit);
}

void InputMethodEndToEnd::quit()
{
    if (!app || !app->running())
        return;
    app->process.terminate();
    EXPECT_TRUE(app->process.waitForFinished(XdotoolDriver::patienceMilliseconds));
}

void InputMethodEndToEnd::relaunch()
{
    ASSERT_NO_FATAL_FAILURE(start({}, QStringLiteral("input-method-relaunch.log")));
    qulonglong question = 0;
    // A question is a titled window other than the one naming the document.
    const auto questionShows = [&] {
        question = largestWindow(e.x, pid, window);
        const QString shown = question ? e.x.windowName(question) : QString();
        // Clearing the id keeps `question` in step with the answer, as the loop below reads it
        // after the wait.
        if (shown.isEmpty() || shown.startsWith(documentName))
            question = 0;
        return question != 0;
    };
    for (int asked = 0; asked < relaunchQuestionLimit; ++asked) {
        question = 0;
        ASSERT_TRUE(XdotoolDriver::waitUntil([&] { return titleNamesTheDocument() || questionShows(); }))
            << "title: " << title().toStdString() << keepScreen(QStringLiteral("input-method-relaunch"));
        // When the title already matched, questionShows has not run in this round, so a late
        // question is watched for here. Four questions still pass, with the fifth round finding
        // quiet; a fifth question ends in the failure below even if it closes.
        if (!question && !XdotoolDriver::waitUntil(questionShows, relaunchQuietMilliseconds))
            return;
        // The name is taken while the window still exists, for the failure messages.
        questionsAtRelaunch.append(e.x.windowName(question));
        bool gone = false;
        for (int press = 0; press < 3 && !gone; ++press) {
            e.x.focus(question);
            e.x.key(QStringLiteral("Escape"));
            gone = XdotoolDriver::waitUntil([&] { return !e.x.visibleWindows(pid).contains(question); }, 30'000);
        }
        ASSERT_TRUE(gone) << "a question at relaunch would not go: " << questionsAtRelaunch.last().toStdString()
                          << keepScreen(QStringLiteral("input-method-relaunch-question"));
    }
    FAIL() << "the relaunch kept asking questions" << keepScreen(QStringLiteral("input-method-relaunch-questions"));
}

// A copy that never reaches the clipboard (keys that came before the relaunched window took the focus, or a copy
// lost on a busy machine) is tried again; what stays uncopied is "nothing was copied from the application".
QString InputMethodEndToEnd::activeTabText()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString nothingCopied = QStringLiteral("nothing was copied from the application");
    QString copied = nothingCopied;
    for (int attempt = 0; attempt < 3 && (copied == nothingCopied || copied.isEmpty()); ++attempt) {
        // The marker replaces older clipboard content, which could otherwise pass for a fresh
        // copy.
        clipboard->setText(nothingCopied);
        focusTheEditor();
        // The result is not checked: without the focus the marker simply stays and the next
        // attempt follows.
        XdotoolDriver::waitUntil([&] { return e.x.focusedWindow() == window; }, 10'000);
        e.x.key(QStringLiteral("ctrl+a ctrl+c"));
        // The selection may reach the clipboard in steps: an empty text first, the copied one after it.
        XdotoolDriver::waitUntil(
            [&] {
                copied = clipboard->text();
                return copied != nothingCopied && !copied.isEmpty();
            },
            15'000);
    }
    // Line ends are unified so that callers can compare with plain "\n" texts. The whole text is
    // still selected on return, so a caller must move the caret before typing.
    copied.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return copied;
}

bool InputMethodEndToEnd::awaitOnDisk(const QByteArray& bytes, int milliseconds) const
{
    // The comparison is byte for byte, including line ends and a final newline.
    return XdotoolDriver::waitUntil([&] { return onDisk() == bytes; }, milliseconds);
}

std::string InputMethodEndToEnd::whatWasKept() const
{
    // The file and drafts are read at the moment of the call, while the questions add up over all
    // relaunches of the test.
    return "\non disk: " + onDisk().toStdString() +
           "\ndrafts: " + autosavedDraftTexts(e.root).join(QStringLiteral(" | ")).toStdString() +
           "\nquestions answered with Escape at the relaunch: " +
           questionsAtRelaunch.join(QStringLiteral(" | ")).toStdString() + "\nthe application's output is in " +
           outputFolder().toStdString();
}

} // namespace lumaroo::test
