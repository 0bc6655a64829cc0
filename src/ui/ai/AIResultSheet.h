#pragma once

#include "ui/ai/AISheetColors.h"
#include "ui/content/MainWindowSheets.h"
#include "ui/sheets/SheetChrome.h"

#include <QDialog>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace lumaroo {

class AIResultPreview;
class AIResultState;
class AISymbolLabel;
class SheetCloseButton;
class UserDefaults;
class WorkspaceAI;
class WorkspaceAnnouncements;
class WorkspaceCopies;

// The sheet that follows one AI run from its start until the writer applies, copies or discards its text:
// the action and engine, the consent card, the streamed text beside the input or as a line diff, a failure,
// and the actions that fit the run's status. It edits the document only through the workspace.
class AIResultSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 700;
    static constexpr int sheetHeight = 500;

    enum class ResultPreviewMode { sideBySide, diff };

    AIResultSheet(WorkspaceAI& assistant, WorkspaceCopies& copies, UserDefaults& defaults,
                  WorkspaceAnnouncements& announcements, std::shared_ptr<AIResultState> state,
                  QWidget* parent = nullptr);
    ~AIResultSheet() override;

    // Makes the sheet for the assistant's current session; none while there is no session.
    static MainWindowSheetMakers::Maker maker(WorkspaceAI& assistant, WorkspaceCopies& copies, UserDefaults& defaults,
                                              WorkspaceAnnouncements& announcements);

    const std::shared_ptr<AIResultState>& state() const { return m_state; }
    AIResultPreview& preview() const { return *m_preview; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeConsentCard();
    QWidget* makeFailureView();
    QWidget* makeActionRow();
    QPushButton* actionButton(const QString& key, QWidget* parent);
    AISymbolLabel* warningLine(const QString& name, QWidget* parent);

    // Everything that follows the run and the document: the warnings, the content, the buttons.
    void refresh();
    void refreshActionRow(const std::optional<QString>& applyIssue);
    void refreshTexts();
    void refreshAppearance();
    void setProminent(QPushButton* button, bool prominent);
    void copyResult();

    WorkspaceAI& m_assistant;
    WorkspaceCopies& m_copies;
    UserDefaults& m_defaults;
    std::shared_ptr<AIResultState> m_state;
    AISheetColors m_colors;
    SheetChrome m_chrome{QStringLiteral("aiResultDivider")};

    QLabel* m_actionSymbol = nullptr;
    QLabel* m_actionTitle = nullptr;
    AISymbolLabel* m_engine = nullptr;
    SheetCloseButton* m_close = nullptr;
    AISymbolLabel* m_applyWarning = nullptr;
    AISymbolLabel* m_truncatedWarning = nullptr;
    QStackedWidget* m_content = nullptr;

    QWidget* m_consent = nullptr;
    AISymbolLabel* m_consentTitle = nullptr;
    QLabel* m_consentMessage = nullptr;
    AISymbolLabel* m_consentError = nullptr;

    QWidget* m_failure = nullptr;
    AISymbolLabel* m_failureTitle = nullptr;
    QPlainTextEdit* m_failureMessage = nullptr;

    AIResultPreview* m_preview = nullptr;

    QProgressBar* m_streamingProgress = nullptr;
    QPushButton* m_stopButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_agreeButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QPushButton* m_copyButton = nullptr;
    QPushButton* m_retryButton = nullptr;
    QPushButton* m_insertBelowButton = nullptr;
    QPushButton* m_replaceButton = nullptr;
};

} // namespace lumaroo
