// The end-to-end runs' window snapshot: named by the environment, the shown main window writes a picture of its
// own contents, with the document's text and the preview in it, on any platform; nothing is cut from a screen,
// which Wayland gives no application.

#include "app/launch/WindowSnapshot.h"
#include "app/window/MainWindow.h"
#include "support/AppFixture.h"

#include <QFileInfo>
#include <QImage>
#include <QSet>

#include <gtest/gtest.h>

#include <cstdlib>

namespace lumaroo {
namespace {

using test::AppFixture;

TEST(RealWindowSnapshot, TheEnvironmentsSnapshotIsAPictureOfTheWindowItself)
{
    AppFixture f;
    f.openFile(QStringLiteral("notes.md"), "# Notes\n\nSome words to see.\n");
    const QString path = f.folder.filePath(QStringLiteral("snapshot.png"));
    ::setenv(WindowSnapshot::pathVariable, path.toLocal8Bit().constData(), 1);
    ::setenv(WindowSnapshot::delayVariable, "0", 1);
    WindowSnapshot::scheduleFromEnvironment(&f.window());
    ::unsetenv(WindowSnapshot::pathVariable);
    ::unsetenv(WindowSnapshot::delayVariable);

    ASSERT_TRUE(AppFixture::waitFor([&] { return QFileInfo::exists(path); })) << "no snapshot was written";
    const QImage picture(path);
    ASSERT_FALSE(picture.isNull());
    const qreal scale = f.window().devicePixelRatioF();
    EXPECT_EQ(picture.size(), f.window().size() * scale);
    // Drawn, not blank: the window's parts stand in colours of their own.
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 7)
        for (int x = 0; x < picture.width(); x += 7)
            colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 8);

    // A window that is not shown writes nothing.
    f.window().hide();
    EXPECT_FALSE(WindowSnapshot::grab(&f.window(), f.folder.filePath(QStringLiteral("hidden.png"))));
    EXPECT_FALSE(QFileInfo::exists(f.folder.filePath(QStringLiteral("hidden.png"))));
}

} // namespace
} // namespace lumaroo
