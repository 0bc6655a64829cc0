/*
 * Builds a row of exclusive, checkable buttons over a painted track and translates between button
 * ids and the caller's integer values. A button's id is its index in m_segments, so the group and
 * the list have to change together, as setSegments does. A click travels from the group's
 * idClicked through that index to chosen(value), while setCurrentValue checks a button without
 * emitting it. Colours are kept in the control and copied into each button, which paints itself
 * from its own copy.
 */
#include "ui/ai/AISegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace lumaroo {

namespace {

constexpr double trackRadius = 7;
constexpr double segmentRadius = 5;
constexpr int trackInset = 2;

// One segment: its title on the track, the chosen one on a raised fill, the focused one ringed in the accent.
class SegmentButton final : public QToolButton {
public:
    // Hover makes Qt repaint the button when the pointer enters or leaves, which the underMouse()
    // branch of the painting relies on.
    explicit SegmentButton(QWidget* parent) : QToolButton(parent) { setAttribute(Qt::WA_Hover); }

    AISheetColors colors;

    QSize sizeHint() const override
    {
        // The 20 extra pixels exceed the 8 that painting holds back when eliding, so a title at
        // its hinted width has 12 to spare and is drawn whole.
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 20, metrics.height() + 8};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (isChecked()) {
            QPainterPath fill;
            fill.addRoundedRect(bounds, segmentRadius, segmentRadius);
            painter.fillPath(fill, AISheetColors::withAlpha(colors.secondary, 0.35));
        } else if (underMouse()) {
            QPainterPath hover;
            hover.addRoundedRect(bounds, segmentRadius, segmentRadius);
            painter.fillPath(hover, AISheetColors::withAlpha(colors.secondary, 0.12));
        }
        // The ring's rectangle lies 1 pixel inside the button and its 1.5 pixel pen reaches 0.75
        // outwards, so the stroke is not clipped at the edge.
        if (hasFocus()) {
            painter.setPen(QPen(colors.tint, 1.5));
            painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), segmentRadius, segmentRadius);
        }
        painter.setPen(isEnabled() ? colors.text : AISheetColors::withAlpha(colors.text, 0.5));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideRight, width() - 8));
    }
};

} // namespace

AISegmentedControl::AISegmentedControl(QWidget* parent) : QWidget(parent), m_group(new QButtonGroup(this))
{
    m_group->setExclusive(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(trackInset, trackInset, trackInset, trackInset);
    row->setSpacing(trackInset);
    // idClicked reports clicks but not setChecked(), so an owner may call setCurrentValue from its
    // chosen handler without causing a loop.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        if (id >= 0 && id < m_segments.size())
            emit chosen(m_segments[id].value);
    });
}

void AISegmentedControl::setSegments(const QList<Segment>& segments)
{
    if (valuesOf(segments) == values()) {
        // The same values: rebuilding would drop the focus of a segment the writer is on.
        m_segments = segments;
        for (qsizetype i = 0; i < segments.size(); ++i)
            m_group->button(int(i))->setText(segments[i].title);
        return;
    }
    // Has to be read before m_segments is replaced, as the checked id indexes the old list. Going
    // from values 1, 2 to 2, 3 with 2 checked, id 1 gives 2, which is then checked again under id
    // 0.
    const std::optional<int> checked = currentValue();
    for (QAbstractButton* button : m_group->buttons()) {
        m_group->removeButton(button);
        delete button;
    }
    m_segments = segments;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        auto* button = new SegmentButton(this);
        button->colors = m_colors;
        button->setObjectName(segments[i].name);
        button->setText(segments[i].title);
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setFocusPolicy(Qt::StrongFocus);
        m_group->addButton(button, int(i));
        layout()->addWidget(button);
    }
    // If the value is no longer offered, no segment ends up checked.
    if (checked)
        setCurrentValue(*checked);
}

void AISegmentedControl::setColors(const AISheetColors& colors)
{
    m_colors = colors;
    // The cast holds because setSegments is the only place that adds buttons, and it adds
    // SegmentButtons.
    for (QAbstractButton* button : m_group->buttons())
        static_cast<SegmentButton*>(button)->colors = colors;
    update();
}

void AISegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), trackRadius, trackRadius);
    painter.fillPath(track, AISheetColors::withAlpha(m_colors.secondary, 0.12));
    painter.strokePath(track, QPen(AISheetColors::withAlpha(m_colors.secondary, 0.24), 1));
}

QList<int> AISegmentedControl::values() const
{
    return valuesOf(m_segments);
}

QList<int> AISegmentedControl::valuesOf(const QList<Segment>& segments)
{
    QList<int> values;
    for (const Segment& segment : segments)
        values.append(segment.value);
    return values;
}

void AISegmentedControl::setCurrentValue(int value)
{
    // With duplicate values the first match is taken. Checking its button unchecks the previous
    // one, as the group is exclusive.
    const qsizetype index = values().indexOf(value);
    if (index >= 0) {
        m_group->button(int(index))->setChecked(true);
        return;
    }
    // An exclusive group keeps one button checked; lifting exclusivity clears it.
    m_group->setExclusive(false);
    if (QAbstractButton* checked = m_group->checkedButton())
        checked->setChecked(false);
    m_group->setExclusive(true);
}

std::optional<int> AISegmentedControl::currentValue() const
{
    // checkedId() is -1 while nothing is checked, which becomes an empty optional.
    const int id = m_group->checkedId();
    if (id < 0 || id >= m_segments.size())
        return std::nullopt;
    return m_segments[id].value;
}

QToolButton* AISegmentedControl::segment(int value) const
{
    const qsizetype index = values().indexOf(value);
    return index < 0 ? nullptr : static_cast<QToolButton*>(m_group->button(int(index)));
}

} // namespace lumaroo
