#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QButtonGroup;

namespace lumaroo {

// A row of exclusive segments, each standing for one value (a raw value); the segment of the current
// value is checked.
class SegmentedPicker final : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        QString value;
        QString title;
    };

    explicit SegmentedPicker(QWidget* parent = nullptr);

    // Replaces the segments; none is checked until setCurrentValue.
    void setSegments(const QList<Segment>& segments);
    QStringList values() const;
    void setCurrentValue(const QString& value);
    QString currentValue() const;
    // Checks the segment as a click does, announcing it through chosen.
    void choose(const QString& value);

signals:
    void chosen(const QString& value);

protected:
    void changeEvent(QEvent* event) override;

private:
    // The checked segment in the theme's accent, the others in the picker's own colours.
    void paintChoice(QAbstractButton* segment);

    QButtonGroup* m_group;
    QList<Segment> m_segments;
};

} // namespace lumaroo
