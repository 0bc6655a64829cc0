#pragma once

#include <QWidget>

#include <memory>

namespace lumaroo {

class NativeVisualEditingController;
class NativeVisualEditingTextView;

// Hosts the direct visual editor: makes its text view (700 x 500 at first, wrapped at its width, a vertical scroll
// bar as needed, insets of 28 at the sides and 24 above and below) and attaches the controller, which styles the
// text. The view's content is only ever changed by the user and by the controller.
class NativeVisualEditingProbe final : public QWidget {
public:
    explicit NativeVisualEditingProbe(std::shared_ptr<NativeVisualEditingController> controller,
                                      QWidget* parent = nullptr);

    const std::shared_ptr<NativeVisualEditingController>& controller() const { return m_controller; }
    NativeVisualEditingTextView* textView() const { return m_textView; }

private:
    std::shared_ptr<NativeVisualEditingController> m_controller;
    NativeVisualEditingTextView* m_textView = nullptr;
};

} // namespace lumaroo
