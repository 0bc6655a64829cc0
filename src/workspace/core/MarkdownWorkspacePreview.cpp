/*
 * Turns a source line, with an optional text range, into a caret in the active tab and a
 * navigation request for the preview. Pending editor input is confirmed first, the position is
 * then resolved against the tab's text, and the caret and the request are written together in one
 * session update.
 */
#include "workspace/core/MarkdownWorkspace.h"

#include "platform/localization/Localization.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/editing/SourceLocation.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

namespace {

QString optionalNumber(const std::optional<int>& value)
{
    return value ? QString::number(*value) : QStringLiteral("nil");
}

} // namespace

void MarkdownWorkspace::navigateToSourceLine(int line, std::optional<int> textOffset, std::optional<int> textLength)
{
    if (!activeSessionIndex()) {
        return;
    }
    // The click must land in the text the editor shows; pending input first reaches the tab.
    if (m_tabs->activeSessionID() && !m_editorContent->confirmEditorContent(*m_tabs->activeSessionID(), true)) {
        return;
    }
    // Looked up again because an index taken before the confirmation need not hold after it.
    const std::optional<qsizetype> index = activeSessionIndex();
    if (!index) {
        return;
    }
    const DocumentSession& session = m_tabs->sessions()[*index];
    // Copied so that the update below finds the tab by id; the references into the session list
    // are used only before that update.
    const QUuid id = session.id;
    const QString& text = session.text();
    const SourceLocation location = resolveSourceLocation(line, textOffset, textLength, text);
    if (scrollDiagnosticsLog) {
        // %4 fills both places because caret and scroll are the same zero-length range.
        scrollDiagnosticsLog(QStringLiteral("workspace.jump requestLine=%1 resolved=%2:%3 caret=%4+0 scroll=%4+0 "
                                            "textOffset=%5 textLength=%6 docLength=%7")
                                 .arg(line)
                                 .arg(location.line)
                                 .arg(location.column)
                                 .arg(location.caret)
                                 .arg(optionalNumber(textOffset), optionalNumber(textLength))
                                 .arg(text.size()));
    }
    m_editorContent->updateSession(id, [&](DocumentSession& changed) {
        const DocumentTextRange caret{location.caret, 0};
        changed.cursorLine = location.line;
        changed.cursorColumn = location.column;
        changed.selectedTextRange = caret;
        changed.selectionRequest.reset();
        changed.revealRequest.reset();
        // The new id keeps two jumps to the same line apart as separate requests.
        changed.previewNavigationRequest = PreviewSourceNavigationRequest{QUuid::createUuid(), caret, caret, line, 0.2};
    });
}

} // namespace lumaroo
