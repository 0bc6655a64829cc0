#pragma once

#include "workspace/core/WritingPreferences.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lumaroo {

class MacDocumentEditingCoordinator;

// The sample's editing area: full width, 190 px high, a faint rounded ground in the text colour, named for
// accessibility as the sample. It holds the hosted editor, or the note that there is no sample.
class EditorModeSampleArea final : public QWidget {
    Q_OBJECT

public:
    explicit EditorModeSampleArea(QWidget* parent = nullptr);

    static constexpr int areaHeight = 190;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The direct editor of the chosen mode over the sample's coordinator, with bold, task, undo and redo under it and
// the last failure under those. Hosts the view of the active controller and replaces it only when the coordinator
// lends the session to another controller, so typing never rebuilds the view.
class EditorModeSampleEditor final : public QWidget {
    Q_OBJECT

public:
    // The one way the task action fails on its own, besides the controller's refusals.
    enum class SampleActionError { unsupportedSelection };

    EditorModeSampleEditor(std::shared_ptr<MacDocumentEditingCoordinator> owner, EditorExperience mode,
                           QWidget* parent = nullptr);
    ~EditorModeSampleEditor() override;

    EditorExperience mode() const { return m_mode; }
    // The chooser's selection changed: lends the sample to that mode's editor. A refused switch (input still being
    // composed) keeps the editor, says so, and sends modeSetBack with the mode that is still in use.
    void setMode(EditorExperience mode);

    const std::optional<QString>& message() const { return m_message; }
    void setCaptionFont(const QFont& font);

    const std::shared_ptr<MacDocumentEditingCoordinator>& owner() const { return m_owner; }
    EditorModeSampleArea* editingArea() const { return m_area; }
    // The hosted view (NativeVisualEditingProbe or NativeEditingProbe), or none.
    QWidget* hostedView() const { return m_hosted; }
    QPushButton* boldButton() const { return m_bold; }
    QPushButton* toggleTaskButton() const { return m_toggleTask; }
    QPushButton* undoButton() const { return m_undo; }
    QPushButton* redoButton() const { return m_redo; }
    QLabel* messageLabel() const { return m_messageLabel; }

signals:
    // The chooser must show this mode again: the switch to the one it asked for was refused.
    void modeSetBack(EditorExperience mode);

private:
    void refresh();
    void hostActiveView();
    void perform(const std::function<void()>& action);
    void toggleTask();
    void showFailure();
    void showMessage(std::optional<QString> message);
    QPushButton* makeButton(const QString& key, const QString& objectName);

    std::shared_ptr<MacDocumentEditingCoordinator> m_owner;
    EditorExperience m_mode;
    std::optional<QString> m_message;
    // The controller whose view is hosted, to tell a switch from any other change. The hosted view keeps it alive,
    // so no new controller can take its address while it is compared.
    const void* m_hostedController = nullptr;
    QPointer<QWidget> m_hosted;
    EditorModeSampleArea* m_area = nullptr;
    QVBoxLayout* m_areaLayout = nullptr;
    QPushButton* m_bold = nullptr;
    QPushButton* m_toggleTask = nullptr;
    QPushButton* m_undo = nullptr;
    QPushButton* m_redo = nullptr;
    QLabel* m_messageLabel = nullptr;
};

} // namespace lumaroo
