/*
 * Exercises a whole workspace through its groups, among them publishing settings, tabs, outline,
 * search, image name repair, saving and language. A fixture supplies the defaults, the clock and a
 * runner that the tests advance by hand, so delayed work can be counted exactly. Many tests assign
 * a value in one group and then look for its effect elsewhere: in the store, in announcements
 * caught by signal spies, or in what another group answers. Calling start again plays the next
 * launch on the same defaults.
 */
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/TextPositions.h"
#include "workspace/core/WorkspaceLanguage.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/history/WorkspaceHistory.h"

#include "workspace/support/WorkspaceFixture.h"

#include "platform/localization/Localization.h"
#include "workspace/core/PublishingChoices.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceSessionPersistence.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>

namespace lumaroo {

namespace {

using Readiness = MarkdownImageReferenceRepair::Readiness;

QUrl url(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

// A tab tied to a path. The paths used here need no file behind them, since the tests look at the
// tab and not at the disk.
DocumentSession fileTab(const QString& path)
{
    return DocumentSession(QStringLiteral("text"), url(path));
}

} // namespace

TEST(MarkdownWorkspace, TypographyIsStoredClampedWhileThePublishedValueIsKept)
{
    test::WorkspaceFixture w;
    // Setter and getter are held as pointers to members, so that settings of the same shape share
    // one loop.
    struct Case {
        void (WorkspacePublishing::*set)(double);
        double (WorkspacePublishing::*get)() const;
        QString key;
        double assigned;
        double stored;
    };
    // Assigned against stored: 8 is raised to 12, 30 is lowered to 26, a line height of 3 becomes
    // 2.2 and a spacing of -1 becomes 0, while a width of 900 is stored as it is.
    const Case cases[] = {
        {&WorkspacePublishing::setEditorFontSize, &WorkspacePublishing::editorFontSize,
         WorkspacePublishing::editorFontSizeKey, 8, 12},
        {&WorkspacePublishing::setEditorFontSize, &WorkspacePublishing::editorFontSize,
         WorkspacePublishing::editorFontSizeKey, 30, 26},
        {&WorkspacePublishing::setEditorLineHeight, &WorkspacePublishing::editorLineHeight,
         WorkspacePublishing::editorLineHeightKey, 3, 2.2},
        {&WorkspacePublishing::setEditorParagraphSpacing, &WorkspacePublishing::editorParagraphSpacing,
         WorkspacePublishing::editorParagraphSpacingKey, -1, 0},
        {&WorkspacePublishing::setEditorMaxWidth, &WorkspacePublishing::editorMaxWidth,
         WorkspacePublishing::editorMaxWidthKey, 900, 900},
        {&WorkspacePublishing::setPreviewFontSize, &WorkspacePublishing::previewFontSize,
         WorkspacePublishing::previewFontSizeKey, 25, 24},
    };
    for (const Case& c : cases) {
        (w.publishing().*c.set)(c.assigned);
        // The running workspace keeps the number as assigned and only the store gets the clamped
        // one. The getter therefore gives 8 until the next launch, which reads 12.
        EXPECT_EQ((w.publishing().*c.get)(), c.assigned) << c.key.toStdString();
        EXPECT_EQ(w.defaults.object(c.key), UserDefaultsValue(c.stored)) << c.key.toStdString();
    }

    // The loop left the size at 30, stored as 26, so 8 is assigned once more to have the lower
    // limit in the store.
    w.publishing().setEditorFontSize(8);
    w.start(); // the next launch reads what was stored
    EXPECT_EQ(w.publishing().editorFontSize(), 12);
    EXPECT_EQ(w.publishing().editorLineHeight(), 2.2);
}

// A stored number out of its setting's range, or no number at all, would lay the editor out a pixel high or
// for ever at launch: each is read back as its setting allows.
TEST(MarkdownWorkspace, StoredTypographyIsReadWithinItsRange)
{
    test::WorkspaceFixture w(false);
    struct Case {
        const char* name;
        UserDefaultsValue stored;
        double fontSize;
        double lineHeight;
    };
    // Finite numbers end at the nearer limit, 12 or 26 for the size and 1.2 or 2.2 for the line
    // height. NaN and infinity give the defaults, 17 and 1.72. A word ends at the lower limit and
    // not at the default, as a zero would; digits stored as text count as their number.
    const Case cases[] = {
        {"100000", UserDefaultsValue(100000.0), 26, 2.2},
        {"2000", UserDefaultsValue(2000.0), 26, 2.2},
        {"-5", UserDefaultsValue(-5.0), 12, 1.2},
        {"NaN", UserDefaultsValue(std::numeric_limits<double>::quiet_NaN()), 17, 1.72},
        {"infinity", UserDefaultsValue(std::numeric_limits<double>::infinity()), 17, 1.72},
        {"a word", UserDefaultsValue(QStringLiteral("huge")), 12, 1.2},
        {"a number as text", UserDefaultsValue(QStringLiteral("20")), 20, 2.2},
    };
    for (const Case& c : cases) {
        // Both settings get the same value, so 20 is kept as a font size but cut to 2.2 as a line
        // height.
        w.defaults.set(WorkspacePublishing::editorFontSizeKey, c.stored);
        w.defaults.set(WorkspacePublishing::editorLineHeightKey, c.stored);
        w.start();
        EXPECT_EQ(w.publishing().editorFontSize(), c.fontSize) << c.name;
        EXPECT_EQ(w.publishing().editorLineHeight(), c.lineHeight) << c.name;
    }
}

TEST(MarkdownWorkspace, StartingValuesFromTheStore)
{
    test::WorkspaceFixture w(false);
    EXPECT_EQ(w.publishing().editorFontChoice(), EditorFontChoice::cjkSans);
    EXPECT_EQ(w.publishing().selectedExportTemplate(), ExportTemplate::clean);
    EXPECT_EQ(w.publishing().editorFontSize(), 17);
    EXPECT_EQ(w.publishing().editorLineHeight(), 1.72);
    // The derived values are there right after the launch, with no debounce to wait for: the line
    // count already matches the welcome sample.
    EXPECT_EQ(w.derivedState().cachedLineCount(), countTextLines(w.tabs().initialSampleDocument()));
    EXPECT_TRUE(w.history().isRestoringPersistentHistory());
    EXPECT_EQ(w.status().statusMessage(), "status.ready");
    EXPECT_EQ(w.publishing().selectedPlatform(), PreviewPlatform::standard);
    EXPECT_EQ(w.preferences->selectedPublishingThemeRawValue(), QString("qingyu"));

    // Songti and Mint are not accepted as stored names and fall back to cjkSans and qingyu. The
    // print template, the two rules and the wechat platform are valid and survive the launch
    // beside them.
    w.defaults.set(WorkspacePublishing::editorFontChoiceKey, "Songti");
    w.defaults.set(WorkspacePublishing::exportTemplateKey, "print");
    w.defaults.set(WorkspacePublishing::disabledPreflightRulesKey, UserDefaultsValue::stringList({"a", "b"}));
    w.defaults.set("publishing.selectedPlatform", "wechat");
    w.defaults.set("publishing.selectedTheme", "Mint");
    w.start();
    EXPECT_EQ(w.publishing().editorFontChoice(), EditorFontChoice::cjkSans);
    EXPECT_EQ(w.publishing().selectedExportTemplate(), ExportTemplate::print);
    EXPECT_EQ(w.publishing().disabledPreflightRuleIDs(), (QSet<QString>{"a", "b"}));
    EXPECT_EQ(w.publishing().selectedPlatform(), PreviewPlatform::wechat);
    EXPECT_EQ(w.publishing().selectedTheme(), PublishingTheme::qingyu);
    // The fallback theme is also written to the store, so the unusable name does not stay there.
    EXPECT_EQ(w.defaults.string("publishing.selectedTheme"), "qingyu");
}

TEST(MarkdownWorkspace, ObserversRunOnEveryAssignment)
{
    test::WorkspaceFixture w;
    // The spies are attached after the fixture is set up, so the counts below hold only what the
    // assignments cause.
    QSignalSpy refreshes(&w.announcements(), &WorkspaceAnnouncements::derivedStateRefreshRequested);
    QSignalSpy typography(&w.announcements(), &WorkspaceAnnouncements::typographyChanged);
    // With the key removed, finding clean there again proves a write, though the template in
    // memory was clean before.
    w.defaults.remove(WorkspacePublishing::exportTemplateKey);
    w.publishing().setSelectedExportTemplate(ExportTemplate::clean); // the same template again still writes
    EXPECT_EQ(w.defaults.string(WorkspacePublishing::exportTemplateKey), "clean");
    ASSERT_EQ(refreshes.count(), 1);
    EXPECT_EQ(refreshes.first(), (QVariantList{false, false}));

    w.publishing().setDisabledPreflightRuleIDs({"heading-levels"});
    EXPECT_EQ(w.defaults.stringList(WorkspacePublishing::disabledPreflightRulesKey), QStringList{"heading-levels"});
    EXPECT_EQ(refreshes.count(), 2);

    w.publishing().setEditorFontChoice(EditorFontChoice::monospaced);
    EXPECT_EQ(w.defaults.string(WorkspacePublishing::editorFontChoiceKey), "monospaced");
    // Three assignments so far, to the template, the rules and the font, have led to three
    // typography announcements in all.
    EXPECT_EQ(typography.count(), 3);

    QSignalSpy preferences(&w.announcements(), &WorkspaceAnnouncements::preferencesChanged);
    w.publishing().setSelectedPlatform(PreviewPlatform::zhihu);
    w.publishing().setSelectedPlatform(PreviewPlatform::zhihu); // the preferences see no change the second time
    w.publishing().setSelectedTheme(PublishingTheme::lotus);
    EXPECT_EQ(w.defaults.string("publishing.selectedPlatform"), "zhihu");
    EXPECT_EQ(w.defaults.string("publishing.selectedTheme"), "lotus");
    EXPECT_EQ(preferences.count(), 2);
}

// A view that redraws on an announcement while an operation still changes other groups would draw half an
// update; outside an operation nothing holds the announcement back.
TEST(MarkdownWorkspace, AnOperationAnnouncesEachGroupOnceInTheOrderOfItsFirstChange)
{
    QStringList heard; // outlives the workspace, whose teardown may still announce
    test::WorkspaceFixture w;
    // The name is captured by value, because the parameter is gone by the time the connected
    // lambda runs. The list is captured by reference, so that all three listeners write to the
    // same one.
    const auto listen = [&](void (WorkspaceAnnouncements::*signal)(), QString name) {
        QObject::connect(&w.announcements(), signal, [&heard, name] { heard << name; });
    };
    listen(&WorkspaceAnnouncements::statusChanged, QStringLiteral("status"));
    listen(&WorkspaceAnnouncements::editorModesChanged, QStringLiteral("editorModes"));
    listen(&WorkspaceAnnouncements::languageChanged, QStringLiteral("language"));

    {
        // Announcements are held back while this object lives and are sent when its scope ends.
        const MarkdownWorkspace::Operation outer(*w);
        w.status().setStatusMessage(QStringLiteral("one"));
        w.sheets().setIsFocusMode(true);
        {
            // This nested operation ends first but sends nothing. What has gathered is released by
            // the outer one, as the empty list below shows.
            const MarkdownWorkspace::Operation inner(*w);
            w.language().setLocalizationRefreshID(QUuid::createUuid());
            // The second status change adds no second entry; the group keeps the place of its
            // first change, ahead of the other two.
            w.status().setStatusMessage(QStringLiteral("two"));
        }
        // This undoes the change made above, yet editorModes is still announced: being assigned is
        // enough, whether or not the value differs in the end.
        w.sheets().setIsFocusMode(false);
        EXPECT_TRUE(heard.isEmpty());
    }
    EXPECT_EQ(heard, (QStringList{"status", "editorModes", "language"}));

    heard.clear();
    // Outside an operation each assignment announces at once, so the order is simply that of the
    // calls.
    w.sheets().setIsFocusMode(true);
    w.status().setStatusMessage(QStringLiteral("three"));
    EXPECT_EQ(heard, (QStringList{"editorModes", "status"}));
}

TEST(MarkdownWorkspace, ImageNameRepairCheckWaitsUnderTheClockAndStopsAfterItsLastWait)
{
    test::WorkspaceFixture w;
    QList<QUuid> asked;
    QList<QUuid> planned;
    QList<Readiness> answers;
    // Notes which tab was asked about, then gives the queued answers in turn, and wait once they
    // have run out.
    w.assets().setImageNameRepairReadiness([&](const QUuid& id) {
        asked.append(id);
        return answers.isEmpty() ? Readiness::wait : answers.takeFirst();
    });
    w.assets().setPlanImageNameRepairs([&](const QUuid& id) { planned.append(id); });
    const DocumentSession a = fileTab("/a.md");
    const DocumentSession b = fileTab("/b.md");
    w.tabs().setSessions({a, b});

    // Ready after two waits: three questions, 0.5 s apart, then planning.
    answers = {Readiness::wait, Readiness::wait, Readiness::ready};
    w.tabs().setActiveSessionID(a.id);
    // The first question comes after a wait and not at the switch itself: nothing at 0.49 s, one
    // question at 0.5 s, and the other two within the next second.
    w.runner.advance(0.49);
    EXPECT_TRUE(asked.isEmpty());
    w.runner.advance(0.01);
    EXPECT_EQ(asked.size(), 1);
    w.runner.advance(1.0);
    EXPECT_EQ(asked.size(), 3);
    EXPECT_EQ(planned, QList<QUuid>{a.id});

    // The same id again does not restart the check.
    w.tabs().setActiveSessionID(a.id);
    // Five seconds would hold ten more questions if the check had started again.
    w.runner.advance(5);
    EXPECT_EQ(asked.size(), 3);

    // Always waiting: 2,400 questions, then nothing more until the next switch.
    asked.clear();
    planned.clear();
    w.tabs().setActiveSessionID(b.id);
    // At 0.5 s each, 2,400 waits make 1,200 s. The list of answers is used up by now, so each of
    // these questions is answered with wait.
    w.runner.advance(WorkspaceAssets::imageNameRepairWait * 2400);
    EXPECT_EQ(asked.size(), 2400);
    w.runner.advance(60);
    EXPECT_EQ(asked.size(), 2400);
    EXPECT_TRUE(planned.isEmpty());
    // The check has really ended: no timer is left in the runner that could ask again.
    EXPECT_EQ(w.runner.pendingCount(), 0);

    // Give up ends it at once.
    asked.clear();
    answers = {Readiness::giveUp};
    w.tabs().setActiveSessionID(a.id);
    w.runner.advance(10);
    EXPECT_EQ(asked.size(), 1);
}

TEST(MarkdownWorkspace, SwitchingTabsClearsARepairPromptForAnotherTab)
{
    test::WorkspaceFixture w;
    const DocumentSession a = fileTab("/a.md");
    const DocumentSession b = fileTab("/b.md");
    w.tabs().setSessions({a, b});
    w.tabs().setActiveSessionID(a.id);
    // Read after the first switch, because changing the tab raises the number, as the check below
    // shows with the next one.
    const quint64 generation = w.assets().imageNameRepairGeneration();
    int accessEnded = 0;
    // This callback runs when the planning access is given up. Counting the calls shows that the
    // switch ends the access exactly once and does not merely forget it.
    w.assets().setImageNameRepairPlanningAccess([&] { ++accessEnded; });
    w.assets().setImageNameRepairPrompt(
        MarkdownImageReferenceRepair::Prompt{QUuid::createUuid(), a.id, url("/a.md"), 2});

    // Tab b becomes active while the prompt still belongs to a, so the prompt goes, the access
    // ends and the generation moves on by one.
    w.tabs().setActiveSessionID(b.id);
    EXPECT_FALSE(w.assets().imageNameRepairPrompt());
    EXPECT_EQ(accessEnded, 1);
    EXPECT_FALSE(w.assets().hasImageNameRepairPlanningAccess());
    EXPECT_EQ(w.assets().imageNameRepairGeneration(), generation + 1);

    // A prompt for the tab that becomes active stays; no tab stops the check.
    w.assets().setImageNameRepairPrompt(
        MarkdownImageReferenceRepair::Prompt{QUuid::createUuid(), a.id, url("/a.md"), 2});
    w.tabs().setActiveSessionID(a.id);
    EXPECT_TRUE(w.assets().imageNameRepairPrompt());
    w.tabs().setActiveSessionID(std::nullopt);
    EXPECT_FALSE(w.assets().imageNameRepairPrompt());
    EXPECT_FALSE(w.assets().imageNameRepairCheckTask().isPending());
}

TEST(MarkdownWorkspace, ActiveTabTitleOutlineAndSearchAccessors)
{
    test::WorkspaceFixture w;
    w.tabs().setSessions({}); // the welcome sample closed
    EXPECT_EQ(w.tabs().activeSessionIndex(), std::nullopt);
    EXPECT_EQ(w.tabs().activeDocumentTitle(), "document.noOpen.title");
    EXPECT_EQ(w.find().searchStatusText(), "0/0");

    DocumentSession notes = fileTab("/docs/Notes.md");
    // 600 characters long, so that the caret placed at 500 further down lies inside the text.
    DocumentSession untitled(QString(600, u'x'));
    w.tabs().setSessions({notes, untitled});
    // An id that matches no open tab falls back to the first one, whose title is the file name
    // without its extension.
    w.tabs().setActiveSessionID(QUuid::createUuid()); // a closed tab
    EXPECT_EQ(w.tabs().activeSessionIndex(), 0);
    EXPECT_EQ(w.tabs().activeDocumentTitle(), "Notes");
    w.tabs().setActiveSessionID(untitled.id);
    EXPECT_EQ(w.tabs().activeSessionIndex(), 1);
    EXPECT_EQ(w.tabs().activeDocumentTitle(), "document.untitled");

    // Outline headings at 0, 40 and 90.
    w.derivedState().setCachedOutlineItems({{1, "One", 0}, {2, "Two", 40}, {2, "Three", 90}});
    // The active heading is the last one that starts at or before the caret. Offset 39 still
    // belongs to the heading at 0, while 40 is exactly where the second begins. The id joins
    // offset, level and title with dashes.
    const std::pair<qint64, QString> carets[] = {{39, "0-1-One"}, {40, "40-2-Two"}, {500, "90-2-Three"}};
    for (const auto& [caret, id] : carets) {
        w.editorContent().updateSession(untitled.id, [&](DocumentSession& s) { s.selectedTextRange = {caret, 0}; });
        EXPECT_EQ(w.derivedState().activeOutlineItemID(), id) << caret;
    }
    w.derivedState().setCachedOutlineItems({{1, "A", 10}, {1, "B", 50}});
    // A caret above the first heading still selects that heading instead of none.
    w.editorContent().updateSession(untitled.id, [](DocumentSession& s) { s.selectedTextRange = {3, 0}; });
    EXPECT_EQ(w.derivedState().activeOutlineItemID(), QString("10-1-A"));

    w.find().setActiveSearchQuery("zz");
    EXPECT_EQ(w.find().activeSearchQuery(), "zz");
    EXPECT_EQ(w.find().searchStatusText(), "search.notFound");
    w.editorContent().updateSession(untitled.id, [](DocumentSession& s) {
        // The matches are put in by hand, without a search. The selected index counts from zero
        // and the status from one, so index 1 of three matches reads 2/3.
        s.searchMatches = {SearchMatch{{0, 1}}, SearchMatch{{4, 1}}, SearchMatch{{8, 1}}};
        s.selectedSearchMatchIndex = 1;
    });
    EXPECT_EQ(w.find().searchStatusText(), "2/3");
    w.editorContent().updateSession(untitled.id, [](DocumentSession& s) {
        // The query is emptied while the three matches stay. The status shows the error all the
        // same, so an error goes before both the count and the empty query.
        s.searchQuery.clear();
        s.searchError = "search.invalidRegex";
    });
    EXPECT_EQ(w.find().searchStatusText(), "search.invalidRegex");
    // Replace text and options are written to the active tab, the second in the list. The first
    // tab keeps its own replace text.
    w.find().setActiveReplaceText("y");
    w.find().setSearchOptions({true, false, true});
    EXPECT_EQ(w.find().activeReplaceText(), "y");
    EXPECT_EQ(w.tabs().sessions()[1].searchOptions, (SearchOptions{true, false, true}));
    EXPECT_EQ(w.tabs().sessions()[0].replaceText, "");

    // Preview scroll progress.
    w.derivedState().setCachedLineCount(1);
    EXPECT_EQ(w.derivedState().previewScrollProgress(), 0);
    w.derivedState().setCachedLineCount(11);
    w.editorContent().updateSession(untitled.id, [](DocumentSession& s) { s.cursorLine = 6; });
    EXPECT_EQ(w.derivedState().previewScrollProgress(), 0.5);
    w.editorContent().updateSession(untitled.id, [](DocumentSession& s) { s.cursorLine = 40; });
    EXPECT_EQ(w.derivedState().previewScrollProgress(), 1.0);
}

TEST(MarkdownWorkspace, DocumentFolderForRelativeLinks)
{
    test::WorkspaceFixture w;
    struct Case {
        const char* name;
        std::function<void(DocumentSession&)> tab;
        std::optional<QString> storedActivePath;
        std::optional<QString> project;
        std::optional<QUrl> expected;
    };
    // The sources are tried in this order: the tab's own file, the source of a recovered copy, the
    // stored last path if its file name matches the tab's title, and the selected project. The
    // first two cases have a project as well and must not use it. Dot steps are taken out of the
    // result, so /a/./b/c.md gives /a/b.
    const Case cases[] = {
        {"the file's folder", [](DocumentSession& s) { s.fileURL = url("/a/./b/c.md"); }, std::nullopt, "/p",
         url("/a/b")},
        {"a recovered copy's source folder", [](DocumentSession& s) { s.recoverySourceURL = url("/r/s.md"); },
         std::nullopt, "/p", url("/r")},
        {"the last active path with the tab's title", [](DocumentSession&) {}, QString("/last/./document.untitled.md"),
         std::nullopt, url("/last")},
        {"a stored path with another name falls to the project", [](DocumentSession&) {}, QString("/last/Other.md"),
         "/p/./q", url("/p/q")},
        {"nothing at all", [](DocumentSession&) {}, QString("/last/Other.md"), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // The tab starts with neither a file nor a recovery source. With no string table loaded,
        // its title is the key document.untitled, and that is the name a stored path has to match.
        DocumentSession tab(QStringLiteral("x"));
        c.tab(tab);
        w.tabs().setSessions({tab});
        w.tabs().setActiveSessionID(tab.id);
        // All cases share one store, so the key is removed where a case has no path. Otherwise a
        // path left by an earlier case could decide the result.
        if (c.storedActivePath)
            w.defaults.set(WorkspaceSessionPersistence::activeSessionPathKey, *c.storedActivePath);
        else
            w.defaults.remove(WorkspaceSessionPersistence::activeSessionPathKey);
        w.projects().setSelectedProject(c.project ? std::optional(ProjectFolder{{url(*c.project), std::nullopt}})
                                                   : std::nullopt);
        EXPECT_EQ(w.projects().activeDocumentDirectoryURL(), c.expected) << c.name;
    }
}

TEST(MarkdownWorkspace, GrantedAssetFoldersCoverTheirDescendants)
{
    test::WorkspaceFixture w;
    // One granted folder lies inside the other, so a path below both shows which grant is chosen:
    // the deeper one.
    w.saving().assetFolderAccessURLs().insert("/u/a", url("/u/a"));
    w.saving().assetFolderAccessURLs().insert("/u/a/b", url("/u/a/b"));
    EXPECT_EQ(w.saving().assetFolderAccessURL(url("/u/a/b/c")), url("/u/a/b"));
    // Paths are brought into standard form before they are compared, so /u/a/./ is the granted
    // folder itself. A grant covers its own folder as well as what lies below it.
    EXPECT_EQ(w.saving().assetFolderAccessURL(url("/u/a/./")), url("/u/a"));
    EXPECT_EQ(w.saving().assetFolderAccessURL(url("/u/a")), url("/u/a"));
    EXPECT_EQ(w.saving().assetFolderAccessURL(url("/u/x")), std::nullopt);
    EXPECT_EQ(w.saving().assetFolderAccessURL(std::nullopt), std::nullopt);
    EXPECT_EQ(w.saving().assetFolderAccessURLsInside(url("/u")), (QList<QUrl>{url("/u/a"), url("/u/a/b")}));
    // Inside means strictly below: asking about /u/a leaves out the grant for /u/a itself.
    EXPECT_EQ(w.saving().assetFolderAccessURLsInside(url("/u/a")), QList<QUrl>{url("/u/a/b")});
    // Depth decides first, so /z/y goes before /a. At equal depth the path decides, so /a/b goes
    // before /a/c.
    EXPECT_TRUE(fileURLSortsDeeperFirst(url("/z/y"), url("/a")));
    EXPECT_TRUE(fileURLSortsDeeperFirst(url("/a/b"), url("/a/c")));
}

TEST(MarkdownWorkspace, EffectivePlatformThemeAndMenuValidation)
{
    test::WorkspaceFixture w;
    struct Case {
        bool publishing;
        bool chinese;
        PreviewPlatform selected;
        PreviewPlatform effective;
    };
    // A platform other than standard takes effect only with both switches on; with either one off,
    // the result is standard.
    const Case cases[] = {
        {false, true, PreviewPlatform::wechat, PreviewPlatform::standard},
        {true, false, PreviewPlatform::wechat, PreviewPlatform::standard},
        {true, true, PreviewPlatform::wechat, PreviewPlatform::wechat},
        {true, true, PreviewPlatform::toutiao, PreviewPlatform::toutiao},
        {true, false, PreviewPlatform::standard, PreviewPlatform::standard},
    };
    EXPECT_EQ(visiblePreviewPlatforms(false), QList<PreviewPlatform>{PreviewPlatform::standard});
    EXPECT_EQ(visiblePreviewPlatforms(true),
              (QList<PreviewPlatform>{PreviewPlatform::standard, PreviewPlatform::zhihu, PreviewPlatform::toutiao,
                                      PreviewPlatform::wechat}));
    w.publishing().setSelectedTheme(PublishingTheme::mint);
    for (const Case& c : cases) {
        w.preferences->setPublishingEnabled(c.publishing);
        w.preferences->setShowsChinesePlatforms(c.chinese);
        w.publishing().setSelectedPlatform(c.selected);
        EXPECT_EQ(w.publishing().effectivePublishingPlatform(), c.effective);
        // The chosen theme applies to wechat alone. With toutiao in effect, the theme is still
        // qingyu although mint is selected.
        EXPECT_EQ(w.publishing().effectivePublishingTheme(),
                  c.effective == PreviewPlatform::wechat ? PublishingTheme::mint : PublishingTheme::qingyu);
        EXPECT_EQ(w.publishing().selectedPlatform(), c.selected); // the choice itself stays
    }

    EXPECT_FALSE(w.fileOperations().canReauthorizeFileAccess());
    EXPECT_FALSE(w.commands().canOpenContainingFolderAsProject());
    DocumentSession saved = DocumentSession::initLoadedFile({url("/d/a.md"), "a", std::nullopt, std::nullopt},
                                                            std::nullopt, std::nullopt, {});
    // Reauthorising needs a file that has yet to be reconciled with the disk, so the flag is set
    // by hand. The untitled tab beside it serves the last of the blockers below.
    saved.editingState.session.needsDiskReconciliation = true;
    w.tabs().setSessions({saved, DocumentSession(QStringLiteral("untitled"))});
    w.tabs().setActiveSessionID(saved.id);
    // A restore in progress would refuse the action by itself, as one of the blockers shows, so it
    // is marked as finished first.
    w.history().setIsRestoringPersistentHistory(false);
    EXPECT_TRUE(w.fileOperations().canReauthorizeFileAccess());
    EXPECT_TRUE(w.commands().canOpenContainingFolderAsProject());

    // Each entry spoils a state that allows reauthorising in one way, and must be enough on its
    // own to refuse it. They cover other work in progress, a quit that is waiting for saves, a tab
    // that needs no reconciling and a tab without a file.
    const std::function<void(test::WorkspaceFixture&)> blockers[] = {
        [](test::WorkspaceFixture& m) { m.fileOperations().setIsReauthorizingFile(true); },
        [](test::WorkspaceFixture& m) { m.fileOperations().setIsFileMoveInProgress(true); },
        [](test::WorkspaceFixture& m) { m.fileOperations().setIsFileRecoveryBusy(true); },
        [](test::WorkspaceFixture& m) { m.saving().setTerminationSaveCompletion([](bool) {}); },
        [](test::WorkspaceFixture& m) { m.history().setIsRestoringPersistentHistory(true); },
        [&](test::WorkspaceFixture& m) { m.history().setHistoryClosingDocumentIDs({saved.id}); },
        [&](test::WorkspaceFixture& m) { m.history().setHistoryLoadingDocumentIDs({saved.id}); },
        [&](test::WorkspaceFixture& m) {
            m.editorContent().updateSession(
                saved.id, [](DocumentSession& s) { s.editingState.session.needsDiskReconciliation = false; });
        },
        [&](test::WorkspaceFixture& m) {
            m.editorContent().updateSession(saved.id, [](DocumentSession& s) {
                MarkdownEditingSession& editing = s.editingState.session;
                // The flag goes off while the save request is made and then on again, so that the
                // pending request is what sets this tab apart from one that may be reauthorised.
                editing.needsDiskReconciliation = false;
                editing.makeSaveRequest(std::nullopt, MarkdownSavePurpose::save, std::nullopt);
                editing.needsDiskReconciliation = true;
            });
        },
        [&](test::WorkspaceFixture& m) { m.tabs().setActiveSessionID(m.tabs().sessions()[1].id); },
    };
    for (const auto& block : blockers) {
        // A new fixture for each blocker keeps them from adding up. The check made before the
        // change proves that the refusal afterwards comes from the blocker.
        test::WorkspaceFixture fresh;
        fresh.tabs().setSessions(w.tabs().sessions());
        fresh.tabs().setActiveSessionID(saved.id);
        fresh.history().setIsRestoringPersistentHistory(false);
        ASSERT_TRUE(fresh.fileOperations().canReauthorizeFileAccess());
        block(fresh);
        EXPECT_FALSE(fresh.fileOperations().canReauthorizeFileAccess());
    }

    // A selected project turns the command off, even though the file in /d lies outside that
    // project.
    w.projects().setSelectedProject(ProjectFolder{{url("/elsewhere"), std::nullopt}});
    EXPECT_FALSE(w.commands().canOpenContainingFolderAsProject());
}

TEST(MarkdownWorkspace, AdoptingALanguageRefreshesTextsSystemAndShell)
{
    test::WorkspaceFixture w;
    QSignalSpy menus(&w.announcements(), &WorkspaceAnnouncements::mainMenuRebuildRequested);
    QSignalSpy titles(&w.announcements(), &WorkspaceAnnouncements::auxiliaryWindowTitlesRefreshRequested);
    QSignalSpy refreshes(&w.announcements(), &WorkspaceAnnouncements::derivedStateRefreshRequested);
    const QUuid before = w.language().localizationRefreshID();

    w.language().adoptAppLanguage(AppLanguage::japanese);
    EXPECT_EQ(w.defaults.string("appLanguage"), "ja");
    EXPECT_EQ(w.defaults.stringList("AppleLanguages"), QStringList{"ja"});
    EXPECT_EQ(w.language().appLanguage(), AppLanguage::japanese);
    EXPECT_NE(w.language().localizationRefreshID(), before);
    EXPECT_EQ(w.status().statusMessage(), "言語：日本語");
    EXPECT_EQ(refreshes.count(), 1);
    EXPECT_EQ(menus.count(), 1);
    EXPECT_EQ(titles.count(), 1);
    // Menus and titles are asked for twice: at once, and again from an event posted to the
    // workspace. No event loop runs in the test, so the posted event is delivered here by hand.
    QCoreApplication::sendPostedEvents(w.workspace.get());
    EXPECT_EQ(menus.count(), 2);
    EXPECT_EQ(titles.count(), 2);

    // Following the system removes AppleLanguages instead of storing a list in it, while the
    // choice itself is kept as system.
    w.language().adoptAppLanguage(AppLanguage::system);
    EXPECT_FALSE(w.defaults.contains("AppleLanguages"));
    EXPECT_EQ(w.defaults.string("appLanguage"), "system");
    // The Japanese table would stay in use for the whole process. With an empty one, later tests
    // get the keys back as texts, which several of them compare with.
    installLocalizedStringTable({});
}

TEST(MarkdownWorkspace, ClosingTheTabOfAFailedAutosaveClearsTheFailureAndItsRetry)
{
    test::WorkspaceFixture w;
    const DocumentSession a = fileTab("/a.md");
    const DocumentSession b = fileTab("/b.md");
    w.tabs().setSessions({a, b});
    int retries = 0;
    // The retry is due after 5 s. Advancing by 10 s at the end would run it if clearing the
    // failure had not cancelled it as well.
    w.saving().autoSaveRetryTask().start(5, [&] { ++retries; });
    w.saving().setAutoSaveFailure(WorkspaceSaving::AutoSaveFailure{a.id, "disk full", w.clock.now(), 2});

    // The failure belongs to a, so neither closing b nor clearing the failure of b may touch it.
    // Only when a itself leaves the list, further down, does the failure go.
    w.tabs().setSessions({a}); // another tab closed
    EXPECT_TRUE(w.saving().autoSaveFailure());
    w.documentSaves().clearAutoSaveFailure(b.id); // not the failing document
    EXPECT_TRUE(w.saving().autoSaveFailure());
    w.tabs().setSessions({b});
    EXPECT_FALSE(w.saving().autoSaveFailure());
    w.runner.advance(10);
    EXPECT_EQ(retries, 0);
}

TEST(MarkdownWorkspace, FileAccessURLsOfATab)
{
    test::WorkspaceFixture w;
    DocumentSession tab = fileTab("/a/x.md");
    tab.additionalFileAccessURLs = {url("/a")};
    w.tabs().setSessions({tab});
    // The tab's own file comes first, then the additional URLs. An unknown id gives an empty list
    // here; it does not fall back to the first tab as the active index does.
    EXPECT_EQ(w.tabs().fileAccessURLs(tab.id), (QList<QUrl>{url("/a/x.md"), url("/a")}));
    EXPECT_TRUE(w.tabs().fileAccessURLs(QUuid::createUuid()).isEmpty());
}

TEST(ProjectValues, IdentityByStandardisedPathAndEqualityByEveryField)
{
    // One file written in two ways. The id drops the dot step, so both ids agree, while equality
    // compares the values as they were given, the bookmark among them.
    const RecentMarkdownFile withBookmark{{url("/a/./b.md"), QByteArray("bm")}};
    const RecentMarkdownFile without{{url("/a/b.md"), std::nullopt}};
    EXPECT_EQ(withBookmark.id(), without.id());
    EXPECT_NE(withBookmark, without);
    // Same URL, but an empty bookmark in place of bm: the hash differs, so it takes the bookmark
    // in as equality does.
    EXPECT_NE(qHash(withBookmark), qHash(RecentMarkdownFile{{url("/a/./b.md"), QByteArray()}}));
    EXPECT_EQ((ProjectSearchResult{url("/a/./b.md"), 3, 120, 5, "line"}.id()), "/a/b.md:3:120:5");
    const ProjectFileNode leaf{url("/p/a.md"), false, {}};
    // Two folders with the same URL are unequal when their children differ, so a change inside a
    // folder shows in a comparison of its parent.
    EXPECT_NE((ProjectFileNode{url("/p"), true, {leaf}}), (ProjectFileNode{url("/p"), true, {}}));
    EXPECT_EQ(typographyPresetValues(TypographyPreset::writing), TypographyValues{});
    // The loop runs over all presets, so a new one must also give editor and preview the same size
    // and have a raw value that leads back to it.
    for (TypographyPreset preset : typographyPresetAllCases) {
        const TypographyValues values = typographyPresetValues(preset);
        EXPECT_EQ(values.previewFontSize, values.editorFontSize);
        EXPECT_EQ(typographyPresetFromRawValue(typographyPresetRawValue(preset)), preset);
    }
    // An unknown name gives no value here; the fallback to cjkSans is made where the stored choice
    // is taken up.
    EXPECT_EQ(editorFontChoiceFromRawValue("Songti"), std::nullopt);
}

} // namespace lumaroo
