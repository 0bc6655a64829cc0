#pragma once

#include <QTextEdit>

namespace lumaroo {

// A read-only text the user can select and copy, wrapped at the widget's width (inside long paths too,
// which have no spaces to break at) and always exactly as tall as its wrapped lines, so that what
// scrolls is the panel around it. Without a frame or a background of its own.
class SelectableText final : public QTextEdit {
    Q_OBJECT
public:
    explicit SelectableText(QWidget* parent = nullptr);

    void setText(const QString& text, const QFont& font, const QColor& color);
    // The text as given, its lines joined by line feeds.
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();
};

} // namespace lumaroo
