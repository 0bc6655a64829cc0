#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace lumaroo {

class UserDefaults;
class UserDefaultsValue;

// The editing experience the user works in.
enum class EditorExperience { source, visual };
inline constexpr std::array<EditorExperience, 2> editorExperienceAllCases{EditorExperience::source,
                                                                          EditorExperience::visual};

QString editorExperienceRawValue(EditorExperience experience);
std::optional<EditorExperience> editorExperienceFromRawValue(const QString& rawValue);

// How this installation came to be, decided at the first creation and kept.
enum class InstallationOrigin { fresh, existing, uncertain };

// The publishing-tool and editing-experience preferences, kept in user defaults under "publishing."
// and "editor." keys. Creation classifies the installation, migrates the publishing settings of
// earlier versions once, prepares the notice about hidden publishing features and decides whether
// the first-run editing-mode chooser is shown. Every change made through the setters is stored and
// announced with changed(); creation announces nothing.
//
// Main thread only.
class WritingPreferences final : public QObject {
    Q_OBJECT
public:
    WritingPreferences(UserDefaults& defaults, bool visualEditorAvailable, const QStringList& preferredLanguages,
                       QObject* parent = nullptr);

    bool publishingEnabled() const { return m_publishingEnabled; }
    bool showsChinesePlatforms() const { return m_showsChinesePlatforms; }
    const std::optional<QString>& selectedPublishingPlatformRawValue() const { return m_selectedPlatform; }
    const std::optional<QString>& selectedPublishingThemeRawValue() const { return m_selectedTheme; }
    bool showsPublishingMigrationNotice() const { return m_showsMigrationNotice; }
    EditorExperience preferredEditorExperience() const { return m_preferredExperience; }
    qint64 editorPreferenceGeneration() const { return m_preferenceGeneration; }
    bool isEditorOnboardingPresented() const { return m_onboardingPresented; }
    bool hasCompletedEditorOnboarding() const { return m_onboardingCompleted; }
    bool visualEditorAvailable() const { return m_visualEditorAvailable; }
    const QString& publishingMigrationNoticeMessageKey() const { return m_noticeMessageKey; }
    InstallationOrigin installationOrigin() const { return m_origin; }

    void setPublishingEnabled(bool enabled);
    void setShowsChinesePlatforms(bool shows);
    void setSelectedPublishingPlatform(const QString& rawValue);
    void setSelectedPublishingTheme(const QString& rawValue);
    void dismissPublishingMigrationNotice();
    // The editing-mode chooser's showing; closing it this way records no choice.
    void setEditorOnboardingPresented(bool presented);
    // False, with nothing changed, for an experience that is not available.
    bool setPreferredEditorExperience(EditorExperience experience);

    // visual then source when the visual editor is available, else source.
    QList<EditorExperience> availableEditorExperiences() const;
    // visual only for a completed onboarding that chose it while the visual editor is available.
    EditorExperience effectiveEditorExperience() const;

    // The classification of a store's snapshot (its whole dictionary).
    static InstallationOrigin classifyInstallationOrigin(const QMap<QString, UserDefaultsValue>& snapshot);
    // Whether the stored language value (when it is a string) or else the first preferred language
    // asks for the Chinese platforms.
    static bool prefersChinesePlatforms(const std::optional<UserDefaultsValue>& storedLanguage,
                                        const QStringList& preferredLanguages);

signals:
    void changed();

private:
    UserDefaults& m_defaults;
    bool m_visualEditorAvailable;
    bool m_publishingEnabled = false;
    bool m_showsChinesePlatforms = false;
    std::optional<QString> m_selectedPlatform;
    std::optional<QString> m_selectedTheme;
    bool m_showsMigrationNotice = false;
    EditorExperience m_preferredExperience = EditorExperience::source;
    qint64 m_preferenceGeneration = 0;
    bool m_onboardingPresented = false;
    bool m_onboardingCompleted = false;
    QString m_noticeMessageKey;
    InstallationOrigin m_origin = InstallationOrigin::fresh;
};

} // namespace lumaroo
