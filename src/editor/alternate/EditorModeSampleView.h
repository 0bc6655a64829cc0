#pragma once

#include "editor/alternate/EditorModeSampleState.h"
#include "workspace/core/WritingPreferences.h"

#include <QWidget>

class QLabel;

namespace lumaroo {

class EditorModeSampleEditor;

// The chooser's live sample: a heading, a note that nothing is kept, and the sample editor of the chosen mode (or
// the note that no sample could be built). Builds its sample once; a new chooser makes a new view and so a new
// sample, in the language of that moment.
class EditorModeSampleView final : public QWidget {
    Q_OBJECT

public:
    explicit EditorModeSampleView(
        EditorExperience mode, QWidget* parent = nullptr,
        const EditorModeSampleState::BuildSession& build = &EditorModeSampleState::buildSession);
    ~EditorModeSampleView() override;

    // The chooser's selection: switches the sample to that mode's editor. When the switch is refused, modeSetBack
    // tells the chooser which mode is still in use.
    void setMode(EditorExperience mode);
    EditorExperience mode() const;

    // The chooser's headline and caption fonts, for the heading, the notes and the failure messages.
    void setTextFonts(const QFont& headline, const QFont& caption);

    EditorModeSampleState& state() const { return *m_state; }
    // None when the sample could not be built.
    EditorModeSampleEditor* editor() const { return m_editor; }

signals:
    void modeSetBack(EditorExperience mode);

private:
    EditorModeSampleState* m_state = nullptr;
    // The mode while there is no editor to hold it.
    EditorExperience m_mode;
    QLabel* m_heading = nullptr;
    QLabel* m_temporary = nullptr;
    QLabel* m_unavailable = nullptr;
    EditorModeSampleEditor* m_editor = nullptr;
};

} // namespace lumaroo
