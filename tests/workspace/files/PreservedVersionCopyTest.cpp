#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/PreservedCopies.h"
#include "workspace/files/WorkspaceExternalChanges.h"
#include "workspace/files/WorkspacePreservedCopies.h"
#include "workspace/support/SavingFixture.h"

#include <QDir>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

const QDateTime moment(QDate(2026, 12, 10), QTime(14, 7, 30));
const QString date = QStringLiteral("2026-12-10 1407");

// A tab with unsaved text over a file another program then rewrote, the prompt up about it, and the
// choice the user makes; copies go through a store that the fixture can make refuse.
struct CopyFixture : test::SavingFixture {
    QString name;
    QUrl file;
    QUuid id;

    explicit CopyFixture(QString fileName = QStringLiteral("Notes.md")) : name(std::move(fileName))
    {
        file = writeFile(name, "\xEF\xBB\xBFline\r\n");
        id = openFile(file);
        type(id, QStringLiteral("line\nmine"));
        writeFile(name, "disk version\n");
        w.status().setExternalChangePromptDocumentID(id);
        w.externalChanges().setPromptSnapshot(MarkdownFileStore().readFileSnapshot(file));
        w.externalChanges().setPromptToken(QUuid::createUuid());
        w.preservedCopies().setExternalChangeCopyStore(
            MarkdownFileStore(countingWrite(), &MarkdownFileStore::moveFileWithoutReplacing));
    }

    // The answer to the prompt as it stands now.
    ExternalChangeChoice choice()
    {
        return {tab(id), *w.externalChanges().promptToken(), *w.externalChanges().promptSnapshot()};
    }
    QByteArray localBytes() { return tab(id).editingState.session.buffer.snapshot().snapshotRawData(); }
    QString stem() const { return name.chopped(3); }
    QStringList files() const { return QDir(root.path()).entryList(QDir::Files, QDir::Name); }
};

TEST(PreservedVersionCopy, KeepsEitherVersionBesideTheFileUnderTheNextFreeName)
{
    CopyFixture f;
    const DocumentSession before = f.tab(f.id);
    const QString external = f.stem() + QStringLiteral("（外部版本 ") + date + QStringLiteral("）");
    EXPECT_EQ(f.w.externalChanges().writePreservedVersionCopy(f.choice(), false, moment), f.url(external + ".md"));
    EXPECT_EQ(f.readFile(external + ".md"), "disk version\n");
    EXPECT_EQ(f.w.externalChanges().writePreservedVersionCopy(f.choice(), false, moment), f.url(external + "-2.md"));

    // The local text as a save would write it: its byte-order mark and line endings as held.
    const QString mine = f.stem() + QStringLiteral("（我的版本 ") + date + QStringLiteral("）.md");
    EXPECT_EQ(f.w.externalChanges().writePreservedVersionCopy(f.choice(), true, moment), f.url(mine));
    EXPECT_EQ(f.readFile(mine), f.localBytes());
    EXPECT_TRUE(f.readFile(mine).startsWith("\xEF\xBB\xBFline\r\n"));

    // Neither the tab nor the file changed.
    EXPECT_TRUE(MarkdownWorkspaceEditingState::editingStatesEqual(f.tab(f.id).editingState, before.editingState));
    EXPECT_EQ(f.readFile(f.name), "disk version\n");
}

TEST(PreservedVersionCopy, AChoiceThatNoLongerHoldsWritesNothing)
{
    CopyFixture f;
    const ExternalChangeChoice typedAfter = f.choice();
    f.type(f.id, QStringLiteral("line\nmine and more"));
    EXPECT_EQ(f.w.externalChanges().writePreservedVersionCopy(typedAfter, true, moment), std::nullopt);

    f.w.status().setExternalChangePromptDocumentID(std::nullopt);
    EXPECT_EQ(f.w.externalChanges().writePreservedVersionCopy(f.choice(), false, moment), std::nullopt);
    EXPECT_EQ(f.files(), QStringList{f.name});
}

TEST(PreservedVersionCopy, TwentyCopiesOfTheSameMinuteEndInATypedError)
{
    CopyFixture f;
    const QList<QUrl> taken = externalChangeCopyCandidates(f.file, false, moment);
    for (const QUrl& url : taken)
        f.writeFile(url.fileName(), "older copy\n");
    try {
        f.w.externalChanges().writePreservedVersionCopy(f.choice(), false, moment);
        ADD_FAILURE() << "twenty taken names must throw";
    } catch (const MarkdownFileStoreError& error) {
        EXPECT_EQ(error.errorCase(), MarkdownFileStoreError::Case::destinationAlreadyExists);
    }
    EXPECT_EQ(f.files().size(), 21);
    for (const QUrl& url : taken)
        EXPECT_EQ(f.readFile(url.fileName()), "older copy\n");
}

TEST(PreservedVersionCopy, ALongCJKNameStillGetsItsCopy)
{
    // 240 bytes of name: with the label and the date, any name left whole is over 255 bytes.
    CopyFixture f(QString(80, QChar(0x7B14)) + QStringLiteral(".md"));
    const std::optional<QUrl> copy = f.w.externalChanges().writePreservedVersionCopy(f.choice(), true, moment);
    ASSERT_TRUE(copy);
    EXPECT_EQ(f.readFile(copy->fileName()), f.localBytes());
    EXPECT_TRUE(copy->fileName().endsWith(QStringLiteral("（我的版本 ") + date + QStringLiteral("）.md")));
    EXPECT_TRUE(f.name.startsWith(copy->fileName().section(QStringLiteral("（"), 0, 0)));
    EXPECT_EQ(f.w.externalChanges().writePreservedVersionCopy(f.choice(), true, moment).value().fileName(),
              copy->fileName().chopped(3) + QStringLiteral("-2.md"));
}

TEST(PreservedVersionCopy, AFolderThatRefusesTheCopyAsksForAnotherPlace)
{
    CopyFixture f;
    const QString elsewhere = f.root.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    QList<Dialogs::SaveLocationChoice> asked;
    std::optional<QUrl> answer;
    f.w.preservedCopies().setExternalChangeCopyDestinationPicker([&](const Dialogs::SaveLocationChoice& panel) {
        asked.append(panel);
        *f.refuseWrites = false;
        return answer;
    });

    // Cancelled: nothing is written anywhere and nothing is said.
    *f.refuseWrites = true;
    const QString status = f.w.status().statusMessage();
    EXPECT_EQ(f.w.externalChanges().writePreservedVersionCopy(f.choice(), true, moment), std::nullopt);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].proposedName, f.stem() + QStringLiteral("（我的版本 ") + date + QStringLiteral("）.md"));
    EXPECT_EQ(asked[0].startingFolder, QUrl::fromLocalFile(f.root.path()));
    EXPECT_EQ(f.files(), QStringList{f.name});
    EXPECT_EQ(f.w.status().statusMessage(), status);

    // Chosen: the copy goes there, never over an existing file.
    answer = QUrl::fromLocalFile(elsewhere + QStringLiteral("/kept.md"));
    *f.refuseWrites = true;
    EXPECT_EQ(f.w.externalChanges().writePreservedVersionCopy(f.choice(), true, moment), answer);
    EXPECT_EQ(f.readFile(QStringLiteral("elsewhere/kept.md")), f.localBytes());
    *f.refuseWrites = true;
    EXPECT_THROW(f.w.externalChanges().writePreservedVersionCopy(f.choice(), true, moment), MarkdownFileStoreError);
    EXPECT_EQ(f.readFile(QStringLiteral("elsewhere/kept.md")), f.localBytes());

    // The disk changed again while the panel was up: nothing is written.
    answer = QUrl::fromLocalFile(elsewhere + QStringLiteral("/late.md"));
    f.w.preservedCopies().setExternalChangeCopyDestinationPicker([&](const Dialogs::SaveLocationChoice&) {
        *f.refuseWrites = false;
        f.writeFile(f.name, "newer still\n");
        return answer;
    });
    const ExternalChangeChoice stale = f.choice();
    *f.refuseWrites = true;
    EXPECT_EQ(f.w.externalChanges().writePreservedVersionCopy(stale, true, moment), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(answer->toLocalFile()));
    // The prompt now shows the newest version, under a token the stale answer does not hold.
    EXPECT_EQ(f.w.externalChanges().promptSnapshot()->data, "newer still\n");
    EXPECT_NE(f.w.externalChanges().promptToken(), stale.token);
}

} // namespace
} // namespace lumaroo
