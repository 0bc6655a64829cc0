#pragma once

#include <QMainWindow>

#include <functional>

namespace lumaroo {

// The main window itself: it reports the moments its frame may need storing and asks before it closes.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    struct Hooks {
        // Answers whether the window may close now; a refusal leaves its reason in the status line.
        std::function<bool()> shouldClose;
        std::function<void()> frameChanged;
        // A close was asked for, before shouldClose answers.
        std::function<void()> willClose;
    };

    explicit MainWindow(Hooks hooks, QWidget* parent = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Hooks m_hooks;
};

} // namespace lumaroo
