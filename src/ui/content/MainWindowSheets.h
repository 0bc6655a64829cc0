#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QDialog;
class QWidget;

namespace lumaroo {

// Named by the sheets' makers (`maker(MarkdownWorkspace&)`), whose headers reach it through this one.
class MarkdownWorkspace;
class WorkspaceAI;
class WorkspaceAnnouncements;
class WorkspaceEditorInputRecovery;
class WorkspaceHistory;
class WorkspaceSheets;
class WritingPreferences;

// How the main window's sheets are made. Each sheet's view lives with its own component, which plugs its
// maker in here; a sheet without a maker is never shown, and its state is left as it is.
struct MainWindowSheetMakers {
    // Makes the sheet's dialog for what its state presents now, as a child of the window's content.
    using Maker = std::function<QDialog*(QWidget* parent)>;

    Maker editorOnboarding;       // while the writing preferences present the editing-mode chooser
    Maker aiRequest;              // for the assistant's request draft
    Maker aiResult;               // for the assistant's result
    Maker tableEditor;            // for the table editor request
    Maker versionHistory;         // while the version history is visible
    Maker missingInputRecovery;   // while the missing-input recovery is visible
    Maker projectedInputRecovery; // while the projected-input recovery is visible
    Maker fileRecovery;           // while the file recovery manager is visible
    Maker documentHistory;        // while the document history is visible
};

// Presents each sheet while its one piece of state asks for it, window-modal over the main window. No
// sheet has priority over another. When the window dismisses a sheet (Escape, the sheet's own dismissal)
// the sheet's state is written back: false, or none. When the state's owner clears it, the sheet closes
// without any write. A presented value that changes makes the sheet anew for the new value.
class MainWindowSheets final : public QObject {
    Q_OBJECT
public:
    // The owners of the sheets' states, and the signals that tell when those change.
    struct Components {
        WorkspaceSheets& sheets;
        WritingPreferences& preferences;
        WorkspaceAI& assistant;
        WorkspaceEditorInputRecovery& editorInputRecovery;
        WorkspaceHistory& history;
        WorkspaceAnnouncements& announcements;
    };

    MainWindowSheets(Components components, QWidget* host, MainWindowSheetMakers makers,
                     QObject* parent = nullptr);
    ~MainWindowSheets() override;

    void setMakers(MainWindowSheetMakers makers);
    // The dialog on screen for a sheet, by its maker, or none.
    QDialog* presentedSheet(MainWindowSheetMakers::Maker MainWindowSheetMakers::*sheet) const;

private:
    struct Binding {
        MainWindowSheetMakers::Maker MainWindowSheetMakers::*maker;
        // An identity of the presented value; none while the state presents nothing.
        std::function<std::optional<QString>()> presented;
        // The window's write when it dismisses the sheet.
        std::function<void()> dismissed;
        QPointer<QDialog> dialog;
        QString identity;
    };

    bool eventFilter(QObject* watched, QEvent* event) override;
    void refresh();
    void refresh(Binding& binding);
    // A sheet asked for before its window first shows is made once the window shows.
    void awaitHostShown();
    void closeWithoutWriting(Binding& binding);
    void sheetFinished(QDialog* dialog);

    QPointer<QWidget> m_host;
    MainWindowSheetMakers m_makers;
    std::vector<Binding> m_bindings;
};

} // namespace lumaroo
