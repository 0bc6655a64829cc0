#pragma once

#include "ui/content/MainWindowSheets.h"

#include <QDialog>

#include <memory>

namespace lumaroo {

class AIRequestDraftState;
class MarkdownWorkspace;

// The sheet in which the writer confirms an AI action before anything is sent: the action, the scope, the
// instruction of the custom action, the exact text to send with its length, why it cannot start yet, and
// Start or Cancel. It keeps no state of its own: every control reads and writes the draft.
class AIRequestSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 760;
    static constexpr int sheetHeight = 560;

    AIRequestSheet(MarkdownWorkspace& workspace, std::shared_ptr<AIRequestDraftState> draft,
                   QWidget* parent = nullptr);
    ~AIRequestSheet() override;

    // Makes the sheet for the assistant's current draft; none while there is no draft.
    static MainWindowSheetMakers::Maker maker(MarkdownWorkspace& workspace);

    const std::shared_ptr<AIRequestDraftState>& draft() const { return m_draft; }

private:
    MarkdownWorkspace& m_workspace;
    std::shared_ptr<AIRequestDraftState> m_draft;
};

} // namespace lumaroo
