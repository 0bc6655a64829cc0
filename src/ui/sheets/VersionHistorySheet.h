#pragma once

#include "persistence/history/DocumentSnapshotStore.h"
#include "ui/content/MainWindowSheets.h"
#include "ui/sheets/FileRecoverySheetColors.h"
#include "ui/sheets/SheetChrome.h"
#include "ui/sheets/SheetRecordList.h"

#include <QDialog>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTextDocument;

namespace lumaroo {

class AppLocalization;
class UserDefaults;
class WorkspaceAnnouncements;
class WorkspaceHistory;
class WorkspaceSaving;
class WorkspaceSheets;
class WorkspaceTabs;
class VersionHistoryRows;

// The earlier versions of the active file that the snapshot store keeps: the list, newest first and the
// newest selected, beside the selected version's whole text, with Restore (the workspace replaces the
// text and closes the sheet) and Close. The list and each preview are read off the main thread; made anew
// each time the window presents it, fixed at 760 by 500.
class VersionHistorySheet final : public QDialog {
    Q_OBJECT
public:
    VersionHistorySheet(const WorkspaceTabs& tabs, WorkspaceSheets& sheets, WorkspaceHistory& history,
                        const WorkspaceSaving& saving, UserDefaults& defaults, const AppLocalization& localization,
                        WorkspaceAnnouncements& announcements,
                        std::optional<DocumentSnapshot> selectedSnapshot = std::nullopt, QWidget* parent = nullptr);
    ~VersionHistorySheet() override;

    // What the main window's sheets make while the workspace asks for the version history.
    static MainWindowSheetMakers::Maker maker(const WorkspaceTabs& tabs, WorkspaceSheets& sheets,
                                              WorkspaceHistory& history, const WorkspaceSaving& saving,
                                              UserDefaults& defaults, const AppLocalization& localization,
                                              WorkspaceAnnouncements& announcements);

    bool isLoading() const { return m_isLoading; }
    const QList<DocumentSnapshot>& snapshots() const { return m_snapshots; }
    const std::optional<DocumentSnapshot>& selectedSnapshot() const { return m_selectedSnapshot; }
    // Selects the version (none clears the selection) and reads its text, unless it is already the
    // selected one.
    void setSelectedSnapshot(std::optional<DocumentSnapshot> snapshot);
    // The selected version's whole text once it has been read; empty before, and for a version that cannot
    // be read.
    const QString& previewText() const { return m_previewText; }
    // Whether the preview area holds all of previewText (a long text reaches it over several turns).
    bool isPreviewShown() const;

    QLabel* titleLabel() const { return m_title; }
    QLabel* fileNameLabel() const { return m_fileName; }
    QProgressBar* progressIndicator() const { return m_progress; }
    QLabel* emptyLabel() const { return m_empty; }
    QListView* snapshotList() const { return m_list; }
    // The date and the size line of a row, as shown.
    QStringList rowTexts(int row) const;
    QPlainTextEdit* previewView() const { return m_preview; }
    QLabel* hintLabel() const { return m_hint; }
    QPushButton* closeButton() const { return m_close; }
    QPushButton* restoreButton() const { return m_restore; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeContent();
    QWidget* makePreview(QWidget* parent);
    QWidget* makeFooter();

    void loadSnapshots();
    void snapshotsLoaded(const QList<DocumentSnapshot>& snapshots);
    void loadPreview();
    void showPreviewText();
    void appendPreviewPart(quint64 generation);
    void refreshAppearance();
    void refreshTexts();
    void refreshState();

    const WorkspaceTabs& m_tabs;
    WorkspaceSheets& m_sheets;
    WorkspaceHistory& m_history;
    const WorkspaceSaving& m_saving;
    UserDefaults& m_defaults;
    const AppLocalization& m_localization;
    FileRecoverySheetColors m_colors;
    SheetChrome m_chrome{QStringLiteral("versionHistoryDivider")};
    QColor m_tertiary;
    QList<DocumentSnapshot> m_snapshots;
    std::optional<DocumentSnapshot> m_selectedSnapshot;
    QString m_previewText;
    bool m_isLoading = true;
    bool m_loadStarted = false;
    bool m_previewReading = false;
    // Raised by every new preview read; a read or a partly shown text of an older one is dropped.
    quint64 m_previewGeneration = 0;
    // How much of m_previewText the preview's document holds.
    qsizetype m_shownLength = 0;

    QLabel* m_title = nullptr;
    QLabel* m_fileName = nullptr;
    QStackedWidget* m_content = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_empty = nullptr;
    QWidget* m_browser = nullptr;
    VersionHistoryRows* m_rows = nullptr;
    SheetRecordList* m_list = nullptr;
    QWidget* m_previewPanel = nullptr;
    QPlainTextEdit* m_preview = nullptr;
    QTextDocument* m_previewDocument = nullptr;
    QLabel* m_hint = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_restore = nullptr;
};

} // namespace lumaroo
