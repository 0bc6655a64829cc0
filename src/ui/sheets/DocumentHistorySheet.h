#pragma once

#include "ui/content/MainWindowSheets.h"
#include "ui/sheets/DocumentHistoryRecordList.h"

#include <QDialog>
#include <QUuid>

#include <optional>

class QLabel;
class QPushButton;
class QSplitter;
class QStackedWidget;

namespace lumaroo {

class DocumentHistoryDetailPane;
class SelectableText;
class WorkspaceAnnouncements;
class WorkspaceHistory;

// The documents whose editing history is kept on disk: the workspace's rows beside the selected one's
// text, with Open copy (a new untitled tab), Remove (asked first, by the workspace), Refresh and the
// history folder. It keeps only which row is selected; made anew each time the window presents it.
// It has no colours of its own: it draws in the window's appearance.
class DocumentHistorySheet final : public QDialog {
    Q_OBJECT
public:
    DocumentHistorySheet(WorkspaceHistory& history, WorkspaceAnnouncements& announcements,
                         std::optional<QUuid> selectedID = std::nullopt, QWidget* parent = nullptr);
    ~DocumentHistorySheet() override;

    // What the main window's sheets make while the workspace asks for the document history.
    static MainWindowSheetMakers::Maker maker(WorkspaceHistory& history, WorkspaceAnnouncements& announcements);

    const std::optional<QUuid>& selectedID() const { return m_selectedID; }
    void setSelectedID(std::optional<QUuid> id);

    QLabel* titleLabel() const { return m_title; }
    QPushButton* refreshButton() const { return m_refresh; }
    QWidget* noticeRow() const { return m_noticeRow; }
    QLabel* noticeLabel() const { return m_notice; }
    QPushButton* dismissButton() const { return m_dismiss; }
    QSplitter* splitter() const { return m_splitter; }
    DocumentHistoryRecordList* recordList() const { return m_list; }
    QLabel* selectPrompt() const { return m_select; }
    // The selected record's detail, or null while nothing is selected.
    DocumentHistoryDetailPane* detailPane() const;
    SelectableText* messageLine() const { return m_message; }
    QPushButton* showFolderButton() const { return m_showFolder; }
    QPushButton* closeButton() const { return m_close; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeTitleRow();
    QWidget* makeNoticeRow();
    QSplitter* makeSplitView();
    QWidget* makeFooter();

    void refresh(bool rebuildRows = false);
    void refreshAppearance();
    void refreshTexts();
    void select(const std::optional<QUuid>& id);
    const DocumentHistoryRecordList::Row* selectedRow() const;
    void openSelectedCopy();
    void removeSelected();

    WorkspaceHistory& m_history;
    std::optional<QUuid> m_selectedID;

    QLabel* m_title = nullptr;
    QPushButton* m_refresh = nullptr;
    QLabel* m_detailText = nullptr;
    QWidget* m_noticeRow = nullptr;
    QLabel* m_notice = nullptr;
    QPushButton* m_dismiss = nullptr;
    QSplitter* m_splitter = nullptr;
    DocumentHistoryRecordList* m_list = nullptr;
    QStackedWidget* m_detailColumn = nullptr;
    QLabel* m_select = nullptr;
    DocumentHistoryDetailPane* m_detail = nullptr;
    SelectableText* m_message = nullptr;
    QPushButton* m_showFolder = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace lumaroo
