#pragma once

#include <QLineEdit>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace lumaroo {

// A single-line text field (the find bar's query and replacement, the project search) that answers Ctrl+X,
// Ctrl+C, Ctrl+V and Ctrl+A itself while it is being edited, whatever the window's menus hold; pastes only
// plain text, as the source editor's clipboard reader finds it; and takes the keyboard focus once per request.
class PasteFriendlyTextField final : public QLineEdit {
    Q_OBJECT

public:
    // What the owner shows; handed over again on every change of the owner's state.
    struct Fields {
        QString placeholder;
        QString text;
        bool isEnabled = true;
        std::optional<QUuid> focusRequestID; // a new value asks for the focus once
        bool selectTextOnFocus = false;

        bool operator==(const Fields&) const = default;
    };

    explicit PasteFriendlyTextField(QWidget* parent = nullptr);

    // The other half of the binding: the field's text after every change made in the field.
    std::function<void(const QString&)> onTextChange;

    void updateFields(const Fields& fields);
    const std::optional<QUuid>& lastFocusRequestID() const { return m_lastFocusRequestID; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Ctrl+X, C, V or A, with no other modifier, while the field is being edited.
    bool isOwnShortcut(const QKeyEvent* event) const;
    bool pastePlainText();
    void takeFocus(bool selectText);

    QString m_boundText;
    std::optional<QUuid> m_lastFocusRequestID;
};

} // namespace lumaroo
