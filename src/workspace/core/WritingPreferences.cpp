/*
 * Holds the publishing and editor preferences and brings older stored settings over to the current
 * keys. The constructor takes one snapshot of the defaults, classifies the installation from it,
 * derives each preference and the migration notice, and only then writes the results back. After
 * that the setters update the field, store it where it is persistent, and emit changed(). The
 * editor actually used is derived on request from the preference, the onboarding state and whether
 * the visual editor is available.
 */
#include "workspace/core/WritingPreferences.h"

#include "platform/defaults/UserDefaults.h"

#include <cmath>
#include <limits>

namespace lumaroo {

namespace {

using Snapshot = QMap<QString, UserDefaultsValue>;

// Reads from the snapshot taken at creation, each only from its own stored type.
std::optional<bool> storedBool(const Snapshot& snapshot, const QString& key)
{
    // A missing key and a value of another type both come back as nothing; code that must tell
    // them apart asks snapshot.contains as well.
    const auto it = snapshot.constFind(key);
    return it == snapshot.cend() ? std::nullopt : it->boolean();
}

// A non-Boolean number through its decimal text: only a plain non-negative integer counts.
std::optional<qint64> storedInteger(const Snapshot& snapshot, const QString& key)
{
    const auto it = snapshot.constFind(key);
    if (it == snapshot.cend())
        return std::nullopt;
    // A negative integer is refused here and does not go on to the test for reals.
    if (const std::optional<qint64> integer = it->integer())
        return *integer >= 0 ? integer : std::nullopt;
    if (const std::optional<double> real = it->real()) {
        // 3.0 gives 3, while 2.5 and -1.0 give nothing. The upper bound keeps the cast within
        // qint64, and NaN and infinity fail these comparisons.
        if (*real >= 0 && *real == std::floor(*real) && *real < 9.2e18)
            return qint64(*real);
    }
    return std::nullopt;
}

std::optional<QString> storedString(const Snapshot& snapshot, const QString& key)
{
    const auto it = snapshot.constFind(key);
    return it == snapshot.cend() ? std::nullopt : it->string();
}

// Writes the same three words that classifyInstallationOrigin recognises, so a stored origin
// survives the next start; change both together.
QString originRawValue(InstallationOrigin origin)
{
    switch (origin) {
    case InstallationOrigin::fresh:
        return QStringLiteral("fresh");
    case InstallationOrigin::existing:
        return QStringLiteral("existing");
    case InstallationOrigin::uncertain:
        break;
    }
    return QStringLiteral("uncertain");
}

const QString publishingHidden = QStringLiteral("publishingHidden");
const QString chinesePlatformsHidden = QStringLiteral("chinesePlatformsHidden");

} // namespace

QString editorExperienceRawValue(EditorExperience experience)
{
    return experience == EditorExperience::visual ? QStringLiteral("visual") : QStringLiteral("source");
}

// Accepts exactly the two words editorExperienceRawValue writes, case included; anything else
// gives nothing.
std::optional<EditorExperience> editorExperienceFromRawValue(const QString& rawValue)
{
    if (rawValue == QLatin1String("source"))
        return EditorExperience::source;
    if (rawValue == QLatin1String("visual"))
        return EditorExperience::visual;
    return std::nullopt;
}

InstallationOrigin WritingPreferences::classifyInstallationOrigin(const Snapshot& snapshot)
{
    // An origin recorded earlier wins over all evidence, so the classification stays put once the
    // constructor has stored it.
    if (const std::optional<QString> stored = storedString(snapshot, QStringLiteral("editor.installationOrigin"))) {
        if (*stored == QLatin1String("fresh"))
            return InstallationOrigin::fresh;
        if (*stored == QLatin1String("existing"))
            return InstallationOrigin::existing;
        if (*stored == QLatin1String("uncertain"))
            return InstallationOrigin::uncertain;
    }
    // Reached when the origin is stored but not one of the known words, or when an onboarding
    // version exists without an origin. Neither state tells fresh from existing, so the evidence
    // below is not consulted.
    if (snapshot.contains(QStringLiteral("editor.installationOrigin")) ||
        snapshot.contains(QStringLiteral("editor.onboardingVersion")))
        return InstallationOrigin::uncertain;
    bool collected = false;
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        const QString& key = it.key();
        // Keys that count as a trace of earlier use. Other keys in the snapshot are passed over
        // and do not make an installation existing.
        const bool isEvidence = key == QLatin1String("appLanguage") || key == QLatin1String("interfaceTheme") ||
                                key == QLatin1String("editor.showWorkflowShortcutBar") ||
                                key == QLatin1String("editor.showMarkdownShortcutBar") ||
                                key.startsWith(QLatin1String("ai.")) ||
                                key.startsWith(QLatin1String("LumarooMarkdown2."));
        if (!isEvidence)
            continue;
        collected = true;
        // These suffixes mark keys expected to hold a Boolean. One of another type settles the
        // result at once, whatever else was found: "LumarooMarkdown2.PublishingToolsVisible"
        // stored as a string gives uncertain.
        const bool flagKey = key.endsWith(QLatin1String("PreferenceSet")) ||
                             key.endsWith(QLatin1String("ToolsVisible")) ||
                             key.endsWith(QLatin1String("ShowsChinesePlatforms")) ||
                             key.endsWith(QLatin1String("DefaultMarkdownPromptShown"));
        if (flagKey && it->type() != UserDefaultsValue::Type::boolean)
            return InstallationOrigin::uncertain;
    }
    return collected ? InstallationOrigin::existing : InstallationOrigin::fresh;
}

bool WritingPreferences::prefersChinesePlatforms(const std::optional<UserDefaultsValue>& storedLanguage,
                                                 const QStringList& preferredLanguages)
{
    if (const std::optional<QString> stored = storedLanguage ? storedLanguage->string() : std::nullopt) {
        // Brings spellings together before the lookup: "zh_CN" and "ZH-cn" both become "zh-cn". A
        // value in neither list, such as "fr" or "zh-TW", decides nothing and leaves the answer to
        // the preferred languages.
        const QString value = stored->toLower().replace(u'_', u'-');
        for (const char* name : {"zh", "zh-cn", "zh-hans", "chinese", "simplified-chinese"}) {
            if (value == QLatin1String(name))
                return true;
        }
        for (const char* name : {"en", "en-us", "english", "ja", "jp", "ja-jp", "japanese"}) {
            if (value == QLatin1String(name))
                return false;
        }
    }
    // Only the first language counts: "zh-Hant-TW" in front gives true, but "en-US" followed by
    // "zh-CN" gives false.
    return !preferredLanguages.isEmpty() && preferredLanguages.first().startsWith(QLatin1String("zh"));
}

WritingPreferences::WritingPreferences(UserDefaults& defaults, bool visualEditorAvailable,
                                       const QStringList& preferredLanguages, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_visualEditorAvailable(visualEditorAvailable)
{
    // Taken before any write below, so every decision rests on what was stored before this
    // constructor ran. Reading live values after the writes would make absent keys look present.
    const Snapshot snapshot = defaults.dictionaryRepresentation();
    m_origin = classifyInstallationOrigin(snapshot);
    const bool isFresh = m_origin == InstallationOrigin::fresh;
    const std::optional<bool> toolsVisible =
        storedBool(snapshot, QStringLiteral("LumarooMarkdown2.PublishingToolsVisible"));
    const std::optional<bool> preferenceSet =
        storedBool(snapshot, QStringLiteral("LumarooMarkdown2.PublishingToolsPreferenceSet"));
    const std::optional<qint64> migrationVersion =
        storedInteger(snapshot, QStringLiteral("publishing.migrationVersion"));
    // A missing or unreadable version, or 0, means the older keys still have to be carried over.
    const bool migrating = !migrationVersion || *migrationVersion < 1;
    // Both flags must be stored as true; a missing or mistyped one compares unequal to true and
    // counts as off.
    const bool legacyEffective = preferenceSet == true && toolsVisible == true;

    const std::optional<bool> storedEnabled = storedBool(snapshot, QStringLiteral("publishing.enabled"));
    // The current key wins even when it holds false. The older flags matter only while migrating,
    // so afterwards a missing key means off.
    m_publishingEnabled = storedEnabled ? *storedEnabled : (migrating && legacyEffective);

    if (const std::optional<bool> stored = storedBool(snapshot, QStringLiteral("publishing.showsChinesePlatforms")))
        m_showsChinesePlatforms = *stored;
    else if (migrating)
        m_showsChinesePlatforms =
            storedBool(snapshot, QStringLiteral("LumarooMarkdown2.ShowsChinesePlatforms")).value_or(false);

    m_selectedPlatform = storedString(snapshot, QStringLiteral("publishing.selectedPlatform"));
    m_selectedTheme = storedString(snapshot, QStringLiteral("publishing.selectedTheme"));

    const auto storedLanguage = snapshot.constFind(QStringLiteral("appLanguage"));
    // True when someone who had the publishing tools on, and seems to prefer Chinese, would find
    // the Chinese platforms hidden without having chosen that. A stored
    // "publishing.showsChinesePlatforms" of any type rules it out. For example, an existing
    // installation with both older tool flags true, no platform flags and appLanguage "zh-Hans"
    // gives true.
    const bool chineseHidden =
        migrating && !isFresh && legacyEffective &&
        !snapshot.contains(QStringLiteral("publishing.showsChinesePlatforms")) && !m_showsChinesePlatforms &&
        prefersChinesePlatforms(storedLanguage == snapshot.cend() ? std::nullopt : std::optional(*storedLanguage),
                                preferredLanguages);

    QString noticeKind = storedString(snapshot, QStringLiteral("publishing.migrationNoticeKind")).value_or(QString());
    // A recognised stored kind is kept, so the notice keeps its wording on later starts, when
    // chineseHidden is false because migration is over.
    if (noticeKind != publishingHidden && noticeKind != chinesePlatformsHidden)
        noticeKind = chineseHidden ? chinesePlatformsHidden : publishingHidden;
    m_noticeMessageKey = noticeKind == chinesePlatformsHidden
                             ? QStringLiteral("settings.publishing.chineseMigrationNotice")
                             : QStringLiteral("settings.publishing.migrationNotice");

    // A stored flag decides alone, which keeps a dismissed notice dismissed and a pending one
    // pending across starts. Without it, the notice is due only while migrating an installation
    // that is not fresh, and only if publishing ends up off or the Chinese platforms were hidden.
    if (const std::optional<bool> pending = storedBool(snapshot, QStringLiteral("publishing.migrationNoticePending")))
        m_showsMigrationNotice = *pending;
    else
        m_showsMigrationNotice = migrating && !isFresh && (!m_publishingEnabled || chineseHidden);

    const std::optional<QString> storedExperience = storedString(snapshot, QStringLiteral("editor.experience"));
    // A missing or unknown word falls back to the source editor.
    m_preferredExperience =
        storedExperience == QStringLiteral("visual") ? EditorExperience::visual : EditorExperience::source;
    m_preferenceGeneration = storedInteger(snapshot, QStringLiteral("editor.preferenceGeneration")).value_or(0);

    const std::optional<qint64> onboardingVersion = storedInteger(snapshot, QStringLiteral("editor.onboardingVersion"));
    const bool hasOnboardingKey = snapshot.contains(QStringLiteral("editor.onboardingVersion"));
    const bool onboarded = onboardingVersion && *onboardingVersion > 0;
    // The key is there but holds no plain non-negative integer. It is kept apart from a missing
    // key so that onboarding is not presented on the strength of a damaged value.
    const bool onboardingUnreadable = hasOnboardingKey && !onboardingVersion;

    bool writeBack = false;
    // An existing installation with neither key counts as already onboarded with the source
    // editor, and that outcome is written back below.
    if (m_origin == InstallationOrigin::existing && !hasOnboardingKey &&
        !snapshot.contains(QStringLiteral("editor.experience"))) {
        m_onboardingCompleted = true;
        writeBack = true;
    } else if (m_origin == InstallationOrigin::existing && !hasOnboardingKey) {
        // An experience is stored but no onboarding version, so onboarding stays open and
        // effectiveEditorExperience answers source even if the stored word is "visual".
        m_onboardingCompleted = false;
    } else {
        m_onboardingCompleted = onboarded;
    }
    // Only a fresh installation with the visual editor available is asked. If the user leaves
    // without choosing, no version is stored and the origin stays fresh, so the next start
    // presents it again.
    m_onboardingPresented = isFresh && visualEditorAvailable && !onboarded && !onboardingUnreadable;

    // Recorded on every start. Without it, a fresh installation that later stores appLanguage
    // could be classified as existing.
    defaults.set(QStringLiteral("editor.installationOrigin"), originRawValue(m_origin));
    defaults.set(QStringLiteral("editor.migrationVersion"), 1);
    if (writeBack) {
        defaults.set(QStringLiteral("editor.experience"), editorExperienceRawValue(m_preferredExperience));
        defaults.set(QStringLiteral("editor.onboardingVersion"), 1);
    }
    // The derived values are stored even when they came from defaults or older keys, so later
    // starts read them directly.
    defaults.set(QStringLiteral("publishing.enabled"), m_publishingEnabled);
    defaults.set(QStringLiteral("publishing.showsChinesePlatforms"), m_showsChinesePlatforms);
    defaults.set(QStringLiteral("publishing.migrationNoticePending"), m_showsMigrationNotice);
    defaults.set(QStringLiteral("publishing.migrationNoticeKind"), noticeKind);

    // The version written at the end of this block makes migrating false on the next start, so the
    // source records the first migration and is not overwritten.
    if (migrating) {
        QString source;
        if (storedEnabled)
            source = QStringLiteral("current");
        else if (isFresh)
            source = QStringLiteral("new-install");
        else if (preferenceSet != true || !toolsVisible)
            source = QStringLiteral("mac-hidden-legacy");
        else
            source = QStringLiteral("mac-effective-legacy");
        defaults.set(QStringLiteral("publishing.migrationSource"), source);
        defaults.set(QStringLiteral("publishing.migrationVersion"), 1);
    }
}

void WritingPreferences::setPublishingEnabled(bool enabled)
{
    // An equal value neither writes nor signals. Otherwise field and defaults are both updated
    // before changed(), so a slot that reads either one sees the new value.
    if (enabled == m_publishingEnabled)
        return;
    m_publishingEnabled = enabled;
    m_defaults.set(QStringLiteral("publishing.enabled"), enabled);
    emit changed();
}

void WritingPreferences::setShowsChinesePlatforms(bool shows)
{
    if (shows == m_showsChinesePlatforms)
        return;
    m_showsChinesePlatforms = shows;
    m_defaults.set(QStringLiteral("publishing.showsChinesePlatforms"), shows);
    emit changed();
}

void WritingPreferences::setSelectedPublishingPlatform(const QString& rawValue)
{
    // With nothing selected yet, the comparison fails even for an empty string, so a first
    // selection is always stored. The value is not checked against known platforms.
    if (m_selectedPlatform == rawValue)
        return;
    m_selectedPlatform = rawValue;
    m_defaults.set(QStringLiteral("publishing.selectedPlatform"), rawValue);
    emit changed();
}

void WritingPreferences::setSelectedPublishingTheme(const QString& rawValue)
{
    if (m_selectedTheme == rawValue)
        return;
    m_selectedTheme = rawValue;
    m_defaults.set(QStringLiteral("publishing.selectedTheme"), rawValue);
    emit changed();
}

void WritingPreferences::dismissPublishingMigrationNotice()
{
    if (!m_showsMigrationNotice)
        return;
    m_showsMigrationNotice = false;
    // Stored as false, not removed, because the constructor lets a stored flag override its own
    // reckoning.
    m_defaults.set(QStringLiteral("publishing.migrationNoticePending"), false);
    emit changed();
}

void WritingPreferences::setEditorOnboardingPresented(bool presented)
{
    // Kept in memory only, and announced even when unchanged. Hiding onboarding this way does not
    // complete it; setPreferredEditorExperience does that.
    m_onboardingPresented = presented;
    emit changed();
}

bool WritingPreferences::setPreferredEditorExperience(EditorExperience experience)
{
    // An unavailable experience is refused before anything changes: no write, no signal, and
    // onboarding stays as it was.
    if (!availableEditorExperiences().contains(experience))
        return false;
    m_preferredExperience = experience;
    // Rises on each accepted choice, also of the same experience, and stops at the maximum because
    // signed overflow is undefined.
    if (m_preferenceGeneration < std::numeric_limits<qint64>::max())
        ++m_preferenceGeneration;
    m_defaults.set(QStringLiteral("editor.experience"), editorExperienceRawValue(experience));
    m_defaults.set(QStringLiteral("editor.preferenceGeneration"), m_preferenceGeneration);
    // Any version above 0 reads as onboarded at the next start, matching the completed flag set
    // below.
    m_defaults.set(QStringLiteral("editor.onboardingVersion"), 1);
    m_onboardingCompleted = true;
    m_onboardingPresented = false;
    emit changed();
    return true;
}

QList<EditorExperience> WritingPreferences::availableEditorExperiences() const
{
    if (m_visualEditorAvailable)
        return {EditorExperience::visual, EditorExperience::source};
    return {EditorExperience::source};
}

EditorExperience WritingPreferences::effectiveEditorExperience() const
{
    // All three conditions are needed. The stored preference is left alone when the visual editor
    // is unavailable, so "visual" takes effect again once it is available.
    if (m_onboardingCompleted && m_visualEditorAvailable && m_preferredExperience == EditorExperience::visual)
        return EditorExperience::visual;
    return EditorExperience::source;
}

} // namespace lumaroo
