#include "capture/service/HiddenApplicationWindows.h"

#include <QApplication>
#include <QCloseEvent>

namespace lumaroo {

HiddenApplicationWindows::HiddenApplicationWindows() : m_activeWindow(QApplication::activeWindow())
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // A minimised window is not on the screen; hiding it would only take it off the taskbar.
        if (!isApplicationWindow(*window) || !window->isVisible() || window->isMinimized())
            continue;
        m_hidden.append({window, false});
        window->installEventFilter(this);
    }
    for (const Hidden& hidden : std::as_const(m_hidden))
        hidden.window->hide();
}

HiddenApplicationWindows::~HiddenApplicationWindows()
{
    for (const Hidden& hidden : std::as_const(m_hidden)) {
        if (hidden.window)
            hidden.window->removeEventFilter(this);
    }
}

bool HiddenApplicationWindows::isApplicationWindow(const QWidget& widget)
{
    if (!widget.isWindow() || widget.property(captureOverlayProperty).toBool())
        return false;
    switch (widget.windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::Desktop:
    case Qt::SplashScreen:
        return false;
    default:
        return true;
    }
}

bool HiddenApplicationWindows::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Close || m_restored)
        return false;
    // Only a close the window accepts keeps it away: the main window answers its close with a quit request
    // the writer may still refuse, and must then come back. So the window hears the event here, first.
    const QPointer<QObject> window(watched);
    watched->event(event);
    if (event->isAccepted() && window) {
        for (Hidden& hidden : m_hidden) {
            if (hidden.window == watched)
                hidden.closed = true;
        }
    }
    return true;
}

void HiddenApplicationWindows::restore()
{
    if (m_restored)
        return;
    m_restored = true;
    QWidget* active = nullptr;
    for (auto hidden = m_hidden.crbegin(); hidden != m_hidden.crend(); ++hidden) {
        QWidget* window = hidden->window;
        if (!window || hidden->closed)
            continue;
        window->removeEventFilter(this);
        if (window->isMinimized()) {
            window->showMinimized();
            continue;
        }
        window->show();
        if (window == m_activeWindow)
            active = window;
    }
    if (!active)
        return;
    active->raise();
    active->activateWindow();
}

} // namespace lumaroo
