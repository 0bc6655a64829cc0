#pragma once

#include "markdown/page/PreviewPlatform.h"
#include "markdown/page/PublishingTheme.h"
#include "workspace/commands/SlashCommand.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <cstddef>
#include <functional>
#include <variant>

namespace lumaroo {

class AppLocalization;

// A command of the command palette: a quick insertion, a publishing platform, a publishing theme or one
// of the plain commands. Its identifier, title and symbol depend on the case and the payload alone.
class WorkspaceCommand final {
public:
    enum class Plain {
        newDocument,
        open,
        openProject,
        openContainingProject,
        newProjectFile,
        newProjectFolder,
        save,
        rename,
        closeCurrentTab,
        closeOtherTabs,
        closeAllTabs,
        closeProject,
        closeProjectAndTabs,
        togglePublishingTools,
        find,
        insertImage,
        authorizeImageAccess,
        refreshImages,
        copyMarkdown,
        copyRichText,
        copyPlatformContent,
        runPreflight,
        exportHTML,
        exportPDF,
        exportLongImage,
        focusMode,
        typewriterMode,
        previousTab,
        nextTab,
        setDefaultMarkdownApp,
    };
    static constexpr int plainCaseCount = 30;

    using Value = std::variant<Plain, SlashCommand, PreviewPlatform, PublishingTheme>;

    WorkspaceCommand(Plain plain) : m_value(plain) {}
    static WorkspaceCommand quickInsert(SlashCommand command) { return WorkspaceCommand(Value(command)); }
    static WorkspaceCommand platform(PreviewPlatform platform) { return WorkspaceCommand(Value(platform)); }
    static WorkspaceCommand theme(PublishingTheme theme) { return WorkspaceCommand(Value(theme)); }

    const Value& value() const { return m_value; }
    // The case's position: the plain cases 0 to 29 in order, then quick insertion 30, platform 31, theme 32.
    int casePosition() const;

    // The stable identifier: fixed per plain case; "quick-", "platform-" or "theme-" and the payload's raw value.
    QString id() const;
    // Read anew on every call, so that a change of interface language shows at the next read.
    QString title(const AppLocalization& localization) const;
    QString systemImageName() const;

    // The commands the palette offers, in its order: the plain commands without the publishing-tools switch,
    // the four platforms, the eight quick insertions and the ten themes (51).
    static QList<WorkspaceCommand> allPaletteCommands();

    bool operator==(const WorkspaceCommand&) const = default;

private:
    explicit WorkspaceCommand(Value value) : m_value(value) {}
    Value m_value;
};

// Agrees with equality: the case's position and, for a payload case, the payload's raw value.
size_t qHash(const WorkspaceCommand& command, size_t seed = 0);

} // namespace lumaroo

template <> struct std::hash<lumaroo::WorkspaceCommand> {
    size_t operator()(const lumaroo::WorkspaceCommand& command) const { return lumaroo::qHash(command); }
};
