#pragma once

#include "preview/web/WebPreviewCoordinator.h"

#include <QWebEngineView>

#include <functional>
#include <memory>

class QMenu;
class QWebChannel;
class QWebEngineProfile;

namespace lumaroo {

class PreviewDecorationWorker;
class PreviewURLScheme;
class PreviewWebPage;

// The live page of the active document beside the source editor. Feed it with `update`; it reloads
// only when a reload key changed and otherwise follows the cursor. A click on the text reports the
// source line, links open outside, Ctrl+C (and the Edit menu's Copy, through `copy`) copies the
// selection as text and HTML, and Ctrl+P or the context menu's print item ask to print. While the page
// has the focus both keys are its own, ahead of the window's menu items with the same keys.
class PreviewWebView final : public QWebEngineView {
    Q_OBJECT
public:
    PreviewWebView(const Clock& clock, DelayedTaskRunner& mainQueue, QWidget* parent = nullptr);
    ~PreviewWebView() override;

    void updatePreview(const WebPreview& preview);

    std::function<void(const PreviewSourceLineMessage&)> onSourceLineClick;
    std::function<void(const QUrl&)> onOpenLink;
    std::function<void()> onPrintRequest;
    void setDiagnosticsLog(std::function<void(const QString&)> log);

    // Copies the page's selection; nothing when nothing non-blank is selected.
    void copySelection();

    // The page's own menu: Copy (with a selection), Select All and Print, and nothing of the engine's.
    QMenu* createPreviewContextMenu();
    int loadCount() const { return m_loadCount; }
    PreviewWebPage* previewPage() const { return m_page; }

public slots:
    // What the Edit menu's Copy asks of the focused widget.
    void copy() { copySelection(); }

signals:
    void previewLoadFinished(bool ok);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class CoordinatorPage;

    void applyAppearance(const WebPreview& preview);
    // Ctrl+C and Ctrl+P, whichever of the view and the engine's widget inside it has the focus.
    bool handleOwnKey(QEvent* event);

    QWebEngineProfile* m_profile;
    PreviewURLScheme* m_scheme;
    PreviewWebPage* m_page;
    QWebChannel* m_channel;
    PreviewDecorationWorker* m_decorations = nullptr;
    std::unique_ptr<CoordinatorPage> m_coordinatorPage;
    std::unique_ptr<WebPreviewCoordinator> m_coordinator;
    quint64 m_pageGeneration = 0;
    int m_loadCount = 0;
};

} // namespace lumaroo
