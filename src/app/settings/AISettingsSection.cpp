/*
 * Builds the AI part of the settings and keeps it equal to the controller's state. The constructor
 * makes the rows from top to bottom, colours them and draws them once; after that, input goes
 * straight to the controller, and its two signals bring back a full redraw that reads everything
 * anew. The widgets therefore hold no settings of their own, apart from an unsaved key and an
 * unfinished base URL. What makes this loop stable is that redraw writes to a control without that
 * write being taken for the user's: through signals that fire for user input alone, comparisons,
 * or blocked signals.
 */
#include "app/settings/AISettingsSection.h"

#include "ai/controller/AIController.h"
#include "ai/text/AILocalizedText.h"
#include "app/settings/AISettingsDisclosure.h"
#include "app/settings/AISettingsStatusLine.h"
#include "app/settings/EnumPickerOptionLabel.h"
#include "platform/app/BuildSettings.h"
#include "platform/symbols/SymbolTable.h"
#include "ui/ai/AISheetColors.h"
#include "ui/ai/AISymbolLabel.h"
#include "ui/sheets/SheetTextStyle.h"
#include "ui/sheets/SheetWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <array>

namespace lumaroo {

namespace {

// A fixed width, so that the base URL and model fields start at the same horizontal position
// although they sit in separate rows.
constexpr int labelColumnWidth = 88;
constexpr int presetPickerWidth = 170;
// The dynamic property in which a button keeps the name of its symbol, so that applyColors can
// make the icon again in a new colour.
constexpr const char* symbolProperty = "lumarooSymbol";

// Sets both the order in the picker and the values an activation can be matched to; a choice left
// out here could be neither shown nor picked.
constexpr std::array engineChoices{AIEngineChoice::automatic, AIEngineChoice::onDevice, AIEngineChoice::cloud};

QString text(const char* key)
{
    return aiLocalized(QLatin1String(key));
}

// Decides which note stands under the model rows. Whether the refresh button can be pressed is a
// separate question, answered by the controller in redrawModel.
bool listsModels(AICloudProvider provider)
{
    return provider != AICloudProvider::qwenUS && provider != AICloudProvider::qwen &&
           provider != AICloudProvider::custom;
}

// In the form's colour: when the application's palette changes, the form hears of it before its buttons may.
void setButtonSymbol(QAbstractButton* button, const QString& symbol, const QColor& color)
{
    button->setProperty(symbolProperty, symbol);
    button->setIcon(symbolIcon(symbol, color));
}

// Visibility follows whether there is a message at all. Without one the label is also emptied, so
// an old warning does not linger in the hidden label.
void showWarning(AISymbolLabel* label, const std::optional<QString>& message, const QColor& orange)
{
    label->setVisible(message.has_value());
    label->setText(message.value_or(QString()));
    label->setColor(orange);
}

// A text on the left in the form's label column, then the row's controls.
QHBoxLayout* labelledRow(const QString& title, QWidget* parent)
{
    // The layout is returned without a parent, and the caller must place it in another layout or
    // set it on a widget. The label already belongs to the given parent.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* label = new QLabel(title, parent);
    label->setFixedWidth(labelColumnWidth);
    row->addWidget(label);
    return row;
}

} // namespace

// The shown provider and base URL start out equal to the controller's, so the first redraw sees no
// change of configuration. The controller is held by reference and must outlive the form.
AISettingsSection::AISettingsSection(AIController& ai, QWidget* parent)
    : QWidget(parent), m_ai(ai), m_shownProvider(ai.cloudProvider()), m_shownBaseURL(ai.customBaseURL())
{
    setObjectName(QStringLiteral("aiSettingsSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // Each builder appends to the same column, so the order of these calls is the order on screen.
    // The builders leave most values blank; redraw fills them in.
    buildHeader(column);
    buildPrivacyGroup(column);
    buildEngineRows(column);
    buildModelRows(column);
    buildKeyRows(column);
    buildConnectionRows(column);
    buildCustomInstruction(column);
    buildReviewPrompts(column);
    // Both calls reach into widgets made by all the builders, so they must follow the last one.
    // The signals are connected after them, once there is a complete form to redraw.
    applyColors();
    redraw();
    connect(&m_ai, &AIController::settingsChanged, this, &AISettingsSection::redraw);
    connect(&m_ai, &AIController::statusChanged, this, &AISettingsSection::redraw);
}

AISettingsSection::~AISettingsSection() = default;

// ---- Building

void AISettingsSection::buildHeader(QVBoxLayout* column)
{
    auto* heading = new QLabel(text("section.ai"), this);
    heading->setObjectName(QStringLiteral("aiSettingsHeading"));
    heading->setFont(sheetFont(SheetTextStyle::headline, font(), QFont::DemiBold));
    column->addWidget(heading);

    // This system has no on-device model, and the controller offers no way to ask for one.
    m_onDeviceLine =
        new AISymbolLabel(QStringLiteral("exclamationmark.triangle"), text("ai.settings.onDeviceUnavailable"), this);
    m_onDeviceLine->setObjectName(QStringLiteral("aiOnDeviceStatus"));
    m_onDeviceLine->setTextFont(sheetFont(SheetTextStyle::caption, font()));
    m_onDeviceLine->setWordWrap(true);
    column->addWidget(m_onDeviceLine);
}

void AISettingsSection::buildPrivacyGroup(QVBoxLayout* column)
{
    // With an empty symbol the header shows its arrow alone.
    m_privacyGroup = new AISettingsDisclosure(text("ai.privacy.title"), QString(), this);
    m_privacyGroup->header()->setObjectName(QStringLiteral("aiPrivacyDisclosure"));
    m_privacyGroup->body()->setObjectName(QStringLiteral("aiPrivacyBody"));
    m_privacyGroup->setHeaderFont(sheetFont(SheetTextStyle::callout, font(), QFont::DemiBold));
    QVBoxLayout* body = m_privacyGroup->bodyLayout();
    body->setSpacing(6);
    const QFont caption = sheetFont(SheetTextStyle::caption, font());
    // Each text key serves twice, for the localized line and as the object name of its label.
    const std::pair<const char*, const char*> lines[] = {
        {"ai.privacy.onDevice", "lock"}, {"ai.privacy.cloud", "network"}, {"ai.privacy.byok", "key"}};
    for (const auto& [key, symbol] : lines) {
        auto* label = new AISymbolLabel(QLatin1String(symbol), text(key), m_privacyGroup->body());
        label->setObjectName(QLatin1String(key));
        label->setTextFont(caption);
        label->setWordWrap(true);
        body->addWidget(label);
    }
    // Without a web site there is no page to point to, so the link is left out.
    const QString address = BuildSettings::compiled().privacyPolicyURL;
    // An address made of blanks counts as none, and the same trimming is applied again when the
    // link is opened.
    if (!address.trimmed().isEmpty()) {
        auto* link = new QToolButton(m_privacyGroup->body());
        link->setObjectName(QStringLiteral("aiPrivacyLink"));
        link->setText(text("ai.settings.privacyLink"));
        link->setFont(caption);
        link->setAutoRaise(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // Just the name is stored here; the icon itself is made by applyColors at the end of
        // construction.
        link->setProperty(symbolProperty, QStringLiteral("hand.raised"));
        connect(link, &QToolButton::clicked, this, [address] { QDesktopServices::openUrl(QUrl(address.trimmed())); });
        body->addWidget(link, 0, Qt::AlignLeft);
    }
    column->addWidget(m_privacyGroup);
}

void AISettingsSection::buildEngineRows(QVBoxLayout* column)
{
    auto* engineRow = new QHBoxLayout;
    engineRow->addWidget(new QLabel(text("ai.settings.defaultEngine"), this));
    m_enginePicker = new QComboBox(this);
    m_enginePicker->setObjectName(QStringLiteral("aiEnginePicker"));
    for (AIEngineChoice choice : engineChoices)
        enumPickerOptionLabel(*m_enginePicker, choice, title, rawValue);
    // activated fires when the user picks an item, not when code sets the index, so
    // redrawConfiguration can select the stored engine without storing it again.
    connect(m_enginePicker, &QComboBox::activated, this, [this](int index) {
        const QString raw = m_enginePicker->itemData(index).toString();
        // The item carries the raw value as its data, and the loop turns it back into a choice.
        // Data that matches no choice changes nothing.
        for (AIEngineChoice choice : engineChoices) {
            if (rawValue(choice) == raw)
                m_ai.setDefaultEngine(choice);
        }
    });
    engineRow->addWidget(m_enginePicker);
    engineRow->addStretch();
    column->addLayout(engineRow);

    column->addWidget(makeDivider());
    auto* cloudTitle = new QLabel(text("ai.settings.cloudTitle"), this);
    cloudTitle->setFont(sheetFont(SheetTextStyle::callout, font(), QFont::DemiBold));
    column->addWidget(cloudTitle);

    auto* providerRow = new QHBoxLayout;
    providerRow->addWidget(new QLabel(text("ai.settings.provider"), this));
    m_providerPicker = new QComboBox(this);
    m_providerPicker->setObjectName(QStringLiteral("aiProviderPicker"));
    for (AICloudProvider provider : allAICloudProviders())
        enumPickerOptionLabel(*m_providerPicker, provider, displayName, rawValue);
    // The same one-way arrangement as the engine picker. The conversion gives an optional, so data
    // that names no provider is ignored.
    connect(m_providerPicker, &QComboBox::activated, this, [this](int index) {
        if (const auto provider = aiCloudProviderFromRawValue(m_providerPicker->itemData(index).toString()))
            m_ai.setCloudProvider(*provider);
    });
    providerRow->addWidget(m_providerPicker);
    providerRow->addStretch();
    column->addLayout(providerRow);

    // The row is a widget rather than a bare layout so that label and field can be hidden
    // together, which redrawConfiguration does for every provider but the custom one.
    m_baseURLRow = new QWidget(this);
    m_baseURLRow->setObjectName(QStringLiteral("aiBaseURLRow"));
    QHBoxLayout* baseURLRow = labelledRow(text("ai.settings.baseURL"), m_baseURLRow);
    m_baseURLRow->setLayout(baseURLRow);
    // Filled here and not by the first redraw, which touches this field just when the stored
    // address differs from the one last shown.
    m_baseURLField = new QLineEdit(m_ai.customBaseURL(), m_baseURLRow);
    m_baseURLField->setObjectName(QStringLiteral("aiBaseURLField"));
    m_baseURLField->setPlaceholderText(text("ai.settings.baseURL"));
    // Each stored base URL moves keychain items and keeps a model of its own, so a half-typed address is
    // never stored: only the finished one.
    connect(m_baseURLField, &QLineEdit::editingFinished, this, &AISettingsSection::storeBaseURL);
    baseURLRow->addWidget(m_baseURLField, 1);
    column->addWidget(m_baseURLRow);
    m_baseURLWarning = makeWarning(QStringLiteral("aiBaseURLWarning"));
    column->addWidget(m_baseURLWarning);
}

void AISettingsSection::buildModelRows(QVBoxLayout* column)
{
    QHBoxLayout* modelRow = labelledRow(text("ai.settings.model"), this);
    m_modelField = new QLineEdit(this);
    m_modelField->setObjectName(QStringLiteral("aiModelField"));
    m_modelField->setPlaceholderText(text("ai.settings.model"));
    // textEdited reports typing but not setText, so redrawModel can fill the field without writing
    // back. Unlike the base URL, the model is stored at every keystroke.
    connect(m_modelField, &QLineEdit::textEdited, this, [this](const QString& model) { m_ai.setModel(model); });
    modelRow->addWidget(m_modelField, 1);
    m_modelPresetPicker = new QComboBox(this);
    m_modelPresetPicker->setObjectName(QStringLiteral("aiModelPresetPicker"));
    // The list changes with the provider; a fixed width keeps longer model names from squeezing
    // the field beside it.
    m_modelPresetPicker->setFixedWidth(presetPickerWidth);
    m_modelPresetPicker->setToolTip(text("ai.settings.modelPreset"));
    // The item's text is itself the model name, so it is passed on as it stands. The field follows
    // when a redraw finds that the stored model differs.
    connect(m_modelPresetPicker, &QComboBox::activated, this,
            [this](int index) { m_ai.setModel(m_modelPresetPicker->itemText(index)); });
    modelRow->addWidget(m_modelPresetPicker);
    column->addLayout(modelRow);

    m_defaultModelHint = makeNote(QString());
    m_defaultModelHint->setObjectName(QStringLiteral("aiDefaultModelHint"));
    column->addWidget(m_defaultModelHint);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_refreshModelsButton = makeButton(QStringLiteral("aiRefreshModelsButton"),
                                       QStringLiteral("ai.settings.refreshModels"), QStringLiteral("arrow.clockwise"));
    // Connected straight to the controller. Progress and outcome come back as its catalog status,
    // which redrawModel turns into the status line.
    connect(m_refreshModelsButton, &QPushButton::clicked, &m_ai, &AIController::refreshModelCatalog);
    actions->addWidget(m_refreshModelsButton);
    m_useRecommendedButton = makeButton(QStringLiteral("aiUseRecommendedModelButton"),
                                        QStringLiteral("ai.settings.useRecommendedModel"), QStringLiteral("sparkles"));
    connect(m_useRecommendedButton, &QPushButton::clicked, &m_ai, &AIController::useRecommendedModel);
    actions->addWidget(m_useRecommendedButton);
    m_modelListStatus = new AISettingsStatusLine(this);
    m_modelListStatus->setObjectName(QStringLiteral("aiModelListStatus"));
    m_modelListStatus->setTextFont(sheetFont(SheetTextStyle::caption, font()));
    actions->addWidget(m_modelListStatus, 1);
    actions->addStretch();
    column->addLayout(actions);

    m_modelWarning = makeWarning(QStringLiteral("aiModelWarning"));
    column->addWidget(m_modelWarning);
    m_refreshNote = makeNote(QString());
    m_refreshNote->setObjectName(QStringLiteral("aiModelRefreshNote"));
    column->addWidget(m_refreshNote);
}

void AISettingsSection::buildKeyRows(QVBoxLayout* column)
{
    auto* keyRow = new QHBoxLayout;
    keyRow->setSpacing(8);
    m_apiKeyInput = new QLineEdit(this);
    m_apiKeyInput->setObjectName(QStringLiteral("aiAPIKeyField"));
    m_apiKeyInput->setEchoMode(QLineEdit::Password);
    m_apiKeyInput->setPlaceholderText(text("ai.settings.apiKey"));
    // textChanged fires for clear() too, so the save button is switched off again whenever saving,
    // deleting or a change of configuration empties the field.
    connect(m_apiKeyInput, &QLineEdit::textChanged, this, [this] { redrawKey(m_ai.hasSavedAPIKey()); });
    keyRow->addWidget(m_apiKeyInput, 1);
    m_saveKeyButton = makeButton(QStringLiteral("aiSaveKeyButton"), QStringLiteral("ai.settings.saveKey"), QString());
    connect(m_saveKeyButton, &QPushButton::clicked, this, &AISettingsSection::saveKey);
    keyRow->addWidget(m_saveKeyButton);
    m_deleteKeyButton =
        makeButton(QStringLiteral("aiDeleteKeyButton"), QStringLiteral("ai.settings.deleteKey"), QString());
    connect(m_deleteKeyButton, &QPushButton::clicked, this, &AISettingsSection::deleteKey);
    keyRow->addWidget(m_deleteKeyButton);
    column->addLayout(keyRow);

    m_keyStatus = new AISymbolLabel(QStringLiteral("key.slash"), QString(), this);
    m_keyStatus->setObjectName(QStringLiteral("aiKeyStatus"));
    m_keyStatus->setTextFont(sheetFont(SheetTextStyle::caption, font()));
    m_keyStatus->setWordWrap(true);
    column->addWidget(m_keyStatus);
    column->addWidget(makeNote(text("ai.settings.keyScopeNote")));
}

void AISettingsSection::buildConnectionRows(QVBoxLayout* column)
{
    auto* testRow = new QHBoxLayout;
    testRow->setSpacing(8);
    m_testConnectionButton = makeButton(QStringLiteral("aiTestConnectionButton"),
                                        QStringLiteral("ai.settings.testConnection"), QStringLiteral("checkmark.seal"));
    // The button does not guard against a second press itself; redrawConnection disables it while
    // the status says a test is running.
    connect(m_testConnectionButton, &QPushButton::clicked, &m_ai, &AIController::testConnection);
    testRow->addWidget(m_testConnectionButton);
    m_connectionStatus = new AISettingsStatusLine(this);
    m_connectionStatus->setObjectName(QStringLiteral("aiConnectionStatus"));
    m_connectionStatus->setTextFont(sheetFont(SheetTextStyle::caption, font()));
    testRow->addWidget(m_connectionStatus, 1);
    testRow->addStretch();
    column->addLayout(testRow);

    m_consentToggle = new QCheckBox(text("ai.settings.cloudConsent"), this);
    m_consentToggle->setObjectName(QStringLiteral("aiConsentToggle"));
    m_consentToggle->setFont(sheetFont(SheetTextStyle::callout, font()));
    // clicked is used rather than toggled because setChecked emits toggled: with that signal, a
    // redraw would write the consent back as though the user had given or withdrawn it.
    connect(m_consentToggle, &QCheckBox::clicked, this, [this](bool given) { m_ai.setCloudConsentGiven(given); });
    column->addWidget(m_consentToggle);
    column->addWidget(makeNote(text("ai.settings.cloudConsentNote")));
}

void AISettingsSection::buildCustomInstruction(QVBoxLayout* column)
{
    column->addWidget(makeDivider());
    auto* title = new QLabel(text("ai.settings.customInstructionTitle"), this);
    title->setFont(sheetFont(SheetTextStyle::callout, font(), QFont::DemiBold));
    column->addWidget(title);
    m_customInstructionEditor = makeEditor(QStringLiteral("aiCustomInstructionEditor"), 76);
    // Unlike the signals used for the fields above, textChanged also fires when code sets the
    // text, which is why redrawTexts blocks the editor's signals. The editor is still blank here
    // and gets the stored instruction at the first redraw; unblocked, that step would store it
    // again.
    connect(m_customInstructionEditor, &QPlainTextEdit::textChanged, this,
            [this] { m_ai.setCustomInstruction(m_customInstructionEditor->toPlainText()); });
    column->addWidget(m_customInstructionEditor);
    column->addWidget(makeNote(text("ai.settings.customInstructionNote")));
}

void AISettingsSection::buildReviewPrompts(QVBoxLayout* column)
{
    column->addWidget(makeDivider());
    auto* title = new QLabel(text("ai.settings.reviewPromptsTitle"), this);
    title->setFont(sheetFont(SheetTextStyle::callout, font(), QFont::DemiBold));
    column->addWidget(title);
    column->addWidget(makeNote(text("ai.settings.reviewPromptsNote")));
    for (AIReviewTemplate reviewTemplate : allAIReviewTemplates()) {
        // The raw value is appended to the object names, so the widgets of one template can be
        // told from those of the next.
        const QString raw = rawValue(reviewTemplate);
        // The qualified name is needed because the local variable title, the label above, hides
        // the function title inside this method.
        auto* group = new AISettingsDisclosure(lumaroo::title(reviewTemplate),
                                               AITextAction::review(reviewTemplate).symbolName(), this);
        group->setObjectName(QStringLiteral("aiReviewPromptGroup:") + raw);
        group->header()->setObjectName(QStringLiteral("aiReviewPromptDisclosure:") + raw);
        group->setHeaderFont(sheetFont(SheetTextStyle::callout, font(), QFont::DemiBold));
        group->bodyLayout()->setSpacing(8);
        QPlainTextEdit* editor = makeEditor(QStringLiteral("aiReviewPromptEditor:") + raw, 150);
        // The template is captured by value because the loop variable is gone when the signal
        // fires. The editor pointer stays valid, as the connection ends with the editor that sends
        // it.
        connect(editor, &QPlainTextEdit::textChanged, this,
                [this, editor, reviewTemplate] { m_ai.setReviewPrompt(editor->toPlainText(), reviewTemplate); });
        group->bodyLayout()->addWidget(editor);
        QPushButton* reset =
            makeButton(QStringLiteral("aiResetPromptButton:") + raw, QStringLiteral("ai.settings.resetPrompt"),
                       QStringLiteral("arrow.counterclockwise"));
        // Reset goes through the controller and leaves the editor alone. redrawTexts then finds
        // that the editor's text differs from the stored prompt and replaces it.
        connect(reset, &QPushButton::clicked, this,
                [this, reviewTemplate] { m_ai.setReviewPrompt(defaultPrompt(reviewTemplate), reviewTemplate); });
        group->bodyLayout()->addWidget(reset, 0, Qt::AlignLeft);
        column->addWidget(group);
        // redrawTexts walks this list to refresh the editors, and changeEvent takes a non-empty
        // list as the sign that the rows before it exist.
        m_reviewPrompts.append({reviewTemplate, group, editor});
    }
}

QLabel* AISettingsSection::makeNote(const QString& note)
{
    auto* label = new QLabel(note, this);
    label->setWordWrap(true);
    // Plain text keeps a note from being read as markup, whatever characters a translation or a
    // model name contains.
    label->setTextFormat(Qt::PlainText);
    label->setFont(sheetFont(SheetTextStyle::caption, font()));
    // Registered so that applyColors can give it the secondary colour; a note made without this
    // method would keep the ordinary text colour.
    m_notes.append(label);
    return label;
}

AISymbolLabel* AISettingsSection::makeWarning(const QString& objectName)
{
    auto* label = new AISymbolLabel(QStringLiteral("exclamationmark.triangle"), QString(), this);
    label->setObjectName(objectName);
    label->setTextFont(sheetFont(SheetTextStyle::caption, font()));
    label->setWordWrap(true);
    // Lets the user select the message and copy it.
    label->setSelectable(true);
    // Starts hidden, since there is nothing to warn of until redraw asks the controller.
    label->setVisible(false);
    return label;
}

// Takes the key of the title and looks it up here, so callers must not pass text that is already
// localized. An empty symbol leaves the button without an icon and without the symbol property,
// and applyColors then passes it over.
QPushButton* AISettingsSection::makeButton(const QString& objectName, const QString& titleKey, const QString& symbol)
{
    auto* button = new QPushButton(aiLocalized(titleKey), this);
    button->setObjectName(objectName);
    // Return in a field of the window must not press a button of this form.
    button->setAutoDefault(false);
    if (!symbol.isEmpty())
        setButtonSymbol(button, symbol, palette().color(QPalette::ButtonText));
    return button;
}

QPlainTextEdit* AISettingsSection::makeEditor(const QString& objectName, int height)
{
    auto* editor = new QPlainTextEdit(this);
    editor->setObjectName(objectName);
    editor->setFont(sheetFont(SheetTextStyle::callout, font()));
    // The height the form gives it; a longer text scrolls inside.
    editor->setFixedHeight(height);
    // Collected for applyColors, which draws the border of each editor in a colour taken from the
    // palette.
    m_editors.append(editor);
    return editor;
}

QWidget* AISettingsSection::makeDivider()
{
    // One flat line in the secondary colour: a sunken line's light edge glares on a dark palette.
    auto* line = new QFrame(this);
    // Every divider shares this name, and applyColors finds them by it; a line under another name
    // would not be recoloured.
    line->setObjectName(QStringLiteral("aiSettingsDivider"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

// ---- Actions

void AISettingsSection::saveKey()
{
    // The field may have been emptied by a change of provider or base URL between press and release.
    const QString key = m_apiKeyInput->text();
    // The same two conditions that enable the save button in redrawKey, tested again at the moment
    // of saving. Trimming serves the test alone: the key is handed over as it was typed.
    if (key.trimmed().isEmpty() || m_ai.baseURLError())
        return;
    m_ai.saveAPIKey(key);
    // The key does not stay in the field once it is handed over. Clearing also runs redrawKey
    // through textChanged, which disables the save button.
    m_apiKeyInput->clear();
}

// Whatever was typed but not yet saved is dropped together with the stored key.
void AISettingsSection::deleteKey()
{
    m_ai.deleteAPIKey();
    m_apiKeyInput->clear();
}

// editingFinished fires on Return and again when the field loses focus, even if nothing was
// changed. The comparison lets just a different address through, so the second signal does no work
// in the controller.
void AISettingsSection::storeBaseURL()
{
    if (m_baseURLField->text() != m_ai.customBaseURL())
        m_ai.setCustomBaseURL(m_baseURLField->text());
}

// ---- Redraw

void AISettingsSection::redraw()
{
    // A key typed for one configuration must never be saved for another.
    if (m_ai.cloudProvider() != m_shownProvider || m_ai.customBaseURL() != m_shownBaseURL)
        m_apiKeyInput->clear();
    // The whole form is drawn on either signal, without asking what changed. That is affordable
    // because the text fields, the editors and the list of presets are touched just when their
    // contents differ.
    redrawConfiguration();
    redrawModel();
    redrawKey(m_ai.hasSavedAPIKey());
    redrawConnection();
    redrawTexts();
    // Updated last: the test above, redrawConfiguration and redrawModel all compare the controller
    // with these two values to detect a change. Set any earlier, they would hide the change from
    // the steps that follow.
    m_shownProvider = m_ai.cloudProvider();
    m_shownBaseURL = m_ai.customBaseURL();
}

// Shows the stored engine and provider, and the base URL row for the custom provider. The address
// warning is read afresh each time, so it goes away with its cause.
void AISettingsSection::redrawConfiguration()
{
    selectEnumPickerOption(*m_enginePicker, rawValue(m_ai.defaultEngine()));
    selectEnumPickerOption(*m_providerPicker, rawValue(m_ai.cloudProvider()));
    m_baseURLRow->setVisible(m_ai.cloudProvider() == AICloudProvider::custom);
    // The field keeps what is being typed until the stored address itself changes.
    if (m_ai.customBaseURL() != m_shownBaseURL && m_baseURLField->text() != m_ai.customBaseURL())
        m_baseURLField->setText(m_ai.customBaseURL());
    showWarning(m_baseURLWarning, m_ai.baseURLError(), colors().orange);
}

void AISettingsSection::redrawModel()
{
    const AICloudProvider provider = m_ai.cloudProvider();
    const Colors palette = colors();
    // Every keystroke is stored and may come back as a redraw. Setting the same text again would
    // move the cursor to the end, so typing in the middle of a name would jump; the comparison
    // prevents that.
    if (m_modelField->text() != m_ai.model())
        m_modelField->setText(m_ai.model());

    const QStringList choices = m_ai.modelChoices();
    // The items are replaced just when the choices or the provider changed. On the first redraw
    // the remembered list is still empty, so any choices at all fill the picker.
    if (choices != m_shownModelChoices || provider != m_shownProvider) {
        const QSignalBlocker quiet(m_modelPresetPicker);
        m_modelPresetPicker->clear();
        m_modelPresetPicker->addItems(choices);
        m_shownModelChoices = choices;
    }
    {
        const QSignalBlocker quiet(m_modelPresetPicker);
        // indexOf gives -1 for a model that is not among the choices, and index -1 leaves the
        // picker blank. With choices "a" and "b" and a typed model "c", no preset appears
        // selected.
        m_modelPresetPicker->setCurrentIndex(choices.indexOf(m_ai.model()));
    }
    // With a single choice or none there is nothing to pick between.
    m_modelPresetPicker->setVisible(choices.size() >= 2);

    // The custom provider gets neither the hint nor the button for a recommended model, and
    // recommendedModel is not called for it in either place.
    const bool custom = provider == AICloudProvider::custom;
    m_defaultModelHint->setVisible(!custom);
    m_defaultModelHint->setText(
        custom ? QString()
               : aiLocalizedFormat(QStringLiteral("ai.settings.defaultModelHint"), {recommendedModel(provider)}));
    m_refreshModelsButton->setEnabled(m_ai.canRefreshModelCatalog());
    // Offered just while it would change something: once the recommended model is the current one,
    // the button disappears.
    m_useRecommendedButton->setVisible(!custom && m_ai.model() != recommendedModel(provider));

    const AIModelCatalogRefreshStatus& status = m_ai.modelCatalogStatus();
    // The status line is set in every state, idle included, so a message from an earlier refresh
    // does not outlast its state. A failure shows the controller's own message, a success the
    // number of models.
    switch (status.kind) {
    case AIModelCatalogRefreshStatus::Kind::idle:
        m_modelListStatus->showNothing();
        break;
    case AIModelCatalogRefreshStatus::Kind::refreshing:
        m_modelListStatus->showBusy(text("ai.settings.refreshingModels"), palette.secondary);
        break;
    case AIModelCatalogRefreshStatus::Kind::succeeded:
        m_modelListStatus->showOutcome(
            QStringLiteral("checkmark.circle"),
            aiLocalizedFormat(QStringLiteral("ai.settings.modelsRefreshed"), {QString::number(status.count)}),
            palette.green);
        break;
    case AIModelCatalogRefreshStatus::Kind::failed:
        m_modelListStatus->showOutcome(QStringLiteral("exclamationmark.triangle"), status.message, palette.orange);
        break;
    }
    showWarning(m_modelWarning, m_ai.modelWarning(), palette.orange);
    m_refreshNote->setText(listsModels(provider) ? text("ai.settings.modelRefreshNote")
                                                 : text("ai.settings.modelRefreshUnsupported"));
}

// Called on its own for each change of the key field and as a part of redraw. The caller passes in
// whether a key is stored; the typed text and the base URL error are read here.
void AISettingsSection::redrawKey(bool keySaved)
{
    // A field holding just blanks counts as empty. A faulty base URL blocks saving too, whatever
    // has been typed.
    m_saveKeyButton->setEnabled(!m_apiKeyInput->text().trimmed().isEmpty() && !m_ai.baseURLError());
    m_deleteKeyButton->setVisible(keySaved);
    m_keyStatus->setText(m_ai.apiKeyStatusText());
    m_keyStatus->setSymbol(keySaved ? QStringLiteral("key.fill") : QStringLiteral("key.slash"));
    m_keyStatus->setColor(keySaved ? colors().green : colors().secondary);
}

void AISettingsSection::redrawConnection()
{
    const Colors palette = colors();
    // The absence of a configuration error is what allows both testing the connection and changing
    // the consent.
    const bool configured = !m_ai.cloudConfigurationError();
    const AIConnectionTestStatus& status = m_ai.connectionTestStatus();
    // A running test disables the button, and it becomes available again with the redraw that
    // follows the test's end, provided the configuration still holds.
    m_testConnectionButton->setEnabled(configured && status.kind != AIConnectionTestStatus::Kind::testing);
    switch (status.kind) {
    case AIConnectionTestStatus::Kind::idle:
        m_connectionStatus->showNothing();
        break;
    case AIConnectionTestStatus::Kind::testing:
        m_connectionStatus->showBusy(text("ai.settings.testTesting"), palette.secondary);
        break;
    case AIConnectionTestStatus::Kind::succeeded:
        m_connectionStatus->showOutcome(QStringLiteral("checkmark.circle"), text("ai.settings.testSucceeded"),
                                        palette.green);
        break;
    case AIConnectionTestStatus::Kind::failed:
        m_connectionStatus->showOutcome(QStringLiteral("exclamationmark.triangle"), status.message, palette.orange);
        break;
    }
    m_consentToggle->setEnabled(configured);
    // The stored consent is shown even while the box is disabled, so an incomplete configuration
    // does not make it look withdrawn.
    m_consentToggle->setChecked(m_ai.cloudConsentGiven());
}

void AISettingsSection::redrawTexts()
{
    // Each editor writes on every change, so a difference means the value was changed elsewhere.
    if (m_customInstructionEditor->toPlainText() != m_ai.customInstruction()) {
        // Without the blocker, setPlainText would fire textChanged and the value just read from
        // the controller would be stored again from inside the redraw.
        const QSignalBlocker quiet(m_customInstructionEditor);
        m_customInstructionEditor->setPlainText(m_ai.customInstruction());
    }
    for (const ReviewPromptGroup& prompt : m_reviewPrompts) {
        const QString stored = m_ai.reviewPrompt(prompt.reviewTemplate);
        // An equal text is left alone, because setPlainText would reset the cursor and the undo
        // history in the middle of typing.
        if (prompt.editor->toPlainText() == stored)
            continue;
        const QSignalBlocker quiet(prompt.editor);
        prompt.editor->setPlainText(stored);
    }
}

// ---- Colours

AISettingsSection::Colors AISettingsSection::colors() const
{
    // The settings windows follow the desktop palette; warnings and successes keep the assistant's fixed orange
    // and green, a little brighter on a dark window so they keep their contrast.
    const QPalette& colors = palette();
    // Lightness runs from 0 to 255, so 128 splits it in the middle: a window of #202020 has
    // lightness 32 and counts as dark, one of #F0F0F0 has 240 and counts as light.
    const bool dark = colors.color(QPalette::Window).lightness() < 128;
    // The values are given by position: secondary, orange, green. Secondary is the window's text
    // colour at 0.6, so it follows the palette while the other two depend just on dark or light.
    return {AISheetColors::withAlpha(colors.color(QPalette::WindowText), 0.6), AISheetColors::warningOrange(dark),
            AISheetColors::successGreen(dark)};
}

// Gives the widgets colours computed from the current palette. Once set, these do not follow the
// palette by themselves, so this has to run again after each change. It can be repeated freely, as
// it replaces what it set before.
void AISettingsSection::applyColors()
{
    const Colors roles = colors();
    for (QLabel* note : std::as_const(m_notes))
        setSheetTextColor(note, roles.secondary, true);
    m_onDeviceLine->setColor(roles.secondary);
    for (AISymbolLabel* line : m_privacyGroup->body()->findChildren<AISymbolLabel*>())
        line->setColor(roles.secondary);
    // The link exists just when the build has an address for it, so the search may find nothing.
    if (auto* link = m_privacyGroup->body()->findChild<QToolButton*>(QStringLiteral("aiPrivacyLink"))) {
        QPalette linkColors = link->palette();
        linkColors.setColor(QPalette::ButtonText, roles.secondary);
        link->setPalette(linkColors);
    }
    const QColor frame = AISheetColors::withAlpha(roles.secondary, 0.25);
    for (QFrame* divider : findChildren<QFrame*>(QStringLiteral("aiSettingsDivider")))
        setSheetTextColor(divider, frame, true);
    // HexArgb keeps the alpha, as in #40FFFFFF; the plain form of name() would drop it and draw
    // the faint border at full strength.
    const QString border =
        QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 6px; }").arg(frame.name(QColor::HexArgb));
    for (QPlainTextEdit* editor : std::as_const(m_editors))
        editor->setStyleSheet(border);
    // Covers the privacy link and the buttons from makeButton that have a symbol. The disclosure
    // headers are found as well but carry no such property, so they are skipped; they paint their
    // own icon and renew it themselves.
    for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
        const QString symbol = button->property(symbolProperty).toString();
        if (!symbol.isEmpty())
            setButtonSymbol(button, symbol, palette().color(QPalette::ButtonText));
    }
}

void AISettingsSection::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The form may be given a palette while it is still being built.
    if (event->type() != QEvent::PaletteChange || m_reviewPrompts.isEmpty())
        return;
    // applyColors renews the colours that stay with a widget. The warnings, the key status and the
    // two status lines get theirs along with their contents, so redraw is needed to recolour them.
    applyColors();
    redraw();
}

} // namespace lumaroo
