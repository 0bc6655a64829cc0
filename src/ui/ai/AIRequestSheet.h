#pragma once

#include "ai/controller/AIRequestState.h"
#include "ui/ai/AISheetColors.h"
#include "ui/content/MainWindowSheets.h"
#include "ui/sheets/SheetChrome.h"

#include <QDialog>

#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace lumaroo {

class AISegmentedControl;
class AISymbolLabel;
class SheetCloseButton;
class UserDefaults;
class WorkspaceAI;
class WorkspaceAnnouncements;

// The sheet in which the writer confirms an AI action before anything is sent: the action, the scope, the
// instruction of the custom action, the exact text to send with its length, why it cannot start yet, and
// Start or Cancel. It keeps no state of its own: every control reads and writes the draft.
class AIRequestSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 760;
    static constexpr int sheetHeight = 560;

    AIRequestSheet(WorkspaceAI& assistant, UserDefaults& defaults, WorkspaceAnnouncements& announcements,
                   std::shared_ptr<AIRequestDraftState> draft, QWidget* parent = nullptr);
    ~AIRequestSheet() override;

    // Makes the sheet for the assistant's current draft; none while there is no draft.
    static MainWindowSheetMakers::Maker maker(WorkspaceAI& assistant, UserDefaults& defaults,
                                              WorkspaceAnnouncements& announcements);

    const std::shared_ptr<AIRequestDraftState>& draft() const { return m_draft; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The footer's line: why the request cannot start, or how to start it.
    struct StartHint {
        QString text;
        bool warns = false;
    };

    QWidget* makeHeader();
    QWidget* makeBody();
    QWidget* makeScopeSection(QWidget* parent);
    QWidget* makeInstructionSection(QWidget* parent);
    QWidget* makeStartNote(QWidget* parent);
    QWidget* makeInputPreview(QWidget* parent);
    QWidget* makeFooter();

    bool isCustomInstruction() const;
    bool showsSelection() const;
    std::optional<QString> requestIssue() const;
    StartHint startHint(const std::optional<QString>& issue) const;

    void chooseScope(AIRequestScope scope);
    void instructionEdited();
    void start();
    void cancel();

    // Every text, colour and state follows the draft and the workspace as they are now.
    void refresh();
    void refreshAppearance();
    void refreshScope();
    void refreshInstruction();
    void refreshPreview();

    WorkspaceAI& m_assistant;
    UserDefaults& m_defaults;
    std::shared_ptr<AIRequestDraftState> m_draft;
    // Counted once: the inputs are fixed when the draft is made.
    qsizetype m_fullCount = 0;
    qsizetype m_selectionCount = 0;
    AISheetColors m_colors;
    SheetChrome m_chrome{QStringLiteral("aiRequestDivider")};

    QLabel* m_symbol = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_actionTitle = nullptr;
    SheetCloseButton* m_close = nullptr;
    AISymbolLabel* m_scopeLabel = nullptr;
    AISymbolLabel* m_noSelection = nullptr;
    AISegmentedControl* m_scopePicker = nullptr;
    QLabel* m_count = nullptr;
    AISymbolLabel* m_instructionLabel = nullptr;
    QWidget* m_instructionField = nullptr;
    QPlainTextEdit* m_instruction = nullptr;
    QLabel* m_placeholder = nullptr;
    AISymbolLabel* m_manualStart = nullptr;
    QLabel* m_manualStartNote = nullptr;
    AISymbolLabel* m_previewLabel = nullptr;
    QWidget* m_previewPanel = nullptr;
    QPlainTextEdit* m_preview = nullptr;
    std::optional<bool> m_previewShowsSelection;
    QLabel* m_hint = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_start = nullptr;
};

} // namespace lumaroo
