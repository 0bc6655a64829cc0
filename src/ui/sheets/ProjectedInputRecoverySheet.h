#pragma once

#include "ui/content/MainWindowSheets.h"
#include "ui/sheets/ProjectedInputRecoveryEntry.h"

#include <QDialog>
#include <QList>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace lumaroo {

class Dialogs;
class ProjectedInputRecoveryRow;
class WorkspaceAnnouncements;
class WorkspaceEditorContent;
class WorkspaceLaunchRestore;
class WorkspaceProjectedRecovery;

// Editor input that never reached its document, as the workspace keeps it: input retained from source editors,
// what live visual editors hold, what departed ones left, earlier observations, the recovery store's records and
// the store files it could not read, each beside the confirmed text with the actions that fit it, and Retry to
// write what is pending. It decides nothing and keeps nothing but its widgets: every list, flag and message is
// the workspace's, and each change the workspace announces redraws it. Rows keep their place (and their boxes'
// scroll positions) while their entry stays the same.
class ProjectedInputRecoverySheet final : public QDialog {
    Q_OBJECT
public:
    // Where the lists, flags and actions live, the signals that tell when they change, and the dialogs the rows
    // ask through.
    struct Components {
        WorkspaceProjectedRecovery& projectedRecovery;
        const WorkspaceLaunchRestore& launchRestore;
        const WorkspaceEditorContent& editorContent;
        WorkspaceAnnouncements& announcements;
        Dialogs& dialogs;
    };

    explicit ProjectedInputRecoverySheet(Components components, QWidget* parent = nullptr);

    // What the main window's sheets make while the workspace asks for the projected-input recovery.
    static MainWindowSheetMakers::Maker maker(Components components);

    QLabel* titleLabel() const { return m_title; }
    QPushButton* doneButton() const { return m_done; }
    QLabel* explanationLabel() const { return m_explanation; }
    QLabel* sourceSavedLabel() const { return m_sourceSaved; }
    QLabel* messageLabel() const { return m_message; }
    QProgressBar* progressIndicator() const { return m_progress; }
    QScrollArea* rowArea() const { return m_scroll; }
    QLabel* savedHeading() const { return m_savedHeading; }
    QLabel* emptyNotice() const { return m_empty; }
    QPushButton* retryButton() const { return m_retry; }
    // The rows in the list's order, built or not.
    QList<ProjectedInputRecoveryRow*> rows() const { return m_rows; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void refreshTexts();
    QList<ProjectedInputRecoveryEntry> listedEntries() const;
    QList<ProjectedInputRecoveryEntry> earlierEntries() const;
    void redrawRows(const QList<ProjectedInputRecoveryEntry>& entries);
    void dropAllRows();
    void buildRowsNearView();
    void retry();

    Components m_components;
    QLabel* m_title;
    QPushButton* m_done;
    QLabel* m_explanation;
    QLabel* m_sourceSaved;
    QLabel* m_message;
    QProgressBar* m_progress;
    QScrollArea* m_scroll;
    QWidget* m_list;
    QVBoxLayout* m_listStack;
    QLabel* m_savedHeading;
    QLabel* m_empty;
    QPushButton* m_retry;
    QList<ProjectedInputRecoveryRow*> m_rows;
};

} // namespace lumaroo
