#include "app/settings/EditorModeSettingsSection.h"

#include "app/settings/SegmentedPicker.h"
#include "platform/localization/Localization.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

QString modeName(EditorExperience mode)
{
    return localizedString(QStringLiteral("settings.editing.") + editorExperienceRawValue(mode));
}

QLabel* makeLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Secondary text is a role, not a colour taken now, so it follows a later theme.
void makeSecondary(QLabel* label)
{
    label->setForegroundRole(QPalette::PlaceholderText);
}

QLabel* makeNote(const QString& key, QWidget* parent)
{
    QLabel* note = makeLabel(QStringLiteral("editorModeSettingsNote"), localizedString(key), parent);
    note->setWordWrap(true);
    QFont font = note->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    note->setFont(font);
    makeSecondary(note);
    return note;
}

} // namespace

EditorModeSettingsSection::EditorModeSettingsSection(WritingPreferences& preferences, OnSelect onSelect,
                                                     QWidget* parent)
    : QWidget(parent), m_preferences(preferences), m_onSelect(std::move(onSelect))
{
    setObjectName(QStringLiteral("editorModeSettingsSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    m_title = makeLabel(QStringLiteral("settings.defaultEditingMode"),
                        localizedString(QStringLiteral("settings.defaultEditingMode")), this);
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    row->addStretch();

    if (!preferences.visualEditorAvailable()) {
        // Nothing to choose: the row only says which editor documents open in.
        m_fixedMode =
            makeLabel(QStringLiteral("editorModeSettingsFixedMode"), modeName(EditorExperience::source), this);
        makeSecondary(m_fixedMode);
        row->addWidget(m_fixedMode, 0, Qt::AlignVCenter);
        column->addLayout(row);
        m_note = makeNote(QStringLiteral("settings.editing.visualUnavailable"), this);
        column->addWidget(m_note);
        return;
    }

    m_picker = new SegmentedPicker(this);
    m_picker->setObjectName(QStringLiteral("editorModeSettingsPicker"));
    QList<SegmentedPicker::Segment> segments;
    for (EditorExperience mode : {EditorExperience::source, EditorExperience::visual})
        segments.append({editorExperienceRawValue(mode), modeName(mode)});
    m_picker->setSegments(segments);
    m_picker->setAccessibleName(m_title->text());
    connect(m_picker, &SegmentedPicker::chosen, this, [this](const QString& rawValue) {
        if (const std::optional<EditorExperience> mode = editorExperienceFromRawValue(rawValue))
            choose(*mode);
    });
    row->addWidget(m_picker, 0, Qt::AlignVCenter);
    column->addLayout(row);
    m_note = makeNote(QStringLiteral("settings.editing.remembered"), this);
    column->addWidget(m_note);

    connect(&preferences, &WritingPreferences::changed, this, &EditorModeSettingsSection::refresh);
    refresh();
}

void EditorModeSettingsSection::choose(EditorExperience mode)
{
    // Only a new mode is a choice: choosing the stored one again would count as a change of preference and
    // send every tab back to it.
    if (mode != m_preferences.preferredEditorExperience()) {
        if (m_onSelect)
            m_onSelect(mode);
        else
            m_preferences.setPreferredEditorExperience(mode);
    }
    // A refused choice sends no change; the picker goes back to what is stored either way.
    refresh();
}

void EditorModeSettingsSection::refresh()
{
    if (m_picker)
        m_picker->setCurrentValue(editorExperienceRawValue(m_preferences.preferredEditorExperience()));
}

} // namespace lumaroo
