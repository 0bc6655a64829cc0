#include "app/window/MainWindow.h"

#include <QCloseEvent>

namespace lumaroo {

MainWindow::MainWindow(Hooks hooks, QWidget* parent) : QMainWindow(parent), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("mainWindow"));
    // A change of the window's own bars takes effect at once: animated, it would resize the document's editor,
    // and lay out its text again, at every frame of the animation.
    setAnimated(false);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The frame is kept before the quit flow is asked, which may end the application without closing
    // the window.
    if (m_hooks.willClose)
        m_hooks.willClose();
    if (m_hooks.shouldClose && !m_hooks.shouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    if (m_hooks.frameChanged)
        m_hooks.frameChanged();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (m_hooks.frameChanged)
        m_hooks.frameChanged();
}

} // namespace lumaroo
