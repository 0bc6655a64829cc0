/*
 * Checks which image references in a Markdown text get a plan item, what each is rewritten to and
 * which files have to be copied. The fixture puts image files into a temporary folder and plans a
 * text as if it were `doc.md` in that folder. Planning only looks at the disk, through
 * `FileChecks`, so files must be written before the plan is made, and the tests that need the
 * copies carry them out themselves. Several tests repeat their expectations with checks that mimic
 * a volume ignoring case. One test goes the whole way from bytes through plan, copies and `apply`
 * to a second, empty plan.
 */
#include "workspace/assets/MarkdownImageReferenceRepairPlan.h"

#include "platform/files/ExclusiveCopy.h"
#include "support/TemporaryDirectory.h"
#include "workspace/assets/MarkdownImageReferenceRepairApplication.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace lumaroo;
using namespace lumaroo::MarkdownImageReferenceRepair;
using lumaroo::test::TemporaryDirectory;

namespace {

// The two names look alike but differ as strings: the first spells the accented letter as "e" plus
// a combining accent, 9 units in all, the second as one character, 8 units.
const QString decomposedCafe = QStringLiteral("Cafe\u0301.png");
const QString composedCafe = QStringLiteral("Caf\u00E9.png");

// A file that cannot be opened gives the same result as an empty one, so a comparison with
// non-empty bytes also proves that the file is there.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The entry of the URL's folder whose name equals the URL's ignoring case, as a volume that ignores case
// finds it.
std::optional<QString> caseInsensitiveEntry(const QUrl& url)
{
    // Only the last path component is compared without case; the folder is used as it is spelled.
    // The result carries the spelling on disk, so asking for "photo.png" can return a path ending
    // in "PHOTO.png". Hidden entries are listed because the names under test often start with a
    // dot. If several entries differ only in case, the first one listed wins.
    const QFileInfo info(url.toLocalFile());
    const QDir folder(info.path());
    for (const QString& entry :
         folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.toLower() == info.fileName().toLower())
            return folder.filePath(entry);
    }
    return std::nullopt;
}

FileChecks caseInsensitiveChecks()
{
    // Each check first translates the URL to the entry on disk and then asks the default checks
    // about that entry. The lambdas hold `disk` by value because they live on after this function
    // returns. A name without an entry is neither a regular file nor equal to anything.
    const FileChecks disk = FileChecks::defaults();
    return {
        [](const QUrl& url) { return caseInsensitiveEntry(url).has_value(); },
        [disk](const QUrl& url) {
            const std::optional<QString> entry = caseInsensitiveEntry(url);
            return entry && disk.isRegularFile(QUrl::fromLocalFile(*entry));
        },
        [disk](const QUrl& a, const QUrl& b) {
            const std::optional<QString> first = caseInsensitiveEntry(a);
            const std::optional<QString> second = caseInsensitiveEntry(b);
            return first && second && disk.contentsEqual(QUrl::fromLocalFile(*first), QUrl::fromLocalFile(*second));
        },
    };
}

// An item as (replacement, target relative to the document folder, needsCopy).
struct Outcome {
    QString replacement;
    // A relative path, so that expectations don't depend on where the temporary folder lies.
    QString target;
    bool needsCopy = false;
    // Lets a whole vector of outcomes be compared in one expectation.
    bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when it prints a mismatch, so it has to stay
// in the same namespace as `Outcome`.
void PrintTo(const Outcome& outcome, std::ostream* out)
{
    *out << outcome.replacement.toStdString() << " -> " << outcome.target.toStdString()
         << (outcome.needsCopy ? " (copy)" : "");
}

// GoogleTest builds a new fixture object for each test, so each one starts with a folder of its
// own. The helpers turn names relative to that folder into paths and URLs.
class MarkdownImageReferenceRepairPlanTest : public ::testing::Test {
protected:
    TemporaryDirectory folder;

    QString path(const QString& relative) const { return folder.filePath(relative); }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }

    // Creates missing parent folders and replaces the contents of an existing file. Files written
    // with the default bytes have equal contents, so tests in which two files must differ pass
    // their own. A failed ASSERT leaves only this helper; the calling test goes on.
    void write(const QString& relative, const QByteArray& bytes = "image bytes") const
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // `doc.md` need not exist: the text is passed in, and the URL says which folder the references
    // are relative to.
    Plan planOf(const QString& markdown, const FileChecks& checks = FileChecks::defaults()) const
    {
        return plan(markdown, url(QStringLiteral("doc.md")), QStringLiteral("Image"), checks);
    }

    std::vector<Outcome> outcomes(const Plan& repair) const
    {
        std::vector<Outcome> result;
        for (const Item& item : repair.items)
            result.push_back({item.replacementText, QDir(folder.path()).relativeFilePath(item.targetURL.toLocalFile()),
                              item.needsCopy});
        return result;
    }
};

} // namespace

TEST_F(MarkdownImageReferenceRepairPlanTest, OnlyRegularFilesDirectlyInAnAssetFolderBesideTheDocumentAreRepaired)
{
    // These files exist so that a reference is passed over for its place or spelling and not
    // because its file is missing.
    write(QStringLiteral(".p.png"));
    write(QStringLiteral("doc.assets/sub/.p.png"));
    write(QStringLiteral("doc.assets/.p.png"));
    write(QStringLiteral("doc.ASSETS/.q.png"));
    TemporaryDirectory elsewhere;
    // Gives `escape.assets/.p.png` a real file at the far end of the folder link made below, so
    // only the link itself can rule that reference out.
    QFile escaped(elsewhere.filePath(QStringLiteral(".p.png")));
    ASSERT_TRUE(escaped.open(QIODevice::WriteOnly));
    escaped.close();
    // A folder with an image's name: the entry exists but is not a regular file.
    QDir().mkpath(path(QStringLiteral("doc.assets/.folder.png")));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("doc.assets/.p.png")), path(QStringLiteral("doc.assets/.link.png"))));
    ASSERT_TRUE(QFile::link(elsewhere.path(), path(QStringLiteral("escape.assets"))));
    const char* const untouched[] = {
        "![a](.p.png)",
        "![a](/doc.assets/.p.png)",
        "![a](http://x/doc.assets/.p.png)",
        "![a](HTTPS://x/doc.assets/.p.png)",
        "![a](data:doc.assets/.p.png)",
        "![a](file:doc.assets/.p.png)",
        "![a](doc.assets/sub/.p.png)",
        "![a](./doc.assets/.p.png)",
        "![a](doc.assets//.p.png)",
        "![a](doc.assets/../doc.assets/.p.png)",
        "![a](doc.ASSETS/.q.png)",
        "![a](doc.assets/.missing.png)",
        "![a](doc.assets/.folder.png)",
        "![a](doc.assets/.link.png)",
        "![a](escape.assets/.p.png)",
    };
    for (const FileChecks& checks : {FileChecks::defaults(), caseInsensitiveChecks()}) {
        for (const char* markdown : untouched)
            EXPECT_TRUE(planOf(QString::fromUtf8(markdown), checks).isEmpty()) << markdown;
        // The counterpart to the list above: the same file, referenced plainly, does get an item
        // under both sets of checks.
        EXPECT_EQ(outcomes(planOf(QStringLiteral("![a](doc.assets/.p.png)"), checks)),
                  (std::vector<Outcome>{
                      {QStringLiteral("![a](doc.assets/p.png)"), QStringLiteral("doc.assets/p.png"), true}}));
    }
}

TEST_F(MarkdownImageReferenceRepairPlanTest, ASafeNameIsTakenOnlyWhereNothingElseIs)
{
    // The "%20" stands for the leading space of the file " photo.png", which the new name drops.
    const QString reference = QStringLiteral("![a](doc.assets/%20photo.png)");
    write(QStringLiteral("doc.assets/ photo.png"), "source");
    EXPECT_EQ(outcomes(planOf(reference)), (std::vector<Outcome>{{QStringLiteral("![a](doc.assets/photo.png)"),
                                                                  QStringLiteral("doc.assets/photo.png"), true}}));

    // Another file holds the name on a volume that ignores case only.
    write(QStringLiteral("doc.assets/PHOTO.png"), "other");
    // The name comparison is exact here, so PHOTO.png does not occupy photo.png. With case ignored
    // it does, and as its bytes are "other" and not "source" it can't serve as the target, so the
    // name moves on to photo-2.png.
    EXPECT_EQ(outcomes(planOf(reference))[0].target, QStringLiteral("doc.assets/photo.png"));
    EXPECT_EQ(outcomes(planOf(reference, caseInsensitiveChecks()))[0].target, QStringLiteral("doc.assets/photo-2.png"));

    // PHOTO.png has to go before photo.png is written: with both present, the lookup that ignores
    // case could settle on either one.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("doc.assets/PHOTO.png"))));
    write(QStringLiteral("doc.assets/photo.png"), "other");
    EXPECT_EQ(outcomes(planOf(reference)), (std::vector<Outcome>{{QStringLiteral("![a](doc.assets/photo-2.png)"),
                                                                  QStringLiteral("doc.assets/photo-2.png"), true}}));

    // Now photo.png holds the same bytes as the source, so it is used as it is. The reference is
    // still rewritten, but nothing is copied.
    write(QStringLiteral("doc.assets/photo.png"), "source");
    for (const FileChecks& checks : {FileChecks::defaults(), caseInsensitiveChecks()}) {
        EXPECT_EQ(outcomes(planOf(reference, checks)),
                  (std::vector<Outcome>{
                      {QStringLiteral("![a](doc.assets/photo.png)"), QStringLiteral("doc.assets/photo.png"), false}}));
        EXPECT_TRUE(planOf(reference, checks).copyOperations().isEmpty());
    }
}

TEST_F(MarkdownImageReferenceRepairPlanTest, TwoSourcesWithOneSafeNameGetTwoTargets)
{
    // Both names reduce to photo.png, and no such file exists yet. The second source must
    // therefore give way to a target that is only planned, not one found on disk; the reference
    // that comes first in the text keeps the plain name.
    write(QStringLiteral("doc.assets/ photo.png"), "first");
    write(QStringLiteral("doc.assets/.photo.png"), "second");
    const Plan repair = planOf(QStringLiteral("![a](doc.assets/%20photo.png) ![b](doc.assets/.photo.png)"));
    ASSERT_EQ(repair.items.size(), 2);
    EXPECT_EQ(repair.items[0].targetURL, url(QStringLiteral("doc.assets/photo.png")));
    EXPECT_EQ(repair.items[1].targetURL, url(QStringLiteral("doc.assets/photo-2.png")));
    EXPECT_EQ(repair.distinctSourceFileCount(), 2);
    EXPECT_EQ(repair.copyOperations().size(), 2);
}

TEST_F(MarkdownImageReferenceRepairPlanTest, ThreeReferencesToOneFileShareOneTargetAndOneCopy)
{
    write(QStringLiteral("doc.assets/.p.png"));
    // "%2E" is an encoded dot, so the third reference names the same file in another spelling.
    // Sources are told apart by file, not by the text of the reference.
    const Plan repair =
        planOf(QStringLiteral("![a](doc.assets/.p.png)\n\n![b](doc.assets/.p.png) ![c](doc.assets/%2Ep.png)"));
    ASSERT_EQ(repair.items.size(), 3);
    for (const Item& item : repair.items) {
        EXPECT_EQ(item.targetURL, url(QStringLiteral("doc.assets/p.png")));
        // `needsCopy` is set on all three items although there is one copy to make;
        // `copyOperations()` does the merging, so copies must be taken from there and not counted
        // from the items.
        EXPECT_TRUE(item.needsCopy);
    }
    EXPECT_EQ(repair.distinctSourceFileCount(), 1);
    EXPECT_EQ(repair.copyOperations(), (QList<CopyOperation>{{url(QStringLiteral("doc.assets/.p.png")),
                                                              url(QStringLiteral("doc.assets/p.png"))}}));
}

TEST_F(MarkdownImageReferenceRepairPlanTest, AGoodNameIsRewrittenOnlyToDropControlCharacters)
{
    write(QStringLiteral("doc.assets/README"));
    write(QStringLiteral("doc.assets/photo.png"));
    struct Case {
        QString markdown;
        QString replacement; // empty: no item
    };
    // Tabs stay, while U+0007, U+0001 and the line separator U+2028 are dropped from alt text and
    // title. The last title goes from "t", U+2028, U+0001, tab, "x" to "t", tab, "x". A name
    // without an extension, such as README, is no reason for a repair.
    const Case cases[] = {
        {QStringLiteral("![a](doc.assets/README)"), {}},
        {QStringLiteral("![a\u0007](doc.assets/README)"), QStringLiteral("![a](doc.assets/README)")},
        {QStringLiteral("![a](doc.assets/photo.png)"), {}},
        {QStringLiteral("![a\tb](doc.assets/photo.png)"), {}},
        {QStringLiteral("![a\u0007b](doc.assets/photo.png)"), QStringLiteral("![ab](doc.assets/photo.png)")},
        {QStringLiteral("![a](doc.assets/photo.png \"t\u2028\u0001\tx\")"),
         QStringLiteral("![a](doc.assets/photo.png \"t\tx\")")},
    };
    for (const Case& c : cases) {
        const Plan repair = planOf(c.markdown);
        if (c.replacement.isEmpty()) {
            EXPECT_TRUE(repair.isEmpty()) << c.markdown.toStdString();
            continue;
        }
        ASSERT_EQ(repair.items.size(), 1) << c.markdown.toStdString();
        EXPECT_EQ(repair.items[0].replacementText, c.replacement);
        // The file keeps its name, so source and target are the same URL and a copy would be one
        // of a file onto itself.
        EXPECT_EQ(repair.items[0].targetURL, repair.items[0].sourceURL);
        EXPECT_FALSE(repair.items[0].needsCopy);
    }
}

TEST_F(MarkdownImageReferenceRepairPlanTest, DestinationsTitlesAndAltTextsAreRewrittenAsTheyShould)
{
    write(QStringLiteral("doc.assets/.p.png"));
    write(QStringLiteral("doc.assets/.my pic.png"));
    write(QStringLiteral("my pic.assets/.q.png"));
    struct Case {
        QString markdown;
        QString replacement;
    };
    // Titles keep their own kind of quotes or parentheses. A destination in angle brackets loses
    // them and has its space written as "%20" instead. An alt text that is empty, or holds only
    // invisible direction marks, is filled with the new name without its extension, here "p".
    // Other alt texts stay, including their backslash escapes.
    const Case cases[] = {
        {QStringLiteral("![a](doc.assets/.p.png \"t\")"), QStringLiteral("![a](doc.assets/p.png \"t\")")},
        {QStringLiteral("![a](doc.assets/.p.png 't')"), QStringLiteral("![a](doc.assets/p.png 't')")},
        {QStringLiteral("![a](doc.assets/.p.png (t))"), QStringLiteral("![a](doc.assets/p.png (t))")},
        {QStringLiteral("![a](<doc.assets/.my pic.png>)"), QStringLiteral("![a](doc.assets/my%20pic.png)")},
        {QStringLiteral("![a](<doc.assets/.my pic.png> \"t\")"), QStringLiteral("![a](doc.assets/my%20pic.png \"t\")")},
        {QStringLiteral("![a](doc.assets/.my%20pic.png)"), QStringLiteral("![a](doc.assets/my%20pic.png)")},
        {QStringLiteral("![a](my%20pic.assets/.q.png)"), QStringLiteral("![a](my%20pic.assets/q.png)")},
        {QStringLiteral("![.p](doc.assets/.p.png)"), QStringLiteral("![p](doc.assets/p.png)")},
        {QStringLiteral("![p](doc.assets/.p.png)"), QStringLiteral("![p](doc.assets/p.png)")},
        {QStringLiteral("![](doc.assets/.p.png)"), QStringLiteral("![p](doc.assets/p.png)")},
        {QStringLiteral("![\u200E\u202E](doc.assets/.p.png)"), QStringLiteral("![p](doc.assets/p.png)")},
        {QStringLiteral("![my pic](doc.assets/.my%20pic.png)"), QStringLiteral("![my pic](doc.assets/my%20pic.png)")},
        {QStringLiteral("![Holiday \\[1\\]](doc.assets/.p.png)"),
         QStringLiteral("![Holiday \\[1\\]](doc.assets/p.png)")},
    };
    for (const Case& c : cases) {
        const Plan repair = planOf(c.markdown);
        ASSERT_EQ(repair.items.size(), 1) << c.markdown.toStdString();
        EXPECT_EQ(repair.items[0].replacementText, c.replacement) << c.markdown.toStdString();
        // The item covers the whole reference from "!" to the closing parenthesis, so for these
        // texts the original is the entire Markdown.
        EXPECT_EQ(repair.items[0].originalText, c.markdown);
    }
}

TEST_F(MarkdownImageReferenceRepairPlanTest, APercentEncodedNameIsDecodedOnlyWhenTheDecodedFileExists)
{
    // The file name really contains the characters "%20", and no file with a space exists yet, so
    // the reference is taken literally. In the new reference the percent sign must itself be
    // encoded as "%25", giving "my%2520pic.png"; a plain "%20" would be read as a space.
    write(QStringLiteral("doc.assets/.my%20pic.png"));
    const Plan literal = planOf(QStringLiteral("![a](doc.assets/.my%20pic.png)"));
    ASSERT_EQ(literal.items.size(), 1);
    EXPECT_EQ(literal.items[0].sourceURL, url(QStringLiteral("doc.assets/.my%20pic.png")));
    EXPECT_EQ(literal.items[0].replacementText, QStringLiteral("![a](doc.assets/my%2520pic.png)"));

    // With both files present the decoded reading wins, although the reference matches the other
    // file letter for letter.
    write(QStringLiteral("doc.assets/.my pic.png"));
    const Plan decoded = planOf(QStringLiteral("![a](doc.assets/.my%20pic.png)"));
    ASSERT_EQ(decoded.items.size(), 1);
    EXPECT_EQ(decoded.items[0].sourceURL, url(QStringLiteral("doc.assets/.my pic.png")));
}

TEST_F(MarkdownImageReferenceRepairPlanTest, ReferencesInFrontMatterOrCodeAreLeftAlone)
{
    write(QStringLiteral("doc.assets/.p.png"));
    // The same reference appears in front matter, a code span, a fenced block, a block indented by
    // four spaces, behind an escaped "!" and in a block quote. Only the last is an image, and its
    // alt text "q" tells it apart from the others.
    const QString markdown = QStringLiteral("---\ncover: ![a](doc.assets/.p.png)\n---\n"
                                            "`![a](doc.assets/.p.png)`\n\n"
                                            "```\n![a](doc.assets/.p.png)\n```\n\n"
                                            "    ![a](doc.assets/.p.png)\n\n"
                                            "\\![a](doc.assets/.p.png)\n\n"
                                            "> ![q](doc.assets/.p.png)\n");
    const Plan repair = planOf(markdown);
    ASSERT_EQ(repair.items.size(), 1);
    EXPECT_EQ(repair.items[0].originalText, QStringLiteral("![q](doc.assets/.p.png)"));
    // The position counts from the start of the whole text, front matter included, as `apply`
    // needs it.
    EXPECT_EQ(repair.items[0].range.location, markdown.indexOf(QStringLiteral("![q]")));
}

TEST_F(MarkdownImageReferenceRepairPlanTest, AnAlreadyRepairedDocumentHasAnEmptyPlan)
{
    write(QStringLiteral("doc.assets/.p.png"));
    const QString markdown = QStringLiteral("![a](doc.assets/.p.png)");
    const Plan repair = planOf(markdown);
    ASSERT_EQ(repair.items.size(), 1);
    // The copy must exist before the second plan, which then finds a good name with a regular file
    // behind it and has nothing to do. This is what makes a repair repeatable without piling up
    // further copies.
    for (const CopyOperation& copy : repair.copyOperations())
        ExclusiveCopy::copyFile(copy.sourceURL.toLocalFile(), copy.targetURL.toLocalFile());
    EXPECT_TRUE(planOf(repair.items[0].replacementText).isEmpty());
}

TEST_F(MarkdownImageReferenceRepairPlanTest, ADecomposedNameReferencedAsWrittenIsNotCopied)
{
    // The decomposed spelling alone does not make a name bad. If it were normalized, this
    // reference would get a new name and a needless copy.
    write(QStringLiteral("doc.assets/") + decomposedCafe);
    const QString markdown = QStringLiteral("![a](doc.assets/") + decomposedCafe + u')';
    for (const FileChecks& checks : {FileChecks::defaults(), caseInsensitiveChecks()}) {
        const Plan repair = planOf(markdown, checks);
        EXPECT_TRUE(repair.isEmpty());
        EXPECT_TRUE(repair.copyOperations().isEmpty());
    }
}

TEST_F(MarkdownImageReferenceRepairPlanTest, NamesDifferingOnlyInCompositionStayTwoFilesWithTheirOwnBytes)
{
    // The leading space is what forces both files to be renamed. Without it they would be left
    // alone, as in the test before.
    write(QStringLiteral("doc.assets/ ") + composedCafe, "composed bytes");
    write(QStringLiteral("doc.assets/ ") + decomposedCafe, "decomposed bytes");
    // The angle brackets are needed because the destinations contain a plain space.
    const QString markdown = QStringLiteral("![a](<doc.assets/ ") + composedCafe +
                             QStringLiteral(">)\n\n![b](<doc.assets/ ") + decomposedCafe + QStringLiteral(">)");
    const Plan repair = planOf(markdown);
    ASSERT_EQ(repair.items.size(), 2);
    // How the two targets differ is left open; what counts is that they are not one name.
    EXPECT_NE(repair.items[0].targetURL, repair.items[1].targetURL);
    EXPECT_EQ(repair.distinctSourceFileCount(), 2);
    const QList<CopyOperation> copies = repair.copyOperations();
    ASSERT_EQ(copies.size(), 2);
    for (const CopyOperation& copy : copies)
        ExclusiveCopy::copyFile(copy.sourceURL.toLocalFile(), copy.targetURL.toLocalFile());
    // Reading the copies back shows that neither source ended up under the other's target, which
    // comparing URLs alone would not.
    EXPECT_EQ(readAll(repair.items[0].targetURL.toLocalFile()), QByteArray("composed bytes"));
    EXPECT_EQ(readAll(repair.items[1].targetURL.toLocalFile()), QByteArray("decomposed bytes"));
}

TEST_F(MarkdownImageReferenceRepairPlanTest, APlanOfADocumentsTextRewritesItsBytesAsOneStep)
{
    write(QStringLiteral("doc.assets/ photo.png"), "first");
    write(QStringLiteral("doc.assets/.photo.png"), "second");
    // Byte offsets and text positions drift apart here: the text starts with a byte order mark,
    // the emoji takes four bytes but two UTF-16 units, and each CR LF is two bytes but one unit of
    // text. A plan position used as a byte offset would cut into the wrong place.
    const QByteArray bytes = "\xEF\xBB\xBF# \xF0\x9F\x98\x80 Trip\r\n\r\n![ photo](doc.assets/%20photo.png)\r\n"
                             "> ![b](doc.assets/.photo.png \"t\")\r\n![ photo](<doc.assets/ photo.png>)\r\n";
    const MarkdownFileSnapshot snapshot{url(QStringLiteral("doc.md")), bytes, std::nullopt, bytes.size()};
    MarkdownWorkspaceEditingState state(MarkdownEditingSession::fromFile(snapshot, QUuid::createUuid()),
                                        QUuid::createUuid());
    const Plan repair = planOf(state.materializedText);
    // Three items but two sources: the first and third reference name " photo.png", once with
    // "%20" and once in angle brackets, so both end at photo.png, and ".photo.png" gets
    // photo-2.png.
    ASSERT_EQ(repair.items.size(), 3);
    for (const CopyOperation& copy : repair.copyOperations())
        ExclusiveCopy::copyFile(copy.sourceURL.toLocalFile(), copy.targetURL.toLocalFile());
    // The copies are already made at this point, so the rewritten references name files that
    // exist.
    apply(repair, state, 100);
    // Everything outside the three references must come back byte for byte: the mark, the emoji,
    // the quote sign and the CR LF breaks.
    EXPECT_EQ(state.session.buffer.snapshot().snapshotRawData(),
              QByteArray("\xEF\xBB\xBF# \xF0\x9F\x98\x80 Trip\r\n\r\n![photo](doc.assets/photo.png)\r\n"
                         "> ![b](doc.assets/photo-2.png \"t\")\r\n![photo](doc.assets/photo.png)\r\n"));
    EXPECT_EQ(readAll(path(QStringLiteral("doc.assets/photo.png"))), QByteArray("first"));
    EXPECT_EQ(readAll(path(QStringLiteral("doc.assets/photo-2.png"))), QByteArray("second"));
    // Planning the repaired text again finds nothing left to do.
    EXPECT_TRUE(planOf(state.materializedText).isEmpty());
}

TEST(MarkdownImageReferenceRepairFileChecks, TheDefaultChecksAnswerForWhatIsOnDisk)
{
    TemporaryDirectory folder;
    // Holds `folder` by reference, so both helpers work only while it is in scope.
    const auto url = [&](const char* name) { return QUrl::fromLocalFile(folder.filePath(QString::fromUtf8(name))); };
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(folder.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write("a", "same");
    write("b", "same");
    write("c", "other");
    // As long as "same" and different only in its last byte, so comparing sizes or the first bytes
    // would not be enough. "other" differs in length as well.
    write("d", "samf");
    QDir().mkpath(folder.filePath(QStringLiteral("folder")));
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("a")), folder.filePath(QStringLiteral("link"))));
    // A link whose target is never created.
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("gone")), folder.filePath(QStringLiteral("dangling"))));
    const FileChecks checks = FileChecks::defaults();

    EXPECT_TRUE(checks.fileExists(url("a")));
    EXPECT_TRUE(checks.fileExists(url("folder")));
    // The question is whether the name is taken, not whether something can be read there. A
    // dangling link occupies its name, so it counts as existing although "gone", its target, does
    // not.
    EXPECT_TRUE(checks.fileExists(url("dangling")));
    EXPECT_FALSE(checks.fileExists(url("gone")));

    EXPECT_TRUE(checks.isRegularFile(url("a")));
    EXPECT_FALSE(checks.isRegularFile(url("folder")));
    // Links are not followed: this one leads to the regular file "a" and is still refused, which
    // keeps linked images out of a plan.
    EXPECT_FALSE(checks.isRegularFile(url("link")));
    EXPECT_FALSE(checks.isRegularFile(url("gone")));

    EXPECT_TRUE(checks.contentsEqual(url("a"), url("b")));
    EXPECT_TRUE(checks.contentsEqual(url("a"), url("a")));
    EXPECT_FALSE(checks.contentsEqual(url("a"), url("c")));
    EXPECT_FALSE(checks.contentsEqual(url("a"), url("d")));
    // The link leads to "a" itself, yet the two don't count as equal, because a link is not taken
    // for its target here either.
    EXPECT_FALSE(checks.contentsEqual(url("a"), url("link")));
    EXPECT_FALSE(checks.contentsEqual(url("a"), url("gone")));
    // Being the same path is not enough: a folder has no contents to compare, so it is not even
    // equal to itself, unlike the file "a" above.
    EXPECT_FALSE(checks.contentsEqual(url("folder"), url("folder")));
}
