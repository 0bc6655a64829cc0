/*
 * Keeps the view's weak link to its undo manager, which reads as null before one is set and after
 * it is destroyed.
 */
#include "editor/alternate/WebVisualProbeWebView.h"

#include "editor/alternate/WebVisualProbeUndoManager.h"

namespace lumaroo {

WebVisualProbeWebView::WebVisualProbeWebView(QWidget* parent) : QWebEngineView(parent) {}

WebVisualProbeUndoManager* WebVisualProbeWebView::journalUndoManager() const
{
    return m_journalUndoManager.data();
}

void WebVisualProbeWebView::setJournalUndoManager(WebVisualProbeUndoManager* manager)
{
    m_journalUndoManager = manager;
}

} // namespace lumaroo
