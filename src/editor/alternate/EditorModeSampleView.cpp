/*
 * Stacks a heading and a note above either a live editor or a message, depending on whether the
 * state object ended up with a session owner. That choice is made once, in the constructor, and
 * later calls work with whichever widget exists. The state object is a child of the view and is
 * created ahead of the widgets, because the constructor body reads its owner to pick the branch.
 */
#include "editor/alternate/EditorModeSampleView.h"

#include "editor/alternate/EditorModeSampleEditor.h"
#include "platform/localization/Localization.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

QLabel* makeLabel(const QString& key, const QString& objectName, QWidget* parent, bool secondary)
{
    auto* label = new QLabel(localizedString(key), parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    // A role rather than a colour taken now, so the text follows a later theme.
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

EditorModeSampleView::EditorModeSampleView(EditorExperience mode, QWidget* parent,
                                           const EditorModeSampleState::BuildSession& build)
    : QWidget(parent), m_state(new EditorModeSampleState(EditorModeSampleState::sampleText(), mode, build, this)),
      m_mode(mode)
{
    setObjectName(QStringLiteral("editorModeSampleView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_heading = makeLabel(QStringLiteral("onboarding.editor.trySample"), QStringLiteral("editorModeSampleHeading"),
                          this, false);
    column->addWidget(m_heading);
    m_temporary = makeLabel(QStringLiteral("onboarding.editor.sampleTemporary"),
                            QStringLiteral("editorModeSampleTemporary"), this, true);
    column->addWidget(m_temporary);

    if (m_state->owner()) {
        m_editor = new EditorModeSampleEditor(m_state->owner(), mode, this);
        connect(m_editor, &EditorModeSampleEditor::modeSetBack, this, &EditorModeSampleView::modeSetBack);
        column->addWidget(m_editor);
        column->addStretch();
        // Leaving here keeps m_unavailable null, so the editor and the failure label never exist
        // together; setTextFonts() and mode() rely on testing these pointers.
        return;
    }
    auto* area = new EditorModeSampleArea(this);
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(12, 10, 12, 10);
    m_unavailable = makeLabel(QStringLiteral("onboarding.editor.sampleUnavailable"),
                              QStringLiteral("editorModeSampleUnavailable"), area, true);
    // With an alignment the label keeps to the top leading corner instead of being stretched over
    // its layout cell.
    areaLayout->addWidget(m_unavailable, 0, Qt::AlignTop | Qt::AlignLeading);
    areaLayout->addStretch();
    column->addWidget(area);
    column->addStretch();
}

EditorModeSampleView::~EditorModeSampleView() = default;

void EditorModeSampleView::setMode(EditorExperience mode)
{
    // Stored in both cases, but mode() reads it only when there is no editor.
    m_mode = mode;
    if (m_editor)
        m_editor->setMode(mode);
}

EditorExperience EditorModeSampleView::mode() const
{
    // The editor's mode is the one in use, also after a switch it refused.
    return m_editor ? m_editor->mode() : m_mode;
}

void EditorModeSampleView::setTextFonts(const QFont& headline, const QFont& caption)
{
    m_heading->setFont(headline);
    m_temporary->setFont(caption);
    // Null whenever the editor was built, just as m_editor is null whenever this label exists.
    if (m_unavailable)
        m_unavailable->setFont(caption);
    if (m_editor)
        m_editor->setCaptionFont(caption);
}

} // namespace lumaroo
