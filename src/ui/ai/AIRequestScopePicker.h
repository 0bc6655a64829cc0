#pragma once

#include "ai/controller/AIRequestState.h"
#include "ui/ai/AISheetColors.h"

#include <QWidget>

class QButtonGroup;
class QToolButton;

namespace lumaroo {

// The request sheet's segmented control: one exclusive segment per scope it offers, the segment of the
// shown scope checked. It only reports the writer's choice; the sheet decides what the draft keeps.
class AIRequestScopePicker final : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        AIRequestScope scope;
        QString title;
    };

    explicit AIRequestScopePicker(QWidget* parent = nullptr);

    // Replaces the segments when the offered scopes differ, else only retitles them; keeps the check.
    void setSegments(const QList<Segment>& segments);
    QList<AIRequestScope> scopes() const;
    // Checks the scope's segment; a scope without a segment leaves none checked.
    void setCurrentScope(AIRequestScope scope);
    std::optional<AIRequestScope> currentScope() const;
    QToolButton* segment(AIRequestScope scope) const;
    // The track, the chosen segment and the titles in the sheet's colours.
    void setColors(const AISheetColors& colors);

signals:
    void chosen(AIRequestScope scope);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QList<AIRequestScope> scopesOf(const QList<Segment>& segments);

    QButtonGroup* m_group;
    QList<Segment> m_segments;
    AISheetColors m_colors;
};

} // namespace lumaroo
