/*
 * Checks what is on the clipboard after Markdown, rich text and platform copies, read back through
 * Qt's own clipboard. The fixture connects the workspace's copies to a pasteboard and opens one
 * active tab, whose text the copies work from. The tests then compare the formats as well as the
 * contents, so that a leftover format counts as a failure. The clipboard is shared by the whole
 * process, not owned by a fixture.
 */
#include "markdown/publish/MarkdownClipboardPayload.h"
#include "platform/localization/Localization.h"
#include "workspace/commands/ClipboardPasteboard.h"
#include "workspace/commands/WorkspaceCopies.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

struct ClipboardFixture {
    test::WorkspaceFixture w;
    ClipboardPasteboard pasteboard;

    explicit ClipboardFixture(const QString& text)
    {
        w.copies().setPasteboard(&pasteboard);
        // The Zhihu test copies for a Chinese platform, so publishing and those platforms are both
        // turned on.
        w.preferences->setPublishingEnabled(true);
        w.preferences->setShowsChinesePlatforms(true);
        DocumentSession tab(text);
        w.tabs().setSessions({tab});
        w.tabs().setActiveSessionID(tab.id);
    }

    // Qt may replace the data object with the next copy, so it is fetched anew for each check. It
    // can be null, hence the assertion before each use.
    static const QMimeData* contents() { return QGuiApplication::clipboard()->mimeData(); }
};

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

TEST(ClipboardCopy, AMarkdownCopyLeavesOnlyPlainText)
{
    const QString text = "---\ntitle: x\n---\n# 标题\n\n正文 text\n";
    ClipboardFixture f(text);
    f.w.copies().copyRichText(PreviewPlatform::standard);
    f.w.copies().copyMarkdown();
    ASSERT_TRUE(f.contents());
    EXPECT_EQ(f.contents()->formats(), QStringList{"text/plain"}) << "nothing of the rich copy before survives";
    // The front matter and the Chinese text come back unchanged, as this copy is the source and
    // not a rendering.
    EXPECT_EQ(f.contents()->text(), text);
}

TEST(ClipboardCopy, ARichCopyLeavesHTMLAndPlainText)
{
    const QString text = "# Title\n\n**Bold** and a [link](https://example.com).\n";
    for (const PreviewPlatform platform :
         {PreviewPlatform::standard, PreviewPlatform::toutiao, PreviewPlatform::wechat}) {
        ClipboardFixture f(text);
        f.w.copies().copyRichText(platform);
        // The expected payload is rendered directly with the qingyu theme and the clean template.
        // The fixture sets neither, so changing the workspace's defaults would break this
        // comparison.
        const auto payload = MarkdownRenderer::makeClipboardHTMLPayload(text, platform, PublishingTheme::qingyu,
                                                                        ExportTemplate::clean, std::nullopt);
        ASSERT_TRUE(f.contents());
        EXPECT_EQ(sorted(f.contents()->formats()), QStringList({"text/html", "text/plain"}));
        EXPECT_EQ(f.contents()->html(), payload.html);
        EXPECT_EQ(f.contents()->text(), payload.plainText);
    }
}

TEST(ClipboardCopy, ThePlatformCopyForZhihuIsMarkdownWithAWarningForLocalImages)
{
    const QString text = "# T\n\n![a](images/a.png)\n";
    ClipboardFixture f(text);
    f.w.publishing().setSelectedPlatform(PreviewPlatform::zhihu);
    f.w.copies().copyPlatformContent();
    ASSERT_TRUE(f.contents());
    EXPECT_EQ(f.contents()->formats(), QStringList{"text/plain"});
    EXPECT_EQ(f.contents()->text(), text);
    // The relative path images/a.png makes the image a local one. The text is still copied as it
    // stands, and only the status carries the warning.
    EXPECT_EQ(f.w.status().statusMessage(), localizedString("status.copiedZhihuMarkdownWithImageWarn"));
}

} // namespace lumaroo
