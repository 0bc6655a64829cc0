#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace lumaroo {

class MarkdownWorkspace;

// The banner shown while an editor's lost input still waits to be acknowledged: a note and the button
// that opens the missing-input recovery sheet, the only way to it. It keeps nothing itself and takes no
// space while there is nothing to acknowledge.
class MissingInputRecoveryBar final : public QWidget {
    Q_OBJECT
public:
    explicit MissingInputRecoveryBar(MarkdownWorkspace& workspace, QWidget* parent = nullptr);

    void refresh();

    QLabel* message() const { return m_message; }
    QPushButton* openButton() const { return m_open; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MarkdownWorkspace& m_workspace;
    QLabel* m_message;
    QPushButton* m_open;
};

} // namespace lumaroo
