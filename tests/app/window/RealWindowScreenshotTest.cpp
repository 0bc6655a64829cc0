// The Markdown bar's screenshot button in the real window, pressed as a person presses it: the window steps
// aside, the region overlay covers the screen, and a drag over it stores the image in the document's asset
// folder and links it at the caret, while Escape brings the window back and leaves the document as it was.
// Offscreen the fixture gives the capture service screens of its own, whose grab paints our windows where
// they stood, hidden or not; the application as it ships captures nothing there, and says why.

#include "app/window/MainWindow.h"
#include "capture/overlay/OverlayWindow.h"
#include "capture/overlay/ScreenRegionCaptureController.h"
#include "capture/service/ScreenCaptureService.h"
#include "editor/source/MarkdownNSTextView.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "support/KeptPictures.h"
#include "ui/content/ContentView.h"
#include "ui/pane/EditorPane.h"
#include "ui/shortcuts/MarkdownShortcutBar.h"
#include "ui/shortcuts/ShortcutButton.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHelpEvent>
#include <QImage>
#include <QRegularExpression>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::AppFixture;

// "notes.md" open in the real window with the caret at the end of its text.
struct ScreenshotWindow {
    AppFixture f;
    QString documentPath;
    static inline const QString text = QStringLiteral("# Notes\n\nabcd\n");

    ScreenshotWindow()
    {
        documentPath = f.openFile(QStringLiteral("notes.md"), text.toUtf8());
        f.window().activateWindow();
        f.editorView()->setFocus();
        QTest::keyClick(f.editorView(), Qt::Key_End, Qt::ControlModifier);
        f.waitFor([&] { return f.tabs().activeSession().selectedTextRange.location == text.size(); });
    }

    ShortcutButton* button()
    {
        return f.content().editorPane()->markdownShortcutBar()->button(QStringLiteral("toolbar.screenshot"));
    }
    ScreenCaptureService* service()
    {
        return dynamic_cast<ScreenCaptureService*>(f.assets().screenCaptureOperations());
    }
    ScreenRegionCaptureController* controller()
    {
        return service() ? qobject_cast<ScreenRegionCaptureController*>(service()->activeCaptureController()) : nullptr;
    }

    // Clicks the button where it stands in the window, then waits for the overlay to cover the screen.
    OverlayWindow* pressButtonForOverlay()
    {
        ShortcutButton* screenshot = button();
        if (!screenshot || !screenshot->isEnabled())
            return nullptr;
        QTest::mouseClick(screenshot, Qt::LeftButton, Qt::NoModifier, screenshot->rect().center());
        f.waitFor([&] {
            ScreenRegionCaptureController* c = controller();
            return c && !c->overlayWindows().isEmpty() && c->overlayWindows().constFirst()->isVisible();
        });
        return controller() ? controller()->overlayWindows().constFirst() : nullptr;
    }

    // The capture's outcome has been handled and the window is back and active.
    void waitForTheWindowBack(const QString& statusKey)
    {
        const QString status = localizedString(statusKey);
        EXPECT_TRUE(f.waitFor([&] {
            return f.status().statusMessage() == status && f.window().isVisible() &&
                   QApplication::activeWindow() == &f.window();
        })) << f.status().statusMessage().toStdString();
        EXPECT_FALSE(service()->isCapturing());
        EXPECT_TRUE(button()->isEnabled());
    }
};

TEST(RealWindowScreenshot, ADragOverTheOverlayLinksTheImageAtTheCaretAndStoresItBesideTheDocument)
{
    ScreenshotWindow w;
    ASSERT_NE(w.service(), nullptr) << "the application gives the workspace its capture service";
    ASSERT_NE(w.button(), nullptr);
    OverlayWindow* overlay = w.pressButtonForOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_FALSE(w.f.window().isVisible()) << "the window steps aside while the user chooses";
    EXPECT_FALSE(w.button()->isEnabled()) << "no second capture while one runs";

    // A region wholly on the screen, so that all of it is captured.
    // The overlay goes once the capture ends, so what the checks need of it is read now.
    const QRect screen = overlay->geometry();
    const double scale = overlay->devicePixelRatioF();
    ASSERT_GE(screen.width(), 200);
    ASSERT_GE(screen.height(), 200);
    const QPoint from(40, 40);
    QTest::mousePress(overlay, Qt::LeftButton, {}, from);
    QTest::mouseMove(overlay, from + QPoint(60, 30));
    QTest::mouseMove(overlay, from + QPoint(120, 80));
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, from + QPoint(120, 80));
    w.waitForTheWindowBack(QStringLiteral("status.screenshotInserted"));

    const QString after = w.f.editorContent().documentText(*w.f.tabs().activeSessionID()).value_or(QString());
    ASSERT_TRUE(after.startsWith(ScreenshotWindow::text)) << after.toStdString();
    const QRegularExpressionMatch link =
        QRegularExpression(QStringLiteral("!\\[([^\\]]*)\\]\\(([^)]+)\\)")).match(after, ScreenshotWindow::text.size());
    ASSERT_TRUE(link.hasMatch()) << after.toStdString();
    EXPECT_EQ(link.captured(1), localizedString(QStringLiteral("image.alt")));
    const QString relative = QUrl::fromPercentEncoding(link.captured(2).toUtf8());
    EXPECT_FALSE(QDir::isAbsolutePath(relative)) << relative.toStdString();
    EXPECT_TRUE(QFileInfo(relative).fileName().startsWith(QLatin1String("screenshot-"))) << relative.toStdString();
    const QString stored = QFileInfo(w.documentPath).dir().filePath(relative);
    const QImage image(stored, "PNG");
    ASSERT_FALSE(image.isNull()) << stored.toStdString();
    EXPECT_EQ(image.size(), (QSizeF(120, 80) * scale).toSize());
    EXPECT_EQ(w.f.editorView()->rawText(), after) << "the editor shows what the workspace holds";

    // Saved from the menu, the file holds the link too.
    QAction* save = w.f.menuAction(QStringLiteral("save:"));
    ASSERT_NE(save, nullptr);
    w.f.app->menus().validateMenuItems();
    save->trigger();
    EXPECT_TRUE(w.f.waitFor([&] { return test::readFileBytes(w.documentPath) == after.toUtf8(); }))
        << test::readFileBytes(w.documentPath).toStdString();
}

TEST(RealWindowScreenshot, EscapeOnTheOverlayBringsTheWindowBackAndChangesNothing)
{
    ScreenshotWindow w;
    OverlayWindow* overlay = w.pressButtonForOverlay();
    ASSERT_NE(overlay, nullptr);
    QWidget* keys = QWidget::keyboardGrabber() ? QWidget::keyboardGrabber() : overlay;
    QTest::keyClick(keys, Qt::Key_Escape);
    w.waitForTheWindowBack(QStringLiteral("status.screenshotCancelled"));
    EXPECT_EQ(w.f.editorContent().documentText(*w.f.tabs().activeSessionID()), ScreenshotWindow::text);
    EXPECT_EQ(w.f.editorView()->rawText(), ScreenshotWindow::text);
    EXPECT_EQ(test::readFileBytes(w.documentPath), ScreenshotWindow::text.toUtf8());
}

// A press and release in one place chooses nothing: the capture ends as cancelled and nothing is stored.
TEST(RealWindowScreenshot, AClickWithoutADragCancelsAndStoresNothing)
{
    ScreenshotWindow w;
    OverlayWindow* overlay = w.pressButtonForOverlay();
    ASSERT_NE(overlay, nullptr);
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(30, 30));
    w.waitForTheWindowBack(QStringLiteral("status.screenshotCancelled"));
    EXPECT_EQ(w.f.editorView()->rawText(), ScreenshotWindow::text);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(w.documentPath).dir().filePath(QStringLiteral("notes.assets"))));
}

// Offscreen the platform offers no capture, and the application as main() builds it must not stand in a
// picture of its own windows for the screen: the button stays grey and its tool tip says why, and a capture
// asked for another way says the same, hides nothing and changes nothing.
TEST(RealWindowScreenshot, ADesktopWithoutCaptureKeepsTheButtonGreyAndSaysWhy)
{
    AppFixture f;
    f.capturesOwnScreens = false;
    f.start();
    const QString path = f.openFile(QStringLiteral("notes.md"), ScreenshotWindow::text.toUtf8());
    auto* service = dynamic_cast<ScreenCaptureService*>(f.assets().screenCaptureOperations());
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->backend(), ScreenCaptureService::Backend::unavailable);
    ShortcutButton* button =
        f.content().editorPane()->markdownShortcutBar()->button(QStringLiteral("toolbar.screenshot"));
    ASSERT_NE(button, nullptr);
    const QString reason = localizedString(QStringLiteral("status.screenshotUnavailable"));
    ASSERT_NE(reason, QStringLiteral("status.screenshotUnavailable"));
    EXPECT_FALSE(button->isEnabled());

    // The pointer resting on the grey button shows the reason.
    const QPoint centre = button->rect().center();
    QHelpEvent hover(QEvent::ToolTip, centre, button->mapToGlobal(centre));
    QApplication::sendEvent(button, &hover);
    EXPECT_TRUE(AppFixture::waitFor([&] { return QToolTip::isVisible() && QToolTip::text() == reason; }))
        << QToolTip::text().toStdString();
    test::keepScreenPicture(QStringLiteral("screenshot-unavailable-tooltip.png"));
    QToolTip::hideText();

    QTest::mouseClick(button, Qt::LeftButton, {}, centre);
    f.assets().captureScreenshot();
    EXPECT_EQ(f.status().statusMessage(), reason);
    EXPECT_FALSE(service->isCapturing());
    EXPECT_TRUE(f.window().isVisible());
    EXPECT_EQ(f.editorView()->rawText(), ScreenshotWindow::text);
    EXPECT_EQ(test::readFileBytes(path), ScreenshotWindow::text.toUtf8());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(path).dir().filePath(QStringLiteral("notes.assets"))));
}

} // namespace
} // namespace lumaroo
