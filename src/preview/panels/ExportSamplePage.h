#pragma once

#include "markdown/page/ExportTemplate.h"

#include <QColor>
#include <QWidget>

namespace lumaroo {

// A miniature page drawn with a template's appearance at three quarters of its body size, with the
// document's own title and first line of prose.
class ExportSamplePage final : public QWidget {
    Q_OBJECT
public:
    // Sizes in points, from the template's appearance.
    struct Metrics {
        double titleSize = 0;
        double bodySize = 0;
        double lineGap = 0;
        double sectionSize = 0;
        double quoteSize = 0;
        double blockSpacing = 0;
        double paddingTop = 0;
        double paddingBottom = 0;
        int margin = 0;
        bool operator==(const Metrics&) const = default;
    };
    static Metrics metrics(ExportTemplate exportTemplate);

    explicit ExportSamplePage(QWidget* parent = nullptr);
    void setSample(ExportTemplate exportTemplate, const QString& title, const QString& bodyText,
                   const QColor& borderColor);

    ExportTemplate sampleTemplate() const { return m_template; }
    const QString& title() const { return m_title; }
    const QString& bodyText() const { return m_bodyText; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ExportTemplate m_template = ExportTemplate::clean;
    QString m_title;
    QString m_bodyText;
    QColor m_borderColor;
};

} // namespace lumaroo
