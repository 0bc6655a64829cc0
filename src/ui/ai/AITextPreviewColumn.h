#pragma once

#include <QColor>
#include <QWidget>

class QLabel;
class QPlainTextEdit;

namespace lumaroo {

// One text of the result sheet's preview under its title: the input that was sent or the answer so far,
// selectable, in a scroll view on a rounded wash.
class AITextPreviewColumn final : public QWidget {
    Q_OBJECT
public:
    explicit AITextPreviewColumn(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    // Shows the text. A text that only extends the one shown is appended, so that a streamed answer is
    // laid out once as it grows rather than once for every part that arrives.
    void setText(const QString& text);
    const QString& text() const { return m_text; }

    void setColors(const QColor& text, const QColor& secondary);
    void setFonts(const QFont& title, const QFont& body);

    QLabel* titleLabel() const { return m_title; }
    QPlainTextEdit* textView() const { return m_view; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool canAppend(const QString& text) const;

    QLabel* m_title;
    QWidget* m_panel;
    QPlainTextEdit* m_view;
    QString m_text;
    QColor m_wash;
};

} // namespace lumaroo
