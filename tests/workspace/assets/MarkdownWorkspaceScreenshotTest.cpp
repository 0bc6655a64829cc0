#include "capture/geometry/ScreenCaptureOperations.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/support/CommandFixture.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace lumaroo {
namespace {

const QString changedDuringAction = "The document changed while this action was waiting. Nothing was done.";
// Carries no anchors, so whoever matches a whole name has to add ^ and $. The raw string passes
// the backslashes on to the regular expression as they stand.
const QString namePattern = R"(screenshot-\d{8}-\d{6}-[0-9A-F]{8}\.png)";

// The capture service as the workspace sees it: it counts how often our windows were hidden and brought back,
// notes what the document said when they came back, and holds the completion until the test delivers a result
// (or answers at once, as the service does when it refuses).
class FakeScreenCapture final : public ScreenCaptureOperations {
public:
    bool granted = true;
    bool available = true;
    // Makes the service look busy with a capture the workspace did not start; isCapturing() is
    // also true while a completion of ours waits.
    bool serviceBusy = false;
    // When set, captureScreenRegion() answers inside the call and keeps no completion, so a later
    // deliver() would fail its assertion.
    std::optional<ScreenCaptureResult> immediateResult;
    std::function<QString()> observeAtRestore;

    int hides = 0;
    int restores = 0;
    int captures = 0;
    QStringList observedAtRestore;

    bool preflightScreenCaptureAccess() const override { return granted; }
    bool isScreenCaptureAvailable() const override { return available; }
    bool isCapturing() const override { return serviceBusy || bool(m_pending); }
    // The returned closure holds a pointer to this fake, which therefore has to outlive it. Each
    // call of the closure counts, so windows brought back twice show up as 2.
    std::function<void()> hideApplicationWindows() override
    {
        ++hides;
        return [this] {
            ++restores;
            if (observeAtRestore)
                observedAtRestore.append(observeAtRestore());
        };
    }
    void captureScreenRegion(ScreenCaptureCompletion completion) override
    {
        ++captures;
        if (immediateResult)
            completion(*immediateResult);
        else
            m_pending = std::move(completion);
    }

    bool hasPendingCapture() const { return bool(m_pending); }
    // The member is emptied before the completion runs, so isCapturing() no longer reports this
    // capture while the workspace handles the result, and a second deliver() fails instead of
    // answering twice. The ASSERT leaves this helper, not the test that called it.
    void deliver(const ScreenCaptureResult& result)
    {
        ASSERT_TRUE(m_pending) << "no capture is waiting for its result";
        std::exchange(m_pending, nullptr)(result);
    }

private:
    // Empty means that no capture is waiting for an answer.
    ScreenCaptureCompletion m_pending;
};

// The tests call this again to get the bytes they expect on disk, so equal colours have to give
// equal bytes. Different colours tell two captures apart.
QByteArray pngPayload(QColor colour = Qt::darkCyan)
{
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray readFile(const QString& path)
{
    // A marker instead of an empty array keeps a missing file distinct from an empty one in a
    // failed comparison.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Real files in a fresh folder, English statuses and a fake capture service.
struct ScreenshotWorkflow : test::CommandFixture {
    test::EnglishTexts english{localization};
    FakeScreenCapture capture;

    ScreenshotWorkflow()
    {
        // The workspace gets the address of a member, so the fixture keeps ownership of the fake.
        assets().setScreenCaptureOperations(&capture);
        // Windows may come back after destroyWorkspace(), when there is no tab to ask; the check
        // turns that into an empty string.
        capture.observeAtRestore = [this] { return workspace ? tabs().activeSession().text() : QString(); };
    }

    // Typing the text that was just opened also sets the selection. Without one the caret stands
    // behind the text, which is why a link inserted into "ab" lands after it. A range is a start
    // and a length: {1, 0} is a caret between a and b, {0, 2} covers both.
    QUuid openDocument(const QString& name, const QString& text, std::optional<DocumentTextRange> selection = {})
    {
        const QUuid id = openFile(writeFile(name, text.toUtf8()));
        type(id, text, selection);
        return id;
    }
    // The command as the button runs it, and the turn of the event loop after which the capture starts.
    void start()
    {
        // Tests that look or act between the command and the capture write these three calls out
        // themselves.
        assets().captureScreenshot();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    bool capturing() { return sheets().isCapturingScreenshot(); }
    QString text() { return tabs().activeSession().text(); }
    // The qualification is needed because this method hides the inherited status() of the same
    // name.
    QString status() { return WorkspaceParts::status().statusMessage(); }
    QString path(const QString& name) const { return root.filePath(name); }
    QStringList entries(const QString& folder) const
    {
        // A folder that does not exist gives an empty list. Names starting with a dot are left
        // out, as QDir::Hidden is not asked for.
        return QDir(path(folder)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Matches a file name only while the fixture's clock still shows the second in which the
    // screenshot was stored.
    QString stamp() const { return clock.now().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss")); }
};

// Points the data folder elsewhere for one test and back afterwards, however the test ends.
struct DataHome {
    // Member initialisers run before the constructor's body, so the old value is read before it is
    // overwritten.
    QByteArray previous = qgetenv("XDG_DATA_HOME");
    explicit DataHome(const QString& path) { qputenv("XDG_DATA_HOME", QFile::encodeName(path)); }
    ~DataHome() { qputenv("XDG_DATA_HOME", previous); }
};

TEST(MarkdownWorkspaceScreenshot, ASavedDocumentNamedWithASpaceLinksItsOwnCopyByAnEncodedRelativePath)
{
    // Spells out the steps of start(), so that the state can be checked after the hiding, after
    // the capture has begun and after the answer.
    ScreenshotWorkflow f;
    f.openDocument("my notes.md", "ab");

    f.assets().captureScreenshot();
    EXPECT_TRUE(f.capturing());
    EXPECT_EQ(f.capture.hides, 1);
    EXPECT_EQ(f.capture.captures, 0) << "the capture waits a turn for the windows to leave";
    EXPECT_EQ(f.status(), "Select a region of the screen to capture…");
    EXPECT_FALSE(f.assets().canCaptureScreenshot());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // An assertion, because deliver() below needs the completion that this capture left behind.
    ASSERT_EQ(f.capture.captures, 1);
    EXPECT_TRUE(f.capturing());
    EXPECT_EQ(f.capture.restores, 0);

    f.capture.deliver(ScreenCapturePayload{pngPayload(), QSizeF(40, 30)});

    EXPECT_EQ(f.capture.restores, 1);
    EXPECT_EQ(f.capture.observedAtRestore, QStringList{"ab"}) << "the windows come back before the insertion";
    EXPECT_FALSE(f.capturing());
    EXPECT_EQ(f.status(), "Screenshot inserted.");
    const QStringList files = f.entries("my notes.assets");
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QRegularExpression("^" + namePattern + "$").match(files.first()).hasMatch())
        << files.first().toStdString();
    EXPECT_TRUE(files.first().startsWith("screenshot-" + f.stamp() + "-"));
    // The link goes on a line of its own after "ab". The space of the folder name becomes %20 in
    // the link, while the folder on disk keeps it, as the entries() call above shows.
    EXPECT_EQ(f.text(), "ab\n![Image description](my%20notes.assets/" + files.first() + ")");
    // Compares bytes, so an image that was decoded and encoded again on its way to disk could fail
    // here.
    EXPECT_EQ(readFile(f.path("my notes.assets/" + files.first())), pngPayload());
    EXPECT_TRUE(f.assets().canCaptureScreenshot());
}

TEST(MarkdownWorkspaceScreenshot, ADraftWithoutAProjectLinksToTheDraftsFolderByItsFullAddress)
{
    ScreenshotWorkflow f;
    // Declared after the fixture whose path it needs, and so undone before the fixture goes. It
    // has to be in place before the capture stores its file.
    const DataHome dataHome(f.path("it's (data)"));
    f.openUntitled("");

    f.start();
    f.capture.deliver(ScreenCapturePayload{pngPayload(), QSizeF(4, 4)});

    EXPECT_EQ(f.status(), "Screenshot inserted.");
    const QStringList files = f.entries("it's (data)/LumarooMarkdown2/Assets");
    ASSERT_EQ(files.size(), 1);
    // The apostrophe is written as %27, but the parentheses stay as they are, and the destination
    // stands in angle brackets so that they cannot end the link. An empty draft gets no line break
    // before the image.
    EXPECT_EQ(f.text(), "![Image description](<file://" + f.root.path() + "/it%27s%20(data)/LumarooMarkdown2/Assets/" +
                            files.first() + ">)")
        << f.text().toStdString();
    EXPECT_EQ(readFile(f.path("it's (data)/LumarooMarkdown2/Assets/" + files.first())), pngPayload());
}

TEST(MarkdownWorkspaceScreenshot, AChangeWhileTheUserChoosesInsertsNothing)
{
    struct Case {
        const char* change;
        std::function<void(ScreenshotWorkflow&, QUuid document, QUuid other)> apply;
    };
    // The last two rows type the same "ab" with another selection, so the caret alone is enough to
    // stop the insertion even though the text is equal.
    const Case cases[] = {
        {"another tab", [](ScreenshotWorkflow& f, QUuid, QUuid other) { f.tabs().setActiveSessionID(other); }},
        {"typed text", [](ScreenshotWorkflow& f, QUuid document, QUuid) { f.type(document, "abc"); }},
        {"moved caret",
         [](ScreenshotWorkflow& f, QUuid document, QUuid) {
             f.type(document, "ab", DocumentTextRange{0, 0});
         }},
        {"wider selection",
         [](ScreenshotWorkflow& f, QUuid document, QUuid) {
             f.type(document, "ab", DocumentTextRange{0, 2});
         }},
    };
    for (const Case& c : cases) {
        // A new fixture for each row, so that folders and counters start out empty.
        ScreenshotWorkflow f;
        const QUuid other = f.openDocument("Other.md", "o");
        // Opened last, which makes it the active tab and leaves Other.md in the background.
        const QUuid document = f.openDocument("Notes.md", "ab");
        f.start();
        ASSERT_EQ(f.capture.captures, 1) << c.change;

        c.apply(f, document, other);
        // The answer carries a good image, so the refusal can come from nothing but the change
        // made while the completion waited.
        f.capture.deliver(ScreenCapturePayload{pngPayload(), QSizeF(4, 4)});

        EXPECT_EQ(f.status(), changedDuringAction) << c.change;
        // In the first row this tab is the active one by now; a link put into whatever tab is
        // active would land here.
        EXPECT_EQ(f.editorContent().documentText(other), "o") << c.change;
        // Looks for the start of an image link rather than for "ab", because one row has changed
        // the text to "abc".
        EXPECT_FALSE(f.editorContent().documentText(document)->contains("![")) << c.change;
        EXPECT_FALSE(QFileInfo::exists(f.path("Notes.assets"))) << c.change;
        EXPECT_FALSE(QFileInfo::exists(f.path("Other.assets"))) << c.change;
        EXPECT_EQ(f.capture.restores, 1) << c.change;
        EXPECT_FALSE(f.capturing()) << c.change;
    }
}

TEST(MarkdownWorkspaceScreenshot, AChangeBeforeTheCaptureStartsBringsTheWindowsBackAndCapturesNothing)
{
    struct Case {
        const char* change;
        std::function<void(ScreenshotWorkflow&, QUuid document, QUuid other)> apply;
    };
    const Case cases[] = {
        {"moved caret",
         [](ScreenshotWorkflow& f, QUuid document, QUuid) {
             f.type(document, "ab", DocumentTextRange{1, 0});
         }},
        {"another tab", [](ScreenshotWorkflow& f, QUuid, QUuid other) { f.tabs().setActiveSessionID(other); }},
        {"typed text", [](ScreenshotWorkflow& f, QUuid document, QUuid) { f.type(document, "abc"); }},
    };
    for (const Case& c : cases) {
        ScreenshotWorkflow f;
        const QUuid other = f.openDocument("Other.md", "o");
        const QUuid document = f.openDocument("Notes.md", "ab");
        f.assets().captureScreenshot();
        ASSERT_TRUE(f.capturing()) << c.change;

        c.apply(f, document, other);
        // The postponed start runs here, after the change. It has to notice the change itself,
        // since no completion exists yet that could do so later.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();

        EXPECT_EQ(f.capture.captures, 0) << c.change;
        EXPECT_EQ(f.capture.restores, 1) << c.change;
        EXPECT_FALSE(f.capturing()) << c.change;
        EXPECT_EQ(f.status(), changedDuringAction) << c.change;
        EXPECT_TRUE(f.assets().canCaptureScreenshot()) << c.change;
    }
}

TEST(MarkdownWorkspaceScreenshot, TwoCapturesInOneSecondGetNamesOfTheirOwn)
{
    ScreenshotWorkflow f;
    f.openDocument("Notes.md", "");
    // Both runs fall into the same second of the fixture's clock, so the date and time in the
    // names are equal and the eight hex digits have to tell the files apart.
    for (int run = 0; run < 2; ++run) {
        f.start();
        f.capture.deliver(ScreenCapturePayload{pngPayload(run ? Qt::red : Qt::blue), QSizeF(4, 4)});
        ASSERT_EQ(f.status(), "Screenshot inserted.");
    }

    const QStringList files = f.entries("Notes.assets");
    ASSERT_EQ(files.size(), 2);
    for (const QString& file : files) {
        EXPECT_TRUE(file.startsWith("screenshot-" + f.stamp() + "-")) << file.toStdString();
        EXPECT_TRUE(f.text().contains("(Notes.assets/" + file + ")")) << f.text().toStdString();
    }
    // Compared as sets because entries() sorts by name, and the hex digits need not follow the
    // order of the captures. Had the second image replaced the first, the set would hold one
    // colour and differ.
    EXPECT_EQ(
        QSet<QByteArray>({readFile(f.path("Notes.assets/" + files[0])), readFile(f.path("Notes.assets/" + files[1]))}),
        QSet<QByteArray>({pngPayload(Qt::blue), pngPayload(Qt::red)}));
    EXPECT_EQ(f.capture.restores, 2);
}

TEST(MarkdownWorkspaceScreenshot, AnAssetFolderThatCannotBeWrittenIsReportedAndTheTextStays)
{
    ScreenshotWorkflow f;
    f.openDocument("Notes.md", "ab");
    // A plain file at this path makes creating the folder fail for every user, which permission
    // bits would not do for root.
    f.writeFile("Notes.assets", "a file where the folder would be");

    f.start();
    f.capture.deliver(ScreenCapturePayload{pngPayload(), QSizeF(4, 4)});

    EXPECT_TRUE(f.status().startsWith("Could not insert the image: ")) << f.status().toStdString();
    // The rest of the message comes from the failed file operation, so the test asks for some text
    // after the prefix, not for certain words.
    EXPECT_GT(f.status().size(), QString("Could not insert the image: ").size()) << "the error is described";
    EXPECT_EQ(f.text(), "ab");
    EXPECT_EQ(readFile(f.path("Notes.assets")), "a file where the folder would be");
    EXPECT_FALSE(f.capturing());
    EXPECT_EQ(f.capture.restores, 1);
}

TEST(MarkdownWorkspaceScreenshot, EveryOutcomeWithoutAnImageSaysWhatHappened)
{
    struct Case {
        ScreenCaptureResult result;
        const char* status;
    };
    const Case cases[] = {
        {ScreenCaptureFailure::alreadyCapturing, "A screenshot is already being taken."},
        {ScreenCaptureFailure::permissionDenied, "The desktop did not allow the screen to be captured."},
        {ScreenCaptureFailure::noDisplays, "No screen was found to capture."},
        {ScreenCaptureFailure::displayConfigurationChanged,
         "The screens changed while capturing. Take the screenshot again."},
        {ScreenCaptureFailure::selectionTooLarge, "The selected region is too large to capture."},
        {ScreenCaptureFailure::captureFailed, "The screen could not be captured."},
        {ScreenCaptureFailure::unavailable,
         "Screenshots need an X11 or Wayland desktop; this one offers no screen capture."},
        {ScreenCaptureCancelled{}, "Screenshot canceled."},
    };
    // The service refuses some before the user sees anything, answering inside the call that starts it.
    for (const bool answersAtOnce : {false, true}) {
        for (const Case& c : cases) {
            ScreenshotWorkflow f;
            f.openDocument("Notes.md", "ab");
            // Has to be set before start(), which is when the service is asked and would answer.
            if (answersAtOnce)
                f.capture.immediateResult = c.result;
            f.start();
            if (!answersAtOnce)
                f.capture.deliver(c.result);

            EXPECT_EQ(f.status(), c.status) << answersAtOnce;
            EXPECT_EQ(f.text(), "ab");
            EXPECT_FALSE(QFileInfo::exists(f.path("Notes.assets"))) << c.status;
            // Exactly one restore in both orders, also when the answer arrives before
            // captureScreenRegion() has returned.
            EXPECT_EQ(f.capture.restores, 1) << c.status;
            EXPECT_EQ(f.capture.observedAtRestore, QStringList{"ab"}) << c.status;
            EXPECT_FALSE(f.capturing()) << c.status;
        }
    }
}

TEST(MarkdownWorkspaceScreenshot, ACommandThatCannotStartHidesNothing)
{
    struct Case {
        const char* situation;
        std::function<void(ScreenshotWorkflow&)> arrange;
        QString status;
        // What canCaptureScreenshot() should say after the attempt. It is true just for the
        // missing permission: there the button stays live, and pressing it gives the reason.
        bool buttonLive = false;
    };
    const Case cases[] = {
        {"a capture of ours runs",
         [](ScreenshotWorkflow& f) {
             f.start();
             // The first capture has hidden the windows already. With the counters back at zero,
             // the zeros expected below speak of the second command.
             f.capture.hides = 0;
             f.capture.captures = 0;
         },
         "A screenshot is already being taken."},
        {"the service is busy", [](ScreenshotWorkflow& f) { f.capture.serviceBusy = true; },
         "A screenshot is already being taken."},
        {"no document is open",
         [](ScreenshotWorkflow& f) {
             f.tabs().setSessions({});
             f.tabs().setActiveSessionID(std::nullopt);
         },
         "No document is open."},
        {"the desktop will refuse", [](ScreenshotWorkflow& f) { f.capture.granted = false; },
         "The desktop did not allow the screen to be captured.", true},
        {"the desktop offers no capture", [](ScreenshotWorkflow& f) { f.capture.available = false; },
         "Screenshots need an X11 or Wayland desktop; this one offers no screen capture."},
        {"there is no capture service", [](ScreenshotWorkflow& f) { f.assets().setScreenCaptureOperations(nullptr); },
         "The screen could not be captured."},
    };
    for (const Case& c : cases) {
        ScreenshotWorkflow f;
        f.openDocument("Notes.md", "ab");
        c.arrange(f);
        // True in the first row, where the earlier capture has to go on undisturbed; false in the
        // others, where the refused command must not leave a capture marked as running.
        const bool wasCapturing = f.capturing();

        f.start();

        EXPECT_EQ(f.status(), c.status) << c.situation;
        EXPECT_EQ(f.capture.hides, 0) << c.situation;
        EXPECT_EQ(f.capture.captures, 0) << c.situation;
        EXPECT_EQ(f.capturing(), wasCapturing) << c.situation;
        EXPECT_EQ(f.assets().canCaptureScreenshot(), c.buttonLive) << c.situation;
    }
}

TEST(MarkdownWorkspaceScreenshot, TheWindowsComeBackOnceEvenWhenTheWorkspaceIsGone)
{
    {
        ScreenshotWorkflow f;
        f.openDocument("Notes.md", "ab");
        f.assets().captureScreenshot();
        // The postponed start is still in the queue when the workspace goes, so bringing the
        // windows back cannot depend on the workspace being there.
        f.destroyWorkspace();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(f.capture.restores, 1) << "before the capture started";
        EXPECT_EQ(f.capture.captures, 0);
    }
    {
        ScreenshotWorkflow f;
        f.openDocument("Notes.md", "ab");
        f.start();
        f.destroyWorkspace();
        // The fake still holds the completion of a workspace that is gone. Calling it has to
        // restore the windows once and drop the image.
        f.capture.deliver(ScreenCapturePayload{pngPayload(), QSizeF(4, 4)});
        EXPECT_EQ(f.capture.restores, 1) << "while the user chose";
        EXPECT_FALSE(QFileInfo::exists(f.path("Notes.assets")));
    }
}

TEST(MarkdownWorkspaceScreenshot, TheFileNameTakesTheLocalTimeInTheSameDigitsForEveryUser)
{
    ScreenshotWorkflow f;
    // Hour, minute, second, month and day all have one digit, so the name shows the padding:
    // 2024-03-09 07:05:04 becomes 20240309-070504.
    const QDateTime now = QDateTime(QDate(2024, 3, 9), QTime(7, 5, 4), Qt::LocalTime);
    QDir().mkpath(f.path("shots"));
    // A default-constructed QLocale copies the current default, so it has to be taken before the
    // default is changed.
    const QLocale previous;
    // This locale writes numbers in Arabic-Indic digits; a name formatted through the default
    // locale would not match the pattern below.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const QUrl file = WorkspaceAssets::writeScreenshotFile(f.url("shots/"), "png", now);
    // The default locale belongs to the whole process and would otherwise carry over into later
    // tests.
    QLocale::setDefault(previous);

    EXPECT_TRUE(QRegularExpression("^" + f.path("shots") + "/screenshot-20240309-070504-[0-9A-F]{8}\\.png$")
                    .match(file.toLocalFile())
                    .hasMatch())
        << file.toLocalFile().toStdString();
    EXPECT_EQ(readFile(file.toLocalFile()), "png");
}

} // namespace
} // namespace lumaroo
