// Copying on its own, over a context of the test's making rather than a whole workspace: the Markdown copy puts
// exactly the tab's text, front matter and all, on the pasteboard, and a copy without a pasteboard reports the
// same and writes nothing.

#include "workspace/commands/WorkspaceCopies.h"
#include "platform/localization/Localization.h"
#include "workspace/commands/Pasteboard.h"
#include "workspace/support/ComponentContext.h"
#include "workspace/tabs/DocumentSession.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// Stands in for the system pasteboard and keeps each write in order, so a test sees both the
// contents and the number of writes.
struct RecordingPasteboard final : Pasteboard {
    QList<Contents> writes;
    void replaceContents(const Contents& contents) override { writes.append(contents); }
};

// Holds one active tab with the given text. Every guard among the callbacks answers yes, so
// nothing but the pasteboard can make a copy differ between runs.
struct CopiesOverAContext : test::ComponentContext {
    explicit CopiesOverAContext(const QString& text)
    {
        // The copies member is already built when this body runs, so it has to look the tab up
        // when a copy is made. The session's id is read from the same object that was stored,
        // which makes the active id match the tab.
        const DocumentSession tab(text);
        tabs.storeSessions({tab});
        tabs.storeActiveSessionID(tab.id);
    }

    // Declared before the copies, so it is destroyed after them and the address given to
    // setPasteboard stays valid for as long as they exist.
    RecordingPasteboard pasteboard;
    WorkspaceCopies copies{context,
                           WorkspaceCopies::Callbacks{
                               .requireOpenDocument = [] { return true; },
                               .confirmEditorContent = [](QUuid) { return true; },
                               .ensurePublishingEnabled = [] { return true; },
                               .effectivePublishingPlatform = [] { return PreviewPlatform::standard; },
                               .selectedTheme = [] { return PublishingTheme::qingyu; },
                               .selectedExportTemplate = [] { return ExportTemplate::clean; },
                               .disabledPreflightRuleIDs = [] { return QSet<QString>(); },
                               .activeDocumentDirectoryURL = [] { return std::optional<QUrl>(); },
                               .assetFolderAccessURL = [](const std::optional<QUrl>&) { return std::optional<QUrl>(); },
                               .selectedProjectURL = [] { return std::optional<QUrl>(); },
                           }};
};

// The front matter and the final line break are what a copy that rendered or trimmed the text
// would lose.
const QString withFrontMatter = QStringLiteral("---\ntitle: T\n---\n# Title\n\nBody\n");

TEST(WorkspaceCopies, TheMarkdownCopyWritesExactlyTheTabsTextWhereThereIsAPasteboard)
{
    for (bool withPasteboard : {true, false}) {
        // A new fixture for each pass keeps the first pass's write from showing up in the second.
        CopiesOverAContext f(withFrontMatter);
        if (withPasteboard)
            f.copies.setPasteboard(&f.pasteboard);
        f.copies.copyMarkdown();
        // One write of the unchanged text with the second member empty, or no write at all without
        // a pasteboard.
        const QList<Pasteboard::Contents> expected = withPasteboard
                                                         ? QList<Pasteboard::Contents>{{withFrontMatter, std::nullopt}}
                                                         : QList<Pasteboard::Contents>{};
        EXPECT_EQ(f.pasteboard.writes, expected);
        // Checked in both passes: the status line reports the copy even when there is no
        // pasteboard to write to.
        EXPECT_EQ(f.status.statusMessage(), localizedString(QStringLiteral("status.copiedStandardMarkdown")));
    }
}

} // namespace
} // namespace lumaroo
