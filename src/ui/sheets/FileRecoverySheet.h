#pragma once

#include "ui/content/MainWindowSheets.h"
#include "ui/sheets/FileRecoverySheetColors.h"
#include "ui/sheets/SheetChrome.h"
#include "workspace/recovery/FileRecoveryItem.h"

#include <QByteArray>
#include <QDialog>
#include <QList>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace lumaroo {

class FileRecoveryDetailPane;
class AppLocalization;
class FileRecoveryRecordList;
class SelectableText;
class TwoLinePathLabel;
class UserDefaults;
class WorkspaceAnnouncements;
class WorkspaceDocumentSaves;
class WorkspaceFileOperations;
class WorkspaceFileRecovery;
class WorkspaceSheets;

// The file recovery manager: the records the pending-save journal still holds, as the workspace publishes
// them, with the selected one's paths and previews and the actions on it (open a part as a new tab, export
// a part, remove the record). It keeps only which row is selected; every action is a workspace operation
// and comes back as published state. Made anew each time the window presents it, fixed at 900 by 620.
class FileRecoverySheet final : public QDialog {
    Q_OBJECT
public:
    FileRecoverySheet(WorkspaceFileRecovery& recovery, WorkspaceSheets& sheets,
                      const WorkspaceFileOperations& fileOperations, const WorkspaceDocumentSaves& documentSaves,
                      UserDefaults& defaults, const AppLocalization& localization,
                      WorkspaceAnnouncements& announcements, QWidget* parent = nullptr);
    ~FileRecoverySheet() override;

    // What the main window's sheets make while the workspace asks for the manager.
    static MainWindowSheetMakers::Maker maker(WorkspaceFileRecovery& recovery, WorkspaceSheets& sheets,
                                              const WorkspaceFileOperations& fileOperations,
                                              const WorkspaceDocumentSaves& documentSaves, UserDefaults& defaults,
                                              const AppLocalization& localization,
                                              WorkspaceAnnouncements& announcements);

    // The selected row's record file name, or none.
    const std::optional<QByteArray>& selectedID() const { return m_selectedID; }

    QPushButton* refreshButton() const { return m_refresh; }
    QProgressBar* progressIndicator() const { return m_progress; }
    QLabel* storageSummaryLabel() const { return m_summary; }
    QLabel* busyLine() const { return m_busy; }
    QWidget* errorBanner() const { return m_banner; }
    QString errorText() const;
    FileRecoveryRecordList* recordList() const { return m_list; }
    QLabel* emptyListLabel() const { return m_empty; }
    QLabel* selectPrompt() const { return m_select; }
    // The selected row's detail, or null while nothing is selected.
    FileRecoveryDetailPane* detailPane() const { return m_detail; }
    QWidget* locationBlock() const { return m_location; }
    QString locationPath() const;
    QPushButton* showFolderButton() const { return m_showFolder; }
    QPushButton* closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeBanner();
    QWidget* makeBody();
    QWidget* makeFooter();

    void refresh();
    void refreshAppearance();
    void refreshTexts();
    void repairSelection(const QList<FileRecoveryItem>& items);
    void select(const std::optional<QByteArray>& id);
    // When the detail pane is made again: always (new colours or language), when its row's value changed
    // (a new list), or only when another record is selected.
    enum class Detail { rebuild, ifChanged, ifOtherRecord };
    void showSelectedItem(Detail detail);
    const FileRecoveryItem* selectedItem() const;

    WorkspaceFileRecovery& m_recovery;
    WorkspaceSheets& m_sheets;
    const WorkspaceFileOperations& m_fileOperations;
    const WorkspaceDocumentSaves& m_documentSaves;
    UserDefaults& m_defaults;
    const AppLocalization& m_localization;
    FileRecoverySheetColors m_colors;
    SheetChrome m_chrome{QStringLiteral("fileRecoveryDivider")};
    std::optional<QByteArray> m_selectedID;
    // The row identities the selection was last repaired for; none before the sheet first showed them.
    std::optional<QList<QByteArray>> m_repairedIDs;
    QList<FileRecoveryItem> m_shownItems;

    QLabel* m_title = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_refresh = nullptr;
    QLabel* m_detailText = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_busy = nullptr;
    QWidget* m_banner = nullptr;
    QLabel* m_bannerSymbol = nullptr;
    SelectableText* m_bannerText = nullptr;
    QStackedWidget* m_listColumn = nullptr;
    FileRecoveryRecordList* m_list = nullptr;
    QLabel* m_empty = nullptr;
    QStackedWidget* m_detailColumn = nullptr;
    QLabel* m_select = nullptr;
    FileRecoveryDetailPane* m_detail = nullptr;
    QWidget* m_location = nullptr;
    QLabel* m_locationHeading = nullptr;
    TwoLinePathLabel* m_locationPath = nullptr;
    QPushButton* m_showFolder = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace lumaroo
