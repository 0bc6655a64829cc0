#include "workspace/core/AppLocalization.h"

#include "markdown/convert/MarkdownTableModel.h"
#include "markdown/page/ExportFormat.h"
#include "markdown/page/ExportTemplate.h"
#include "markdown/page/PreviewPlatform.h"
#include "markdown/page/PublishingTheme.h"
#include "workspace/core/AppLanguage.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/TypographyPreset.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// The families that prefixes of localisation keys name in the sources; a literal starting with one
// of them is a key.
const QStringList keyFamilies{"alert.",     "command.",       "document.",       "error.",         "file.",
                              "help.",      "language.",      "panel.",          "preview.",       "project.",
                              "renderer.",  "search.",        "settings.",       "status.",        "table.",
                              "export.",    "history.",       "editor.content.", "menuItem.",      "ai.menu.",
                              "ai.action.", "editor.source.", "editor.list.",    "projectSearch.", "projectReplace."};

QSet<QString> keysLookedUpInSources()
{
    QSet<QString> keys;
    const QRegularExpression literal(QStringLiteral("\"([a-z][A-Za-z0-9]*(?:\\.[A-Za-z0-9]+)+)\""));
    QDirIterator files(QStringLiteral(LUMAROO_SOURCE_DIR "/src"), {"*.cpp", "*.h"}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto it = literal.globalMatch(text); it.hasNext();) {
            const QString candidate = it.next().captured(1);
            for (const QString& family : keyFamilies) {
                if (candidate.startsWith(family))
                    keys.insert(candidate);
            }
        }
    }
    // Keys composed from a prefix and a case name.
    for (ExportTemplate exportTemplate : exportTemplateAllCases) {
        keys.insert(exportTemplateTitleKey(exportTemplate));
        keys.insert(exportTemplateSummaryKey(exportTemplate));
    }
    for (PublishingTheme theme : publishingThemeAllCases)
        keys.insert(publishingThemeTitleKey(theme));
    for (ExportFormat format : exportFormatAllCases)
        keys.insert(exportFormatTitleKey(format));
    for (PreviewPlatform platform : previewPlatformAllCases) {
        keys.insert(previewPlatformTitleKey(platform));
        keys.insert(previewPlatformCopyTitleKey(platform));
        keys.insert(previewPlatformCopyHelpKey(platform));
    }
    for (MarkdownTableAlignment alignment : allMarkdownTableAlignments())
        keys.insert(localizationKey(alignment));
    for (InterfaceTheme theme : interfaceThemeAllCases) {
        keys.insert(interfaceThemeTitleKey(theme));
        keys.insert(interfaceThemeSubtitleKey(theme));
    }
    for (AppLanguage language : appLanguageAllCases)
        keys.insert(appLanguageTitleKey(language));
    for (TypographyPreset preset : typographyPresetAllCases)
        keys.insert(typographyPresetTitleKey(preset));
    return keys;
}

QStringList placeholders(const QString& text)
{
    static const QRegularExpression placeholder(QStringLiteral("%(?:\\d+\\$)?(?:\\.\\d+)?[lqz]*[@diufg%]"));
    QStringList found;
    for (auto it = placeholder.globalMatch(text); it.hasNext();)
        found.append(it.next().captured(0));
    return found;
}

} // namespace

TEST(StringTables, EveryKeyTheSourcesLookUpIsInEveryTableWithTheSamePlaceholders)
{
    const QSet<QString> keys = keysLookedUpInSources();
    ASSERT_GT(keys.size(), 40);
    const QHash<QString, QString> english = AppLocalization::loadStringTable("en");
    for (const QString& code : {QStringLiteral("en"), QStringLiteral("zh-Hans"), QStringLiteral("ja")}) {
        const QHash<QString, QString> table = AppLocalization::loadStringTable(code);
        ASSERT_FALSE(table.isEmpty()) << code.toStdString();
        for (const QString& key : keys) {
            ASSERT_TRUE(table.contains(key)) << code.toStdString() << " lacks " << key.toStdString();
            EXPECT_FALSE(table.value(key).isEmpty()) << code.toStdString() << " " << key.toStdString();
            EXPECT_EQ(placeholders(table.value(key)), placeholders(english.value(key)))
                << code.toStdString() << " " << key.toStdString();
        }
        EXPECT_EQ(QSet<QString>(table.keyBegin(), table.keyEnd()), QSet<QString>(english.keyBegin(), english.keyEnd()))
            << code.toStdString();
    }
}

} // namespace lumaroo
