/*
 * Derives the identifier, title, symbol and hash of a palette command from the variant it holds.
 * Plain commands read theirs from a table indexed by the enumerator; the other three kinds combine
 * a fixed prefix or title format with what their payload's own functions return. The methods test
 * the variant's alternatives in turn and leave the theme as the last one. Only the table's keys
 * are stored, so titles are looked up at each call, and allPaletteCommands decides which commands
 * are offered and in what order.
 */
#include "workspace/commands/WorkspaceCommand.h"

#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"

#include <QHash>

#include <array>

namespace lumaroo {

namespace {

// The title is kept as a localisation key, not as text, because the table is built at compile time
// and the language can change later.
struct PlainRow {
    const char* id;
    const char* titleKey;
    const char* symbol;
};

// One row per plain case, in case order. The three exports share one title format, filled with the
// format's own title key.
constexpr std::array<PlainRow, WorkspaceCommand::plainCaseCount> plainRows{{
    {"new", "command.newDocument", "square.and.pencil"},
    {"open", "command.open", "folder"},
    {"open-project", "command.openProjectFolder", "folder.badge.gearshape"},
    {"open-containing-project", "command.openContainingFolderAsProject", "folder.badge.gearshape"},
    {"new-project-file", "command.newProjectFile", "doc.badge.plus"},
    {"new-project-folder", "command.newProjectFolder", "folder.badge.plus"},
    {"save", "command.save", "square.and.arrow.down"},
    {"rename", "command.rename", "pencil"},
    {"close-current-tab", "command.closeCurrentTab", "xmark"},
    {"close-other-tabs", "command.closeOtherTabs", "rectangle.stack.badge.minus"},
    {"close-all-tabs", "command.closeAllTabs", "xmark.rectangle"},
    {"close-project", "command.closeProject", "folder"},
    {"close-project-and-tabs", "command.closeProjectAndTabs", "xmark.rectangle"},
    {"toggle-publishing-tools", "command.togglePublishingTools", "paperplane"},
    {"find", "command.findReplace", "magnifyingglass"},
    {"insert-image", "command.insertImage", "photo.badge.plus"},
    {"authorize-image-access", "menu.file.authorizeImageAccess", "folder.badge.questionmark"},
    {"refresh-images", "menu.editor.refreshImages", "arrow.clockwise"},
    {"copy-markdown", "command.copyStandardMarkdown", "doc.on.doc"},
    {"copy-rich-text", "command.copyRichText", "doc.on.doc"},
    {"copy-platform-content", "command.copyPlatformContent", "doc.on.doc"},
    {"preflight", "command.preflight", "checkmark.seal"},
    {"export-html", "export.html", "chevron.left.forwardslash.chevron.right"},
    {"export-pdf", "export.pdf", "doc.richtext"},
    {"export-long-image", "export.longImage", "photo"},
    {"focus", "command.focusMode", "scope"},
    {"typewriter", "command.typewriterMode", "keyboard"},
    {"previous-tab", "command.previousTab", "chevron.left.square"},
    {"next-tab", "command.nextTab", "chevron.right.square"},
    {"set-default-markdown-app", "command.setDefaultMarkdownApp", "doc.text"},
}};

const PlainRow& rowOf(WorkspaceCommand::Plain plain)
{
    // The enumerator's number is the row's index, so enum and table must change together. Too many
    // rows for plainCaseCount fail to compile, but a forgotten row shifts those after it and
    // leaves null pointers in the last.
    return plainRows[static_cast<size_t>(plain)];
}

// These rows hold the name of a format, not a whole command title, so title() has to treat them
// apart.
bool isExport(WorkspaceCommand::Plain plain)
{
    return plain == WorkspaceCommand::Plain::exportHTML || plain == WorkspaceCommand::Plain::exportPDF ||
           plain == WorkspaceCommand::Plain::exportLongImage;
}

QString platformSymbol(PreviewPlatform platform)
{
    switch (platform) {
    case PreviewPlatform::standard:
        return QStringLiteral("doc.richtext");
    case PreviewPlatform::zhihu:
        return QStringLiteral("text.bubble");
    case PreviewPlatform::toutiao:
        return QStringLiteral("newspaper");
    case PreviewPlatform::wechat:
        return QStringLiteral("quote.bubble");
    }
    return {};
}

// The payload's raw value, or nothing for a plain case.
QString payloadRawValue(const WorkspaceCommand::Value& value)
{
    // get_if gives null when the variant holds another alternative, so at most one of these
    // branches is taken.
    if (const auto* slash = std::get_if<SlashCommand>(&value))
        return slashCommandRawValue(*slash);
    if (const auto* platform = std::get_if<PreviewPlatform>(&value))
        return previewPlatformRawValue(*platform);
    if (const auto* theme = std::get_if<PublishingTheme>(&value))
        return publishingThemeRawValue(*theme);
    return {};
}

} // namespace

int WorkspaceCommand::casePosition() const
{
    if (const auto* plain = std::get_if<Plain>(&m_value))
        return static_cast<int>(*plain);
    // The variant's index is 1 for a quick insertion, 2 for a platform and 3 for a theme, hence
    // the - 1: 30 + 1 - 1 = 30, then 31 and 32. Reordering the alternatives of Value would change
    // these positions.
    return plainCaseCount + static_cast<int>(m_value.index()) - 1;
}

QString WorkspaceCommand::id() const
{
    if (const auto* plain = std::get_if<Plain>(&m_value))
        return QString::fromLatin1(rowOf(*plain).id);
    // The prefix keeps the kinds apart should two payloads share a raw value; heading1 becomes
    // "quick-heading1".
    if (std::holds_alternative<SlashCommand>(m_value))
        return QStringLiteral("quick-") + payloadRawValue(m_value);
    if (std::holds_alternative<PreviewPlatform>(m_value))
        return QStringLiteral("platform-") + payloadRawValue(m_value);
    return QStringLiteral("theme-") + payloadRawValue(m_value);
}

QString WorkspaceCommand::title(const AppLocalization& localization) const
{
    if (const auto* plain = std::get_if<Plain>(&m_value)) {
        const QString key = QString::fromLatin1(rowOf(*plain).titleKey);
        // Two lookups are needed here: "export.pdf" gives the name of the format, which then fills
        // the shared "command.exportFormat". Other plain titles are complete after one.
        if (isExport(*plain))
            return localization.localizedFormat(QStringLiteral("command.exportFormat"), {localizedString(key)});
        return localizedString(key);
    }
    if (const auto* slash = std::get_if<SlashCommand>(&m_value))
        return localization.localizedFormat(QStringLiteral("command.quickInsert"), {slashCommandTitle(*slash)});
    if (const auto* platform = std::get_if<PreviewPlatform>(&m_value))
        return localization.localizedFormat(QStringLiteral("command.switchPlatform"),
                                            {previewPlatformTitle(*platform)});
    // std::get throws if the variant holds something else. The three checks above have returned by
    // now, so only a theme can be left; a new alternative needs its own branch before this line.
    const PublishingTheme theme = std::get<PublishingTheme>(m_value);
    return localization.localizedFormat(QStringLiteral("command.theme"),
                                        {localizedString(publishingThemeTitleKey(theme))});
}

QString WorkspaceCommand::systemImageName() const
{
    if (const auto* plain = std::get_if<Plain>(&m_value))
        return QString::fromLatin1(rowOf(*plain).symbol);
    if (const auto* slash = std::get_if<SlashCommand>(&m_value))
        return slashCommandSystemImageName(*slash);
    if (const auto* platform = std::get_if<PreviewPlatform>(&m_value))
        return platformSymbol(*platform);
    // All themes share one symbol, so the payload is not looked at.
    return QStringLiteral("paintpalette");
}

QList<WorkspaceCommand> WorkspaceCommand::allPaletteCommands()
{
    QList<WorkspaceCommand> commands;
    // 29 plain commands, 4 platforms, 8 quick insertions and 10 themes make 51. The number only
    // saves reallocations; the list still grows correctly if it is out of date.
    commands.reserve(51);
    for (int position = 0; position < plainCaseCount; ++position) {
        // Counting positions works because the enumerators run from 0 without gaps up to
        // plainCaseCount - 1.
        const auto plain = static_cast<Plain>(position);
        // The switch has its own place in Settings; the palette never offers it.
        if (plain != Plain::togglePublishingTools)
            commands.append(plain);
    }
    // Platforms come before quick insertions here, although casePosition numbers them the other
    // way round; the palette's order is the order of these loops.
    for (PreviewPlatform platform : previewPlatformAllCases)
        commands.append(WorkspaceCommand::platform(platform));
    for (SlashCommand slash : slashCommandAllCases)
        commands.append(quickInsert(slash));
    for (PublishingTheme theme : publishingThemeAllCases)
        commands.append(WorkspaceCommand::theme(theme));
    return commands;
}

size_t qHash(const WorkspaceCommand& command, size_t seed)
{
    // Equal commands have the same position and raw value, and so the same hash. The position
    // separates payloads of different kinds with equal raw values, and it alone tells plain
    // commands apart, as their raw value is empty.
    return qHashMulti(seed, command.casePosition(), payloadRawValue(command.value()));
}

} // namespace lumaroo
