#pragma once

#include "ui/content/MainWindowSheets.h"

#include <QDialog>

#include <memory>

namespace lumaroo {

class AIResultState;
class MarkdownWorkspace;

// The sheet that follows one AI run from its start until the writer applies, copies or discards its text:
// the action and engine, the consent card, the streamed text beside the input or as a line diff, a failure,
// and the actions that fit the run's status. It edits the document only through the workspace.
class AIResultSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 700;
    static constexpr int sheetHeight = 500;

    enum class ResultPreviewMode { sideBySide, diff };

    AIResultSheet(MarkdownWorkspace& workspace, std::shared_ptr<AIResultState> state, QWidget* parent = nullptr);
    ~AIResultSheet() override;

    // Makes the sheet for the assistant's current session; none while there is no session.
    static MainWindowSheetMakers::Maker maker(MarkdownWorkspace& workspace);

    const std::shared_ptr<AIResultState>& state() const { return m_state; }

private:
    MarkdownWorkspace& m_workspace;
    std::shared_ptr<AIResultState> m_state;
};

} // namespace lumaroo
