/*
 * Shows a row of checkable buttons, at most one of them checked, where a button's id in the group
 * is its segment's index in m_segments. A click, by the user or through choose(), arrives as
 * idClicked and emits chosen with that segment's value. setCurrentValue() only checks a button, so
 * it shows a value without announcing a choice. Either way the toggled signal recolours the
 * buttons that change.
 */
#include "app/settings/SegmentedPicker.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>

namespace lumaroo {

SegmentedPicker::SegmentedPicker(QWidget* parent) : QWidget(parent), m_group(new QButtonGroup(this))
{
    m_group->setExclusive(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        if (id >= 0 && id < m_segments.size())
            emit chosen(m_segments[id].value);
    });
}

void SegmentedPicker::setSegments(const QList<Segment>& segments)
{
    for (QAbstractButton* button : m_group->buttons()) {
        // Leaving the group at once frees the ids for the new buttons, while the delayed deletion
        // spares a button whose own click may still be running. The new row starts with nothing
        // checked.
        m_group->removeButton(button);
        button->deleteLater();
    }
    m_segments = segments;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setObjectName(segments[i].value);
        button->setText(segments[i].title);
        button->setCheckable(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_group->addButton(button, static_cast<int>(i));
        layout()->addWidget(button);
        connect(button, &QToolButton::toggled, this, [this, button] { paintChoice(button); });
    }
}

void SegmentedPicker::paintChoice(QAbstractButton* segment)
{
    if (!segment->isChecked()) {
        // An empty palette hands the segment back to the picker's colours.
        segment->setPalette(QPalette());
        return;
    }
    // Fusion paints a checked tool button only a shade darker than the others, which a dark theme swallows:
    // the chosen segment takes the accent, as a selection does.
    QPalette chosen = palette();
    // The disabled group is left out, so a disabled picker shows its checked segment without the
    // accent.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        chosen.setColor(group, QPalette::Button, chosen.color(group, QPalette::Highlight));
        chosen.setColor(group, QPalette::ButtonText, chosen.color(group, QPalette::HighlightedText));
    }
    segment->setPalette(chosen);
}

void SegmentedPicker::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    // The checked segment holds its own copy of the accent colours, which would stay those of the
    // former palette unless taken again here.
    for (QAbstractButton* segment : m_group->buttons())
        paintChoice(segment);
}

QStringList SegmentedPicker::values() const
{
    QStringList values;
    for (const Segment& segment : m_segments)
        values.append(segment.value);
    return values;
}

void SegmentedPicker::setCurrentValue(const QString& value)
{
    const qsizetype index = values().indexOf(value);
    if (index < 0) {
        // An exclusive group keeps one button checked; lifting exclusivity clears it.
        m_group->setExclusive(false);
        if (QAbstractButton* checked = m_group->checkedButton())
            checked->setChecked(false);
        m_group->setExclusive(true);
        return;
    }
    m_group->button(static_cast<int>(index))->setChecked(true);
}

QString SegmentedPicker::currentValue() const
{
    // checkedId is -1 while nothing is checked, which gives an empty string.
    const int id = m_group->checkedId();
    return id >= 0 && id < m_segments.size() ? m_segments[id].value : QString();
}

void SegmentedPicker::choose(const QString& value)
{
    const qsizetype index = values().indexOf(value);
    // Clicking the segment already checked still emits chosen, so listeners can hear the same
    // value twice; an unknown value does nothing.
    if (index >= 0)
        m_group->button(static_cast<int>(index))->click();
}

} // namespace lumaroo
