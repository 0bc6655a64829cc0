// The window as it reads in each interface language, launched in that language over a fresh home: the welcome
// sample built in the language and rendered whole in the preview (its table, code, math and diagram), and every
// window and sheet a writer reaches (each settings section with everything it can show, the editing-mode
// chooser, version history, file recovery, projected-input recovery, the assistant's request, the table
// editor, the find bar, the command palette and an alert) walked for texts that do not fit their widget and
// for keys shown in place of their texts. Each language is one test, so the three run side by side.

#include "RealWindowSheetWalk.h"
#include "RealWindowWalkChecks.h"
#include "app/dialogs/QtDialogs.h"
#include "app/menus/AppMenuController.h"
#include "app/settings/AISettingsDisclosure.h"
#include "app/window/MainWindow.h"
#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/SearchReplaceBar.h"
#include "persistence/history/DocumentSnapshotStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "preview/pane/PreviewPane.h"
#include "preview/web/PreviewWebView.h"
#include "support/AppFixture.h"
#include "support/KeptPictures.h"
#include "support/WebEngineTestSupport.h"
#include "ui/content/ContentView.h"
#include "ui/content/MainWindowSheets.h"
#include "ui/pane/EditorPane.h"
#include "ui/shortcuts/MarkdownShortcutBar.h"
#include "ui/shortcuts/ShortcutButton.h"
#include "workspace/core/AppLanguage.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/WelcomeSampleDocument.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace lumaroo {

namespace {

using test::AppFixture;
using test::WalkFindings;

// Texts known not to fit where a fixed size leaves no more room, which only shorter wording mends: the language
// as the cases name it ("en", "zh", "ja") and the key. A finding that shows the key's text is then let pass;
// empty this list as the texts are shortened.
struct KnownClippedText {
    const char* language;
    const char* key;
};
const std::vector<KnownClippedText> knownClippedTexts = {};

bool isKnownClipped(const QString& language, const QString& finding)
{
    for (const KnownClippedText& known : knownClippedTexts) {
        if (language != QLatin1String(known.language))
            continue;
        const QString text = localizedString(QString::fromLatin1(known.key));
        if (finding.contains(QLatin1Char('"') + text.left(57)))
            return true;
    }
    return false;
}

struct LanguageCase {
    AppLanguage language;
    const char* name;
};

[[maybe_unused]] void PrintTo(const LanguageCase& c, std::ostream* out)
{
    *out << c.name;
}

class RealWindowLanguageWalk : public ::testing::TestWithParam<LanguageCase> {
protected:
    void SetUp() override
    {
        findings.caseName = QString::fromLatin1(GetParam().name);
        // Launched again with the language stored, as a writer who chose it meets the next launch: the sample
        // is built in it from the start.
        f.defaults().set(QStringLiteral("appLanguage"), appLanguageRawValue(GetParam().language));
        f.defaults().synchronize();
        f.start();
        f.window().resize(1280, 820);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window()));
        ASSERT_TRUE(AppFixture::waitFor([&] { return f.editorView() != nullptr; }));
        QTest::qWait(200);
    }

    void TearDown() override
    {
        for (const QString& finding : findings.all) {
            if (!isKnownClipped(findings.caseName, finding))
                ADD_FAILURE() << finding.toStdString();
        }
    }

    void walkWindow(QWidget* shown, const QString& name)
    {
        if (!shown || !shown->isVisible()) {
            findings.add(name, QStringLiteral("never showed"));
            return;
        }
        QTest::qWait(100);
        shown->grab().save(
            test::pictureFilePath(QStringLiteral("language-walk-%1-%2.png").arg(findings.caseName, name)));
        findings.checkControls(shown, name);
        findings.checkTexts(shown, name);
    }

    // A picture of all a scrolled window holds, beyond what its view shows at once, for a person to read.
    void keepWholeContent(QWidget* window, const QString& name)
    {
        if (!window)
            return;
        auto* area = window->findChild<QScrollArea*>();
        if (!area || !area->widget())
            return;
        // In parts of a screen's height, each readable at its own size.
        const QPixmap whole = area->widget()->grab();
        for (int top = 0, part = 1; top < whole.height(); top += 800, ++part)
            whole.copy(0, top, whole.width(), qMin(800, whole.height() - top))
                .save(test::pictureFilePath(
                    QStringLiteral("language-walk-%1-%2-part%3.png").arg(findings.caseName, name).arg(part)));
    }

    void walkSheet(const QString& name, const std::function<void()>& open,
                   MainWindowSheetMakers::Maker MainWindowSheetMakers::*sheet,
                   const std::function<void(QDialog*)>& whileOpen = {})
    {
        test::walkPresentedSheet(
            f, open, sheet, [&](QDialog* dialog) { walkWindow(dialog, name); }, whileOpen);
    }

    void trigger(const char* selector)
    {
        if (QAction* action = f.menuAction(QLatin1String(selector)))
            action->trigger();
        else
            findings.add(QLatin1String(selector), QStringLiteral("no such menu item"));
    }

    // The settings with everything they can show: publishing tools on (the Chinese platforms' block), the
    // crystal theme (its opacity block) and every disclosure of the assistant's form open.
    void walkSettings()
    {
        f.writingPreferences().setPublishingEnabled(true);
        f.chooseInterfaceTheme(InterfaceTheme::crystal);
        trigger("openSettings:");
        QWidget* settings = f.app->menus().settingsWindow();
        if (settings) {
            for (AISettingsDisclosure* disclosure : settings->findChildren<AISettingsDisclosure*>())
                disclosure->setExpanded(true);
        }
        walkWindow(settings, QStringLiteral("settings"));
        keepWholeContent(settings, QStringLiteral("settings"));
        if (settings)
            settings->close();

        f.app->menus().showAISettingsWindow();
        QWidget* assistant = f.app->menus().aiSettingsWindow();
        if (assistant) {
            for (AISettingsDisclosure* disclosure : assistant->findChildren<AISettingsDisclosure*>())
                disclosure->setExpanded(true);
        }
        walkWindow(assistant, QStringLiteral("ai-settings"));
        keepWholeContent(assistant, QStringLiteral("ai-settings"));
        if (assistant)
            assistant->close();
        f.chooseInterfaceTheme(InterfaceTheme::arcticFrost);
    }

    void walkSheets()
    {
        walkSheet(
            QStringLiteral("editing-mode-chooser"), [&] { f.writingPreferences().setEditorOnboardingPresented(true); },
            &MainWindowSheetMakers::editorOnboarding);
        walkSheet(
            QStringLiteral("version-history"), [&] { trigger("showVersionHistory:"); },
            &MainWindowSheetMakers::versionHistory);
        walkSheet(
            QStringLiteral("file-recovery"), [&] { trigger("showFileRecoveryManager:"); },
            &MainWindowSheetMakers::fileRecovery);
        walkSheet(
            QStringLiteral("projected-input"), [&] { f.sheets().setIsProjectedRecoveryVisible(true); },
            &MainWindowSheetMakers::projectedInputRecovery);
        walkSheet(
            QStringLiteral("ai-request"),
            [&] {
                auto* review = f.content().editorPane()->markdownShortcutBar()->findChild<QToolButton*>(
                    QStringLiteral("ai.action.reviewTools"));
                if (review && review->menu() && !review->menu()->actions().isEmpty())
                    review->menu()->actions().first()->trigger();
            },
            &MainWindowSheetMakers::aiRequest);
        walkSheet(
            QStringLiteral("table-editor"),
            [&] {
                test::placeCaretAtEnd(f);
                if (ShortcutButton* table =
                        f.content().editorPane()->markdownShortcutBar()->button(QStringLiteral("slash.table")))
                    table->click();
            },
            &MainWindowSheetMakers::tableEditor,
            [&](QDialog* sheet) {
                if (auto* list = sheet->findChild<QComboBox*>()) {
                    list->showPopup();
                    QWidget* popUp = list->view()->window();
                    AppFixture::waitFor([&] { return popUp->isVisible(); }, 3000);
                    walkWindow(popUp, QStringLiteral("table-editor-pop-up"));
                    list->hidePopup();
                }
            });
    }

    void walkFindBarAndPalette()
    {
        trigger("openFind:");
        AppFixture::waitFor(
            [&] { return f.content().editorPane()->findBar() && f.content().editorPane()->findBar()->isVisible(); },
            3000);
        walkWindow(&f.window(), QStringLiteral("window-with-find-bar"));

        trigger("openCommandPalette:");
        AppFixture::waitFor([&] { return f.content().commandPalette(); }, 3000);
        walkWindow(f.content().commandPalette(), QStringLiteral("command-palette"));
        f.sheets().setIsCommandPaletteVisible(false);
        AppFixture::waitFor([&] { return !f.content().commandPalette(); }, 3000);
    }

    void walkAlert()
    {
        const Dialogs::Alert alert{Dialogs::AlertStyle::warning,
                                   localizedString(QStringLiteral("alert.closeDirty.title")),
                                   localizedString(QStringLiteral("alert.closeDirty.message"))
                                       .replace(QStringLiteral("%@"), QStringLiteral("Notes.md")),
                                   {localizedString(QStringLiteral("alert.closeDirty.close")),
                                    localizedString(QStringLiteral("alert.closeDirty.cancel"))}};
        const std::unique_ptr<QMessageBox> box = QtDialogs::makeAlertBox(alert, &f.window());
        box->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        walkWindow(box.get(), QStringLiteral("alert"));
        box->hide();
    }

    // The preview draws the sample whole: its table, highlighted code, typeset math and the drawn diagram.
    void expectSampleRendered()
    {
        PreviewWebView* view = f.content().previewPane()->webView();
        ASSERT_NE(view, nullptr);
        const QString drawn =
            QStringLiteral("!!document.querySelector('table td') && !!document.querySelector('pre code.hljs') && "
                           "document.querySelectorAll('.math-rendered .katex').length >= 2 && "
                           "document.querySelectorAll('pre.mermaid svg .node').length >= 3");
        const bool whole = test::waitUntil(*view->page(), drawn, 60000);
        EXPECT_TRUE(whole) << findings.caseName.toStdString() << ": the sample's preview lacks "
                           << test::evaluate(*view->page(),
                                             QStringLiteral("[document.querySelector('table td') ? '' : 'table',"
                                                            " document.querySelector('pre code.hljs') ? '' : 'code',"
                                                            " document.querySelector('.math-rendered .katex') ? '' : "
                                                            "'math', document.querySelector('pre.mermaid svg') ? '' "
                                                            ": 'diagram'].filter(x => x).join(', ')"))
                                  .toString()
                                  .toStdString();
        // A picture of each part scrolled into view, for a person to read.
        for (const char* part : {"table", "pre code", ".math-rendered .katex-display", "pre.mermaid"}) {
            test::evaluate(*view->page(),
                           QStringLiteral("document.querySelector('%1').scrollIntoView({block: 'center'})")
                               .arg(QLatin1String(part)));
            QTest::qWait(600);
            QString name = QLatin1String(part);
            name.replace(QRegularExpression(QStringLiteral("[^a-z]+")), QStringLiteral("-"));
            view->grab().save(
                test::pictureFilePath(QStringLiteral("language-walk-%1-preview-%2.png").arg(findings.caseName, name)));
        }
    }

    AppFixture f;
    WalkFindings findings;
};

TEST_P(RealWindowLanguageWalk, EveryTextFitsAndNoKeyShows)
{
    ASSERT_TRUE(f.tabs().activeSessionIndex().has_value());
    EXPECT_EQ(f.tabs().activeSession().text(), welcomeSampleDocument());
    EXPECT_FALSE(welcomeSampleDocument().contains(QStringLiteral("sample.")));
    expectSampleRendered();

    walkWindow(&f.window(), QStringLiteral("window"));
    findings.checkMenuTexts(f.window().menuBar(), QStringLiteral("menu bar"));
    walkFindBarAndPalette();
    // A document saved as a file, with a version from yesterday, so that the version history lists it and shows
    // its differences with their dates in the language.
    const QString notes = f.openFile(QStringLiteral("Notes.md"),
                                     "# Notes\n\nA first paragraph.\n\n| Name | Count |\n| --- | --- |\n| a | 3 |\n");
    if (DocumentSnapshotStore* store = f.saving().documentSnapshotStore()) {
        store->saveSnapshotNow(QStringLiteral("# Notes\n\nAn older paragraph.\n"), QUrl::fromLocalFile(notes),
                               QDateTime::currentDateTime().addDays(-1));
        AppFixture::waitFor([&] { return store->snapshots(QUrl::fromLocalFile(notes)).result().size() == 1; });
    }
    walkSheets();
    walkAlert();
    walkSettings();
}

const LanguageCase languageCases[] = {
    {AppLanguage::english, "en"},
    {AppLanguage::zhHans, "zh"},
    {AppLanguage::japanese, "ja"},
};

INSTANTIATE_TEST_SUITE_P(Languages, RealWindowLanguageWalk, ::testing::ValuesIn(languageCases),
                         [](const ::testing::TestParamInfo<LanguageCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

} // namespace lumaroo
