#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace lumaroo {

// Our windows stepping aside while the user chooses a region, and coming back afterwards. Qt keeps no
// front-to-back list of windows, so they come back in the order they were found, the active one last,
// raised and active again.
class HiddenApplicationWindows final : public QObject {
    Q_OBJECT
public:
    // Remembers the visible windows of the application and the active one, and hides them.
    HiddenApplicationWindows();
    ~HiddenApplicationWindows() override;

    // Shows again the windows that are still there and were not closed meanwhile; one minimised meanwhile
    // comes back minimised. Only the first call does anything.
    void restore();

    // A window of ours that the user sees as one: not a menu, tooltip or other popup, not a capture overlay.
    static bool isApplicationWindow(const QWidget& widget);
    // Set on the capture's own windows, which are never hidden, restored or painted as ours.
    static inline const char* const captureOverlayProperty = "lumarooCaptureOverlay";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Hidden {
        QPointer<QWidget> window;
        bool closed = false;
    };

    QList<Hidden> m_hidden;
    QPointer<QWidget> m_activeWindow;
    bool m_restored = false;
};

} // namespace lumaroo
