/*
 * Checks what the copy commands put on the pasteboard and what the print command hands to the web
 * export service, together with the status message each leaves. CopyFixture wires a recording
 * pasteboard into a workspace fixture; a test opens one document in it, runs a command, then
 * compares the recorded write with a payload built directly by the renderer. Status texts are
 * compared through the same localization, so the checks follow the keys and not the wording. The
 * print test swaps in a fake export service whose lock and failure the test sets by hand.
 */
#include "document/editing/EditorContentParticipantFakes.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "export/page/ExportError.h"
#include "export/page/WebExportOperations.h"
#include "markdown/publish/MarkdownClipboardPayload.h"
#include "platform/localization/Localization.h"
#include "support/TemporaryDirectory.h"
#include "workspace/commands/Pasteboard.h"
#include "workspace/commands/WorkspaceCopies.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceExport.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {

namespace {

// Keeps the writes in order instead of overwriting, so a test can tell one write from two and can
// compare the results of two copies.
struct RecordingPasteboard final : Pasteboard {
    QList<Contents> writes;
    void replaceContents(const Contents& contents) override { writes.append(contents); }
};

// Stands in for the export service. A print is recorded, then either fails or takes the lock, and
// nothing here releases that lock: the test must clear it to print again.
struct FakeWebExports final : WebExportOperations {
    QList<WebExportRequest> printed;
    bool locked = false;
    // When set, print() throws with this text as the reason and leaves the lock as it was.
    std::optional<QString> failure;

    // The co_return makes these bodies coroutines, so they give back a finished task even though
    // they do nothing.
    QCoro::Task<> exportPDF(WebExportRequest, QString) override { co_return; }
    QCoro::Task<> exportLongImage(WebExportRequest, QString) override { co_return; }
    QCoro::Task<> print(WebExportRequest request, QWidget*) override
    {
        // Recorded before the failure check, so a print that throws still counts as an attempt.
        printed.append(request);
        if (failure)
            throw ExportError::failed(*failure);
        // The real service holds its lock until the print job ends.
        locked = true;
        co_return;
    }
    bool isPrintLocked() const override { return locked; }
};

// The workspace is given the address of the pasteboard member, so a CopyFixture must stay where it
// was built and not be copied or moved.
struct CopyFixture {
    test::WorkspaceFixture w;
    RecordingPasteboard pasteboard;

    CopyFixture()
    {
        w.copies().setPasteboard(&pasteboard);
        // Platform copies are refused while publishing is off. It is switched on here so that a
        // test meets that guard only by switching it off again.
        w.preferences->setPublishingEnabled(true);
        w.preferences->setShowsChinesePlatforms(true);
    }

    // Replaces the whole tab list with one active tab. Without a file URL the document has no
    // folder, so relative images have nothing to be resolved against.
    void open(const QString& text, const std::optional<QUrl>& fileURL = std::nullopt)
    {
        DocumentSession tab(text);
        tab.fileURL = fileURL;
        w.tabs().setSessions({tab});
        w.tabs().setActiveSessionID(tab.id);
    }

    // Builds the text that a rich copy appends to its status. It uses the fixture's own
    // localization, so the expected and the actual text are in the same language.
    QString detail(const MarkdownRenderer::ClipboardHTMLPayload& payload)
    {
        return MarkdownRenderer::copyDetailSummary(payload, [this](const QString& key, const QVariantList& arguments) {
            return w.localization.localizedFormat(key, arguments);
        });
    }
};

// Gives the expected pasteboard content straight from the renderer, without going through the
// workspace. The folder is the one in which relative images are looked up; leave it out for a
// document without a file.
MarkdownRenderer::ClipboardHTMLPayload payloadOf(const QString& text, PreviewPlatform platform, PublishingTheme theme,
                                                 const std::optional<QString>& folder = std::nullopt)
{
    return MarkdownRenderer::makeClipboardHTMLPayload(text, platform, theme, ExportTemplate::clean, folder);
}

} // namespace

TEST(CopyCommands, MarkdownCopyPutsOnlyTheWholeTextAsPlainText)
{
    CopyFixture f;
    // The front matter is there to show that a Markdown copy keeps it, where a copy of the body
    // alone would begin at the heading.
    const QString text = "---\ntitle: x\n---\n# Hello\n";
    f.open(text);
    f.w.copies().copyMarkdown();
    ASSERT_EQ(f.pasteboard.writes.size(), 1);
    // The empty second part means that no HTML is offered beside the plain text.
    EXPECT_EQ(f.pasteboard.writes[0], (Pasteboard::Contents{text, std::nullopt}));
    EXPECT_EQ(f.w.status().statusMessage(), localizedString("status.copiedStandardMarkdown"));
}

TEST(CopyCommands, CopyTargetsStopAtTheirGuardsInOrder)
{
    CopyFixture f;
    // With no tab and publishing off, two guards could stop the platform copy. The message shows
    // which one is asked first.
    f.w.tabs().setSessions({});
    f.w.preferences->setPublishingEnabled(false);
    f.w.copies().copyPlatformContent();
    EXPECT_EQ(f.w.status().statusMessage(), localizedString("publishing.enableInSettings")) << "publishing before the tab";
    const std::function<void()> commands[] = {[&] { f.w.copies().copyMarkdown(); },
                                              [&] { f.w.copies().copyAsRichText(); },
                                              [&] { f.w.exporting().printPreview(); }};
    // The status is reset before each command; otherwise the message left by the previous one
    // would satisfy the check.
    for (const std::function<void()>& command : commands) {
        f.w.status().setStatusMessage("x");
        command();
        EXPECT_EQ(f.w.status().statusMessage(), localizedString("status.noOpenDocument"));
    }

    f.open("text");
    // Marked text is input that an input method has not committed yet. The editor is registered
    // under the active session's id, so the copies find it and refuse rather than copy
    // half-entered text.
    auto editor = std::make_shared<test::FakeSourceEditor>("source", f.w.tabs().activeSession().id, "text");
    f.w.editorContentBoundary().registerParticipant(editor, f.w.tabs().activeSession().id);
    editor->hasMarkedText = true;
    f.w.copies().copyMarkdown();
    f.w.copies().copyAsRichText();
    EXPECT_TRUE(f.pasteboard.writes.isEmpty());
    EXPECT_EQ(f.w.status().statusMessage(), localizedString("editor.content.inputInProgress"));
}

TEST(CopyCommands, RichCopyWritesHTMLAndPlainTextWithTheCountedWarnings)
{
    // No title: a missing-title warning. A relative image: a local-image warning, reported by the copy's detail.
    const QString warned = "Body text.\n\n![](missing.png)\n";
    struct Case {
        const char* name;
        QString text;
        PreviewPlatform platform;
        QSet<QString> disabled;
        QString statusKey;
        // The number filled into the status text. Without it the key is looked up as it stands,
        // with no argument.
        std::optional<int> count;
    };
    // The warned text has two faults, a missing title and a local image. The local image is left
    // out of the count, so toutiao and wechat report 1. With missing-title switched off the count
    // falls to 0 and the status without warnings is used.
    const Case cases[] = {
        {"standard never counts", warned, PreviewPlatform::standard, {}, "status.copiedRichText", std::nullopt},
        {"toutiao counts all but local images",
         warned,
         PreviewPlatform::toutiao,
         {},
         "status.copiedToutiaoWithWarnings",
         1},
        {"a switched-off rule is not counted",
         warned,
         PreviewPlatform::toutiao,
         {"missing-title"},
         "status.copiedToutiaoRichText",
         std::nullopt},
        {"wechat with only local images",
         "# Title\n\n## Part\n\n![alt](missing.png)\n",
         PreviewPlatform::wechat,
         {},
         "status.copiedWechatHTML",
         std::nullopt},
        {"wechat with warnings", warned, PreviewPlatform::wechat, {}, "status.copiedWechatWithWarnings", 1},
    };
    for (const Case& c : cases) {
        CopyFixture f;
        f.open(c.text);
        f.w.publishing().setDisabledPreflightRuleIDs(c.disabled);
        f.w.copies().copyRichText(c.platform);
        // No theme was selected and the document has no folder, so the expected payload uses
        // qingyu for every platform and passes no folder.
        const auto payload = payloadOf(c.text, c.platform, PublishingTheme::qingyu);
        ASSERT_EQ(f.pasteboard.writes.size(), 1) << c.name;
        EXPECT_EQ(f.pasteboard.writes[0], (Pasteboard::Contents{payload.plainText, payload.html})) << c.name;
        const QString status =
            c.count ? f.w.localization.localizedFormat(c.statusKey, {*c.count}) : localizedString(c.statusKey);
        // The detail follows the status directly. This is where the local image is reported,
        // although it is not counted.
        EXPECT_EQ(f.w.status().statusMessage(), status + f.detail(payload)) << c.name;
    }
}

TEST(CopyCommands, OnlyTheWeChatCopyKeepsTheSelectedTheme)
{
    const QString text = "# Title\n\n## Part\n\n> quoted\n";
    QList<PublishingTheme> others;
    // Any theme but qingyu will do. With qingyu selected, a copy that ignored the selection would
    // look the same as one that kept it.
    for (const PublishingTheme theme : publishingThemeAllCases) {
        if (theme != PublishingTheme::qingyu)
            others.append(theme);
    }
    ASSERT_FALSE(others.isEmpty());
    CopyFixture f;
    f.open(text);
    f.w.publishing().setSelectedTheme(others.first());
    f.w.copies().copyRichText(PreviewPlatform::wechat);
    // Same document and same selected theme as the copy before, so a difference in theme can come
    // only from the platform.
    f.w.copies().copyRichText(PreviewPlatform::standard);
    ASSERT_EQ(f.pasteboard.writes.size(), 2);
    EXPECT_EQ(f.pasteboard.writes[0].html, payloadOf(text, PreviewPlatform::wechat, others.first()).html);
    EXPECT_EQ(f.pasteboard.writes[1].html, payloadOf(text, PreviewPlatform::standard, PublishingTheme::qingyu).html);
}

TEST(CopyCommands, RichCopyEmbedsImagesBesideTheDocument)
{
    test::TemporaryDirectory folder;
    // A real picture is needed, since the copy has to read the file to embed it as a data URL.
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(folder.filePath("pic.png")));
    const QString text = "# Title\n\n![pic](pic.png)\n";
    CopyFixture f;
    // doc.md itself is never written. The text comes from the tab, and the URL only tells in which
    // folder pic.png is found.
    f.open(text, QUrl::fromLocalFile(folder.filePath("doc.md")));
    f.w.copies().copyRichText(PreviewPlatform::toutiao);
    ASSERT_EQ(f.pasteboard.writes.size(), 1);
    ASSERT_TRUE(f.pasteboard.writes[0].html);
    EXPECT_TRUE(f.pasteboard.writes[0].html->contains("data:image/png;base64,"));
    // With the folder known, the copy detail still has something to say about the image.
    EXPECT_FALSE(f.detail(payloadOf(text, PreviewPlatform::toutiao, PublishingTheme::qingyu, folder.path())).isEmpty());
}

TEST(CopyCommands, ThePlatformCopyFollowsTheEffectivePlatform)
{
    struct Case {
        const char* name;
        PreviewPlatform platform;
        QString text;
        std::optional<QString> statusKey; // none: a rich copy
    };
    // The zhihu cases mark the edges of the image warning: an image in the front matter does not
    // count, a relative path does, and http, https, file and data addresses do not, whatever the
    // case of their letters.
    const Case cases[] = {
        {"standard copies Markdown", PreviewPlatform::standard, "# T\n", "status.copiedStandardMarkdown"},
        {"zhihu with an image only in the front matter", PreviewPlatform::zhihu,
         "---\ncover: ![c](cover.png)\n---\n# T\n", "status.copiedZhihuMarkdown"},
        {"zhihu with a relative image", PreviewPlatform::zhihu, "# T\n\n![a](img/a.png)\n",
         "status.copiedZhihuMarkdownWithImageWarn"},
        {"zhihu with web, file and data images in any case", PreviewPlatform::zhihu,
         "![a](HTTPS://x/a.png) ![b](http://x/b.png) ![c](File:///c.png) ![d](DATA:image/png;base64,AA)",
         "status.copiedZhihuMarkdown"},
        {"toutiao copies rich text", PreviewPlatform::toutiao, "# T\n", std::nullopt},
    };
    for (const Case& c : cases) {
        CopyFixture f;
        f.w.publishing().setSelectedPlatform(c.platform);
        f.open(c.text);
        f.w.copies().copyPlatformContent();
        ASSERT_EQ(f.pasteboard.writes.size(), 1) << c.name;
        // A Markdown copy leaves the text as it is even when it warns about images. For a rich
        // copy it is enough here that HTML was written, since other tests compare its content.
        if (c.statusKey) {
            EXPECT_EQ(f.pasteboard.writes[0], (Pasteboard::Contents{c.text, std::nullopt})) << c.name;
            EXPECT_EQ(f.w.status().statusMessage(), localizedString(*c.statusKey)) << c.name;
        } else {
            EXPECT_TRUE(f.pasteboard.writes[0].html) << c.name;
        }
    }
}

TEST(PrintCommand, PrintsTheActiveDocumentOnceAtATime)
{
    CopyFixture f;
    FakeWebExports exports;
    f.w.exporting().setWebExportOperations(&exports);
    test::TemporaryDirectory folder;
    f.open("# Printed\n", QUrl::fromLocalFile(folder.filePath("doc.md")));
    f.w.publishing().setSelectedExportTemplate(ExportTemplate::clean);
    // Selected so that the checks below mean something: the print must ask for the standard
    // platform in spite of it.
    f.w.publishing().setSelectedPlatform(PreviewPlatform::wechat);
    f.w.status().setStatusMessage("before");
    f.w.exporting().printPreview();
    ASSERT_EQ(exports.printed.size(), 1);
    EXPECT_EQ(exports.printed[0].markdown, "# Printed\n");
    EXPECT_EQ(exports.printed[0].platform, PreviewPlatform::standard);
    EXPECT_EQ(exports.printed[0].theme, PublishingTheme::qingyu);
    EXPECT_EQ(exports.printed[0].baseDirectory, QDir(folder.path()).absolutePath());
    // A print that succeeds leaves the earlier status in place.
    EXPECT_EQ(f.w.status().statusMessage(), "before");

    // The fake still holds the lock from the first print, so this request is dropped before it
    // reaches the service and the list stays at one.
    f.w.exporting().printPreview();
    EXPECT_EQ(exports.printed.size(), 1) << "a second print while one runs is ignored";
    EXPECT_EQ(f.w.status().statusMessage(), "before");

    // Releasing the lock lets the next request through to the service, where it is recorded as the
    // second and then fails.
    exports.locked = false;
    exports.failure = "no printer";
    f.w.exporting().printPreview();
    EXPECT_EQ(exports.printed.size(), 2);
    EXPECT_EQ(f.w.status().statusMessage(), f.w.localization.localizedFormat("status.printFailed", {QString("no printer")}));
}

} // namespace lumaroo
