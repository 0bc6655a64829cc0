#pragma once

#include "editor/visual/images/MacVisualImageQuickLookLease.h"
#include "markdown/projection/MarkdownVisualProjection.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <variant>

namespace lumaroo {

// The window an opened image of the visual editor is shown in: the image scaled to fit, never enlarged.
class MacVisualImageWindow final : public QWidget {
    Q_OBJECT

public:
    MacVisualImageWindow(const QString& title, QImage image);
    const QImage& image() const { return m_image; }

    // Where a window of this size opens: centred over the window it was opened from, and moved (and, when
    // larger, shrunk) to lie within the available area of that window's screen.
    static QRect placementOver(const QRect& anchor, QSize size, const QRect& available);
    // Sizes and places the window over the given one, on its screen.
    void placeOver(const QWidget* anchor);

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QImage m_image;
};

// One opened image: its lease, the editor view it came from and the window that shows it. It ends once, when
// another image opens, the editor's window closes, the image window closes or the editor ends it, and then gives
// the file's access back.
class MacVisualImageQuickLookSession final : public QObject {
    Q_OBJECT

public:
    MacVisualImageQuickLookSession(std::unique_ptr<MacVisualImageQuickLookLease> lease, QWidget* sourceView);
    ~MacVisualImageQuickLookSession() override;

    QWidget* sourceView() const { return m_sourceView.data(); }
    MacVisualImageWindow* window() const { return m_window.data(); }
    bool isFinished() const { return m_isFinished; }
    // The image shown: none once the session has ended, and none for any index but 0.
    const MacVisualImageQuickLookLease* previewItemAtIndex(int index) const;
    int numberOfPreviewItems() const { return m_lease ? 1 : 0; }

    // Watches the editor's window so that closing it ends the session; false when the view or its window is gone.
    bool attachToSourceWindow();
    // Shows the image in a window of its own; false when the file no longer decodes.
    bool beginPreviewPanelControl();
    void end(bool closePanel);

    std::function<void()> onFinish;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_sourceView;
    QPointer<QWidget> m_sourceWindow;
    QPointer<MacVisualImageWindow> m_window;
    std::unique_ptr<MacVisualImageQuickLookLease> m_lease;
    bool m_isFinished = false;
};

// Opens images of the visual editor, one at a time: the one place that knows which image session is active.
class MacVisualImageQuickLook final : public QObject {
    Q_OBJECT

public:
    struct AccessFailure {
        MacVisualImageAccess::AccessDiagnostic diagnostic;
        bool operator==(const AccessFailure&) const = default;
    };
    struct Presented {
        bool operator==(const Presented&) const = default;
    };
    struct WindowOrControllerUnavailable {
        bool operator==(const WindowOrControllerUnavailable&) const = default;
    };
    using PresentationOutcome = std::variant<AccessFailure, Presented, WindowOrControllerUnavailable>;

    explicit MacVisualImageQuickLook(MacVisualImageAccess::AccessScope access = {}, QObject* parent = nullptr);
    ~MacVisualImageQuickLook() override;

    PresentationOutcome presentImageQuickLook(const MarkdownVisualProjection::Image& image,
                                              const MacVisualImageResourceContext& context, QWidget* textView);
    MacVisualImageQuickLookSession* activeSession() const { return m_activeSession.get(); }
    // Ends the active session when it came from `sourceView` (the editor leaves its route or the window).
    void endImageQuickLook(QWidget* sourceView, bool closePanel);

private:
    MacVisualImageAccess::AccessScope m_access;
    std::unique_ptr<MacVisualImageQuickLookSession> m_activeSession;
};

} // namespace lumaroo
