#pragma once

#include <QPointer>
#include <QWebEngineView>

namespace lumaroo {

class WebVisualProbeUndoManager;

// The prototype's view. Undo and redo of its page go to its journal undo manager; without one they do nothing,
// never the engine's own editing history.
class WebVisualProbeWebView final : public QWebEngineView {
    Q_OBJECT

public:
    explicit WebVisualProbeWebView(QWidget* parent = nullptr);

    WebVisualProbeUndoManager* journalUndoManager() const;
    void setJournalUndoManager(WebVisualProbeUndoManager* manager);

private:
    QPointer<WebVisualProbeUndoManager> m_journalUndoManager;
};

} // namespace lumaroo
