// A process that holds unconfirmed input in every form, has written its recovery records and is then killed: the
// next launch over the same data folder lists those records, copies exactly their text, and gives the source
// editor's input back.

#include "workspace/commands/Pasteboard.h"
#include "workspace/commands/WorkspaceCopies.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/recovery/ProjectedRecoveryFixture.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace lumaroo {
namespace {

using test::finish;

const char* const crashDataVariable = "LUMAROO_RECOVERY_CRASH_DATA_HOME";
const char* const crashInputVariable = "LUMAROO_RECOVERY_CRASH_SOURCE_INPUT";
const char* const writtenMarker = "LUMAROO-RECOVERY-WRITTEN";

const QString liveDisplay = QStringLiteral("Confirmed text and live typing");
const QString detachedDisplay = QStringLiteral("Confirmed text and typing left by a closed editor");
const QString earlierDisplay = QStringLiteral("Confirmed text and typing seen earlier");
const QString sourceTyping = QStringLiteral("Source typing never confirmed\nwith a second line");

struct RecordingPasteboard final : Pasteboard {
    QList<Contents> writes;
    void replaceContents(const Contents& contents) override { writes.append(contents); }
};

// The source editor's input the child retains; the same identifier lets the parent name it again.
MacSourceRecoveryObservation sourceInput(const QUuid& id)
{
    const QUuid document = QUuid::fromString(QStringLiteral("{6b1f7d43-52a4-4d0e-9c51-0a8a3f5f1c11}"));
    MarkdownEditorContentSnapshot snapshot;
    snapshot.documentID = document;
    snapshot.acknowledgedText = QStringLiteral("Confirmed text");
    snapshot.text = sourceTyping;
    snapshot.selection = {static_cast<qint64>(sourceTyping.size()), 0};
    snapshot.hasPendingChanges = true;
    const QUuid registration = QUuid::fromString(QStringLiteral("{0c2d9a5e-3f41-4b7a-8e15-7d6c4b3a2f10}"));
    return MacSourceRecoveryObservation{id, {registration, document}, snapshot};
}

// The child: unconfirmed input from a live visual editor, a closed one, an earlier observation and the source editor;
// one persistence run after the last retention; then it waits to be killed.
TEST(ProjectedRecoveryCrashChild, WritesItsRecordsAndWaitsToBeKilled)
{
    const QByteArray data = qgetenv(crashDataVariable);
    if (data.isEmpty())
        GTEST_SKIP() << "runs only as the child process of the crash test";
    qputenv("XDG_DATA_HOME", data);
    test::WorkspaceFixture w;
    const QUuid document = QUuid::createUuid();
    const QString confirmed = QStringLiteral("Confirmed text");

    auto provider = std::make_shared<test::FakeProvider>();
    provider->shown = test::observationOf(test::visualEvidence(document, confirmed, liveDisplay));
    test::registerProvider(w, provider);
    test::detachVisualEditor(w, document, confirmed, detachedDisplay);
    w.editorContent().retainProjectedInput(test::retainedSnapshot(document, confirmed, earlierDisplay));
    w.editorContent().setRetainedSourceInputs(
        {sourceInput(QUuid::fromString(QString::fromLatin1(qgetenv(crashInputVariable))))});

    ASSERT_TRUE(finish(w.projectedRecovery().persistProjectedRecoveryRecords()));
    std::fputs(writtenMarker, stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
    for (;;)
        ::pause();
}

TEST(ProjectedRecoveryCrash, TheNextLaunchListsCopiesAndRestoresWhatAKilledProcessWrote)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QUuid inputID = QUuid::createUuid();

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(crashDataVariable, data.path());
    environment.insert(crashInputVariable, inputID.toString());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ProjectedRecoveryCrashChild.WritesItsRecordsAndWaitsToBeKilled")});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray output;
    while (!output.contains(writtenMarker) && child.state() == QProcess::Running) {
        child.waitForReadyRead(60000);
        output += child.readAllStandardOutput();
    }
    ASSERT_TRUE(output.contains(writtenMarker)) << output.toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    // A new launch over the killed process's data folder.
    test::WorkspaceFixture w;
    const QByteArray ownData = qgetenv("XDG_DATA_HOME");
    const auto ownDataBack = qScopeGuard([&] { qputenv("XDG_DATA_HOME", ownData); });
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    w.start();
    RecordingPasteboard pasteboard;
    w.copies().setPasteboard(&pasteboard);

    finish(w.projectedRecovery().reloadProjectedRecoveryRecords());
    const QList<MarkdownProjectedInputRecoveryStore::Record> records = w.launchRestore().projectedRecoveryRecords();
    QStringList displays;
    for (const MarkdownProjectedInputRecoveryStore::Record& record : records)
        displays.append(record.payload.displayText);
    displays.sort();
    QStringList expected{liveDisplay, detachedDisplay, earlierDisplay};
    expected.sort();
    EXPECT_EQ(displays, expected);
    EXPECT_TRUE(w.launchRestore().projectedRecoveryIssues().isEmpty());

    for (const MarkdownProjectedInputRecoveryStore::Record& record : records) {
        const qsizetype before = pasteboard.writes.size();
        finish(w.projectedRecovery().copyProjectedRecoveryRecordText(record));
        ASSERT_EQ(pasteboard.writes.size(), before + 1);
        EXPECT_EQ(pasteboard.writes.back().plainText, record.payload.displayText);
    }

    // The source editor's input: its record is found again under the input's identifier, not written a second time,
    // and restoring it opens a tab with exactly what was typed.
    const MacSourceRecoveryObservation input = sourceInput(inputID);
    w.editorContent().setRetainedSourceInputs({input});
    ASSERT_TRUE(finish(w.projectedRecovery().persistRetainedSourceInputs()));
    ASSERT_TRUE(w.history().sourceRecoveryRecords().contains(inputID));
    EXPECT_EQ(w.history().sourceRecoveryRecords().value(inputID).checkpoint.current.data, sourceTyping.toUtf8());
    ASSERT_TRUE(w.projectedRecovery().canRestoreSourceRecovery(input));
    const qsizetype tabs = w.tabs().sessions().size();
    finish(w.projectedRecovery().restoreSourceRecovery(input));
    ASSERT_EQ(w.tabs().sessions().size(), tabs + 1);
    const DocumentSession& restored = w.tabs().sessions().back();
    EXPECT_EQ(w.tabs().activeSessionID(), restored.id);
    EXPECT_EQ(restored.editingState.materializedText, sourceTyping);
}

} // namespace
} // namespace lumaroo
