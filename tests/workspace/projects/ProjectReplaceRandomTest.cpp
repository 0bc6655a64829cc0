// Project-wide replace over random documents of every line-ending mix, with and without a byte-order mark, with
// surrogate pairs and combining marks, some closed, some open and saved, some open with unsaved text, the project
// opened directly or through a linked folder: what reaches the disk is the file's own bytes with exactly the matches
// replaced, and an unsaved tab changes only in the tab.

#include "platform/localization/Localization.h"
#include "support/RandomMarkdownDocument.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/find/MarkdownSearchEngine.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/support/SavingFixture.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

const QByteArray byteOrderMark = "\xEF\xBB\xBF";

enum class FileState { closed, openSaved, openUnsaved };

// One file of the project: its bytes, and for an unsaved tab the text typed into it.
struct RandomFile {
    QString name;
    QByteArray bytes;
    FileState state = FileState::closed;
    QString typedText;
};

QString randomWord(QRandomGenerator& random)
{
    static const QStringList words = {
        QStringLiteral("cat"),
        QStringLiteral("Cat"),
        QStringLiteral("CAT"),
        QStringLiteral("cats"),
        QStringLiteral("concat"),
        QStringLiteral(u"cat\u0301"),
        QStringLiteral(u"\U0001F600cat\U0001F600"),
        QStringLiteral(u"e\u0301"),
        QStringLiteral(u"\U0001F431"),
        QStringLiteral(u"ca\u0308t"),
        QStringLiteral(" cat "),
        QStringLiteral(u"\u00E9cat"),
    };
    return words[random.bounded(qsizetype(words.size()))];
}

// A random document with words of the query and marks put in at places that split no surrogate pair, every LF then
// written as LF, CR LF or CR.
QByteArray randomBytes(QRandomGenerator& random)
{
    QString text = ProjectionTestSupport::randomDocument(random, random.bounded(2) == 0);
    const int insertions = 1 + int(random.bounded(6));
    for (int i = 0; i < insertions; ++i) {
        qsizetype at = random.bounded(text.size() + 1);
        while (at > 0 && at < text.size() && text[at].isLowSurrogate())
            --at;
        text.insert(at, randomWord(random));
    }
    text.append(QStringLiteral("cat"));
    QString withEndings;
    for (const QChar unit : std::as_const(text)) {
        if (unit != u'\n') {
            withEndings.append(unit);
            continue;
        }
        static const QStringList endings = {QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\r")};
        withEndings.append(endings[random.bounded(qsizetype(endings.size()))]);
    }
    const QByteArray bytes = withEndings.toUtf8();
    return random.bounded(3) == 0 ? byteOrderMark + bytes : bytes;
}

// The text a tab shows for the bytes, and where each of its units begins in the bytes' own text (the byte-order
// mark left out), one more entry for the end.
struct DecodedText {
    QString text;
    QString raw;
    QList<qsizetype> rawOffsets;
};

DecodedText decoded(const QByteArray& bytes)
{
    DecodedText result;
    result.raw = QString::fromUtf8(bytes.startsWith(byteOrderMark) ? bytes.mid(byteOrderMark.size()) : bytes);
    const QString& raw = result.raw;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        result.rawOffsets.append(i);
        if (raw[i] == u'\r') {
            result.text.append(u'\n');
            if (i + 1 < raw.size() && raw[i + 1] == u'\n')
                ++i;
        } else {
            result.text.append(raw[i]);
        }
    }
    result.rawOffsets.append(raw.size());
    return result;
}

// What the bytes must be after the replace: the matches find shows in the tab's text, replaced in the file's own
// text at the same characters, every other byte as it was.
QByteArray replacedBytes(const QByteArray& bytes, const QString& query, const QString& replacement,
                         const SearchOptions& options, int& count)
{
    const DecodedText text = decoded(bytes);
    const QList<DocumentTextRange> matches = MarkdownSearchEngine::findMatches(text.text, query, options);
    count += int(matches.size());
    QString raw = text.raw;
    for (auto match = matches.crbegin(); match != matches.crend(); ++match) {
        const qsizetype start = text.rawOffsets[match->location];
        const qsizetype end = text.rawOffsets[match->location + match->length];
        raw.replace(start, end - start, replacement);
    }
    const QByteArray result = raw.toUtf8();
    return bytes.startsWith(byteOrderMark) ? byteOrderMark + result : result;
}

QString replacedText(const QString& text, const QString& query, const QString& replacement,
                     const SearchOptions& options, int& count)
{
    const QList<DocumentTextRange> matches = MarkdownSearchEngine::findMatches(text, query, options);
    count += int(matches.size());
    QString result = text;
    for (auto match = matches.crbegin(); match != matches.crend(); ++match)
        result.replace(match->location, match->length, replacement);
    return result;
}

TEST(ProjectReplaceRandom, ClosedAndSavedFilesChangeExactlyAtTheMatchesAndUnsavedTabsOnlyInTheTab)
{
    const QStringList replacements = {QStringLiteral("dog"), QString(), QStringLiteral(u"l\u00F6we\U0001F981"),
                                      QStringLiteral("cat cat")};
    for (quint32 seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        QRandomGenerator random(seed);
        test::SavingFixture f;
        // Every other project is opened through a link to its folder while its tabs show the real paths.
        const bool linked = seed % 2 == 0;
        const QString real = linked ? QStringLiteral("Real") : QStringLiteral("Project");
        QList<RandomFile> files;
        const int fileCount = 3 + int(random.bounded(5));
        for (int i = 0; i < fileCount; ++i) {
            RandomFile file;
            file.name = QStringLiteral("d%1/f%2.md").arg(i % 2).arg(i);
            file.bytes = randomBytes(random);
            file.state = FileState(random.bounded(3));
            f.writeFile(real + u'/' + file.name, file.bytes);
            files.append(file);
        }
        if (linked) {
            ASSERT_TRUE(QFile::link(real, f.root.filePath(QStringLiteral("Project"))));
        }
        ASSERT_TRUE(f.w.documentOperations().openProject(f.url(QStringLiteral("Project"))));
        f.w.tabs().setSessions({});
        f.w.tabs().setActiveSessionID(std::nullopt);

        QHash<QString, QUuid> tabs;
        for (RandomFile& file : files) {
            if (file.state == FileState::closed)
                continue;
            const QUuid id = f.openFile(f.url(real + u'/' + file.name));
            tabs.insert(file.name, id);
            if (file.state == FileState::openUnsaved) {
                file.typedText = f.tab(id).text() + QStringLiteral("\ntyped cat \U0001F600\n");
                f.type(id, file.typedText);
            }
        }

        const SearchOptions options{false, random.bounded(3) == 0, false};
        const QString replacement = replacements[random.bounded(qsizetype(replacements.size()))];
        f.w.projects().storeProjectSearchQuery(QStringLiteral("cat"));
        f.w.projects().storeProjectSearchOptions(options);
        f.w.projects().setProjectReplaceText(replacement);
        f.w.dialogs.alertAnswers = {0};

        int total = 0;
        int written = 0;
        int unsaved = 0;
        QList<QByteArray> expectedBytes;
        QList<QString> expectedTexts;
        for (const RandomFile& file : files) {
            int count = 0;
            if (file.state == FileState::openUnsaved) {
                expectedTexts.append(replacedText(file.typedText, QStringLiteral("cat"), replacement, options, count));
                expectedBytes.append(file.bytes);
                unsaved += count > 0 ? 1 : 0;
            } else {
                expectedBytes.append(replacedBytes(file.bytes, QStringLiteral("cat"), replacement, options, count));
                expectedTexts.append(decoded(expectedBytes.last()).text);
                written += count > 0 ? 1 : 0;
            }
            total += count;
        }

        f.w.projects().replaceAllInProject();
        // Records of the writes are removed by the file layer after the writes report back.
        f.finishWrites();

        QString expectedStatus = localizedString(QStringLiteral("projectSearch.noResults"));
        if (total != 0 && unsaved == 0)
            expectedStatus =
                f.w.localization.localizedFormat(QStringLiteral("status.projectReplaceApplied"), {total, written});
        else if (total != 0)
            expectedStatus = f.w.localization.localizedFormat(
                QStringLiteral("status.projectReplaceAppliedWithDirtyTabs"), {total, written, unsaved});
        EXPECT_EQ(f.w.status().statusMessage(), expectedStatus);
        for (qsizetype i = 0; i < files.size(); ++i) {
            const RandomFile& file = files[i];
            SCOPED_TRACE(file.name.toStdString() + " state " + std::to_string(int(file.state)));
            EXPECT_EQ(f.readFile(real + u'/' + file.name), expectedBytes[i]);
            if (file.state == FileState::closed)
                continue;
            const DocumentSession tab = f.tab(tabs.value(file.name));
            EXPECT_EQ(tab.text(), expectedTexts[i]);
            EXPECT_EQ(tab.editingState.editingStateRequiresSave(), file.state == FileState::openUnsaved);
        }
        EXPECT_EQ(f.journalRecords(), QList<journal::RecordKind>{});
    }
}

} // namespace
} // namespace lumaroo
