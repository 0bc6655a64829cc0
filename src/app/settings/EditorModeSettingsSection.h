#pragma once

#include "workspace/core/WritingPreferences.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace lumaroo {

class SegmentedPicker;

// The default editing mode in the settings window. With the visual editor a picker over the modes shows the
// stored preference and chooses a new one; without it a fixed row names the source editor and says why. The
// section keeps nothing of its own: it shows the stored preference again after every change of the
// preferences and after every choice, so a choice that was refused snaps back.
class EditorModeSettingsSection final : public QWidget {
    Q_OBJECT
public:
    using OnSelect = std::function<void(EditorExperience)>;

    // Without onSelect a choice goes straight to the preferences.
    explicit EditorModeSettingsSection(WritingPreferences& preferences, OnSelect onSelect = {},
                                       QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    // The picker with the visual editor, else null.
    SegmentedPicker* picker() const { return m_picker; }
    // The fixed mode name without the visual editor, else null.
    QLabel* fixedModeLabel() const { return m_fixedMode; }
    QLabel* noteLabel() const { return m_note; }

private:
    void choose(EditorExperience mode);
    void refresh();

    WritingPreferences& m_preferences;
    OnSelect m_onSelect;
    QLabel* m_title = nullptr;
    SegmentedPicker* m_picker = nullptr;
    QLabel* m_fixedMode = nullptr;
    QLabel* m_note = nullptr;
};

} // namespace lumaroo
