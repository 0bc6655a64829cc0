#pragma once

#include <QTextEdit>

namespace lumaroo {

// A read-only text the user can select and copy, wrapped at the widget's width (inside long paths too,
// which have no spaces to break at) and as tall as its wrapped lines at whatever width the layout gives
// it, so that what scrolls is the panel around it. Without a frame or a background of its own.
class SelectableText final : public QTextEdit {
    Q_OBJECT
public:
    explicit SelectableText(QWidget* parent = nullptr);

    void setText(const QString& text, const QFont& font, const QColor& color);
    // The text as given, its lines joined by line feeds.
    QString text() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

} // namespace lumaroo
