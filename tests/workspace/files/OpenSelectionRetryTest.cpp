#include "support/TemporaryDirectory.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/OpeningFiles.h"
#include "workspace/support/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace lumaroo;
using namespace lumaroo::test;

namespace {

// Scripted dialogs whose open panel lets something happen while it is up.
class PanelActingDialogs final : public Dialogs {
public:
    ScriptedDialogs script;
    std::function<void()> whilePanelIsUp;

    int runAlert(const Alert& alert) override { return script.runAlert(alert); }
    TextPromptAnswer runTextPrompt(const TextPrompt& prompt) override { return script.runTextPrompt(prompt); }
    FieldsPromptAnswer runFieldsPrompt(const FieldsPrompt& prompt) override { return script.runFieldsPrompt(prompt); }
    std::optional<QUrl> chooseFolder(const FolderChoice& choice) override { return script.chooseFolder(choice); }
    QList<QUrl> chooseFiles(const FileChoice& choice) override
    {
        if (whilePanelIsUp)
            whilePanelIsUp();
        return script.chooseFiles(choice);
    }
    std::optional<QUrl> chooseSaveLocation(const SaveLocationChoice& choice) override
    {
        return script.chooseSaveLocation(choice);
    }
};

const QStringList skipOrStop{QStringLiteral("Skip This File"), QStringLiteral("Stop Opening")};
const QStringList tryAgainOrStop{QStringLiteral("Try Again"), QStringLiteral("Stop Opening")};

} // namespace

// "Try Again" was offered for a file refused for its size, its type or its bytes, and every try failed the same
// way. Such a file is only skipped (the rest of the selection still opens) or the opening stops, and the prompt
// names the file and says why.
TEST(OpenSelectionRetry, AFileThatCanNeverOpenIsSkippedOrStoppedAtButNeverRetried)
{
    TemporaryDirectory root;
    writeFile(root, "large.md", QByteArray(25 * 1024 * 1024, 'a'));
    writeFile(root, "notes.pdf", "%PDF-1.7");
    writeFile(root, "latin1.md", "caf\xE9\n");
    makeFolder(root, "folder.md");
    ASSERT_EQ(::mkfifo(root.filePath("pipe.md").toLocal8Bit().constData(), 0600), 0);
    const QUrl after = writeFile(root, "after.md", "after");

    enum Answer { skip = 0, stop = 1 };
    struct Case {
        QString name;
        QString why; // part of the prompt's text
        Answer answer;
        QStringList tabs;
    };
    const QList<Case> cases = {
        {"large.md", "larger than", skip, {"after.md"}}, {"notes.pdf", "Only Markdown", skip, {"after.md"}},
        {"latin1.md", "not valid UTF-8", stop, {}},      {"folder.md", "not a regular file", skip, {"after.md"}},
        {"pipe.md", "not a regular file", stop, {}},     {"missing.md", "No such file", skip, {"after.md"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        WorkspaceFixture w;
        const EnglishTexts english(w.localization);
        w.tabs().setSessions({});
        w.dialogs.fileAnswers.push_back({QUrl::fromLocalFile(root.filePath(c.name)), after});
        w.dialogs.alertAnswers.push_back(c.answer);

        w.documentOperations().openDocumentsWithPanel();

        ASSERT_EQ(w.dialogs.alerts.size(), 1);
        const Dialogs::Alert& alert = w.dialogs.alerts.first();
        EXPECT_EQ(alert.buttons, skipOrStop);
        const QString text = alert.informativeText;
        EXPECT_TRUE(text.startsWith(QStringLiteral("1 more chosen file is not open yet."))) << text.toStdString();
        EXPECT_TRUE(text.contains(u'“' + c.name + u'”')) << text.toStdString();
        EXPECT_TRUE(text.contains(c.why)) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("would fail the same way"))) << text.toStdString();
        EXPECT_EQ(tabFileNames(w.tabs()), c.tabs);
    }
}

// The last file of a selection refused for good has nothing after it to go on with: the prompt only says why,
// and the files before it stay open.
TEST(OpenSelectionRetry, TheLastFilesLastingRefusalIsExplainedWithOneButton)
{
    TemporaryDirectory root;
    WorkspaceFixture w;
    const EnglishTexts english(w.localization);
    w.tabs().setSessions({});
    w.dialogs.fileAnswers.push_back(
        {writeFile(root, "before.md", "before"), writeFile(root, "large.md", QByteArray(25 * 1024 * 1024, 'a'))});

    w.documentOperations().openDocumentsWithPanel();

    ASSERT_EQ(w.dialogs.alerts.size(), 1);
    const Dialogs::Alert& alert = w.dialogs.alerts.first();
    EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("OK")});
    EXPECT_TRUE(alert.informativeText.startsWith(QStringLiteral("“large.md”\nCould not open: It is larger than")))
        << alert.informativeText.toStdString();
    EXPECT_EQ(tabFileNames(w.tabs()), QStringList{"before.md"});
}

// A failure that may pass (here the tabs changed while the panel was up) keeps "Try Again", which then opens the
// file and the rest of the selection; one file left is counted in the singular.
TEST(OpenSelectionRetry, APassingFailureOffersTryAgainAndTheRetryOpensTheSelection)
{
    enum Answer { tryAgain = 0, stop = 1 };
    struct Case {
        QStringList chosen;
        Answer answer;
        QString start; // of the prompt's text
        QStringList opened;
    };
    const QList<Case> cases = {
        {{"a.md", "b.md"}, tryAgain, "2 chosen files are not open yet.", {"a.md", "b.md"}},
        {{"a.md"}, stop, "1 chosen file is not open yet.", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start.toStdString());
        TemporaryDirectory root;
        WorkspaceFixture w;
        PanelActingDialogs dialogs;
        MarkdownWorkspace::Services services{w.defaults, w.runner, dialogs, w.localization, w.clock};
        services.defaultApplication = DefaultMarkdownApplication(QProcessEnvironment(), QStringLiteral("/nonexistent"));
        w.workspace.reset();
        w.workspace = std::make_unique<MarkdownWorkspace>(services, *w.preferences);
        const EnglishTexts english(w.localization);
        QList<QUrl> chosen;
        for (const QString& name : c.chosen)
            chosen.append(writeFile(root, name, name.toUtf8()));
        dialogs.script.fileAnswers.push_back(chosen);
        dialogs.whilePanelIsUp = [&w] { w.documentOperations().newDocument(); };
        dialogs.script.alertAnswers.push_back(c.answer);

        w.documentOperations().openDocumentsWithPanel();

        ASSERT_EQ(dialogs.script.alerts.size(), 1);
        const Dialogs::Alert& alert = dialogs.script.alerts.first();
        EXPECT_EQ(alert.buttons, tryAgainOrStop);
        EXPECT_TRUE(alert.informativeText.startsWith(c.start)) << alert.informativeText.toStdString();
        EXPECT_TRUE(
            alert.informativeText.contains(localizedString(QStringLiteral("editor.content.changedDuringAction"))));
        QStringList opened = tabFileNames(w.tabs());
        opened.removeAll(QStringLiteral("-"));
        EXPECT_EQ(opened, c.opened);
    }
}
