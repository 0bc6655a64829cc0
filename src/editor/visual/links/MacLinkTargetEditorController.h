#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace lumaroo {

class MacLinkAddressField;

// The small form in which the writer gives a link of the visual editor its destination, or a selected text its
// first one. It holds no document state: the buttons go to the callbacks its host installs, and the apply callback's
// answer is shown under the field. It never closes itself; the host closes it. Main thread only.
class MacLinkTargetEditorController final : public QDialog {
    Q_OBJECT

public:
    // Entered destination -> the message to show, or none when there is nothing to show.
    using ApplyCallback = std::function<std::optional<QString>(const QString&)>;

    MacLinkTargetEditorController(const QString& destination, bool isCreating, QWidget* parent = nullptr);

    MacLinkAddressField* addressField() const { return m_addressField; }
    QLabel* errorLabel() const { return m_errorLabel; }
    QPushButton* applyButton() const { return m_applyButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* sourceButton() const { return m_sourceButton; }
    bool isCreating() const { return m_isCreating; }

    ApplyCallback onApply;
    std::function<void()> onCancel;
    std::function<void()> onUseSource;

    void applyAddress();
    void cancel();
    void useSource();

    // Escape and the window's close button ask the host, which decides whether and how the dialog closes.
    void reject() override;

private:
    void buildLayout();

    bool m_isCreating = false;
    MacLinkAddressField* m_addressField = nullptr;
    QLabel* m_errorLabel = nullptr;
    QPushButton* m_applyButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_sourceButton = nullptr;
};

} // namespace lumaroo
