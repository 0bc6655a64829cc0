#pragma once

#include "workspace/core/AppLanguage.h"
#include "workspace/core/TypographyPreset.h"

#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QUuid>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lumaroo {

class SegmentedPicker;
class SettingsSliderBlock;
class UserDefaults;
class WorkspaceAI;
class WorkspaceAnnouncements;
class WorkspaceCommands;
class WorkspaceDefaultApplication;
class WorkspaceLanguage;
class WorkspacePublishing;
class WorkspaceSheets;
class WritingPreferences;

// The settings window's content: a title, the sections of the interface theme, publishing tools, writing
// experience, typography, export template, default Markdown application and interface language, and the
// assistant's settings form. Every control shows a value of the workspace, of its writing preferences or
// of the user defaults ("interfaceTheme", "crystalOpacityScale") and changes it at once; only the
// typography preset waits for its button.
//
// The content is built anew, in the new language, whenever the workspace renews its localisation refresh
// identifier; the preset choice belongs to the view and survives that.
class AppSettingsView final : public QScrollArea {
    Q_OBJECT
public:
    static inline const QString interfaceThemeKey = QStringLiteral("interfaceTheme");
    static inline const QString crystalOpacityScaleKey = QStringLiteral("crystalOpacityScale");
    static inline const QString defaultInterfaceThemeRawValue = QStringLiteral("obsidianJade");
    static constexpr int viewWidth = 620;
    static constexpr int viewHeight = 720;

    // The owners of the values the controls show and change, and the signals that tell when those change.
    struct Components {
        WritingPreferences& writingPreferences;
        WorkspaceAnnouncements& announcements;
        WorkspaceSheets& sheets;
        WorkspacePublishing& publishing;
        WorkspaceLanguage& language;
        WorkspaceCommands& commands;
        WorkspaceDefaultApplication& defaultApplication;
        WorkspaceAI& assistant;
        UserDefaults& defaults;
    };

    explicit AppSettingsView(Components components, QWidget* parent = nullptr);
    ~AppSettingsView() override;

    // The stored theme's raw value, the default when none is stored; and the stored opacity scale.
    QString interfaceThemeRawValue() const;
    double crystalOpacityScale() const;
    TypographyPreset selectedTypographyPreset() const { return m_selectedTypographyPreset; }
    void setSelectedTypographyPreset(TypographyPreset preset);

    // The presets the picker offers: wechat only while publishing tools and the Chinese platforms are on.
    QList<TypographyPreset> visibleTypographyPresets() const;
    // The theme picker's setter: stores the raw value and asks the menu to check itself.
    void storeInterfaceTheme(const QString& rawValue);
    void applySelectedTypographyPreset();
    void setDefaultMarkdownAppAction();
    // Run with the new value of either publishing switch: a hidden wechat preset falls back to writing.
    void resetWechatPresetWhenHidden(bool newValue);

    // Shows the current values again; rebuilds the content when the language changed.
    void refresh();

signals:
    // The interface theme was stored from this view; the menu controller checks its menu bar then.
    void interfaceThemeStored();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Controls;

    void rebuild();
    QWidget* makeSection(const QString& headingKey, QWidget* parent, QVBoxLayout*& content);
    void buildInterfaceThemeSection(QVBoxLayout* column, QWidget* page);
    void buildPublishingToolsSection(QVBoxLayout* column, QWidget* page);
    void buildWritingExperienceSection(QVBoxLayout* column, QWidget* page);
    void buildTypographySection(QVBoxLayout* column, QWidget* page);
    void buildExportTemplateSection(QVBoxLayout* column, QWidget* page);
    void buildFileAssociationSection(QVBoxLayout* column, QWidget* page);
    void buildAppLanguageSection(QVBoxLayout* column, QWidget* page);
    void followPublishingSwitches();

    // The workspace's operations behind the controls.
    void setPublishingToolsEnabled(bool enabled);
    void toggleTypewriterMode();
    void toggleFocusMode();
    void applyTypographyPreset(TypographyPreset preset);
    void setAppLanguage(AppLanguage language);
    QString defaultMarkdownAppStatusText() const;

    const Components m_components;
    UserDefaults& m_defaults;
    TypographyPreset m_selectedTypographyPreset = TypographyPreset::writing;
    QUuid m_builtRefreshID;
    bool m_lastPublishingEnabled = false;
    bool m_lastShowsChinesePlatforms = false;
    std::unique_ptr<Controls> m_controls;
};

} // namespace lumaroo
