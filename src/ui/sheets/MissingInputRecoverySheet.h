#pragma once

#include "ui/content/MainWindowSheets.h"
#include "workspace/recovery/MissingInputRecoveryItem.h"

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace lumaroo {

class WorkspaceAnnouncements;
class WorkspaceEditorInputRecovery;
class WorkspaceStatus;

// The documents whose editors went away holding input nobody could read back: one row per piece of
// evidence, each with a button that lets the workspace forget it after a confirmation, the status line
// where the outcome is reported, and Done (also Escape). It keeps no items: the rows are drawn anew from
// the workspace whenever it announces a change, so a resolved row goes at once. Resolving the last row
// leaves the sheet open on an empty list.
class MissingInputRecoverySheet final : public QDialog {
    Q_OBJECT
public:
    MissingInputRecoverySheet(WorkspaceEditorInputRecovery& recovery, WorkspaceStatus& status,
                              WorkspaceAnnouncements& announcements, QWidget* parent = nullptr);

    // What the main window's sheets make while the workspace asks for the missing-input recovery.
    static MainWindowSheetMakers::Maker maker(WorkspaceEditorInputRecovery& recovery, WorkspaceStatus& status,
                                              WorkspaceAnnouncements& announcements);

    QLabel* titleLabel() const { return m_title; }
    QLabel* descriptionLabel() const { return m_description; }
    QScrollArea* rowArea() const { return m_scroll; }
    QLabel* statusLabel() const { return m_status; }
    QPushButton* doneButton() const { return m_done; }
    // The rows on screen, in order: their titles and their buttons.
    QStringList rowTitles() const;
    QList<QPushButton*> rowButtons() const;

private:
    void refresh();
    void refreshTexts();
    void rebuildRows(const QList<MissingInputRecoveryItem>& items);

    WorkspaceEditorInputRecovery& m_recovery;
    WorkspaceStatus& m_workspaceStatus;
    QLabel* m_title;
    QLabel* m_description;
    QScrollArea* m_scroll;
    QWidget* m_rows;
    QVBoxLayout* m_rowStack;
    QLabel* m_status;
    QPushButton* m_done;
    QList<MissingInputRecoveryItem> m_shownItems;
    QList<QWidget*> m_rowWidgets;
};

} // namespace lumaroo
