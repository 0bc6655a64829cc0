// A seeded random walk through a real input method (fcitx5 with pinyin) in the built application's source editor:
// typed letters, compositions committed, cancelled and back to back, Backspace, Return and undo, with kills at
// random moments. After each relaunch the document holds every character committed longer than the bounded wait
// before the kill, and no recovery record offers a text the document already holds.
//
// Each shard walks its own seed (the base seed plus the shard's number); the base seed is printed and taken from
// LUMAROO_RANDOM_WALK_SEED when that is set, so a failing walk can be walked again.

#include "InputMethodEndToEnd.h"

#include "persistence/history/MarkdownHistoryCheckpointStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <iostream>

namespace lumaroo {

namespace {

using namespace test;

// What a kill may cost: the editor hands a commit to the document within twice its pause, and the drafts and the
// history follow a change of the document within 10 s; with a little room, the last 12 s.
constexpr int mayBeLostMilliseconds = 12'000;
constexpr int movesPerRun = 8;
constexpr int killsPerShard = 1;
// The name and title the application gives source input it keeps for recovery.
const QString sourceRecoveryName = QStringLiteral("Unconfirmed Source input recovery");
const QString sourceRecoveryTitle = QStringLiteral("Recovered Source Input");

quint32 baseSeed()
{
    static const quint32 seed = [] {
        bool ok = false;
        const quint32 given = qEnvironmentVariable("LUMAROO_RANDOM_WALK_SEED").toUInt(&ok);
        return ok ? given : QRandomGenerator::system()->generate();
    }();
    return seed;
}

// The text the document is known to hold at a moment of the walk.
struct WalkState {
    qint64 at = 0;
    QString text;
};

class InputMethodRandomWalk : public InputMethodEndToEnd, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        InputMethodEndToEnd::SetUp();
        if (IsSkipped())
            return;
        seed = baseSeed() + quint32(GetParam());
        random.seed(seed);
        std::cout << "random walk: base seed " << baseSeed()
                  << " (set LUMAROO_RANDOM_WALK_SEED to walk it again), shard " << GetParam() << ", seed " << seed
                  << std::endl;
    }

    std::string where() const
    {
        return "\nseed " + std::to_string(seed) + " (base " + std::to_string(baseSeed()) + ", shard " +
               std::to_string(GetParam()) + "); moves: " + moves.join(u' ').toStdString() + whatWasKept();
    }

    void note(const QString& text) { states.append(WalkState{clock.elapsed(), text}); }

    void use(const char* inputMethod)
    {
        ASSERT_TRUE(im.activate(QString::fromLatin1(inputMethod)))
            << "fcitx5 reports " << im.current().toStdString() << where();
    }

    // The text as the editor holds it, read with select all and copy; the caret goes back to the end.
    void readTheText(QString& text)
    {
        const QString copied = activeTabText();
        ASSERT_TRUE(copied != QStringLiteral("nothing was copied from the application") && !copied.isEmpty())
            << "nothing could be copied from the application" << keepScreen(QStringLiteral("walk-copy")) << where();
        e.x.key(QStringLiteral("ctrl+End"));
        text = copied;
    }

    void walkOneMove()
    {
        QString text = states.last().text;
        switch (random.bounded(8)) {
        case 0:
        case 1: {
            ASSERT_NO_FATAL_FAILURE(use(InputMethodDriver::keyboard));
            const int count = 1 + int(random.bounded(4));
            moves << QStringLiteral("letters%1").arg(count);
            for (int i = 0; i < count; ++i) {
                const QChar letter(char16_t(u'a' + random.bounded(26)));
                ASSERT_TRUE(e.x.type(QString(letter)));
                note(text += letter);
            }
            return;
        }
        case 2:
            moves << QStringLiteral("zhongwen-1");
            ASSERT_NO_FATAL_FAILURE(use(InputMethodDriver::pinyin));
            ASSERT_TRUE(e.x.type(QStringLiteral("zhongwen")));
            ASSERT_TRUE(e.x.key(QStringLiteral("1")));
            note(text += QStringLiteral("中文"));
            return;
        case 3:
            moves << QStringLiteral("nihao-Escape");
            ASSERT_NO_FATAL_FAILURE(use(InputMethodDriver::pinyin));
            ASSERT_TRUE(e.x.type(QStringLiteral("nihao")));
            ASSERT_TRUE(e.x.key(QStringLiteral("Escape")));
            note(text);
            return;
        case 4:
            // Back to back: the second composition starts before the first one's commit pause is over.
            moves << QStringLiteral("zhongwen-1+nihao-space");
            ASSERT_NO_FATAL_FAILURE(use(InputMethodDriver::pinyin));
            ASSERT_TRUE(e.x.type(QStringLiteral("zhongwen")));
            ASSERT_TRUE(e.x.key(QStringLiteral("1")));
            note(text += QStringLiteral("中文"));
            ASSERT_TRUE(e.x.type(QStringLiteral("nihao")));
            ASSERT_TRUE(e.x.key(QStringLiteral("space")));
            note(text += QStringLiteral("你好"));
            return;
        case 5:
            moves << QStringLiteral("BackSpace");
            ASSERT_NO_FATAL_FAILURE(use(InputMethodDriver::keyboard));
            ASSERT_TRUE(e.x.key(QStringLiteral("BackSpace")));
            text.chop(1);
            note(text);
            return;
        case 6:
            moves << QStringLiteral("Return");
            ASSERT_NO_FATAL_FAILURE(use(InputMethodDriver::keyboard));
            ASSERT_TRUE(e.x.key(QStringLiteral("Return")));
            note(text += u'\n');
            return;
        default:
            // What an undo takes back depends on how the editor grouped the typing: the walk reads the result.
            moves << QStringLiteral("undo");
            ASSERT_NO_FATAL_FAILURE(use(InputMethodDriver::keyboard));
            ASSERT_TRUE(e.x.key(QStringLiteral("ctrl+z")));
            ASSERT_NO_FATAL_FAILURE(readTheText(text));
            note(text);
            return;
        }
    }

    // A commit followed at once by a composition that changes nothing: cancelled with Escape, or left open for the
    // kill. Only the committed text is the document's.
    void endWithAComposition()
    {
        const bool leftOpen = random.bounded(2) == 0;
        moves << (leftOpen ? QStringLiteral("zhongwen-1+nihao-open") : QStringLiteral("zhongwen-1+nihao-Escape"));
        ASSERT_NO_FATAL_FAILURE(use(InputMethodDriver::pinyin));
        ASSERT_TRUE(e.x.type(QStringLiteral("zhongwen")));
        ASSERT_TRUE(e.x.key(QStringLiteral("1")));
        note(states.last().text + QStringLiteral("中文"));
        ASSERT_TRUE(e.x.type(QStringLiteral("nihao")));
        if (!leftOpen) {
            ASSERT_TRUE(e.x.key(QStringLiteral("Escape")));
        }
    }

    // The record store of the editing history, where kept source input lives beside the documents' histories.
    QStringList restorableSourceInputs() const
    {
        QStringList texts;
        const QString folder = e.root.filePath(QStringLiteral("data/LumarooMarkdown/DocumentHistory"));
        if (!QDir(folder).exists())
            return texts;
        try {
            MarkdownHistoryCheckpointStore store(QUrl::fromLocalFile(folder));
            for (const auto& record : MarkdownHistoryCheckpointStore::latestRecordsByPersistenceID(store.inventory())) {
                if (record.context.shouldRestoreOnLaunch && record.context.displayName == sourceRecoveryName)
                    texts.append(QString::fromUtf8(record.checkpoint.current.data));
            }
        } catch (const std::exception&) {
        }
        return texts;
    }

    void checkTheRelaunch(qint64 killedAt)
    {
        // The newest state committed at least the bounded wait before the kill, and every state after it.
        qsizetype first = 0;
        for (qsizetype i = 0; i < states.size(); ++i) {
            if (states[i].at <= killedAt - mayBeLostMilliseconds)
                first = i;
        }
        QStringList allowed;
        for (qsizetype i = first; i < states.size(); ++i)
            allowed.append(states[i].text);

        ASSERT_NO_FATAL_FAILURE(relaunch());
        const QString shown = title();
        EXPECT_FALSE(shown.startsWith(sourceRecoveryName) || shown.startsWith(sourceRecoveryTitle))
            << "kept source input came back as a tab: " << shown.toStdString() << where();
        QString restored;
        ASSERT_NO_FATAL_FAILURE(readTheText(restored));
        EXPECT_TRUE(allowed.contains(restored))
            << "the relaunched tab: " << restored.toStdString() << "\nany of: " << allowed.join(" | ").toStdString()
            << "\nkilled " << killedAt << " ms into the walk" << keepScreen(QStringLiteral("walk-relaunch")) << where();
        QString saved = QString::fromUtf8(onDisk());
        saved.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        for (const QString& kept : restorableSourceInputs()) {
            EXPECT_NE(kept, restored) << "a recovery record holds the document's own text" << where();
            EXPECT_NE(kept, saved) << "a recovery record holds the saved file's text" << where();
        }
        states = {WalkState{clock.elapsed(), restored}};
    }

    quint32 seed = 0;
    QRandomGenerator random;
    QElapsedTimer clock;
    QList<WalkState> states;
    QStringList moves;
};

TEST_P(InputMethodRandomWalk, CommittedTextSurvivesKillsAndNoEqualRecoveryIsKept)
{
    ASSERT_NO_FATAL_FAILURE(writeDocument(QStringLiteral("walk"), "# Walk\n\n"));
    ASSERT_NO_FATAL_FAILURE(openTheDocument(QString::fromLatin1(InputMethodDriver::keyboard)));
    clock.start();
    states = {WalkState{0, QStringLiteral("# Walk\n\n")}};

    for (int run = 0; run < killsPerShard; ++run) {
        for (int move = 0; move < movesPerRun; ++move) {
            ASSERT_NO_FATAL_FAILURE(walkOneMove());
            // Some moves follow at once, others after a pause up to past the editor's commit.
            QThread::msleep(random.bounded(1500));
        }
        // Often the kill meets a composition right after another one committed: cancelled, or still open.
        if (random.bounded(2) == 0) {
            ASSERT_NO_FATAL_FAILURE(endWithAComposition());
        }
        // Killed either at once or after the bounded wait, when everything must have been kept.
        const bool waits = random.bounded(2) == 0;
        moves << (waits ? QStringLiteral("wait-kill") : QStringLiteral("kill"));
        QThread::msleep(waits ? mayBeLostMilliseconds + 1'000 : random.bounded(2'000));
        const qint64 killedAt = clock.elapsed();
        ASSERT_NO_FATAL_FAILURE(killOutright());
        ASSERT_NO_FATAL_FAILURE(checkTheRelaunch(killedAt));
        focusTheEditor();
    }
    quit();
}

INSTANTIATE_TEST_SUITE_P(Shards, InputMethodRandomWalk, ::testing::Range(0, 8));

} // namespace

} // namespace lumaroo
