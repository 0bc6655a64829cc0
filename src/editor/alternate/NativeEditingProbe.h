#pragma once

#include <QWidget>

#include <memory>

namespace lumaroo {

class NativeEditingProbeController;
class NativeEditingProbeTextView;

// Hosts the direct source editor: makes its text view (700 x 500 at first, wrapped at its width, a vertical scroll
// bar as needed, insets of 24, the system's fixed font at 15 px) and attaches the controller to it. The view's
// content is only ever changed by the user and by the controller.
class NativeEditingProbe final : public QWidget {
public:
    explicit NativeEditingProbe(std::shared_ptr<NativeEditingProbeController> controller, QWidget* parent = nullptr);

    const std::shared_ptr<NativeEditingProbeController>& controller() const { return m_controller; }
    NativeEditingProbeTextView* textView() const { return m_textView; }

private:
    std::shared_ptr<NativeEditingProbeController> m_controller;
    NativeEditingProbeTextView* m_textView = nullptr;
};

} // namespace lumaroo
