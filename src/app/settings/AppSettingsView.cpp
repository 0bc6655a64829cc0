/*
 * Builds the settings page as a column of sections and keeps its controls in step with the
 * workspace. Control handlers write to the preferences, the publishing settings, the defaults or
 * the commands, while announcements and changed defaults lead to refresh(), which copies the
 * current values into the controls. When the localisation identifier has changed, refresh() hands
 * over to rebuild(), which makes a new page and ends in refresh() again. The selected typography
 * preset and the last seen publishing switches belong to the view, not to the page, so they
 * outlast a rebuild.
 */
#include "app/settings/AppSettingsView.h"

#include "ai/controller/AIController.h"
#include "app/settings/AISettingsSection.h"
#include "workspace/ai/WorkspaceAI.h"
#include "app/settings/AppSettingsViewControls.h"
#include "app/settings/EditorModeSettingsSection.h"
#include "app/settings/EnumPickerOptionLabel.h"
#include "markdown/page/ExportTemplate.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/commands/WorkspaceDefaultApplication.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/EditorFontChoice.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceLanguage.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WritingPreferences.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

QLabel* makeCaption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    // A role, not a colour taken now, so the caption follows a later theme.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The symbol name a button is drawn with, kept on it so that a new palette can tint it anew.
constexpr const char* symbolProperty = "lumarooSymbol";

// The icon gets a colour taken from the palette at this moment, unlike the captions, whose role
// follows the theme by itself. changeEvent() therefore calls this again with the name stored here.
void setButtonSymbol(QAbstractButton* button, const QString& symbol, const QPalette& palette)
{
    button->setProperty(symbolProperty, symbol);
    button->setIcon(symbolIcon(symbol, palette.color(QPalette::ButtonText)));
}

// The label key doubles as the object name, so the box can be found under the same name in any
// language.
QCheckBox* makeSwitch(const QString& labelKey, const QString& helpKey, QWidget* parent)
{
    auto* box = new QCheckBox(localizedString(labelKey), parent);
    box->setObjectName(labelKey);
    box->setToolTip(localizedString(helpKey));
    QFont font = box->font();
    font.setBold(true);
    box->setFont(font);
    return box;
}

} // namespace

AppSettingsView::AppSettingsView(Components components, QWidget* parent)
    : QScrollArea(parent), m_components(components), m_defaults(components.defaults)
{
    setObjectName(QStringLiteral("appSettings"));
    setFixedSize(viewWidth, viewHeight);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    const WritingPreferences& preferences = components.writingPreferences;
    // Starting values for followPublishingSwitches(), which finds out what changed by comparison,
    // as its handler is given no argument.
    m_lastPublishingEnabled = preferences.publishingEnabled();
    m_lastShowsChinesePlatforms = preferences.showsChinesePlatforms();
    // Comes before the connections, since refresh() reaches every control through m_controls.
    rebuild();

    // The signals in the list must share one type, which is what lets a single loop connect them.
    // None gets an update of its own: each one redraws all the controls.
    for (auto signal : {&WorkspaceAnnouncements::typographyChanged, &WorkspaceAnnouncements::publishingChanged,
                        &WorkspaceAnnouncements::editorModesChanged, &WorkspaceAnnouncements::defaultApplicationChanged,
                        &WorkspaceAnnouncements::languageChanged, &WorkspaceAnnouncements::aiChanged})
        connect(&components.announcements, signal, this, &AppSettingsView::refresh);
    // The switches are followed first, so that the redraw already sees a selection moved off the
    // wechat preset. The other way round, the picker would be told to select a value whose segment
    // had just been removed.
    connect(&components.announcements, &WorkspaceAnnouncements::preferencesChanged, this, [this] {
        followPublishingSwitches();
        refresh();
    });
    // Only these two values are read straight from the defaults, so a change of any other key
    // passes without a redraw.
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == interfaceThemeKey || key == crystalOpacityScaleKey)
            refresh();
    });
}

AppSettingsView::~AppSettingsView() = default;

QString AppSettingsView::interfaceThemeRawValue() const
{
    // The stored string is returned as it stands, whether or not it names a known theme; only a
    // missing one gives the default.
    return m_defaults.string(interfaceThemeKey).value_or(defaultInterfaceThemeRawValue);
}

double AppSettingsView::crystalOpacityScale() const
{
    // contains() is asked first, so that a missing key gives 1.0, the middle of the slider's range
    // from 0.6 to 1.4, and not whatever doubleValue() answers for it. A stored value is returned
    // unclamped.
    return m_defaults.contains(crystalOpacityScaleKey) ? m_defaults.doubleValue(crystalOpacityScaleKey) : 1.0;
}

// Moves the choice and redraws the picker; the typography itself stays as it is until
// applySelectedTypographyPreset() runs.
void AppSettingsView::setSelectedTypographyPreset(TypographyPreset preset)
{
    m_selectedTypographyPreset = preset;
    refresh();
}

// The wechat preset needs both switches: with publishing on and Chinese platforms off, or the
// reverse, it is left out. The other presets are listed unconditionally, in the order of
// typographyPresetAllCases.
QList<TypographyPreset> AppSettingsView::visibleTypographyPresets() const
{
    const WritingPreferences& preferences = m_components.writingPreferences;
    const bool wechatVisible = preferences.publishingEnabled() && preferences.showsChinesePlatforms();
    QList<TypographyPreset> presets;
    for (TypographyPreset preset : typographyPresetAllCases) {
        if (preset != TypographyPreset::wechat || wechatVisible)
            presets.append(preset);
    }
    return presets;
}

// The signal follows the write, so a listener that reads the defaults already finds the new theme.
void AppSettingsView::storeInterfaceTheme(const QString& rawValue)
{
    m_defaults.set(interfaceThemeKey, UserDefaultsValue(rawValue));
    emit interfaceThemeStored();
}

void AppSettingsView::applySelectedTypographyPreset()
{
    applyTypographyPreset(m_selectedTypographyPreset);
}

void AppSettingsView::setDefaultMarkdownAppAction()
{
    m_components.defaultApplication.setDefaultMarkdownAppCommand();
}

// Moves the selection off a preset that visibleTypographyPresets() no longer lists. One switch
// going off is enough, because wechat needs both. A switch going on changes nothing, so an earlier
// wechat choice is not brought back.
void AppSettingsView::resetWechatPresetWhenHidden(bool newValue)
{
    if (!newValue && m_selectedTypographyPreset == TypographyPreset::wechat)
        m_selectedTypographyPreset = TypographyPreset::writing;
}

// Compares each switch with its last seen value and acts only on a difference. For example, with
// both on and wechat selected, turning Chinese platforms off leaves the first comparison equal;
// the second differs, false is recorded, and the selection moves to the writing preset. Later
// calls then find no difference and leave the selection alone.
void AppSettingsView::followPublishingSwitches()
{
    const WritingPreferences& preferences = m_components.writingPreferences;
    if (preferences.publishingEnabled() != m_lastPublishingEnabled) {
        m_lastPublishingEnabled = preferences.publishingEnabled();
        resetWechatPresetWhenHidden(m_lastPublishingEnabled);
    }
    if (preferences.showsChinesePlatforms() != m_lastShowsChinesePlatforms) {
        m_lastShowsChinesePlatforms = preferences.showsChinesePlatforms();
        resetWechatPresetWhenHidden(m_lastShowsChinesePlatforms);
    }
}

void AppSettingsView::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    // The buttons take this view's palette, which they receive only after the view.
    for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
        const QString symbol = button->property(symbolProperty).toString();
        // Check boxes are QAbstractButtons too; a button without the property yields an empty
        // string and is passed over.
        if (!symbol.isEmpty())
            setButtonSymbol(button, symbol, palette());
    }
}

// The system's default application can change outside this program, so its state is asked for
// again each time the view appears. No redraw happens here; the status text and the button follow
// through defaultApplicationChanged.
void AppSettingsView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    m_components.defaultApplication.refreshDefaultMarkdownAppState();
}

void AppSettingsView::rebuild()
{
    // Recorded before anything is built, because the refresh() at the end compares against it;
    // with the old identifier still in place, the two methods would call each other without end.
    m_builtRefreshID = m_components.language.localizationRefreshID();
    // The new set must be in m_controls before the build methods run, as they store their pointers
    // there. The previous set lives on in the local variable until this method returns.
    auto controls = std::make_unique<Controls>();
    m_controls.swap(controls);

    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(22);

    // The menu item's title serves as the heading, without its ellipsis, which may be written as
    // three dots or as the single character U+2026: "Settings..." becomes "Settings".
    QString title = localizedString(QStringLiteral("menuItem.settings"));
    title.remove(QStringLiteral("...")).remove(QChar(0x2026));
    auto* heading = new QLabel(title, page);
    heading->setObjectName(QStringLiteral("settingsTitle"));
    QFont titleFont = heading->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setBold(true);
    heading->setFont(titleFont);
    column->addWidget(heading);

    // The order of the calls is the order on the page. All of them must have run before refresh(),
    // which uses the pointers they store without checking for null.
    buildInterfaceThemeSection(column, page);
    buildPublishingToolsSection(column, page);
    buildWritingExperienceSection(column, page);
    buildTypographySection(column, page);
    buildExportTemplateSection(column, page);
    buildFileAssociationSection(column, page);
    buildAppLanguageSection(column, page);
    // The assistant's settings form, shared with the AI settings window.
    if (AIController* ai = m_components.assistant.controller())
        column->addWidget(new AISettingsSection(*ai, page));
    column->addStretch();

    // The old content may be the sender of the signal that asked for this rebuild (the language picker),
    // so it goes on the next turn of the event loop.
    if (QWidget* old = takeWidget())
        old->deleteLater();
    setWidget(page);
    // Some controls are built empty, among them the preset picker, the template summary and the
    // default application status; this call gives them their contents.
    refresh();
}

// Returns the section and, through content, its column, which already holds the heading. The
// layout is installed on the section itself, so callers can get the widget back from
// content->parentWidget() and use it as the parent of their controls.
QWidget* AppSettingsView::makeSection(const QString& headingKey, QWidget* parent, QVBoxLayout*& content)
{
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("section:") + headingKey);
    content = new QVBoxLayout(section);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(10);
    auto* heading = new QLabel(localizedString(headingKey), section);
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.1);
    heading->setFont(font);
    content->addWidget(heading);
    return section;
}

void AppSettingsView::buildInterfaceThemeSection(QVBoxLayout* column, QWidget* page)
{
    QVBoxLayout* content = nullptr;
    column->addWidget(makeSection(QStringLiteral("section.interfaceTheme"), page, content));
    QWidget* section = content->parentWidget();

    auto* picker = new QComboBox(section);
    picker->setObjectName(QStringLiteral("section.interfaceTheme"));
    for (InterfaceTheme theme : interfaceThemeAllCases)
        enumPickerOptionLabel(*picker, theme, interfaceThemeTitle, lumaroo::interfaceThemeRawValue);
    // A combo box emits activated only for a choice made by the user, so refresh() can select the
    // stored theme without having it written back.
    connect(picker, &QComboBox::activated, this,
            [this, picker](int index) { storeInterfaceTheme(picker->itemData(index).toString()); });
    content->addWidget(picker, 0, Qt::AlignLeft);
    m_controls->interfaceTheme = picker;

    auto* crystal = new QWidget(section);
    crystal->setObjectName(QStringLiteral("crystalOpacityBlock"));
    auto* crystalColumn = new QVBoxLayout(crystal);
    crystalColumn->setContentsMargins(0, 0, 0, 0);
    crystalColumn->setSpacing(10);
    // The view stores the value unchanged; the crystal colours clamp it again where they use it.
    auto* opacity = new SettingsSliderBlock(
        QStringLiteral("section.crystalOpacity"),
        {[this] { return crystalOpacityScale(); },
         [this](double value) { m_defaults.set(crystalOpacityScaleKey, UserDefaultsValue(value)); }},
        {0.6, 1.4, 0.05}, [](double) { return QStringLiteral("x"); }, crystal);
    crystalColumn->addWidget(opacity);
    crystalColumn->addWidget(makeCaption(localizedString(QStringLiteral("section.crystalOpacity.hint")), crystal));
    content->addWidget(crystal);
    // Kept as one block, so that refresh() can show or hide the slider and its hint together,
    // depending on whether the crystal theme is stored.
    m_controls->crystalBlock = crystal;
    m_controls->sliders.append(opacity);
}

void AppSettingsView::buildPublishingToolsSection(QVBoxLayout* column, QWidget* page)
{
    QVBoxLayout* content = nullptr;
    column->addWidget(makeSection(QStringLiteral("section.publishingTools"), page, content));
    QWidget* section = content->parentWidget();

    QCheckBox* publishing =
        makeSwitch(QStringLiteral("settings.publishing.enabled"), QStringLiteral("help.publishingTools"), section);
    // Unlike toggled, clicked is not emitted by setChecked(), so refresh() can set the mark
    // without running this handler again.
    connect(publishing, &QCheckBox::clicked, this, [this](bool on) { setPublishingToolsEnabled(on); });
    content->addWidget(publishing);
    m_controls->publishingEnabled = publishing;

    auto* chinese = new QWidget(section);
    chinese->setObjectName(QStringLiteral("chinesePlatformsBlock"));
    auto* chineseColumn = new QVBoxLayout(chinese);
    chineseColumn->setContentsMargins(0, 0, 0, 0);
    chineseColumn->setSpacing(10);
    // One text serves twice: as the switch's tooltip and as the note below it.
    const QString hintKey = QStringLiteral("settings.showChinesePlatforms.hint");
    QCheckBox* shows = makeSwitch(QStringLiteral("settings.showChinesePlatforms"), hintKey, chinese);
    connect(shows, &QCheckBox::clicked, this, [this](bool on) {
        m_components.writingPreferences.setShowsChinesePlatforms(on);
        refresh();
    });
    chineseColumn->addWidget(shows);
    chineseColumn->addWidget(makeCaption(localizedString(hintKey), chinese));
    content->addWidget(chinese);
    m_controls->showsChinesePlatforms = shows;
    // refresh() hides this block while publishing is off. The stored preference is not touched by
    // that, so the switch comes back as it was.
    m_controls->chineseBlock = chinese;
}

void AppSettingsView::buildWritingExperienceSection(QVBoxLayout* column, QWidget* page)
{
    QVBoxLayout* content = nullptr;
    column->addWidget(makeSection(QStringLiteral("section.writingExperience"), page, content));
    QWidget* section = content->parentWidget();

    // A choice goes through the workspace, which first confirms the active editor's content.
    WorkspaceCommands* commands = &m_components.commands;
    // This section is not kept in m_controls, so refresh() does not reach it; it is handed the
    // preferences directly.
    content->addWidget(new EditorModeSettingsSection(
        m_components.writingPreferences,
        [commands](EditorExperience mode) { commands->selectEditorExperience(mode); }, section));

    QCheckBox* typewriter =
        makeSwitch(QStringLiteral("mode.typewriter"), QStringLiteral("help.typewriterMode"), section);
    // The box's new state is not passed on: a click only asks for a toggle, and refresh() sets the
    // mark from the sheets, which hold the actual mode.
    connect(typewriter, &QCheckBox::clicked, this, [this] { toggleTypewriterMode(); });
    content->addWidget(typewriter);
    content->addWidget(makeCaption(localizedString(QStringLiteral("typewriter.description")), section));
    m_controls->typewriterMode = typewriter;

    QCheckBox* focus = makeSwitch(QStringLiteral("command.focusMode"), QStringLiteral("help.focusMode"), section);
    connect(focus, &QCheckBox::clicked, this, [this] { toggleFocusMode(); });
    content->addWidget(focus);
    m_controls->focusMode = focus;
}

void AppSettingsView::buildTypographySection(QVBoxLayout* column, QWidget* page)
{
    QVBoxLayout* content = nullptr;
    column->addWidget(makeSection(QStringLiteral("section.typography"), page, content));
    QWidget* section = content->parentWidget();

    // Built without segments, because they depend on the publishing switches; refresh() supplies
    // them. A choice here only moves the selection, which takes effect with the button below, and
    // a raw value that names no preset leaves it unchanged.
    auto* presets = new SegmentedPicker(section);
    presets->setObjectName(QStringLiteral("section.typographyPreset"));
    connect(presets, &SegmentedPicker::chosen, this, [this](const QString& rawValue) {
        if (const std::optional<TypographyPreset> preset = typographyPresetFromRawValue(rawValue))
            m_selectedTypographyPreset = *preset;
    });
    content->addWidget(presets);
    m_controls->typographyPreset = presets;

    auto* apply = new QPushButton(localizedString(QStringLiteral("command.applyPreset")), section);
    apply->setObjectName(QStringLiteral("command.applyPreset"));
    apply->setToolTip(localizedString(QStringLiteral("help.typographyPreset")));
    setButtonSymbol(apply, QStringLiteral("wand.and.stars"), palette());
    connect(apply, &QPushButton::clicked, this, &AppSettingsView::applySelectedTypographyPreset);
    content->addWidget(apply, 0, Qt::AlignLeft);

    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(new QLabel(localizedString(QStringLiteral("section.editorFont")), section));
    auto* font = new QComboBox(section);
    font->setObjectName(QStringLiteral("section.editorFont"));
    for (EditorFontChoice choice : editorFontChoiceAllCases)
        enumPickerOptionLabel(*font, choice, editorFontChoiceTitle, editorFontChoiceRawValue);
    // The item's data is turned back into a choice before anything is stored; a value that names
    // no font choice is ignored.
    connect(font, &QComboBox::activated, this, [this, font](int index) {
        if (const auto choice = editorFontChoiceFromRawValue(font->itemData(index).toString()))
            m_components.publishing.setEditorFontChoice(*choice);
    });
    fontRow->addWidget(font);
    fontRow->addStretch();
    content->addLayout(fontRow);
    m_controls->editorFont = font;

    // The lambdas below capture p by reference, which binds them to the publishing object and not
    // to this local name, so they still work after this method has returned. That object must
    // outlive the sliders.
    WorkspacePublishing& p = m_components.publishing;
    // Makes a suffix function that ignores the slider's value. It copies only the pointer, which
    // stays valid because it is given string literals.
    const auto fixed = [](const char* suffix) { return [suffix](double) { return QString::fromLatin1(suffix); }; };
    struct Row {
        const char* labelKey;
        SettingsSliderBlock::Binding binding;
        SettingsSliderBlock::Range range;
        SettingsSliderBlock::Suffix suffix;
    };
    // A further slider takes one more row: label key, getter and setter, range and suffix. The
    // loop below creates the block, places it in row order and adds it to the list that refresh()
    // walks through; a block missing from that list would not follow changes made elsewhere.
    const Row rows[] = {
        {"section.editorFontSize",
         {[&p] { return p.editorFontSize(); }, [&p](double v) { p.setEditorFontSize(v); }},
         {12, 26, 1},
         fixed("pt")},
        {"section.editorLineHeight",
         {[&p] { return p.editorLineHeight(); }, [&p](double v) { p.setEditorLineHeight(v); }},
         {1.2, 2.2, 0.05},
         fixed("x")},
        {"section.editorParagraphSpacing",
         {[&p] { return p.editorParagraphSpacing(); }, [&p](double v) { p.setEditorParagraphSpacing(v); }},
         {0, 24, 1},
         fixed("pt")},
        {"section.editorMaxWidth",
         {[&p] { return p.editorMaxWidth(); }, [&p](double v) { p.setEditorMaxWidth(v); }},
         {0, 1200, 20},
         [](double width) {
             // A width of 0 means full width, so the localised word takes the place of the unit: 0
             // gives that word, 20 gives "px".
             return width != 0 ? QStringLiteral("px") : localizedString(QStringLiteral("value.fullWidth"));
         }},
        {"section.previewFontSize",
         {[&p] { return p.previewFontSize(); }, [&p](double v) { p.setPreviewFontSize(v); }},
         {12, 24, 1},
         fixed("pt")},
    };
    for (const Row& row : rows) {
        auto* block =
            new SettingsSliderBlock(QString::fromLatin1(row.labelKey), row.binding, row.range, row.suffix, section);
        content->addWidget(block);
        m_controls->sliders.append(block);
    }
}

void AppSettingsView::buildExportTemplateSection(QVBoxLayout* column, QWidget* page)
{
    QVBoxLayout* content = nullptr;
    column->addWidget(makeSection(QStringLiteral("rightPane.export"), page, content));
    QWidget* section = content->parentWidget();

    auto* templates = new SegmentedPicker(section);
    templates->setObjectName(QStringLiteral("section.exportTemplate"));
    templates->setToolTip(localizedString(QStringLiteral("help.exportTemplate")));
    // The set of templates does not depend on any setting, so the segments are filled in once per
    // page, whereas refresh() may replace those of the typography presets.
    QList<SegmentedPicker::Segment> segments;
    for (ExportTemplate exportTemplate : exportTemplateAllCases)
        segments.append({exportTemplateRawValue(exportTemplate), exportTemplateTitle(exportTemplate)});
    templates->setSegments(segments);
    connect(templates, &SegmentedPicker::chosen, this, [this](const QString& rawValue) {
        if (const auto chosen = exportTemplateFromRawValue(rawValue))
            m_components.publishing.setSelectedExportTemplate(*chosen);
    });
    content->addWidget(templates);
    m_controls->exportTemplate = templates;

    // Left empty here, since the text belongs to the selected template and is set by refresh().
    QLabel* summary = makeCaption(QString(), section);
    summary->setObjectName(QStringLiteral("exportTemplateSummary"));
    content->addWidget(summary);
    m_controls->exportTemplateSummary = summary;
}

void AppSettingsView::buildFileAssociationSection(QVBoxLayout* column, QWidget* page)
{
    QVBoxLayout* content = nullptr;
    column->addWidget(makeSection(QStringLiteral("section.fileAssociations"), page, content));
    QWidget* section = content->parentWidget();

    QLabel* status = makeCaption(QString(), section);
    status->setObjectName(QStringLiteral("defaultMarkdownAppStatus"));
    content->addWidget(status);
    m_controls->defaultAppStatus = status;

    auto* button = new QPushButton(localizedString(QStringLiteral("command.setDefaultMarkdownApp")), section);
    button->setObjectName(QStringLiteral("command.setDefaultMarkdownApp"));
    button->setToolTip(localizedString(QStringLiteral("help.setDefaultMarkdownApp")));
    setButtonSymbol(button, QStringLiteral("doc.text"), palette());
    connect(button, &QPushButton::clicked, this, &AppSettingsView::setDefaultMarkdownAppAction);
    content->addWidget(button, 0, Qt::AlignLeft);
    // Kept so that refresh() can switch the button off while this application is already the
    // default one.
    m_controls->setDefaultApp = button;
}

void AppSettingsView::buildAppLanguageSection(QVBoxLayout* column, QWidget* page)
{
    QVBoxLayout* content = nullptr;
    column->addWidget(makeSection(QStringLiteral("section.appLanguage"), page, content));
    QWidget* section = content->parentWidget();

    auto* picker = new QComboBox(section);
    picker->setObjectName(QStringLiteral("section.appLanguage"));
    for (AppLanguage language : appLanguageAllCases)
        enumPickerOptionLabel(*picker, language, appLanguageTitle, appLanguageRawValue);
    // The picker is read before setAppLanguage() is called, since a new language can lead to a
    // rebuild() that takes this very picker off the page.
    connect(picker, &QComboBox::activated, this, [this, picker](int index) {
        if (const auto language = appLanguageFromRawValue(picker->itemData(index).toString()))
            setAppLanguage(*language);
    });
    content->addWidget(picker, 0, Qt::AlignLeft);
    m_controls->appLanguage = picker;
}

// Copies the workspace's state into the controls. A renewed localisation identifier means that the
// texts on the page are out of date, so the page is built anew instead. rebuild() ends by calling
// this method again, now with equal identifiers, which leaves the outer call nothing to do but
// return.
void AppSettingsView::refresh()
{
    if (m_components.language.localizationRefreshID() != m_builtRefreshID) {
        rebuild();
        return;
    }
    // Bound only after the check above: rebuild() replaces the object behind m_controls, and a
    // reference taken earlier would be left dangling.
    Controls& c = *m_controls;
    const WritingPreferences& preferences = m_components.writingPreferences;

    const QString themeRawValue = interfaceThemeRawValue();
    selectEnumPickerOption(*c.interfaceTheme, themeRawValue);
    // The qualified name is needed because the member function of the same name hides the free
    // one, which turns a theme into its raw value.
    c.crystalBlock->setVisible(themeRawValue == lumaroo::interfaceThemeRawValue(InterfaceTheme::crystal));

    c.publishingEnabled->setChecked(preferences.publishingEnabled());
    c.chineseBlock->setVisible(preferences.publishingEnabled());
    c.showsChinesePlatforms->setChecked(preferences.showsChinesePlatforms());

    c.typewriterMode->setChecked(m_components.sheets.isTypewriterMode());
    c.focusMode->setChecked(m_components.sheets.isFocusMode());

    QList<SegmentedPicker::Segment> presets;
    for (TypographyPreset preset : visibleTypographyPresets())
        presets.append({typographyPresetRawValue(preset), typographyPresetTitle(preset)});
    QStringList presetValues;
    for (const SegmentedPicker::Segment& segment : presets)
        presetValues.append(segment.value);
    // Segments are replaced only when the list of values differs, as when turning Chinese
    // platforms off removes wechat; an ordinary redraw leaves them in place. Comparing values
    // without titles is enough, because new titles come with a new language, and that goes through
    // rebuild().
    if (c.typographyPreset->values() != presetValues)
        c.typographyPreset->setSegments(presets);
    // Follows the segments, so that the selected value is looked for in the current list.
    c.typographyPreset->setCurrentValue(typographyPresetRawValue(m_selectedTypographyPreset));
    selectEnumPickerOption(*c.editorFont, editorFontChoiceRawValue(m_components.publishing.editorFontChoice()));
    for (SettingsSliderBlock* slider : std::as_const(c.sliders))
        slider->refresh();

    const ExportTemplate exportTemplate = m_components.publishing.selectedExportTemplate();
    c.exportTemplate->setCurrentValue(exportTemplateRawValue(exportTemplate));
    c.exportTemplateSummary->setText(exportTemplateSummary(exportTemplate));

    c.defaultAppStatus->setText(defaultMarkdownAppStatusText());
    // Once this application is the default there is nothing left to set, so the button is
    // disabled.
    c.setDefaultApp->setEnabled(!m_components.defaultApplication.isDefaultMarkdownApp());

    selectEnumPickerOption(*c.appLanguage, appLanguageRawValue(m_components.language.appLanguage()));
}

} // namespace lumaroo
