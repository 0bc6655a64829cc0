#pragma once

#include "ui/ai/AISheetColors.h"

#include <QWidget>

#include <optional>

class QButtonGroup;
class QToolButton;

namespace lumaroo {

// The sheets' segmented control: one exclusive segment per value it offers, the segment of the shown value
// checked, drawn in the sheet's colours. It only reports the writer's choice; its owner decides what to keep.
class AISegmentedControl final : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        int value = 0;
        QString title;
        QString name; // the segment's object name
    };

    explicit AISegmentedControl(QWidget* parent = nullptr);

    // Replaces the segments when the offered values differ, else only retitles them; keeps the check.
    void setSegments(const QList<Segment>& segments);
    QList<int> values() const;
    // Checks the value's segment; a value without a segment leaves none checked.
    void setCurrentValue(int value);
    std::optional<int> currentValue() const;
    QToolButton* segment(int value) const;
    // The track, the chosen segment and the titles in the sheet's colours.
    void setColors(const AISheetColors& colors);

signals:
    void chosen(int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QList<int> valuesOf(const QList<Segment>& segments);

    QButtonGroup* m_group;
    QList<Segment> m_segments;
    AISheetColors m_colors;
};

} // namespace lumaroo
