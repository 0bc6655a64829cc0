/*
 * Clicks the buttons of an ExportPanel and checks which commands come out, and compares its sample
 * page with the open document and template. PanelFixture hands the panel commands that export
 * nothing and merely record their arguments or count, so a test reads the outcome from the
 * fixture. The open document comes from the workspace's tabs, which the tests replace through
 * open() or empty to have none at all.
 */
#include "preview/panels/ExportPanel.h"

#include "platform/localization/Localization.h"
#include "preview/panels/ExportSamplePage.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

struct Call {
    ExportFormat format;
    PreviewPlatform platform;
    PublishingTheme theme;
};

struct PanelFixture {
    test::WorkspaceFixture w;
    QList<Call> exports;
    int markdownCopies = 0;
    int richCopies = 0;
    // The commands hold the fixture's address, so the panel is declared last and goes before the
    // list and counters they write to.
    std::unique_ptr<ExportPanel> panel;

    explicit PanelFixture(bool withCommands = true)
    {
        ExportPanel::Commands commands;
        // Without this block the commands stay empty functions, which is how the panel learns that
        // a button has nothing to run.
        if (withCommands) {
            commands.exportDocument = [this](ExportFormat f, PreviewPlatform p, PublishingTheme t) {
                exports << Call{f, p, t};
            };
            commands.copyStandardMarkdown = [this] { ++markdownCopies; };
            commands.copyRichText = [this] { ++richCopies; };
        }
        panel = std::make_unique<ExportPanel>(w.tabs(), w.status(), w.publishing(), w.localization, w.announcements(),
                                              commands);
        panel->resize(420, 700);
        panel->show();
    }

    void open(const QString& text)
    {
        DocumentSession session(text);
        w.tabs().setSessions({session});
        w.tabs().setActiveSessionID(session.id);
    }
};

} // namespace

TEST(ExportPanel, WithoutADocumentEveryButtonOnlyReportsIt)
{
    PanelFixture f;
    f.w.tabs().setSessions({}); // the welcome sample closed
    for (ExportFormat format : exportFormatAllCases) {
        f.panel->formatButton(format)->click();
    }
    f.panel->copyMarkdownButton()->click();
    f.panel->copyRichTextButton()->click();
    EXPECT_TRUE(f.exports.isEmpty());
    // The counters only go up, so a sum of 0 proves both are 0.
    EXPECT_EQ(f.markdownCopies + f.richCopies, 0);
    EXPECT_EQ(f.w.status().statusMessage(), localizedString("status.noOpenDocument"));
}

TEST(ExportPanel, ExportsAlwaysRenderForTheStandardPlatform)
{
    PanelFixture f;
    f.open("# Title\n\ntext\n");
    // Publishing and the Chinese platforms are switched on first, so that WeChat and its theme are
    // available choices and the export still has to ignore them.
    f.w.preferences->setPublishingEnabled(true);
    f.w.preferences->setShowsChinesePlatforms(true);
    f.w.publishing().setSelectedPlatform(PreviewPlatform::wechat);
    f.w.publishing().setSelectedTheme(PublishingTheme::midnight);
    f.panel->formatButton(ExportFormat::longImage)->click();
    f.panel->formatButton(ExportFormat::docx)->click();
    ASSERT_EQ(f.exports.size(), 2);
    EXPECT_EQ(f.exports[0].format, ExportFormat::longImage);
    EXPECT_EQ(f.exports[1].format, ExportFormat::docx);
    for (const Call& call : f.exports) {
        EXPECT_EQ(call.platform, PreviewPlatform::standard);
        EXPECT_EQ(call.theme, PublishingTheme::qingyu);
    }
    f.panel->copyMarkdownButton()->click();
    f.panel->copyRichTextButton()->click();
    EXPECT_EQ(f.markdownCopies, 1);
    EXPECT_EQ(f.richCopies, 1);
}

TEST(ExportPanel, ButtonsWithoutTheirCommandStayDisabled)
{
    PanelFixture f(false);
    EXPECT_FALSE(f.panel->formatButton(ExportFormat::pdf)->isEnabled());
    EXPECT_FALSE(f.panel->copyMarkdownButton()->isEnabled());
    EXPECT_FALSE(f.panel->copyRichTextButton()->isEnabled());
}

TEST(ExportPanel, SampleFollowsTheDocumentAndTheTemplate)
{
    PanelFixture f;
    f.w.tabs().setSessions({}); // the welcome sample closed
    EXPECT_EQ(f.panel->samplePage()->title(), localizedString("exportPreview.title"));
    // The front matter is skipped, and so is the heading without text. #Heading serves as the
    // title although no space follows the mark. The last line loses its quotation mark, bullet,
    // checkbox and bold marks, which leaves "a bold word".
    f.open("---\ntitle: x\n---\n#   \n#Heading\n> - [ ] a **bold** word\n");
    EXPECT_EQ(f.panel->samplePage()->title(), "Heading");
    EXPECT_EQ(f.panel->samplePage()->bodyText(), "a bold word");
    f.panel->chooseTemplate(ExportTemplate::compact);
    EXPECT_EQ(f.w.publishing().selectedExportTemplate(), ExportTemplate::compact);
    EXPECT_EQ(f.panel->samplePage()->sampleTemplate(), ExportTemplate::compact);
}

TEST(ExportPanel, SampleTitleSizesByTemplate)
{
    for (ExportTemplate exportTemplate : exportTemplateAllCases) {
        const double expected = exportTemplate == ExportTemplate::compact ? 15.6 : 16.64;
        EXPECT_NEAR(ExportSamplePage::metrics(exportTemplate).titleSize, expected, 1e-9);
    }
    const ExportSamplePage::Metrics clean = ExportSamplePage::metrics(ExportTemplate::clean);
    const ExportTemplateAppearance a = exportTemplateAppearance(ExportTemplate::clean);
    // The page is taken as 794 wide: half of what the text column leaves free is added to the
    // padding, then scaled and rounded. A padding of 40 and a column of 694 would give (40 + 50) *
    // 0.36 = 32.4, so 32.
    EXPECT_EQ(clean.margin, int(std::round((a.paddingHorizontal + (794 - a.maxWidth) * 0.5) * 0.36)));
    EXPECT_NEAR(clean.bodySize, a.bodyFontSize * 0.75, 1e-9);
}

TEST(ExportPanel, TemplatePickerTurnsIntoAMenuWhenNarrow)
{
    PanelFixture f;
    f.panel->show();
    // The panel has to be visible here, because Qt holds back the resize event of a hidden widget
    // until it is shown.
    f.panel->resize(1200, 700);
    EXPECT_TRUE(f.panel->showsSegmentedPicker());
    f.panel->resize(200, 700);
    EXPECT_FALSE(f.panel->showsSegmentedPicker());
}

} // namespace lumaroo
