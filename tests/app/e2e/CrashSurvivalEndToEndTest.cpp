// What the built application keeps when it is killed outright (SIGKILL, no quit sequence) and started
// again over the same private folders: edits that the application makes itself on the writer's behalf,
// and text typed steadily without a pause.

#include "EndToEndSupport.h"

#include "document/editing/MarkdownEditingCheckpoint.h"
#include "persistence/history/MarkdownHistoryCheckpointStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "platform/time/Clock.h"
#include "workspace/tabs/WorkspaceSessionPersistence.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>

namespace lumaroo {

namespace {

using namespace test;

// Longer than any debounce may hold an edit back from the file (autosave at most 5 s after the first
// unsaved change), with room for a loaded machine.
constexpr int autosavePatienceMilliseconds = 30'000;

// After a relaunch: how long the application is watched for a question (a folder offer, a recovery
// prompt) before its window is taken to be settled, and how many questions it may ask.
constexpr int relaunchQuietMilliseconds = 5'000;
constexpr int relaunchQuestionLimit = 5;

QString withLineFeeds(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

class CrashSurvival : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString unavailable = XdotoolDriver::unavailableReason();
        if (!unavailable.isEmpty())
            GTEST_SKIP() << unavailable.toStdString();
        answerTheFirstLaunchQuestion(e.root);
    }

    // Each document alone in a folder of its own, so that the offer to open the folder as a project
    // names only it.
    void writeDocument(const QString& name, const QByteArray& bytes)
    {
        QDir(e.root.path()).mkpath(QStringLiteral("documents/") + name);
        documentPath = e.root.filePath(QStringLiteral("documents/%1/%1.md").arg(name));
        documentName = name;
        ASSERT_TRUE(writeFile(documentPath, bytes));
    }

    // Which tab a relaunch must show: the document's own, or, where only its text counts, also the recovery
    // copy made from its unsaved draft (titled after the file's whole name).
    enum class Tab { theDocument, theDocumentOrItsRecoveryCopy };

    QString title() const { return e.x.windowName(window); }
    bool namesTheDocument(const QString& shown, Tab tab) const
    {
        if (tab == Tab::theDocumentOrItsRecoveryCopy)
            return shown.startsWith(documentName);
        return shown == documentName || shown == documentName + QStringLiteral(" *");
    }
    // The main window is whichever of the application's windows names the document.
    bool titleNamesTheDocument(Tab tab = Tab::theDocument)
    {
        if (namesTheDocument(title(), tab))
            return true;
        const qulonglong named =
            windowTitled(e.x, pid, [&](const QString& shown) { return namesTheDocument(shown, tab); });
        if (named)
            window = named;
        return named != 0;
    }

    // Starts the application and waits for its main window.
    void start(const QStringList& arguments, const QString& logName)
    {
        app = std::make_unique<ApplicationProcess>(e.environment, arguments, logName);
        ASSERT_TRUE(app->process.waitForStarted());
        pid = app->process.processId();
        window = 0;
        ASSERT_TRUE(XdotoolDriver::waitUntil([&] {
            window = largestWindow(e.x, pid);
            return window != 0 || !app->running();
        }));
        ASSERT_TRUE(app->running()) << "the application ended at launch; see " << outputFolder().toStdString();
    }

    // A document opened by name brings the offer to open its folder as a project; Escape keeps the file alone.
    void declineTheFolderOffer()
    {
        ASSERT_NO_FATAL_FAILURE(lumaroo::test::declineTheFolderOffer(e.x, pid, window, QStringLiteral("crash")));
    }

    void openTheDocument()
    {
        ASSERT_NO_FATAL_FAILURE(start({documentPath}, QStringLiteral("crash-first-launch.log")));
        ASSERT_TRUE(XdotoolDriver::waitUntil([&] { return titleNamesTheDocument(); }))
            << "title: " << title().toStdString() << keepScreen("crash-first-launch");
        ASSERT_NO_FATAL_FAILURE(declineTheFolderOffer());
        e.focusTheEditor(window);
    }

    // SIGKILL: no quit sequence, no last save, no last write of drafts or history.
    void killOutright()
    {
        app->process.kill();
        ASSERT_TRUE(app->process.waitForFinished(XdotoolDriver::patienceMilliseconds));
        EXPECT_EQ(app->process.exitStatus(), QProcess::CrashExit);
    }

    // Started again with no file named: what comes back is what the last run left behind. Whatever the
    // application asks at this launch is answered with Escape, which keeps what it found; the launch is
    // over once the document's tab names the window and no question has come for a while.
    void relaunch(Tab tab = Tab::theDocument)
    {
        ASSERT_NO_FATAL_FAILURE(start({}, QStringLiteral("crash-relaunch.log")));
        qulonglong question = 0;
        // A question is a titled window: a loaded machine may show a passing, untitled window of the process
        // for the whole launch, and Escape cannot answer that.
        // The main window itself, titled before the document's tab names it, can pass for a question while the
        // window taken for the main one is a passing one; once its title names the document it is the main window.
        const auto isTheMainWindow = [&](qulonglong candidate) {
            if (!namesTheDocument(e.x.windowName(candidate), tab))
                return false;
            window = candidate;
            return true;
        };
        const auto questionShows = [&] {
            question = largestWindow(e.x, pid, window);
            if (question && (e.x.windowName(question).isEmpty() || isTheMainWindow(question)))
                question = 0;
            return question != 0;
        };
        for (int asked = 0; asked < relaunchQuestionLimit; ++asked) {
            // The title first: until a window names the document, the one taken for the main window may be
            // another, and the main window itself would pass for a question.
            question = 0;
            ASSERT_TRUE(XdotoolDriver::waitUntil([&] { return titleNamesTheDocument(tab) || questionShows(); }))
                << "title: " << title().toStdString() << keepScreen("crash-relaunch-title");
            if (!question && !XdotoolDriver::waitUntil(questionShows, relaunchQuietMilliseconds))
                return;
            questionsAtRelaunch.append(e.x.windowName(question));
            // On a loaded display a key can reach the window before it takes the focus and be lost; a user
            // whose Escape did nothing presses it again.
            bool gone = false;
            bool wasTheMainWindow = false;
            for (int press = 0; press < 3 && !gone; ++press) {
                e.x.focus(question);
                e.x.key(QStringLiteral("Escape"));
                gone = XdotoolDriver::waitUntil(
                    [&] {
                        wasTheMainWindow = isTheMainWindow(question);
                        return wasTheMainWindow || !e.x.visibleWindows(pid).contains(question);
                    },
                    press < 2 ? 30'000 : XdotoolDriver::patienceMilliseconds);
            }
            if (wasTheMainWindow) {
                questionsAtRelaunch.removeLast();
                continue;
            }
            ASSERT_TRUE(gone) << "a question at relaunch would not go: \"" << e.x.windowName(question).toStdString()
                              << "\"" << keepScreen("crash-relaunch-question-stays");
        }
        FAIL() << "the relaunch kept asking questions" << keepScreen("crash-relaunch-questions");
    }

    // The active tab's text as the editor holds it, read the way a person would take it: select all, copy.
    QString activeTabText()
    {
        QClipboard* clipboard = QGuiApplication::clipboard();
        const QString nothingCopied = QStringLiteral("nothing was copied from the application");
        clipboard->setText(nothingCopied);
        e.focusTheEditor(window);
        e.x.key(QStringLiteral("ctrl+a ctrl+c"));
        QString copied;
        // The selection may reach the clipboard in steps: an empty text first, the copied one after it.
        XdotoolDriver::waitUntil([&] {
            copied = clipboard->text();
            return copied != nothingCopied && !copied.isEmpty();
        });
        return withLineFeeds(copied);
    }

    // For whoever reads a failure: every place the text may have been kept.
    std::string whatWasKept() const
    {
        return "\non disk: " + readFile(documentPath).toStdString() +
               "\ndrafts: " + autosavedDraftTexts(e.root).join(QStringLiteral(" | ")).toStdString() +
               "\nquestions answered with Escape at the relaunch: " +
               questionsAtRelaunch.join(QStringLiteral(" | ")).toStdString() + "\nthe application's output is in " +
               outputFolder().toStdString();
    }

    // The document's newest history record that asks to come back at launch, as the application left it.
    std::optional<MarkdownHistoryCheckpointStore::RecordSnapshot> historyRecordOfTheDocument() const
    {
        const QString folder = e.root.filePath(QStringLiteral("data/LumarooMarkdown/DocumentHistory"));
        if (!QDir(folder).exists())
            return std::nullopt;
        try {
            MarkdownHistoryCheckpointStore store(QUrl::fromLocalFile(folder));
            for (auto& record : MarkdownHistoryCheckpointStore::latestRecordsByPersistenceID(store.inventory())) {
                if (record.context.shouldRestoreOnLaunch && record.checkpoint.sourceURL &&
                    record.checkpoint.sourceURL->toLocalFile() == documentPath)
                    return record;
            }
        } catch (const std::exception&) {
        }
        return std::nullopt;
    }

    // What the application keeps of the open tabs for the next launch, changed while it is not running.
    void forgetTheOpenTabs() const
    {
        ManualClock clock;
        ManualTaskRunner runner(clock);
        UserDefaults defaults(e.root.filePath(QStringLiteral("config/LumarooMarkdown")), runner);
        defaults.remove(WorkspaceSessionPersistence::openSessionBookmarksKey);
        ASSERT_TRUE(defaults.synchronize());
    }

    EndToEnd e;
    std::unique_ptr<ApplicationProcess> app;
    qint64 pid = 0;
    qulonglong window = 0;
    QString documentPath;
    QString documentName;
    QStringList questionsAtRelaunch;
};

// ---------------------------------------------------------------------------------------------------------
// Edits the application makes itself: find and replace, undo and redo, formatting.

struct Step {
    enum class Kind { press, type, awaitOnDisk };
    Kind kind;
    QString value;
};

Step press(const char* keys)
{
    return {Step::Kind::press, QString::fromLatin1(keys)};
}

Step typeText(const char* text)
{
    return {Step::Kind::type, QString::fromUtf8(text)};
}

// Waits until autosave has written these bytes: the state the next steps start from.
Step awaitOnDisk(const char* text)
{
    return {Step::Kind::awaitOnDisk, QString::fromUtf8(text)};
}

struct OwnerEdit {
    const char* name;
    QList<Step> steps;
    QByteArray expected;
};

// A failing row names itself rather than its bytes.
void PrintTo(const OwnerEdit& row, std::ostream* out)
{
    *out << row.name;
}

const QByteArray ownerEditBody = "foo bar foo baz foo";

// The find bar takes the focus in the query field; from there Tab walks previous, next and close to the
// replace field, then to the Replace and All buttons, which Space presses. The first row is typing that
// the editor commits at its own pause, no owner-side edit at all: when it fails, the fault is in the
// way the rows are driven, not in the edits they make.
const OwnerEdit ownerEdits[] = {
    {"TypingThenAPause", {press("ctrl+End"), typeText(" qux")}, "foo bar foo baz foo qux"},
    {"ReplaceThenReplaceAll",
     {press("ctrl+f"), typeText("foo"), press("Tab Tab Tab Tab"), typeText("barbaz"), press("Tab space"),
      press("Tab space")},
     "barbaz bar barbaz baz barbaz"},
    {"UndoOfTyping",
     {press("ctrl+End"), typeText(" qux"), awaitOnDisk("foo bar foo baz foo qux"), press("ctrl+z")},
     "foo bar foo baz foo"},
    {"RedoOfTheUndo",
     {press("ctrl+End"), typeText(" qux"), awaitOnDisk("foo bar foo baz foo qux"), press("ctrl+z"),
      awaitOnDisk("foo bar foo baz foo"), press("ctrl+shift+z")},
     "foo bar foo baz foo qux"},
    {"BoldOnASelection",
     {press("ctrl+Home Right Right Right Right shift+Right shift+Right shift+Right"), press("ctrl+b")},
     "foo **bar** foo baz foo"},
};

// A key may move the focus on a later turn of the application's event loop (the find bar takes it so);
// the keys after it belong where the focus has gone.
void letTheFocusMove()
{
    QThread::msleep(400);
}

class OwnerEditCrash : public CrashSurvival, public ::testing::WithParamInterface<OwnerEdit> {
protected:
    void perform(const Step& step)
    {
        switch (step.kind) {
        case Step::Kind::press:
            ASSERT_TRUE(e.x.key(step.value));
            letTheFocusMove();
            return;
        case Step::Kind::type:
            ASSERT_TRUE(e.x.type(step.value));
            return;
        case Step::Kind::awaitOnDisk:
            ASSERT_TRUE(XdotoolDriver::waitUntil([&] { return readFile(documentPath) == step.value.toUtf8(); },
                                                 autosavePatienceMilliseconds))
                << "waiting for: " << step.value.toStdString() << whatWasKept() << keepScreen("crash-owner-step");
            return;
        }
    }
};

TEST_P(OwnerEditCrash, TheEditReachesTheFileAndComesBackAfterAKill)
{
    const OwnerEdit& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(writeDocument(QString::fromLatin1(row.name).toLower(), ownerEditBody));
    ASSERT_NO_FATAL_FAILURE(openTheDocument());
    for (const Step& step : row.steps)
        ASSERT_NO_FATAL_FAILURE(perform(step));

    // Killed as soon as autosave has written the edit: drafts and history may still be behind it.
    ASSERT_TRUE(
        XdotoolDriver::waitUntil([&] { return readFile(documentPath) == row.expected; }, autosavePatienceMilliseconds))
        << "the edit never reached the file" << whatWasKept() << keepScreen("crash-owner-edit");
    ASSERT_NO_FATAL_FAILURE(killOutright());

    ASSERT_NO_FATAL_FAILURE(relaunch());
    EXPECT_EQ(activeTabText(), QString::fromUtf8(row.expected)) << whatWasKept() << keepScreen("crash-owner-relaunch");
    EXPECT_EQ(readFile(documentPath), row.expected);
    app->process.terminate();
    EXPECT_TRUE(app->process.waitForFinished(XdotoolDriver::patienceMilliseconds));
}

INSTANTIATE_TEST_SUITE_P(Rows, OwnerEditCrash, ::testing::ValuesIn(ownerEdits),
                         [](const ::testing::TestParamInfo<OwnerEdit>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------------
// Steady typing: one key every 150 ms for 20 s, never a pause long enough for a debounce to end.

constexpr int keyIntervalMilliseconds = 150;
constexpr int typingMilliseconds = 20'000;
// What a kill may cost: the drafts follow a change of the document within 10 s, and the editor hands a
// key to the document within twice its shortest pause (2 x 0.55 s); with a little room, the last 12 s.
constexpr int mayBeLostMilliseconds = 12'000;

// Words with their running number, so that a prefix of the text says how far the typing had come.
QString steadyText()
{
    QString text;
    for (int word = 1; text.size() < typingMilliseconds / keyIntervalMilliseconds; ++word)
        text += QStringLiteral("w%1 ").arg(word, 2, 10, QLatin1Char('0'));
    return text;
}

// One key at a time on the test's own clock, each at least the interval after the one before: how long
// xdotool takes over a key of its own typing is its own affair. Answers when each key had been sent.
QList<qint64> typeSteadily(const XdotoolDriver& x, const QString& text, const QElapsedTimer& clock)
{
    QList<qint64> sentAt;
    for (const QChar character : text) {
        const qint64 due = clock.elapsed() + keyIntervalMilliseconds;
        if (!x.type(QString(character)))
            return sentAt;
        sentAt.append(clock.elapsed());
        const qint64 left = due - clock.elapsed();
        if (left > 0)
            QThread::msleep(static_cast<unsigned long>(left));
    }
    return sentAt;
}

TEST_F(CrashSurvival, SteadyTypingIsKeptButForTheLastSecondsThroughAKill)
{
    const QString body = QStringLiteral("# Steady\n\n");
    ASSERT_NO_FATAL_FAILURE(writeDocument(QStringLiteral("steady"), body.toUtf8()));
    ASSERT_NO_FATAL_FAILURE(openTheDocument());
    ASSERT_TRUE(e.x.key(QStringLiteral("ctrl+End")));

    const QString typed = steadyText();
    QElapsedTimer clock;
    clock.start();
    const QList<qint64> sentAt = typeSteadily(e.x, typed, clock);
    ASSERT_EQ(sentAt.size(), typed.size()) << "xdotool stopped typing";
    const QImage typedPicture = XdotoolDriver::grab(window);
    const qint64 killedAt = clock.elapsed();
    ASSERT_NO_FATAL_FAILURE(killOutright());
    // What the editor showed at the kill, for whoever compares it with what came back.
    typedPicture.save(outputFolder() + QStringLiteral("/crash-steady-typing.png"), "PNG");
    const std::string kept = whatWasKept();

    const auto keptKeys = std::count_if(sentAt.cbegin(), sentAt.cend(),
                                        [&](qint64 sent) { return sent <= killedAt - mayBeLostMilliseconds; });
    const QString atLeast = body + typed.left(keptKeys);
    const QString atMost = body + typed;

    // The file on disk (autosave) and the unsaved draft (a recovery copy) may each hold the text.
    ASSERT_NO_FATAL_FAILURE(relaunch(Tab::theDocumentOrItsRecoveryCopy));
    const QString restored = activeTabText();
    EXPECT_TRUE(restored.startsWith(atLeast) && atMost.startsWith(restored))
        << "typed:    " << atMost.toStdString() << "\nat least: " << atLeast.toStdString()
        << "\nthe relaunched tab: " << restored.toStdString() << "\nat the kill, " << killedAt
        << " ms after the first key:" << kept << keepScreen("crash-steady-relaunch");
    app->process.terminate();
    EXPECT_TRUE(app->process.waitForFinished(XdotoolDriver::patienceMilliseconds));
}

// ---------------------------------------------------------------------------------------------------------
// What the launch makes of the history a kill left behind.

// Killed while the history holds typing that autosave has not written yet: the file on disk is still what
// the record started from, so the relaunch gives the file's own tab with the unsaved text, not a recovery
// copy beside a clean tab of the file.
TEST_F(CrashSurvival, UnsavedTypingComesBackInTheFilesOwnTab)
{
    const QByteArray body = "# Unsaved\n\n";
    ASSERT_NO_FATAL_FAILURE(writeDocument(QStringLiteral("unsaved"), body));
    ASSERT_NO_FATAL_FAILURE(openTheDocument());
    ASSERT_TRUE(e.x.key(QStringLiteral("ctrl+End")));

    // Typed steadily until the history holds text the file does not, with the file as the record found it.
    const QString typed = steadyText();
    std::optional<MarkdownHistoryCheckpointStore::RecordSnapshot> record;
    const auto unsavedInTheHistory = [&] {
        record = historyRecordOfTheDocument();
        const QByteArray onDisk = readFile(documentPath);
        return record && record->checkpoint.sourceBaselineData == onDisk && record->checkpoint.current.data != onDisk;
    };
    QElapsedTimer clock;
    clock.start();
    bool caught = false;
    for (const QChar character : typed) {
        ASSERT_TRUE(e.x.type(QString(character)));
        QThread::msleep(keyIntervalMilliseconds);
        if ((caught = unsavedInTheHistory()))
            break;
    }
    // The moment between the history's write and autosave's is short and moves with the machine's load;
    // when typing never lands in it, there is nothing for this row to kill into (the workspace's launch
    // restore rows build that state directly).
    if (!caught)
        GTEST_SKIP() << "the history never held unsaved typing before autosave wrote it" << whatWasKept();
    ASSERT_NO_FATAL_FAILURE(killOutright());
    const QByteArray baseline = *record->checkpoint.sourceBaselineData;
    if (readFile(documentPath) != baseline)
        GTEST_SKIP() << "an autosave landed just before the kill" << whatWasKept();
    const QString inTheRecord = withLineFeeds(QString::fromUtf8(record->checkpoint.current.data));
    const QStringList inTheDrafts = autosavedDraftTexts(e.root);

    ASSERT_NO_FATAL_FAILURE(relaunch(Tab::theDocument));
    const QString restored = activeTabText();
    EXPECT_TRUE(restored == inTheRecord || inTheDrafts.contains(restored))
        << "the relaunched tab: " << restored.toStdString() << "\nin the record: " << inTheRecord.toStdString()
        << whatWasKept() << keepScreen("crash-unsaved-relaunch");
    EXPECT_NE(restored.toUtf8(), baseline);
    // The only tab: the next one is the same.
    const QString shown = title();
    ASSERT_TRUE(e.x.key(QStringLiteral("ctrl+shift+bracketright")));
    letTheFocusMove();
    EXPECT_TRUE(titleNamesTheDocument()) << "next tab: " << title().toStdString() << " after " << shown.toStdString()
                                         << keepScreen("crash-unsaved-next-tab");
    // Until it is saved, the file stays as it was; a save writes the restored text.
    const QByteArray onDisk = readFile(documentPath);
    EXPECT_TRUE(onDisk == baseline || onDisk == restored.toUtf8()) << onDisk.toStdString();
    app->process.terminate();
    EXPECT_TRUE(app->process.waitForFinished(XdotoolDriver::patienceMilliseconds));
}

// Killed after the edit reached the file and the history; the history read comes back before any reopened
// file (here the open-tab list is gone, so only the history brings the document back). The restored tab
// takes the welcome sample's place and the focus, as the tab the writer was working in.
TEST_F(CrashSurvival, TheRestoredTabIsActiveInsteadOfTheWelcomeSample)
{
    const QByteArray body = "foo bar foo baz foo";
    ASSERT_NO_FATAL_FAILURE(writeDocument(QStringLiteral("restored"), body));
    ASSERT_NO_FATAL_FAILURE(openTheDocument());
    ASSERT_TRUE(e.x.key(QStringLiteral("ctrl+End")));
    ASSERT_TRUE(e.x.type(QStringLiteral(" qux")));
    const QByteArray expected = body + " qux";
    ASSERT_TRUE(XdotoolDriver::waitUntil(
        [&] {
            const auto record = historyRecordOfTheDocument();
            return readFile(documentPath) == expected && record && record->checkpoint.current.data == expected;
        },
        autosavePatienceMilliseconds))
        << "the edit never reached the file and the history" << whatWasKept() << keepScreen("crash-restored-edit");
    ASSERT_NO_FATAL_FAILURE(killOutright());
    ASSERT_NO_FATAL_FAILURE(forgetTheOpenTabs());

    ASSERT_NO_FATAL_FAILURE(relaunch(Tab::theDocument));
    EXPECT_EQ(activeTabText(), QString::fromUtf8(expected)) << whatWasKept() << keepScreen("crash-restored-relaunch");
    const QString shown = title();
    ASSERT_TRUE(e.x.key(QStringLiteral("ctrl+shift+bracketright")));
    letTheFocusMove();
    EXPECT_TRUE(titleNamesTheDocument()) << "next tab: " << title().toStdString() << " after " << shown.toStdString()
                                         << keepScreen("crash-restored-next-tab");
    EXPECT_EQ(readFile(documentPath), expected);
    app->process.terminate();
    EXPECT_TRUE(app->process.waitForFinished(XdotoolDriver::patienceMilliseconds));
}

} // namespace

} // namespace lumaroo
