#pragma once

#include "ui/content/MainWindowSheets.h"

#include <QDialog>
#include <QUuid>

#include <optional>

class QLabel;
class QListView;
class QPushButton;

namespace lumaroo {

class MarkdownWorkspace;

// The documents whose editing history is kept on disk: the workspace's rows beside the selected one's
// text, with Open copy (a new untitled tab), Remove (asked first, by the workspace), Refresh and the
// history folder. It keeps only which row is selected; made anew each time the window presents it.
class DocumentHistorySheet final : public QDialog {
    Q_OBJECT
public:
    explicit DocumentHistorySheet(MarkdownWorkspace& workspace, std::optional<QUuid> selectedID = std::nullopt,
                                  QWidget* parent = nullptr);
    ~DocumentHistorySheet() override;

    // What the main window's sheets make while the workspace asks for the document history.
    static MainWindowSheetMakers::Maker maker(MarkdownWorkspace& workspace);

    const std::optional<QUuid>& selectedID() const { return m_selectedID; }
    void setSelectedID(std::optional<QUuid> id);

    QListView* recordList() const { return m_list; }
    QPushButton* refreshButton() const { return m_refresh; }
    QPushButton* showFolderButton() const { return m_showFolder; }
    QPushButton* closeButton() const { return m_close; }

private:
    MarkdownWorkspace& m_workspace;
    std::optional<QUuid> m_selectedID;
    QListView* m_list = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_showFolder = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace lumaroo
