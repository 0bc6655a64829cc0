#pragma once

#include <QWidget>

class QLabel;

namespace lumaroo {

class PasteFriendlyTextField;
class WorkspaceFind;
class WorkspaceSheets;

// The small popup under the status bar's cursor button in which the user types a line (and a column) and
// presses Return. Shown while the workspace asks for it; each opening starts empty and focused, a refused
// text beeps and stays, a click outside closes it.
class GoToLinePrompt final : public QWidget {
    Q_OBJECT
public:
    static constexpr int fieldWidth = 180;

    GoToLinePrompt(WorkspaceFind& find, WorkspaceSheets& sheets, QWidget* parent = nullptr);

    PasteFriendlyTextField* field() const { return m_field; }
    QLabel* hintLabel() const { return m_hint; }

    // Opens at this place on the screen with an empty field that has the focus.
    void present(const QPoint& topLeft);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void submit();

    WorkspaceFind& m_find;
    WorkspaceSheets& m_sheets;
    PasteFriendlyTextField* m_field = nullptr;
    QLabel* m_hint = nullptr;
};

} // namespace lumaroo
