#pragma once

#include "ui/sheets/ProjectedInputRecoveryEntry.h"

#include <QList>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace lumaroo {

class Dialogs;
class WorkspaceProjectedRecovery;

// One entry of the projected-input recovery sheet: its heading, its texts each in a fixed box that scrolls both
// ways, and the buttons that fit its kind. Entries may hold whole documents, so a row stands as an empty
// placeholder of about its final height until the sheet builds it as it nears the visible part. The buttons ask
// first where the action destroys something, then start the workspace's operation and return at once; the
// outcome comes back as the workspace's published state.
class ProjectedInputRecoveryRow final : public QWidget {
    Q_OBJECT
public:
    ProjectedInputRecoveryRow(WorkspaceProjectedRecovery& recovery, Dialogs& dialogs, ProjectedInputRecoveryEntry entry,
                              QWidget* parent = nullptr);

    const ProjectedInputRecoveryEntry& entry() const { return m_entry; }
    bool isBuilt() const { return m_built; }
    void build();
    // Enables the buttons as the workspace allows now.
    void refreshEnabling();

    // Nothing until the row is built.
    QLabel* heading() const { return m_heading; }
    QPlainTextEdit* confirmedBox() const { return m_confirmed; }
    QPlainTextEdit* candidateBox() const { return m_candidate; }
    // By the key of its title ("visual.recovery.copy"); none for a button the row does not have.
    QPushButton* button(const QString& titleKey) const;

private:
    void buildIssue(const ProjectedInputRecoveryEntry::Issue& issue);
    void buildTextPair();
    QPushButton* addButton(const QString& titleKey, QLayout* into);
    void buildButtons();
    void addDivider();
    // The confirmation of a destructive action; true only for the confirming button.
    bool confirm(const QString& titleKey, const QString& bodyKey, const QString& confirmKey) const;

    void openSourceDraft();
    void returnLive();
    void returnDetached();
    void dismissEarlier();
    void copySaved();
    void openSavedDraft();
    void deleteSaved();

    WorkspaceProjectedRecovery& m_recovery;
    Dialogs& m_dialogs;
    ProjectedInputRecoveryEntry m_entry;
    QVBoxLayout* m_stack;
    bool m_built = false;
    QLabel* m_heading = nullptr;
    QPlainTextEdit* m_confirmed = nullptr;
    QPlainTextEdit* m_candidate = nullptr;
    QList<QPushButton*> m_buttons;
};

} // namespace lumaroo
