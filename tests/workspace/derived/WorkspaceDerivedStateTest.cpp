// The derived state on its own, over a context and inputs of the test's making rather than a whole workspace:
// a computation whose inputs changed while it ran is dropped, and only one still current reaches the views.

#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/support/ComponentContext.h"
#include "workspace/tabs/DocumentSession.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {
namespace {

// Builds the derived state from callbacks that read the fixture's own fields, so a test changes an
// input by assigning a field, and nothing is scheduled by that. Results come back through two
// callbacks: one appends to `finished` whether the result was applied, the other counts in
// `changes` what the views would be told.
class WorkspaceDerivedStateOverAContext : public ::testing::Test, protected test::ComponentContext {
protected:
    WorkspaceDerivedStateOverAContext() { setText(QStringLiteral("# One\n")); }

    // The inputs other concerns would hold.
    ExportTemplate exportTemplate = ExportTemplate::clean;
    // Empty stands for a document without a folder.
    std::optional<QUrl> documentFolder;
    int changes = 0;
    QList<bool> finished;

    // Declared after the fields its callbacks read, so they are built before it and destroyed
    // after it.
    WorkspaceDerivedState derived{
        context,
        runner,
        defaults,
        {
            .activeTab = [this]() -> const DocumentSession* {
                // Points into the tab list, which setText replaces, so the pointer holds no longer
                // than until the next setText.
                return tabs.sessions().isEmpty() ? nullptr : &tabs.sessions().first();
            },
            .publishingPlatform = [] { return PreviewPlatform::standard; },
            .publishingTheme = [] { return PublishingTheme::qingyu; },
            .exportTemplate = [this] { return exportTemplate; },
            .disabledPreflightRuleIDs = [] { return QSet<QString>(); },
            .documentFolder = [this] { return documentFolder; },
            .projectFolder = [] { return std::optional<QUrl>(); },
            .assetFolderAccessURL = [](const std::optional<QUrl>&) { return std::optional<QUrl>(); },
            .imageAccessURLs = [](const std::optional<QUrl>&, const QString&) { return QList<QUrl>(); },
            .refreshRequested = [](bool, bool) {},
            .computationFinished = [this](bool applied) { finished.append(applied); },
        },
        [this] { ++changes; }};

    // Stores a new session in place of the old one rather than editing it.
    void setText(const QString& text)
    {
        const DocumentSession tab(text);
        tabs.storeSessions({tab});
        tabs.storeActiveSessionID(tab.id);
    }

    // Lets the running computation end and delivers its result.
    void drain()
    {
        // The order matters: the result is posted when the computation ends, so sending posted
        // events first could find none.
        derived.queue().waitForIdle();
        QCoreApplication::sendPostedEvents();
    }
};

TEST_F(WorkspaceDerivedStateOverAContext, AResultWhoseInputsChangedWhileItRanIsNotApplied)
{
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const QList<Case> cases{
        {"the text", [&] { setText(QStringLiteral("# Two\n")); }},
        {"the template", [&] { exportTemplate = ExportTemplate::print; }},
        {"the document's folder", [&] { documentFolder = QUrl::fromLocalFile(QStringLiteral("/elsewhere")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the previous case changed, so that each case differs from its refresh in one
        // respect.
        setText(QStringLiteral("# One\n"));
        exportTemplate = ExportTemplate::clean;
        documentFolder.reset();
        derived.refreshDerivedStateNow(false);
        const QList<OutlineItem> outline = derived.cachedOutlineItems();
        const qint64 revision = derived.cachedPreviewRevision();
        // A third text, unlike the cached one: were the result applied by mistake, the outline
        // would read Three instead of One.
        setText(QStringLiteral("# Three\n"));
        changes = 0;
        finished.clear();

        derived.scheduleDerivedStateRefresh(false, false);
        // The result is not delivered until drain sends the posted events, so the change comes
        // before the check even if the computation has already ended.
        c.change();
        drain();
        // One computation ended and was dropped.
        EXPECT_EQ(finished, QList<bool>{false});
        EXPECT_EQ(changes, 0) << "nothing the views show changed";
        EXPECT_EQ(derived.cachedOutlineItems(), outline);
        EXPECT_EQ(derived.cachedPreviewRevision(), revision);
    }

    // Left alone, the same refresh lands.
    finished.clear();
    // The inputs are those the last case left: the text Three, the clean template and the folder.
    // That folder was set before this refresh, so it no longer makes the result stale.
    derived.scheduleDerivedStateRefresh(false, false);
    drain();
    EXPECT_EQ(finished, QList<bool>{true});
    ASSERT_EQ(derived.cachedOutlineItems().size(), 1);
    EXPECT_EQ(derived.cachedOutlineItems().first().title, "Three");
}

} // namespace
} // namespace lumaroo
