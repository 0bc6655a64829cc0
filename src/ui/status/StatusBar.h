#pragma once

#include "ui/status/StatusMessageQueue.h"

#include <QElapsedTimer>
#include <QList>
#include <QWidget>

class QLabel;
class QTimer;
class QToolButton;

namespace lumaroo {

class AppLocalization;
struct BuildSettings;
struct DocumentSession;
class GoToLinePrompt;
class StatusMessageLabel;
class UserDefaults;
class WorkspaceAnnouncements;
class WorkspaceDerivedState;
class WorkspaceDocumentSaves;
class WorkspaceFileRecovery;
class WorkspaceFind;
class WorkspaceFormattedEdits;
class WorkspaceHistory;
class WorkspaceSaving;
class WorkspaceSheets;
class WorkspaceStatus;
class WorkspaceTabs;

// The line at the bottom of the window: the document history button, the file recovery and autosave
// troubles while there are any, the active tab's save state with the latest message, the document's
// folder, the word count and reading time, the cursor (which opens the go-to-line prompt) and the
// version. It reads only what the workspace already holds, so a keystroke costs a few label updates.
class StatusBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 28;
    static constexpr int itemSpacing = 14;
    static constexpr int folderMaximumWidth = 520;

    // What the bar reads and the buttons it offers act on, with the signals that tell when those change.
    struct Components {
        const WorkspaceTabs& tabs;
        WorkspaceStatus& status;
        WorkspaceSheets& sheets;
        WorkspaceFind& find;
        const WorkspaceDerivedState& derivedState;
        WorkspaceFormattedEdits& formattedEdits;
        const WorkspaceSaving& saving;
        WorkspaceDocumentSaves& documentSaves;
        WorkspaceHistory& history;
        WorkspaceFileRecovery& fileRecovery;
        WorkspaceAnnouncements& announcements;
        UserDefaults& defaults;
        const AppLocalization& localization;
        const BuildSettings& build;
    };

    explicit StatusBar(Components components, QWidget* parent = nullptr);

    // The folder the bar shows for a tab, and the full path of its tooltip; a draft has neither and says so.
    static QString documentFolderText(const DocumentSession& session);
    static QString documentPathText(const DocumentSession& session);

    // Whether the window can present the document history; the history button stays disabled without it.
    void setDocumentHistoryAvailable(bool available);

    QToolButton* historyButton() const { return m_history; }
    QToolButton* fileRecoveryButton() const { return m_recovery; }
    QToolButton* autoSaveFailureButton() const { return m_autoSave; }
    // The status message the line shows (a report stays until read; see `StatusMessageQueue`), and the
    // save-state mark before it.
    QLabel* messageLabel() const;
    QLabel* saveStateMark() const { return m_saveStateMark; }
    QLabel* folderSymbol() const { return m_folderSymbol; }
    QLabel* folderLabel() const { return m_folder; }
    QLabel* wordsLabel() const { return m_words; }
    QLabel* readingTimeLabel() const { return m_readingTime; }
    QToolButton* cursorButton() const { return m_cursor; }
    QLabel* versionLabel() const { return m_version; }
    GoToLinePrompt* goToLinePrompt() const { return m_prompt; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refreshAll();
    void refreshTheme();
    void refreshTroubles();
    void refreshSaveState();
    void refreshDocument();
    void fitFolderToMessage();
    void refreshCounts();
    void refreshCursor();
    void refreshPrompt();
    void takeNewMessage();
    void afterQueueStep(bool shownChanged);
    QWidget* addDivider();
    QColor orange() const;

    Components m_components;
    bool m_isDocumentHistoryAvailable = true;
    QToolButton* m_history;
    QToolButton* m_recovery;
    QToolButton* m_autoSave;
    QWidget* m_autoSaveDivider = nullptr;
    QWidget* m_messageItem = nullptr;
    QWidget* m_folderItem = nullptr;
    QLabel* m_saveStateMark;
    StatusMessageLabel* m_message;
    QLabel* m_folderSymbol;
    QLabel* m_folder;
    QLabel* m_words;
    QLabel* m_readingTime;
    QToolButton* m_cursor;
    QLabel* m_version;
    QList<QWidget*> m_dividers;
    GoToLinePrompt* m_prompt;
    StatusMessageQueue m_queue;
    QElapsedTimer m_clock;
    QTimer* m_queueTimer;
    quint64 m_seenMessageSerial = 0;
};

} // namespace lumaroo
