#pragma once

#include "persistence/history/DocumentSnapshotStore.h"
#include "ui/content/MainWindowSheets.h"

#include <QDialog>

#include <optional>

class QListView;
class QPlainTextEdit;
class QPushButton;

namespace lumaroo {

class MarkdownWorkspace;

// The earlier versions of the active file that the snapshot store keeps: the list, newest first and the
// newest selected, beside the selected version's whole text, with Restore (the workspace replaces the
// text and closes the sheet) and Close. The list and each preview are read off the main thread; made anew
// each time the window presents it, fixed at 760 by 500.
class VersionHistorySheet final : public QDialog {
    Q_OBJECT
public:
    explicit VersionHistorySheet(MarkdownWorkspace& workspace,
                                 std::optional<DocumentSnapshot> selectedSnapshot = std::nullopt,
                                 QWidget* parent = nullptr);
    ~VersionHistorySheet() override;

    // What the main window's sheets make while the workspace asks for the version history.
    static MainWindowSheetMakers::Maker maker(MarkdownWorkspace& workspace);

    bool isLoading() const { return m_isLoading; }
    const QList<DocumentSnapshot>& snapshots() const { return m_snapshots; }
    const std::optional<DocumentSnapshot>& selectedSnapshot() const { return m_selectedSnapshot; }
    void setSelectedSnapshot(std::optional<DocumentSnapshot> snapshot);
    const QString& previewText() const { return m_previewText; }

    QListView* snapshotList() const { return m_list; }
    QPushButton* closeButton() const { return m_close; }
    QPushButton* restoreButton() const { return m_restore; }

private:
    MarkdownWorkspace& m_workspace;
    QList<DocumentSnapshot> m_snapshots;
    std::optional<DocumentSnapshot> m_selectedSnapshot;
    QString m_previewText;
    bool m_isLoading = true;
    QListView* m_list = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_restore = nullptr;
};

} // namespace lumaroo
