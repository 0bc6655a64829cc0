/*
 * Completes the type that AppSettingsView only forward-declares, so code that reads these pointers
 * or destroys the unique_ptr holding them needs this header. The pointers are raw: replacing the
 * struct deletes no widget, and each one is null until a control is assigned to it.
 */
#pragma once

#include "app/settings/AppSettingsView.h"
#include "app/settings/SegmentedPicker.h"
#include "app/settings/SettingsSliderBlock.h"

#include <QList>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace lumaroo {

// The controls of the current content, replaced together when the content is built anew.
struct AppSettingsView::Controls {
    QComboBox* interfaceTheme = nullptr;
    QWidget* crystalBlock = nullptr;
    QCheckBox* publishingEnabled = nullptr;
    QWidget* chineseBlock = nullptr;
    QCheckBox* showsChinesePlatforms = nullptr;
    QCheckBox* typewriterMode = nullptr;
    QCheckBox* focusMode = nullptr;
    SegmentedPicker* typographyPreset = nullptr;
    QComboBox* editorFont = nullptr;
    QList<SettingsSliderBlock*> sliders;
    SegmentedPicker* exportTemplate = nullptr;
    QLabel* exportTemplateSummary = nullptr;
    QLabel* defaultAppStatus = nullptr;
    QPushButton* setDefaultApp = nullptr;
    QComboBox* appLanguage = nullptr;
};

} // namespace lumaroo
