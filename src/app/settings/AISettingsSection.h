#pragma once

#include <QWidget>

namespace lumaroo {

class AIController;

// The form in which the writer configures the assistant: engine, provider, base URL, model, API key,
// connection test, cloud consent, the saved custom instruction and the four review prompts. Every control
// reads and writes the controller; the form keeps only the key being typed and which groups are open.
// The settings window and the AI settings window both show it.
class AISettingsSection final : public QWidget {
    Q_OBJECT
public:
    explicit AISettingsSection(AIController& ai, QWidget* parent = nullptr);
    ~AISettingsSection() override;

private:
    AIController& m_ai;
};

} // namespace lumaroo
