#pragma once

#include "markdown/page/ExportTemplate.h"
#include "markdown/page/PreviewPlatform.h"
#include "markdown/page/PublishingTheme.h"
#include "workspace/core/EditorFontChoice.h"
#include "workspace/core/TypographyPreset.h"

#include <QSet>
#include <QString>

#include <functional>

namespace lumaroo {

class UserDefaults;
class WorkspaceContext;
class WritingPreferences;

// The publishing and typography choices: the platform and theme the preview and the copies are made for, the
// export template, the editors' font and spacing, the preview's font size and the preflight checks switched off,
// each stored as a user default by its setter (sizes clamped there, held as given) and read back when the
// workspace is made. The platform and theme are kept in the writing preferences, which also say whether the
// publishing tools are on and the Chinese platforms shown; a platform hidden since it was chosen, or tools
// switched off, leave the choice stored but make the standard page the effective one.
class WorkspacePublishing final {
public:
    // User-defaults keys.
    static inline const QString editorFontSizeKey = QStringLiteral("LumarooMarkdown2.EditorFontSize");
    static inline const QString editorLineHeightKey = QStringLiteral("LumarooMarkdown2.EditorLineHeight");
    static inline const QString editorParagraphSpacingKey = QStringLiteral("LumarooMarkdown2.EditorParagraphSpacing");
    static inline const QString editorMaxWidthKey = QStringLiteral("LumarooMarkdown2.EditorMaxWidth");
    static inline const QString previewFontSizeKey = QStringLiteral("LumarooMarkdown2.PreviewFontSize");
    static inline const QString editorFontChoiceKey = QStringLiteral("LumarooMarkdown2.EditorFontChoice");
    static inline const QString exportTemplateKey = QStringLiteral("LumarooMarkdown2.ExportTemplate");
    static inline const QString disabledPreflightRulesKey = QStringLiteral("LumarooMarkdown2.DisabledPreflightRules");

    // What the choices ask of the concerns above them, which stay with the workspace.
    struct Callbacks {
        // The preview page made again for a new export template, after the usual pause.
        std::function<void()> scheduleDerivedStateRefresh;
        // The preflight findings filtered again at once for the checks switched on or off.
        std::function<void()> refreshDerivedStateNow;
    };
    // How the choices tell of a change: the platform or theme, and everything else.
    struct Announcements {
        std::function<void()> publishingChanged;
        std::function<void()> typographyChanged;
    };

    // Reads the stored choices, each number kept to the range its setter writes, and takes the platform and
    // theme the writing preferences hold (announced once each).
    WorkspacePublishing(const WorkspaceContext& context, UserDefaults& defaults, WritingPreferences& preferences,
                        Callbacks callbacks, Announcements announcements);
    WorkspacePublishing(const WorkspacePublishing&) = delete;
    WorkspacePublishing& operator=(const WorkspacePublishing&) = delete;

    // Publishing choice.
    PreviewPlatform selectedPlatform() const { return m_selectedPlatform; }
    void setSelectedPlatform(PreviewPlatform platform);
    PublishingTheme selectedTheme() const { return m_selectedTheme; }
    void setSelectedTheme(PublishingTheme theme);

    // Export template and typography; each setter writes its user default (sizes clamped there).
    ExportTemplate selectedExportTemplate() const { return m_selectedExportTemplate; }
    void setSelectedExportTemplate(ExportTemplate exportTemplate);
    EditorFontChoice editorFontChoice() const { return m_editorFontChoice; }
    void setEditorFontChoice(EditorFontChoice choice);
    double editorFontSize() const { return m_editorFontSize; }
    void setEditorFontSize(double size);
    double editorLineHeight() const { return m_editorLineHeight; }
    void setEditorLineHeight(double height);
    double editorParagraphSpacing() const { return m_editorParagraphSpacing; }
    void setEditorParagraphSpacing(double spacing);
    double editorMaxWidth() const { return m_editorMaxWidth; }
    void setEditorMaxWidth(double width);
    double previewFontSize() const { return m_previewFontSize; }
    void setPreviewFontSize(double size);
    const QSet<QString>& disabledPreflightRuleIDs() const { return m_disabledPreflightRuleIDs; }
    void setDisabledPreflightRuleIDs(QSet<QString> ids);

    bool isPreviewPlatformVisible(PreviewPlatform platform) const;
    // The standard page while the tools are off or the chosen platform is hidden, else the chosen one.
    PreviewPlatform effectivePublishingPlatform() const;
    // The chosen theme only where the platform shows themes; the default theme elsewhere.
    PublishingTheme effectivePublishingTheme() const;
    bool showsChinesePlatforms() const;

    // Publishing commands and controls ask first; when publishing tools are off it says so in the status
    // bar and answers false.
    bool ensurePublishingEnabled();
    // The settings' switch of the publishing tools, said in the status bar.
    void setPublishingToolsEnabled(bool enabled);
    // The menu only ever switches the tools off; switching them on belongs to Settings.
    void togglePublishingTools();
    // The preset's font and sizes, each stored as its setter stores it.
    void applyTypographyPreset(TypographyPreset preset);
    // Switches one check of the article preflight on or off by its rule id; the list follows at once.
    void setPreflightRuleEnabled(const QString& ruleID, bool enabled);

private:
    void writeClampedDouble(const QString& key, double value, double minimum, double maximum);
    void applyInitialPublishingChoice();

    const WorkspaceContext& m_context;
    UserDefaults& m_defaults;
    WritingPreferences& m_preferences;
    Callbacks m_callbacks;
    Announcements m_announcements;
    PreviewPlatform m_selectedPlatform = PreviewPlatform::standard;
    PublishingTheme m_selectedTheme = PublishingTheme::qingyu;
    ExportTemplate m_selectedExportTemplate = ExportTemplate::clean;
    EditorFontChoice m_editorFontChoice = EditorFontChoice::cjkSans;
    double m_editorFontSize = 17;
    double m_editorLineHeight = 1.72;
    double m_editorParagraphSpacing = 8;
    double m_editorMaxWidth = 760;
    double m_previewFontSize = 17;
    QSet<QString> m_disabledPreflightRuleIDs;
};

} // namespace lumaroo
