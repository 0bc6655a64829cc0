/*
 * Checks how a local image file is opened in a window of its own, at two levels: the lease, which
 * checks the file and holds access to it, and the presenter, which shows the image and ends its
 * session. An AccessLog can be passed to either, and turns each start and stop of access into a
 * line of text, so that a test can compare their number and order. The files and windows are real,
 * so the tests process pending events after closing a window or ending a session before they look
 * at the result.
 */
#include "editor/visual/images/MacVisualImageQuickLook.h"

#include "ImageTestFiles.h"
#include "support/TemporaryDirectory.h"

#include <QApplication>
#include <QScreen>
#include <QDir>
#include <QFile>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace lumaroo {
namespace {

using Lease = MacVisualImageQuickLookLease;
using Failure = Lease::Failure;
using namespace ImageTestFiles;

constexpr qint64 sixtyFourMiB = 67108864;

// Every start and stop of access, in order.
struct AccessLog {
    QStringList events;
    // The callbacks keep a pointer to this log, so it must stay alive and in place for as long as
    // the lease or presenter given the scope. Start answers true each time.
    MacVisualImageAccess::AccessScope scope()
    {
        return {[this](const QUrl& url) {
                    events.append(QStringLiteral("start ") + url.fileName());
                    return true;
                },
                [this](const QUrl& url) { events.append(QStringLiteral("stop ") + url.fileName()); }};
    }
    // Matches by prefix, so "stop" counts the stops of all files and "stop one.png" those of one
    // file.
    qsizetype count(const QString& prefix) const
    {
        return std::count_if(events.begin(), events.end(), [&](const QString& e) { return e.startsWith(prefix); });
    }
};

struct ImageFolder {
    test::TemporaryDirectory dir;
    // Built from dir, which must therefore be declared before it. The slash at the end marks the
    // path as a folder: without it, a relative name would resolve beside the folder and not inside
    // it.
    MacVisualImageResourceContext context{QUrl::fromLocalFile(dir.path() + u'/'), {}, 0};

    // The file is closed as the method returns, so the bytes are written out before the caller
    // uses the path.
    QString write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return dir.filePath(name);
    }
    // Resizing keeps the PNG's bytes at the front, so the file still begins as a valid 30 × 20
    // picture and only its length can be the reason for a refusal.
    QString writePadded(const QString& name, qint64 size) const
    {
        const QString path = write(name, pngBytes(30, 20));
        QFile file(path);
        EXPECT_TRUE(file.resize(size));
        return path;
    }
};

// Answers the case of the failure, or nothing when a lease was made. The lease is a temporary that
// is destroyed at the end of its statement, so its access has ended by the time the caller reads
// the log. An exception of another type is not caught here and fails the test.
std::optional<Failure::Case> leaseFailure(const QString& destination, const ImageFolder& folder, AccessLog& log)
{
    try {
        Lease::make(QString(), destination, folder.context, log.scope());
    } catch (const Failure& failure) {
        return failure.errorCase();
    }
    return std::nullopt;
}

TEST(MacVisualImageQuickLookLease, OnlyAPlainLocalImageFileOfASensibleSizeIsLeased)
{
    ImageFolder folder;
    const QString picture = folder.write(QStringLiteral("picture.png"), pngBytes(30, 20));
    // These two lie on either side of the size limit, one byte apart: the first is leased and the
    // second refused.
    folder.writePadded(QStringLiteral("exact.png"), sixtyFourMiB);
    folder.writePadded(QStringLiteral("over.png"), sixtyFourMiB + 1);
    folder.write(QStringLiteral("empty.png"), QByteArray());
    // Both files are small and only claim their size. A claim of 10000 × 10000, which is 100000000
    // pixels, is leased, and one column more, 100010000 pixels, is refused.
    folder.write(QStringLiteral("square.jpg"), jpegClaiming(10000, 10000));
    folder.write(QStringLiteral("wide.jpg"), jpegClaiming(10001, 10000));
    folder.write(QStringLiteral("text.png"), QByteArray("not an image"));
    ::mkfifo(QFile::encodeName(folder.dir.filePath(QStringLiteral("pipe.png"))).constData(), 0600);
    // The names of the pipe, the device and the folder all end like an image's, so the refusal has
    // to come from what they are. A blocking open of the pipe would wait for a writer that does
    // not come, and reading /dev/zero to its end would not finish, so a wrong order of checks can
    // hang the test.
    QFile::link(QStringLiteral("/dev/zero"), folder.dir.filePath(QStringLiteral("zero.png")));
    QDir(folder.dir.path()).mkdir(QStringLiteral("folder"));
    QFile::link(folder.dir.filePath(QStringLiteral("folder")), folder.dir.filePath(QStringLiteral("folder.png")));

    struct Case {
        QString destination;
        std::optional<Failure::Case> failure;
        // Tells at which stage a destination is refused. The unavailable ones are turned away by
        // their address, before access starts; the unsupported ones are refused only after access
        // to the file has started.
        bool startsAccess;
    };
    // The cases below vary this address. The scheme in capitals and the host localhost are
    // accepted, while another host, a query or a fragment is refused although the path still names
    // the good picture.
    const QString absolute = QUrl::fromLocalFile(picture).toString();
    const Case cases[] = {
        {QStringLiteral("picture.png"), std::nullopt, true},
        {absolute, std::nullopt, true},
        {QString(absolute).replace(QStringLiteral("file://"), QStringLiteral("FILE://localhost")), std::nullopt, true},
        {QString(absolute).replace(QStringLiteral("file://"), QStringLiteral("file://elsewhere")),
         Failure::Case::unavailable, false},
        {absolute + QStringLiteral("?x=1"), Failure::Case::unavailable, false},
        {absolute + QStringLiteral("#top"), Failure::Case::unavailable, false},
        {QStringLiteral("https://example.com/picture.png"), Failure::Case::unavailable, false},
        {QStringLiteral("//example.com/picture.png"), Failure::Case::unavailable, false},
        {QStringLiteral("pic\u0001ture.png"), Failure::Case::unavailable, false},
        {QString(), Failure::Case::unavailable, false},
        {QStringLiteral("exact.png"), std::nullopt, true},
        {QStringLiteral("over.png"), Failure::Case::unsupported, true},
        {QStringLiteral("empty.png"), Failure::Case::unsupported, true},
        {QStringLiteral("square.jpg"), std::nullopt, true},
        {QStringLiteral("wide.jpg"), Failure::Case::unsupported, true},
        {QStringLiteral("text.png"), Failure::Case::unsupported, true},
        {QStringLiteral("pipe.png"), Failure::Case::unsupported, true},
        {QStringLiteral("zero.png"), Failure::Case::unsupported, true},
        {QStringLiteral("folder.png"), Failure::Case::unsupported, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination.toStdString());
        AccessLog log;
        EXPECT_EQ(leaseFailure(c.destination, folder, log), c.failure);
        EXPECT_EQ(log.count(QStringLiteral("start")) > 0, c.startsAccess);
        // A lease made here went at once: every access is given back, whichever way it ended.
        EXPECT_EQ(log.count(QStringLiteral("start")), log.count(QStringLiteral("stop")));
    }
}

TEST(MacVisualImageQuickLookLease, AccessIsGivenBackOnceTheLastStartedFirst)
{
    ImageFolder folder;
    folder.write(QStringLiteral("picture.png"), pngBytes(30, 20));
    // With the folder listed here, a lease starts access twice, first to the folder and then to
    // the file, which gives the test an order to check.
    folder.context.accessURLs = {QUrl::fromLocalFile(folder.dir.path())};
    AccessLog log;
    std::unique_ptr<Lease> lease = Lease::make(QString(), QStringLiteral("picture.png"), folder.context, log.scope());
    EXPECT_EQ(lease->previewItemTitle(), QStringLiteral("picture.png")) << "no alt text: the file's name";
    EXPECT_EQ(lease->previewItemURL().toLocalFile(), folder.dir.filePath(QStringLiteral("picture.png")));
    // The path has no slash at its end, which matters because QUrl::fileName is empty for an
    // address that ends in one.
    const QString folderName = QUrl::fromLocalFile(folder.dir.path()).fileName();
    EXPECT_EQ(log.events, (QStringList{QStringLiteral("start ") + folderName, QStringLiteral("start picture.png")}));
    // Access is released twice by hand and once more by the destructor, yet the log must show one
    // stop for each start, in reverse order.
    lease->releaseAccess();
    lease->releaseAccess();
    lease.reset();
    EXPECT_EQ(log.events, (QStringList{QStringLiteral("start ") + folderName, QStringLiteral("start picture.png"),
                                       QStringLiteral("stop picture.png"), QStringLiteral("stop ") + folderName}));

    // Made without a scope, so nothing of this lease reaches the log above.
    std::unique_ptr<Lease> titled =
        Lease::make(QStringLiteral("A view"), QStringLiteral("picture.png"), folder.context);
    EXPECT_EQ(titled->previewItemTitle(), QStringLiteral("A view"));
}

// A shown window with a text view inside, standing in for the editor. The window is the view's
// parent and deletes it, and it is declared first because the view is constructed with its
// address. Events are processed so that the window is up before a test uses it.
struct EditorWindow {
    QWidget window;
    QTextEdit* view = new QTextEdit(&window);
    EditorWindow()
    {
        window.resize(400, 300);
        window.show();
        QApplication::processEvents();
    }
};

TEST(MacVisualImageQuickLook, AnOpenedImageShowsInItsWindowUntilAnotherOrTheEditorsWindowEndsIt)
{
    ImageFolder folder;
    folder.write(QStringLiteral("one.png"), pngBytes(60, 40));
    folder.write(QStringLiteral("two.png"), pngBytes(30, 20));
    AccessLog log;
    MacVisualImageQuickLook presenter(log.scope());
    EditorWindow editor;

    using Outcome = MacVisualImageQuickLook::PresentationOutcome;
    EXPECT_EQ(presenter.presentImageQuickLook({QStringLiteral("First"), QStringLiteral("one.png"), {}}, folder.context,
                                              editor.view),
              Outcome(MacVisualImageQuickLook::Presented{}));
    // A QPointer turns null when its window is deleted. The later check, first &&
    // first->isVisible(), therefore holds whether closing the window deletes it or only hides it,
    // and does not touch a deleted object.
    QPointer<MacVisualImageWindow> first = presenter.activeSession()->window();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), QStringLiteral("First"));
    EXPECT_EQ(first->image().size(), QSize(60, 40));
    EXPECT_EQ(presenter.activeSession()->numberOfPreviewItems(), 1);
    // Index 1 is one past the only item, and the answer is null.
    EXPECT_EQ(presenter.activeSession()->previewItemAtIndex(1), nullptr);

    // A second image ends the first: its window closes and its access is given back.
    EXPECT_EQ(presenter.presentImageQuickLook({QString(), QStringLiteral("two.png"), {}}, folder.context, editor.view),
              Outcome(MacVisualImageQuickLook::Presented{}));
    QApplication::processEvents();
    EXPECT_FALSE(first && first->isVisible());
    // The folder's context lists no access addresses, so the file has the only access to give
    // back.
    EXPECT_EQ(log.count(QStringLiteral("stop one.png")), 1);
    QPointer<MacVisualImageWindow> second = presenter.activeSession()->window();
    EXPECT_EQ(second->windowTitle(), QStringLiteral("two.png"));

    // Closing the editor's window ends it, once.
    editor.window.close();
    QApplication::processEvents();
    EXPECT_EQ(presenter.activeSession(), nullptr);
    EXPECT_FALSE(second && second->isVisible());
    EXPECT_EQ(log.count(QStringLiteral("stop two.png")), 1);
}

// The image window opened at the screen's corner, partly off it. It opens over the window it came from, and a
// place or size that would leave the screen's available area is pulled back inside it.
TEST(MacVisualImageQuickLook, TheImageWindowOpensOverItsEditorWithinTheScreen)
{
    const QRect screen(0, 0, 1920, 1080);
    struct Case {
        const char* name;
        QRect anchor;
        QSize size;
        QRect expected;
    };
    // The window is centred on the anchor and then moved inside the screen. In the first case x is
    // 100 + (1280 - 400) / 2 = 540 and y is 100 + (820 - 300) / 2 = 360. In the second, centring
    // gives x = 1600, and a width of 600 would end at 2200, so x is pulled back to 1920 - 600 =
    // 1320. In the third, y would be -450 and becomes 0. A size larger than the screen is cut to
    // the screen's own.
    const Case cases[] = {
        {"centred over the editor", QRect(100, 100, 1280, 820), QSize(400, 300), QRect(540, 360, 400, 300)},
        {"an editor near the right edge", QRect(1500, 100, 800, 600), QSize(600, 400), QRect(1320, 200, 600, 400)},
        {"an editor above the top", QRect(200, -500, 400, 400), QSize(300, 300), QRect(250, 0, 300, 300)},
        {"larger than the screen", QRect(0, 0, 800, 600), QSize(2400, 1400), QRect(0, 0, 1920, 1080)},
        {"no editor: the screen's middle", QRect(), QSize(200, 100), QRect(860, 490, 200, 100)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MacVisualImageWindow::placementOver(c.anchor, c.size, screen), c.expected) << c.name;

    ImageFolder folder;
    folder.write(QStringLiteral("one.png"), pngBytes(60, 40));
    AccessLog log;
    MacVisualImageQuickLook presenter(log.scope());
    EditorWindow editor;
    // Moved away from the screen's corner, so that a window opened over the editor can be told
    // from one left in the corner.
    editor.window.move(300, 200);
    QApplication::processEvents();
    ASSERT_EQ(presenter.presentImageQuickLook({QStringLiteral("First"), QStringLiteral("one.png"), {}}, folder.context,
                                              editor.view),
              MacVisualImageQuickLook::PresentationOutcome(MacVisualImageQuickLook::Presented{}));
    const MacVisualImageWindow* window = presenter.activeSession()->window();
    ASSERT_TRUE(window);
    // Only the centre has to lie within the editor's frame, since an image window may be larger
    // than its editor.
    EXPECT_TRUE(editor.window.frameGeometry().contains(window->geometry().center()))
        << "the image window stands over its editor";
    EXPECT_TRUE(editor.window.screen()->availableGeometry().contains(window->geometry()));
}

TEST(MacVisualImageQuickLook, AFileThatCannotBeShownIsAnAccessFailureAndNothingOpens)
{
    ImageFolder folder;
    folder.write(QStringLiteral("empty.png"), QByteArray());
    folder.write(QStringLiteral("text.png"), QByteArray("not an image"));
    MacVisualImageQuickLook presenter;
    EditorWindow editor;
    const auto outcome = [&](const QString& destination) {
        return presenter.presentImageQuickLook({QString(), destination, {}}, folder.context, editor.view);
    };
    const MacVisualImageQuickLook::PresentationOutcome emptyOutcome = outcome(QStringLiteral("empty.png"));
    ASSERT_TRUE(std::holds_alternative<MacVisualImageQuickLook::AccessFailure>(emptyOutcome));
    const MacVisualImageQuickLook::PresentationOutcome missing = outcome(QStringLiteral("missing.png"));
    // std::get throws if the outcome is not an access failure, which also fails the test. The
    // diagnostic tells a file that is not there from one that is there but holds no image.
    EXPECT_TRUE(std::holds_alternative<MacVisualImageAccess::MissingFile>(
        std::get<MacVisualImageQuickLook::AccessFailure>(missing).diagnostic));
    const MacVisualImageQuickLook::PresentationOutcome text = outcome(QStringLiteral("text.png"));
    EXPECT_TRUE(std::holds_alternative<MacVisualImageAccess::InvalidOrUnsupportedImage>(
        std::get<MacVisualImageQuickLook::AccessFailure>(text).diagnostic));
    // None of the three failures may leave a session behind.
    EXPECT_EQ(presenter.activeSession(), nullptr);

    // An editor view that is not in a shown window cannot show an image.
    folder.write(QStringLiteral("picture.png"), pngBytes(30, 20));
    // The picture is a good one, so the refusal can only come from the view, and it has its own
    // outcome, apart from the access failures above.
    QTextEdit hidden;
    EXPECT_EQ(presenter.presentImageQuickLook({QString(), QStringLiteral("picture.png"), {}}, folder.context, &hidden),
              MacVisualImageQuickLook::PresentationOutcome(MacVisualImageQuickLook::WindowOrControllerUnavailable{}));
}

TEST(MacVisualImageQuickLook, ClosingTheImageWindowOrLeavingTheRouteEndsTheSession)
{
    ImageFolder folder;
    folder.write(QStringLiteral("picture.png"), pngBytes(30, 20));
    AccessLog log;
    MacVisualImageQuickLook presenter(log.scope());
    EditorWindow editor;
    presenter.presentImageQuickLook({QString(), QStringLiteral("picture.png"), {}}, folder.context, editor.view);
    ASSERT_NE(presenter.activeSession(), nullptr);
    // The window is closed directly, as a user would do it, and not through the presenter, which
    // must still drop its session and give back the access.
    presenter.activeSession()->window()->close();
    QApplication::processEvents();
    EXPECT_EQ(presenter.activeSession(), nullptr);
    EXPECT_EQ(log.count(QStringLiteral("stop")), 1);

    presenter.presentImageQuickLook({QString(), QStringLiteral("picture.png"), {}}, folder.context, editor.view);
    QPointer<MacVisualImageWindow> window = presenter.activeSession()->window();
    // The window contains the view but is not the view the image was opened from, so the session
    // must go on.
    presenter.endImageQuickLook(&editor.window, true); // another view: not its session
    EXPECT_NE(presenter.activeSession(), nullptr);
    presenter.endImageQuickLook(editor.view, true);
    QApplication::processEvents();
    EXPECT_EQ(presenter.activeSession(), nullptr);
    EXPECT_FALSE(window && window->isVisible());
    // The log covers both sessions: one stop from the closed window and one from leaving the
    // route.
    EXPECT_EQ(log.count(QStringLiteral("stop")), 2);
}

} // namespace
} // namespace lumaroo
