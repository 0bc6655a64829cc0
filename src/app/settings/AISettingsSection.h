#pragma once

#include "ai/prompts/AITextAction.h"
#include "ai/providers/AICloudProvider.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace lumaroo {

class AIController;
class AISettingsDisclosure;
class AISettingsStatusLine;
class AISymbolLabel;

// The form in which the writer configures the assistant: engine, provider, base URL, model, API key,
// connection test, cloud consent, the saved custom instruction and the four review prompts. Every control
// reads and writes the controller; the form keeps only the key being typed and which groups are open.
// The settings window and the AI settings window both show it.
class AISettingsSection final : public QWidget {
    Q_OBJECT
public:
    explicit AISettingsSection(AIController& ai, QWidget* parent = nullptr);
    ~AISettingsSection() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    // The colours of texts that are not the window's own: notes, warnings and successes.
    struct Colors {
        QColor secondary;
        QColor orange;
        QColor green;
    };

    struct ReviewPromptGroup {
        AIReviewTemplate reviewTemplate;
        AISettingsDisclosure* group = nullptr;
        QPlainTextEdit* editor = nullptr;
    };

    void buildHeader(QVBoxLayout* column);
    void buildPrivacyGroup(QVBoxLayout* column);
    void buildEngineRows(QVBoxLayout* column);
    void buildModelRows(QVBoxLayout* column);
    void buildKeyRows(QVBoxLayout* column);
    void buildConnectionRows(QVBoxLayout* column);
    void buildCustomInstruction(QVBoxLayout* column);
    void buildReviewPrompts(QVBoxLayout* column);

    QLabel* makeNote(const QString& text);
    AISymbolLabel* makeWarning(const QString& objectName);
    QPushButton* makeButton(const QString& objectName, const QString& titleKey, const QString& symbol);
    QPlainTextEdit* makeEditor(const QString& objectName, int height);
    QWidget* makeDivider();

    void saveKey();
    void deleteKey();
    void storeBaseURL();

    // Brings every control in line with the controller; texts being typed stay untouched unless the stored
    // value itself changed, so a redraw never takes the caret from the field in use.
    void redraw();
    void redrawConfiguration();
    void redrawModel();
    void redrawKey(bool keySaved);
    void redrawConnection();
    void redrawTexts();
    void applyColors();
    Colors colors() const;

    AIController& m_ai;
    // The view's only state besides the open groups: the key being typed, stored nowhere until Save.
    QLineEdit* m_apiKeyInput = nullptr;

    AISymbolLabel* m_onDeviceLine = nullptr;
    AISettingsDisclosure* m_privacyGroup = nullptr;
    QComboBox* m_enginePicker = nullptr;
    QComboBox* m_providerPicker = nullptr;
    QWidget* m_baseURLRow = nullptr;
    QLineEdit* m_baseURLField = nullptr;
    AISymbolLabel* m_baseURLWarning = nullptr;
    QLineEdit* m_modelField = nullptr;
    QComboBox* m_modelPresetPicker = nullptr;
    QLabel* m_defaultModelHint = nullptr;
    QPushButton* m_refreshModelsButton = nullptr;
    QPushButton* m_useRecommendedButton = nullptr;
    AISettingsStatusLine* m_modelListStatus = nullptr;
    AISymbolLabel* m_modelWarning = nullptr;
    QLabel* m_refreshNote = nullptr;
    QPushButton* m_saveKeyButton = nullptr;
    QPushButton* m_deleteKeyButton = nullptr;
    AISymbolLabel* m_keyStatus = nullptr;
    QPushButton* m_testConnectionButton = nullptr;
    AISettingsStatusLine* m_connectionStatus = nullptr;
    QCheckBox* m_consentToggle = nullptr;
    QPlainTextEdit* m_customInstructionEditor = nullptr;
    QList<ReviewPromptGroup> m_reviewPrompts;
    QList<QLabel*> m_notes;
    QList<QPlainTextEdit*> m_editors;

    // What the last redraw showed of the controller: a change of provider or base URL empties the key field, and
    // a field is rewritten only when its stored value moved.
    AICloudProvider m_shownProvider;
    QString m_shownBaseURL;
    QStringList m_shownModelChoices;
};

} // namespace lumaroo
