/*
 * Runs exports through a real workspace holding one tab, with scripted dialogs and a fake in place
 * of the web exports, and compares the files, alerts and status messages that come out. HTML
 * results are compared byte for byte with a page the test builds from the same rendering
 * functions. DOCX results arrive later, so those tests wait for the exportFinished signal. The
 * write that fails midway runs in a child process started from this same test program, which
 * reports back on its standard output.
 */
#include "export/page/WebExportOperations.h"
#include "markdown/page/MarkdownDocumentPage.h"
#include "markdown/page/MarkdownLocalImages.h"
#include "markdown/publish/MarkdownWeChatStyling.h"
#include "markdown/render/MarkdownBlockRenderer.h"
#include "persistence/files/MarkdownFileIO.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "support/TemporaryDirectory.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/WorkspaceExport.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace lumaroo {
namespace {

using namespace MarkdownRenderer;

// Looks the key up at the moment of the call; the tests that compare with it set up EnglishTexts
// first, so that both sides are in the same language.
QString text(const char* key)
{
    return localizedString(QString::fromLatin1(key));
}

// Scripted answers, with a moment to act just before an alert is answered.
class HookedDialogs final : public Dialogs {
public:
    ScriptedDialogs script;
    // May stay empty, in which case alerts go straight to the script.
    std::function<void(const Alert&)> beforeAlertAnswer;

    // The hook runs before the scripted answer is taken, so whatever it changes on disk or in the
    // tab is already in place when the exporter learns which button was chosen.
    int runAlert(const Alert& alert) override
    {
        if (beforeAlertAnswer)
            beforeAlertAnswer(alert);
        return script.runAlert(alert);
    }
    TextPromptAnswer runTextPrompt(const TextPrompt& prompt) override { return script.runTextPrompt(prompt); }
    FieldsPromptAnswer runFieldsPrompt(const FieldsPrompt& prompt) override { return script.runFieldsPrompt(prompt); }
    std::optional<QUrl> chooseFolder(const FolderChoice& choice) override { return script.chooseFolder(choice); }
    QList<QUrl> chooseFiles(const FileChoice& choice) override { return script.chooseFiles(choice); }
    std::optional<QUrl> chooseSaveLocation(const SaveLocationChoice& choice) override
    {
        return script.chooseSaveLocation(choice);
    }
};

// Writes what it is asked for, or fails with the error it was given.
class FakeWebExports final : public WebExportOperations {
public:
    // Filled before a failure is thrown, so a failed export is recorded here too.
    QList<std::pair<WebExportRequest, QString>> requests;
    std::optional<QString> failure;

    // Not a coroutine itself: it hands back the task made by produce, whose by-value parameters
    // keep the request and destination alive in the coroutine's own frame.
    QCoro::Task<> exportPDF(WebExportRequest request, QString destination) override
    {
        return produce(std::move(request), std::move(destination), "%PDF");
    }
    QCoro::Task<> exportLongImage(WebExportRequest request, QString destination) override
    {
        return produce(std::move(request), std::move(destination), "PNG");
    }
    QCoro::Task<> print(WebExportRequest, QWidget*) override { co_return; }
    bool isPrintLocked() const override { return false; }

private:
    // There is no co_await inside, so once started it runs to its end without yielding. An error
    // thrown here is kept in the task and reaches whoever awaits it, not the caller of exportPDF
    // or exportLongImage.
    QCoro::Task<> produce(WebExportRequest request, QString destination, QByteArray bytes)
    {
        requests.append({request, destination});
        if (failure)
            throw std::runtime_error(failure->toStdString());
        QFile file(destination);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        co_return;
    }
};

// A workspace with one tab of folder/Notes.md holding the given text.
struct ExportFixture {
    // The workspace is declared after the defaults, clock, runner, dialogs, localization and
    // preferences it is built from. Members are destroyed in reverse order, so it goes before
    // them; keep that order when adding a service.
    test::TemporaryDirectory root;
    UserDefaults defaults;
    ManualClock clock;
    ManualTaskRunner runner{clock};
    HookedDialogs dialogs;
    AppLocalization localization{defaults, {{QStringLiteral("en-US")}, QLocale(QLocale::English)}};
    std::unique_ptr<WritingPreferences> preferences;
    std::unique_ptr<MarkdownWorkspace> workspace;
    FakeWebExports web;
    QList<QUrl> revealed;
    QUuid id;

    explicit ExportFixture(const QString& markdown)
    {
        preferences = std::make_unique<WritingPreferences>(defaults, false, QStringList{QStringLiteral("en-US")});
        MarkdownWorkspace::Services services{defaults, runner, dialogs, localization, clock};
        services.defaultApplication = DefaultMarkdownApplication(QProcessEnvironment(), QStringLiteral("/nonexistent"));
        workspace = std::make_unique<MarkdownWorkspace>(services, *preferences);
        workspace->exporting().setWebExportOperations(&web);
        // Replaces the real file manager with a list, so a test can check which file would have
        // been shown.
        workspace->commands().setFileManagerRevealer([this](const QUrl& url) { revealed.append(url); });
        QDir().mkpath(path("folder"));
        write("folder/Notes.md", markdown.toUtf8());
        // The tab is loaded from the file just written, not made from text, so it has a location
        // on disk against which relative image paths such as pic.png can be resolved.
        const DocumentSession tab = DocumentSession::initLoadedFile(
            MarkdownFileStore().readFileSnapshot(url("folder/Notes.md")), std::nullopt, std::nullopt, {});
        id = tab.id;
        workspace->tabs().setSessions({tab});
        workspace->tabs().setActiveSessionID(tab.id);
    }

    MarkdownWorkspace* operator->() { return workspace.get(); }
    QString path(const QString& name) const { return root.filePath(name); }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }
    // The directory of the open document, in the cleaned form that the web export request is
    // compared with.
    std::optional<QString> base() const { return QDir::cleanPath(path("folder")); }

    // A failed ASSERT_TRUE returns from this helper alone, and needs it to return void; the test
    // that called it carries on.
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // The marker keeps a file that is absent apart from one that is there but empty.
    QByteArray read(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    void writeImage(const QString& name) const
    {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(path(name), "PNG"));
    }

    // Starts at beginExport with the destination already known, so no save panel is involved; the
    // panel is reached through exportDocument, in the last test.
    void exportTo(ExportFormat format, const QString& name, PreviewPlatform platform = PreviewPlatform::standard,
                  ExportTemplate exportTemplate = ExportTemplate::clean)
    {
        workspace->exporting().beginExport(format, url(name), platform, PublishingTheme::qingyu, exportTemplate);
    }
};

TEST(DocumentExport, TheWeChatPageIsTheStyledArticleInTheCleanLightPage)
{
    const QString markdown = "# Title\n\nSee [the site](https://example.com) and ![pic](pic.png).\n";
    ExportFixture f(markdown);
    f.writeImage("folder/pic.png");
    // One button index for each alert, in the order they appear. Here 1 dismisses the alert after
    // the export, where 0 would show the file.
    f.dialogs.script.alertAnswers = {1};
    // Asks for the newsletter template although the expected page below uses the clean one: for
    // this platform the chosen template must make no difference.
    f.exportTo(ExportFormat::html, "out.html", PreviewPlatform::wechat, ExportTemplate::newsletter);

    const PublishingTheme theme = PublishingTheme::qingyu;
    // The expected article takes the steps in order: render the body, inline the images, move
    // external links to the references, then apply the inline styles. Each step works on the HTML
    // of the one before.
    const LocalImageInliningOutcome images =
        inlineLocalImages(renderBodyHTML(markdown), f.base(), OutputPurpose::export_);
    const QString styled = applyWeChatInlineStyles(moveExternalLinksToReferences(images.html, theme).html, theme);
    // The font names use &quot; because the whole text ends up inside a double-quoted style
    // attribute, which a plain quote would end early.
    const QString wrapper =
        "max-width: 677px; margin: 0 auto; padding: 24px 18px 38px; color: #2f3a3c; font-size: 16px; "
        "line-height: 1.88; letter-spacing: 0; font-family: -apple-system-font, BlinkMacSystemFont, "
        "&quot;PingFang SC&quot;, &quot;Hiragino Sans GB&quot;, &quot;Microsoft YaHei&quot;, Arial, sans-serif; "
        "box-sizing: border-box";
    const QString article = "\n<article style=\"" + wrapper + "\">\n" + styled + "\n</article>";
    const QString expected = forceLightAppearance(wrapBarePageHTML(article), ExportTemplate::clean);
    EXPECT_EQ(f.read("out.html"), expected.toUtf8());
    // Without this count the comparison above would also hold if the image had been inlined on
    // neither side.
    EXPECT_EQ(images.inlined, 1);
    EXPECT_EQ(f->status().statusMessage(),
              f.localization.localizedFormat("status.exported", {exportFormatTitle(ExportFormat::html)}));
}

TEST(DocumentExport, OtherPlatformsGetTheFullPageOfTheirTemplate)
{
    const QString markdown = "# Title\n\n![pic](pic.png)\n";
    ExportFixture f(markdown);
    f.writeImage("folder/pic.png");
    f.dialogs.script.alertAnswers = {1};
    // Unlike the WeChat case, the template counts here: compact goes into both the page rendering
    // and the light appearance that the expected text is built with.
    f.exportTo(ExportFormat::html, "out.html", PreviewPlatform::zhihu, ExportTemplate::compact);

    const QString page = renderDocumentHTML(markdown, PreviewPlatform::zhihu, PublishingTheme::qingyu,
                                            ExportTemplate::compact, OutputPurpose::export_);
    const QString expected =
        forceLightAppearance(inlineLocalImages(page, f.base(), OutputPurpose::export_).html, ExportTemplate::compact);
    EXPECT_EQ(f.read("out.html"), expected.toUtf8());
}

TEST(DocumentExport, AMissingImageWritesNothingAndRetryWritesTheSameDestinationOnceItIsBack)
{
    ExportFixture f("![pic](pic.png)\n");
    test::EnglishTexts english(f.localization);
    QList<Dialogs::Alert> alerts;
    // The first alert finds pic.png missing, and the hook writes it before answer 0 starts the
    // retry. The second alert then reports success, the hook leaves the disk alone, and answer 1
    // closes it.
    f.dialogs.beforeAlertAnswer = [&](const Dialogs::Alert& alert) {
        alerts.append(alert);
        if (alerts.size() == 1)
            f.writeImage("folder/pic.png");
    };
    f.dialogs.script.alertAnswers = {0, 1}; // retry, then close
    f.exportTo(ExportFormat::html, "out.html");

    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts[0].style, Dialogs::AlertStyle::warning);
    EXPECT_EQ(alerts[0].buttons, (QStringList{text("alert.export.retry"), text("command.close")}));
    EXPECT_TRUE(alerts[0].informativeText.contains("pic.png")) << alerts[0].informativeText.toStdString();
    EXPECT_EQ(alerts[1].style, Dialogs::AlertStyle::informational);
    EXPECT_TRUE(f.dialogs.script.saveLocationChoices.isEmpty()) << "a retry asks for no destination";
    EXPECT_TRUE(f.read("out.html").contains("data:image/png;base64,"));
    EXPECT_EQ(f->status().statusMessage(),
              f.localization.localizedFormat("status.exported", {exportFormatTitle(ExportFormat::html)}));
}

TEST(DocumentExport, AnEditBeforeRetryRefusesTheRetry)
{
    ExportFixture f("![pic](pic.png)\n");
    test::EnglishTexts english(f.localization);
    f.dialogs.beforeAlertAnswer = [&](const Dialogs::Alert&) {
        // The image is put back as well, so a missing picture cannot be why the retry is refused;
        // only the edit is left as the reason.
        f.writeImage("folder/pic.png");
        ASSERT_TRUE(f->editing().updateSessionCursor("edited\n", {7, 0}, f.id));
    };
    f.dialogs.script.alertAnswers = {0};
    f.exportTo(ExportFormat::html, "out.html");

    EXPECT_FALSE(QFile::exists(f.path("out.html")));
    // The refusal appears in the status message alone: the count below stays at the one alert that
    // offered the retry.
    EXPECT_EQ(f->status().statusMessage(), text("editor.content.changedDuringAction"));
    EXPECT_EQ(f.dialogs.script.alerts.size(), 1);
}

TEST(DocumentExport, AFailedHTMLExportLeavesAnExistingFileUntouched)
{
    // This image is never written and the alert is closed instead of retried, so the export ends
    // before it may touch the destination.
    ExportFixture f("![pic](missing.png)\n");
    f.write("out.html", "earlier export");
    f.dialogs.script.alertAnswers = {1};
    f.exportTo(ExportFormat::html, "out.html");
    EXPECT_EQ(f.read("out.html"), "earlier export");
}

// A job that fails at once may finish before the export call returns, the signal with it; a
// spy's wait() only counts signals that come while it waits.
bool exportHasFinished(QSignalSpy& finished)
{
    // Gives up after 60 seconds and returns false, which the callers turn into a test failure.
    return !finished.isEmpty() || finished.wait(60000);
}

TEST(DocumentExport, DocxIsBuiltAndWrittenOffTheMainThread)
{
    ExportFixture f("# Title\n\nSome text for the document.\n");
    f.dialogs.script.alertAnswers = {1, 1};
    // Has to exist before the export starts, since a signal sent earlier would not be counted.
    QSignalSpy finished(&f->exporting(), &WorkspaceExport::exportFinished);

    f.exportTo(ExportFormat::docx, "out.docx");
    ASSERT_TRUE(exportHasFinished(finished));
    EXPECT_EQ(finished.takeFirst().first().toBool(), true);
    const QByteArray written = f.read("out.docx");
    EXPECT_TRUE(written.startsWith("PK")) << "a ZIP package";
}

// Set by the parent test to the path the child must write to; when it is unset, as in an ordinary
// run, the child test skips itself.
const char* const limitedDestinationVariable = "LUMAROO_EXPORT_LIMITED_DESTINATION";

// The child: exports a DOCX file to the destination it was given while files may not grow beyond a
// few bytes, as on a disk that fills up midway. Kept in its own process, since the limit holds for
// every thread of a process.
TEST(DocumentExportChild, ExportsUnderAFileSizeLimit)
{
    const QString destination = qEnvironmentVariable(limitedDestinationVariable);
    if (destination.isEmpty())
        GTEST_SKIP() << "runs only as the child process of the export test";
    ExportFixture f("# Title\n\nSome text for the document.\n");
    f.dialogs.script.alertAnswers = {1};
    QSignalSpy finished(&f->exporting(), &WorkspaceExport::exportFinished);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the exporter has to handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is lowered, and the hard limit keeps the value just read. The limit is
    // set after the fixture has written its own files.
    limit.rlim_cur = 64;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The destination lies in the parent's folder, not under this fixture's root, so exportTo
    // cannot be used.
    f->exporting().beginExport(ExportFormat::docx, QUrl::fromLocalFile(destination), PreviewPlatform::standard,
                               PublishingTheme::qingyu, ExportTemplate::clean);
    ASSERT_TRUE(exportHasFinished(finished));
    // The child test passes whether the export succeeds or fails, so this line is what tells the
    // parent. A pipe is not subject to the file size limit.
    std::printf("EXPORT-%s\n", finished.first().first().toBool() ? "SUCCEEDED" : "FAILED");
    std::fflush(stdout);
}

TEST(DocumentExport, ADocxWriteThatFailsMidwayLeavesTheEarlierFileByteForByte)
{
    test::TemporaryDirectory folder;
    const QByteArray previous = "an earlier export the user keeps";
    QFile file(folder.filePath("out.docx"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(previous);
    // Puts the buffered bytes on disk before the child starts, and lets the same object be opened
    // again for reading below.
    file.close();

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(limitedDestinationVariable, folder.filePath("out.docx"));
    child.setProcessEnvironment(environment);
    // Runs this same program with a filter naming the child test. The two names must stay in step:
    // if the filter matches nothing, the marker is never printed and this test fails.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DocumentExportChild.ExportsUnderAFileSizeLimit")});
    // Twice the 60 seconds the child allows its export, so the child can report its own timeout
    // first.
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAllStandardOutput();
    // Checked before the file, because a child that skipped or crashed early would also have left
    // the earlier bytes alone.
    EXPECT_TRUE(output.contains("EXPORT-FAILED")) << output.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), previous);
    // Hidden files are listed too, so a leftover with a leading dot would be noticed.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.docx"})
        << "no temporary file left";
}

TEST(DocumentExport, WebExportsGetTheDocumentAndTheirFailuresAreReported)
{
    ExportFixture f("# Title\n");
    test::EnglishTexts english(f.localization);
    f.dialogs.script.alertAnswers = {0}; // show the file
    f.exportTo(ExportFormat::longImage, "out.png", PreviewPlatform::wechat, ExportTemplate::print);
    ASSERT_EQ(f.web.requests.size(), 1);
    // Both names refer into the list, and the PDF export further down appends to it, so they must
    // not be read after that point.
    const auto& [request, destination] = f.web.requests.first();
    EXPECT_EQ(request.markdown, "# Title\n");
    EXPECT_EQ(request.platform, PreviewPlatform::wechat);
    EXPECT_EQ(request.exportTemplate, ExportTemplate::print);
    EXPECT_EQ(request.baseDirectory, f.base());
    EXPECT_EQ(destination, f.path("out.png"));
    EXPECT_EQ(f.revealed, QList<QUrl>{f.url("out.png")});
    EXPECT_EQ(f->status().statusMessage(), f.localization.localizedFormat("status.revealedInFinder", {"out.png"}));

    // The fake throws this text as an exception, and the same words must come back in both the
    // status message and the alert.
    f.web.failure = QStringLiteral("the page did not load");
    f.dialogs.script.alertAnswers = {1};
    f.exportTo(ExportFormat::pdf, "out.pdf");
    EXPECT_EQ(f->status().statusMessage(), f.localization.localizedFormat("status.exportFailed", {"the page did not load"}));
    EXPECT_EQ(f.dialogs.script.alerts.last().informativeText, "the page did not load");
}

TEST(DocumentExport, ThePanelProposesTheTitleWithTheFormatsExtension)
{
    ExportFixture f("# Title\n\n[next](other.md)\n");
    test::EnglishTexts english(f.localization);
    // No save location is scripted, so the panels give no destination and nothing is exported;
    // what is checked is how each one was filled in.
    f->exporting().exportDocument(ExportFormat::longImage, PreviewPlatform::standard, PublishingTheme::qingyu);
    f->exporting().exportDocument(ExportFormat::docx, PreviewPlatform::standard, PublishingTheme::qingyu);
    f->exporting().exportDocument(ExportFormat::pdf, PreviewPlatform::standard, PublishingTheme::qingyu);
    const QList<Dialogs::SaveLocationChoice>& panels = f.dialogs.script.saveLocationChoices;
    ASSERT_EQ(panels.size(), 3);
    // The proposed name joins the file's base name to the format's extension: Notes.md becomes
    // Notes.png here and Notes.docx next.
    EXPECT_EQ(panels[0].proposedName, "Notes.png");
    EXPECT_EQ(panels[0].message,
              f.localization.localizedFormat("panel.export", {exportFormatTitle(ExportFormat::longImage)}))
        << "a long image carries no links, so there is no audit";
    EXPECT_EQ(panels[1].proposedName, "Notes.docx");
    // The blank line sets off the added link audit, which the long image's message, compared in
    // full above, does not have.
    EXPECT_TRUE(panels[2].message.contains("\n\n")) << "a PDF loses the relative link";
    EXPECT_EQ(f->status().statusMessage(),
              f.localization.localizedFormat("status.exportCancelled", {exportFormatTitle(ExportFormat::pdf)}));
}

} // namespace
} // namespace lumaroo
