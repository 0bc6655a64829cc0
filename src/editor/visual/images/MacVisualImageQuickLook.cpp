/*
 * Opens an image of the visual editor in its own window and gives the file's access back when the
 * showing ends. The presenter first takes a lease on the file, then ends the running session and
 * hands the lease to a new one, which watches the editor's window, decodes the image and shows it.
 * Every way of ending goes through the session's end, which does its work once and then calls
 * onFinish, where the presenter lets go of the session.
 */
#include "editor/visual/images/MacVisualImageQuickLook.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo {

namespace {

// The longest side an opened image is decoded at: enough for any screen, and no more memory than that takes.
constexpr int largestShownSide = 4096;

// Decodes the leased file for the window, from one descriptor checked to be a regular file.
QImage decodeForWindow(const QUrl& url)
{
    // Without O_NONBLOCK, opening a named pipe for reading would wait for a writer and hang the
    // main thread before the file type could be checked.
    const int descriptor = ::open(QFile::encodeName(url.toLocalFile()).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return {};
    QImage image;
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        QFile device;
        // QFile borrows the descriptor here; the single close below stays responsible for it on
        // each path.
        if (device.open(descriptor, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
            QImageReader reader(&device);
            reader.setAutoTransform(true);
            const QSize size = reader.size();
            // The scaled size has to be set before the read to limit what is decoded: 8192 by 6144
            // becomes 4096 by 3072, while smaller images keep their size.
            if (size.isValid() && std::max(size.width(), size.height()) > largestShownSide)
                reader.setScaledSize(size.scaled(largestShownSide, largestShownSide, Qt::KeepAspectRatio));
            image = reader.read();
        }
    }
    ::close(descriptor);
    return image;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// The window

MacVisualImageWindow::MacVisualImageWindow(const QString& title, QImage image)
    : QWidget(nullptr, Qt::Window), m_image(std::move(image))
{
    // The window deletes itself once closed, so the session holds it only through a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    setObjectName(QStringLiteral("visualImageWindow"));
    setAccessibleName(title);
    QSize size = m_image.deviceIndependentSize().toSize();
    // Each side is bounded separately: with 1600 by 1000 available, a 3000 by 500 image gives a
    // 1200 by 500 window, and painting restores the proportions.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize() * 3 / 4);
    resize(size.expandedTo(QSize(160, 120)));
}

QRect MacVisualImageWindow::placementOver(const QRect& anchor, QSize size, const QRect& available)
{
    size = size.boundedTo(available.size());
    QRect place(QPoint(0, 0), size);
    place.moveCenter(anchor.isValid() ? anchor.center() : available.center());
    // QRect's right edge is left plus width minus one, hence the added 1: in an area from 0 to
    // 999, a window 300 wide may start at 700 at most. The size was bounded first, so the upper
    // limit of the clamp never falls below the lower.
    place.moveLeft(std::clamp(place.left(), available.left(), available.right() + 1 - size.width()));
    place.moveTop(std::clamp(place.top(), available.top(), available.bottom() + 1 - size.height()));
    return place;
}

void MacVisualImageWindow::placeOver(const QWidget* anchor)
{
    const QScreen* screen = anchor ? anchor->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame the window manager adds is not ours to measure before the window shows; room for a title bar
    // keeps it on screen too.
    constexpr int titleBar = 32;
    QRect available = screen->availableGeometry();
    available.setTop(available.top() + titleBar);
    // With no anchor the rectangle stays invalid, which makes placementOver centre the window on
    // the primary screen's available area.
    const QRect anchorFrame = anchor ? anchor->frameGeometry() : QRect();
    setGeometry(placementOver(anchorFrame, size().boundedTo(available.size() * 3 / 4), available));
}

void MacVisualImageWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    if (m_image.isNull())
        return;
    QSizeF shown = m_image.deviceIndependentSize();
    // Scaling happens only when the image overflows a side, so a small image keeps its size and is
    // centred with the window colour around it.
    if (shown.width() > width() || shown.height() > height())
        shown.scale(size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
}

void MacVisualImageWindow::closeEvent(QCloseEvent* event)
{
    // Sent before the base class handles the event, so the session has already let go of the
    // window when closing goes on.
    emit closed();
    QWidget::closeEvent(event);
}

// ---------------------------------------------------------------------------------------------------------
// The session

MacVisualImageQuickLookSession::MacVisualImageQuickLookSession(std::unique_ptr<MacVisualImageQuickLookLease> lease,
                                                               QWidget* sourceView)
    : m_sourceView(sourceView), m_lease(std::move(lease))
{
}

MacVisualImageQuickLookSession::~MacVisualImageQuickLookSession()
{
    end(true);
}

const MacVisualImageQuickLookLease* MacVisualImageQuickLookSession::previewItemAtIndex(int index) const
{
    return index == 0 ? m_lease.get() : nullptr;
}

bool MacVisualImageQuickLookSession::attachToSourceWindow()
{
    // The session's end removes the filter installed here, so a finished session must not attach
    // again.
    if (m_isFinished || !m_sourceView)
        return false;
    QWidget* window = m_sourceView->window();
    if (!window || !window->isVisible())
        return false;
    m_sourceWindow = window;
    window->installEventFilter(this);
    return true;
}

bool MacVisualImageQuickLookSession::beginPreviewPanelControl()
{
    if (m_isFinished || !m_lease)
        return false;
    // Decoding comes before the window is made, so a file that fails leaves nothing on screen to
    // undo.
    QImage image = decodeForWindow(m_lease->previewItemURL());
    if (image.isNull())
        return false;
    auto* window = new MacVisualImageWindow(m_lease->previewItemTitle(), std::move(image));
    m_window = window;
    // The window is already closing when this arrives, so the session ends without asking it to
    // close again.
    connect(window, &MacVisualImageWindow::closed, this, [this] { end(false); });
    window->placeOver(m_sourceView ? m_sourceView->window() : nullptr);
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

void MacVisualImageQuickLookSession::end(bool closePanel)
{
    if (m_isFinished)
        return;
    // Set before anything else, because closing the window or running the callback can lead back
    // here, and such a second call must do nothing.
    m_isFinished = true;
    if (m_window) {
        // Disconnected first, so that the close below does not report back to this session.
        disconnect(m_window, nullptr, this, nullptr);
        if (closePanel)
            m_window->close();
    }
    m_window.clear();
    if (m_sourceWindow)
        m_sourceWindow->removeEventFilter(this);
    m_sourceWindow.clear();
    if (m_lease)
        m_lease->releaseAccess();
    m_lease.reset();
    // The callback runs last, since the owner gives up the session in it, and it is taken out of
    // the member first so it cannot run twice.
    if (auto finish = std::exchange(onFinish, {}))
        finish();
}

bool MacVisualImageQuickLookSession::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees the close before the window does, and passes the event on so that the window
    // still closes.
    if (watched == m_sourceWindow && event->type() == QEvent::Close)
        end(true);
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------------------
// The presenter

MacVisualImageQuickLook::MacVisualImageQuickLook(MacVisualImageAccess::AccessScope access, QObject* parent)
    : QObject(parent), m_access(std::move(access))
{
}

MacVisualImageQuickLook::~MacVisualImageQuickLook()
{
    if (m_activeSession)
        m_activeSession->end(true);
}

MacVisualImageQuickLook::PresentationOutcome
MacVisualImageQuickLook::presentImageQuickLook(const MarkdownVisualProjection::Image& image,
                                               const MacVisualImageResourceContext& context, QWidget* textView)
{
    std::unique_ptr<MacVisualImageQuickLookLease> lease;
    try {
        lease = MacVisualImageQuickLookLease::make(image.altText, image.destination, context, m_access);
    } catch (...) {
        // Whatever refused, the writer is told what the file is, as every image's diagnosis tells it.
        const MacVisualImageAccess::AccessDiagnostic diagnostic =
            MacVisualImageAccess::diagnoseAccess(image.destination, context, m_access);
        // Access itself works here, yet the lease was refused, so the failure is reported as an
        // image that is invalid or unsupported.
        if (const auto* readable = std::get_if<MacVisualImageAccess::Readable>(&diagnostic))
            return AccessFailure{MacVisualImageAccess::InvalidOrUnsupportedImage{readable->url}};
        return AccessFailure{diagnostic};
    }
    // Checked after the lease, so a problem with the file is reported even when the view is
    // hidden. Up to this point a failure leaves the image already open untouched.
    if (!textView || !textView->window() || !textView->window()->isVisible()) {
        lease->releaseAccess();
        return WindowOrControllerUnavailable{};
    }
    if (m_activeSession) {
        // Ending normally empties m_activeSession through onFinish, so the reset that follows
        // usually finds nothing to delete.
        m_activeSession->end(true);
        m_activeSession.reset();
    }
    textView->window()->raise();
    textView->window()->activateWindow();
    textView->setFocus(Qt::OtherFocusReason);
    auto session = std::make_unique<MacVisualImageQuickLookSession>(std::move(lease), textView);
    MacVisualImageQuickLookSession* started = session.get();
    QPointer<MacVisualImageQuickLook> self(this);
    // The end may be running inside the session's own signal handler or event filter, so deleting
    // the session directly would destroy an object still in use. The QPointer covers a presenter
    // that is gone by then.
    session->onFinish = [self, started] {
        // The session goes once its own call has returned; a newer session is left alone.
        if (self && self->m_activeSession.get() == started)
            self->m_activeSession.release()->deleteLater();
    };
    m_activeSession = std::move(session);
    // The window is watched before the image is shown. If either step fails, ending the session
    // removes the filter, releases the lease and clears the active session; the pointer stays
    // usable because deletion is deferred.
    if (!started->attachToSourceWindow() || !started->beginPreviewPanelControl()) {
        started->end(false);
        return WindowOrControllerUnavailable{};
    }
    return Presented{};
}

void MacVisualImageQuickLook::endImageQuickLook(QWidget* sourceView, bool closePanel)
{
    // A view can end only the session it started, so one editor leaving does not close an image
    // opened from another.
    if (m_activeSession && m_activeSession->sourceView() == sourceView)
        m_activeSession->end(closePanel);
}

} // namespace lumaroo
