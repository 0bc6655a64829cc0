/*
 * Finds images that stand alone on a line and point into the draft asset folder, copies them into
 * a folder next to the file being saved, and returns patches that redirect the references. A line
 * scanner carries block state through the whole text, so image syntax inside code, HTML, lists,
 * quotes or front matter is passed over. Each destination found is resolved to a file directly in
 * the draft folder, checked on disk and copied once under a free name. The text itself is not
 * changed: patch ranges refer to the old text, and the offset mapping translates old positions to
 * the patched text.
 */
#include "workspace/assets/MarkdownDraftImageMigration.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/files/ExclusiveCopy.h"
#include "platform/files/FileSystemError.h"
#include "platform/regex/RegularExpression.h"
#include "workspace/assets/MarkdownImageNaming.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <cerrno>
#include <optional>
#include <sys/stat.h>

namespace lumaroo::MarkdownDraftImageMigration {

namespace {

// Group 1 is the destination, angle brackets included when written. The bare form allows neither
// blanks nor parentheses, and only spaces or tabs may follow the closing parenthesis, so an image
// with a title or with text after it does not match.
const RegularExpression& imageLinePattern()
{
    static const RegularExpression pattern =
        makeRegularExpression(QStringLiteral(R"(^ {0,3}!\[(?:\\.|[^\]\\])*\]\((<[^<>\r\n]+>|[^\s()<>]+)\)[ \t]*$)"));
    return pattern;
}

const RegularExpression& fencePattern()
{
    static const RegularExpression pattern = makeRegularExpression(QStringLiteral(R"(^ {0,3}(`{3,}|~{3,})(.*)$)"));
    return pattern;
}

const RegularExpression& listItemPattern()
{
    static const RegularExpression pattern = makeRegularExpression(QStringLiteral(R"(^ {0,3}(?:[-+*]|[0-9]+[.)])\s)"));
    return pattern;
}

const RegularExpression& backtickRunPattern()
{
    static const RegularExpression pattern = makeRegularExpression(QStringLiteral("`+"));
    return pattern;
}

// Spaces and tabs only: a carriage return stays part of the line.
QString trimmedLine(const QString& line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(line[start]))
        ++start;
    while (end > start && blank(line[end - 1]))
        --end;
    return line.mid(start, end - start);
}

// Compared with lower-cased text, so both strings must be lower case; that is why the CDATA prefix
// is spelled "<![cdata[".
struct HTMLBlockStart {
    QString prefix;
    QString endMarker;
};

const QList<HTMLBlockStart>& htmlBlockStarts()
{
    static const QList<HTMLBlockStart> starts{
        {QStringLiteral("<!--"), QStringLiteral("-->")},
        {QStringLiteral("<![cdata["), QStringLiteral("]]>")},
        {QStringLiteral("<?"), QStringLiteral("?>")},
        {QStringLiteral("<script"), QStringLiteral("</script>")},
        {QStringLiteral("<style"), QStringLiteral("</style>")},
        {QStringLiteral("<pre"), QStringLiteral("</pre>")},
        {QStringLiteral("<textarea"), QStringLiteral("</textarea>")},
    };
    return starts;
}

// The block structure carried from line to line.
struct ScanState {
    bool inFrontMatter = false;
    std::optional<QString> htmlEndMarker;
    bool inGenericHTML = false;
    std::optional<std::pair<QChar, qsizetype>> fence;
    bool inContainer = false;
    std::optional<qsizetype> inlineCodeRun; // length of the opening backtick run while inside code
};

// Only a line made of the fence character alone, and at least as long as the opening run, closes
// the fence: after "````", a "```" stays content and "`````" closes.
bool closesFence(const QString& trimmed, QChar character, qsizetype runLength)
{
    if (trimmed.size() < runLength)
        return false;
    return std::all_of(trimmed.cbegin(), trimmed.cend(), [character](QChar c) { return c == character; });
}

// Walks the backtick runs of a paragraph line; true when the line starts and ends outside code.
bool stepInlineCode(const QString& line, ScanState& state)
{
    // Only a run of the same length closes code: in "`a ``b`` c`" the runs of 1, 2, 2 and 1 open,
    // pass, pass and close. An unmatched run stays in the state for the next line that reaches
    // this step.
    const bool startedOutside = !state.inlineCodeRun;
    for (const RegularExpressionMatch& run : backtickRunPattern().allMatches(line)) {
        if (!state.inlineCodeRun)
            state.inlineCodeRun = run.length();
        else if (*state.inlineCodeRun == run.length())
            state.inlineCodeRun.reset();
    }
    return startedOutside && !state.inlineCodeRun;
}

// Handles one line by the first rule that applies; a range only for a standalone image.
std::optional<DocumentTextRange> scanLine(const QString& line, bool isFirstLine, qint64 offset, ScanState& state)
{
    const QString trimmed = trimmedLine(line);
    if (isFirstLine && trimmed == QStringLiteral("---")) {
        state.inFrontMatter = true;
        return std::nullopt;
    }
    // Constructs already open are handled before anything that could open a new one, so a "```"
    // inside an HTML comment starts no fence.
    if (state.inFrontMatter) {
        if (trimmed == QStringLiteral("---") || trimmed == QStringLiteral("..."))
            state.inFrontMatter = false;
        return std::nullopt;
    }
    if (state.htmlEndMarker) {
        if (line.toLower().contains(*state.htmlEndMarker))
            state.htmlEndMarker.reset();
        return std::nullopt;
    }
    if (state.inGenericHTML) {
        if (trimmed.isEmpty())
            state.inGenericHTML = false;
        return std::nullopt;
    }
    if (state.fence) {
        if (closesFence(trimmed, state.fence->first, state.fence->second))
            state.fence.reset();
        return std::nullopt;
    }
    if (const std::optional<RegularExpressionMatch> fence = fencePattern().firstMatch(line)) {
        const QString run = fence->captured(line, 1);
        state.fence = std::pair(run.front(), run.size());
        return std::nullopt;
    }
    // Only a blank line ends a list or quote; an unmarked line directly below one still counts as
    // part of it.
    if (trimmed.isEmpty()) {
        state.inContainer = false;
        return std::nullopt;
    }
    if (trimmed.startsWith(u'>') || listItemPattern().hasMatch(line)) {
        state.inContainer = true;
        return std::nullopt;
    }
    if (state.inContainer || line.startsWith(QStringLiteral("    ")) || line.startsWith(u'\t'))
        return std::nullopt;
    if (trimmed.startsWith(u'<')) {
        const QString lower = trimmed.toLower();
        // Assumes a block that runs to the next blank line, then corrects that for the listed
        // prefixes, which run to their end marker even across blank lines. With the marker on the
        // same line, as in "<!-- x -->", neither state stays set and the next line is scanned
        // normally.
        state.inGenericHTML = true;
        for (const HTMLBlockStart& start : htmlBlockStarts()) {
            if (lower.startsWith(start.prefix)) {
                state.inGenericHTML = false;
                if (!lower.contains(start.endMarker))
                    state.htmlEndMarker = start.endMarker;
                break;
            }
        }
        state.inContainer = false;
        return std::nullopt;
    }
    state.inContainer = false;
    // Has to run before the image test and on lines without an image too, because each line's
    // backticks decide whether the next one starts inside code.
    if (!stepInlineCode(line, state))
        return std::nullopt;
    const std::optional<RegularExpressionMatch> image = imageLinePattern().firstMatch(line);
    if (!image)
        return std::nullopt;
    // The match is relative to the line: for "![a](b.png)" at offset 20, group 1 starts at 5,
    // which gives location 25 and length 5.
    return DocumentTextRange{offset + image->range(1).start, image->range(1).length};
}

QUrl folderOf(const QUrl& url)
{
    return standardizedFileURL(QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).path()));
}

// lstat does not follow links, so a dangling link counts as existing and its name is not chosen
// for a copy. A path that cannot be examined counts as absent.
bool itemExists(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// The draft file a destination names, or nothing when it is not one to migrate.
std::optional<QUrl> draftCandidate(const QString& destination, const QUrl& draftFolder)
{
    const QUrl parsed(destination);
    std::optional<QUrl> candidate;
    if (!parsed.scheme().isEmpty()) {
        const QString host = parsed.host().toLower();
        if (parsed.scheme().toLower() != QStringLiteral("file") ||
            !(host.isEmpty() || host == QStringLiteral("localhost")) || !parsed.userInfo().isEmpty() ||
            parsed.port() != -1 || parsed.hasQuery() || parsed.hasFragment() || !parsed.isValid())
            return std::nullopt;
        // path() returns the percent-decoded form, so this branch needs no separate raw and
        // decoded readings.
        candidate = standardizedFileURL(QUrl::fromLocalFile(parsed.path()));
    } else {
        if (!destination.startsWith(u'/') || destination.startsWith(QStringLiteral("//")))
            return std::nullopt;
        // A percent sign may be an escape or part of the real name. "a%20b.png" means the file of
        // exactly that name if it exists in the draft folder, and otherwise "a b.png".
        const QUrl raw = standardizedFileURL(QUrl::fromLocalFile(destination));
        const QUrl decoded = standardizedFileURL(QUrl::fromLocalFile(QUrl::fromPercentEncoding(destination.toUtf8())));
        const bool rawInDraft = folderOf(raw) == draftFolder;
        if (rawInDraft && itemExists(raw.toLocalFile()))
            candidate = raw;
        else if (rawInDraft || folderOf(decoded) == draftFolder)
            candidate = decoded;
        else
            return std::nullopt;
    }
    // Repeated on the final candidate because decoding can change the folder: "sub%2Fx.png" lies
    // directly in the draft folder as written, but its decoded form lies in "sub".
    if (folderOf(*candidate) != draftFolder)
        return std::nullopt;
    return candidate;
}

// A regular file, no link, in a draft folder that resolves to itself; EACCES otherwise. False for a
// draft image that is gone: its reference stays as broken as it was, and the draft can still be saved.
bool requirePlainDraftFile(const QUrl& candidate, const QUrl& draftFolder)
{
    const QString path = candidate.toLocalFile();
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        if (errno == ENOENT)
            return false;
        throw FileSystemError(errno, path);
    }
    if (!S_ISREG(info.st_mode))
        throw FileSystemError(EACCES, path);
    // canonicalFilePath() is empty for a folder that does not exist, and two empty results would
    // compare equal, so an empty one is refused first.
    const QString resolvedFolder = QFileInfo(folderOf(candidate).toLocalFile()).canonicalFilePath();
    if (resolvedFolder.isEmpty() || resolvedFolder != QFileInfo(draftFolder.toLocalFile()).canonicalFilePath())
        throw FileSystemError(EACCES, path);
    return true;
}

// Creates the asset folder when nothing is there (not its parents); refuses anything but a folder.
void prepareTargetFolder(const QString& path)
{
    // Because lstat looks at the entry itself, a symbolic link is refused with EEXIST even when it
    // leads to a folder. Calling this again for a folder that already exists changes nothing.
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        if (errno != ENOENT)
            throw FileSystemError(errno, path);
        if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0)
            throw FileSystemError(errno, path);
        return;
    }
    if (!S_ISDIR(info.st_mode))
        throw FileSystemError(EEXIST, path);
}

// Keeps the draft's own name when it is free, otherwise tries the suffixes "-2", "-3" and so on
// before the extension. The answer holds only at the moment of the check, so it should be used at
// once.
QString freeCopyName(const QString& folder, const QString& fileName)
{
    const QFileInfo name(fileName);
    const QString base = name.completeBaseName();
    const QString extension = name.suffix();
    QString candidate = fileName;
    for (int counter = 2; itemExists(folder + u'/' + candidate); ++counter)
        candidate = MarkdownImageNaming::composeFileName(base, QStringLiteral("-%1").arg(counter), extension);
    return candidate;
}

} // namespace

QList<DocumentTextRange> standaloneImageDestinationRanges(const QString& text)
{
    // Lines are split at "\n" only, and the last one is scanned even without a line break. Ranges
    // come out in ascending order without overlapping, as mapUTF16Offset needs of the patches
    // built from them.
    QList<DocumentTextRange> ranges;
    ScanState state;
    qint64 offset = 0;
    qsizetype lineStart = 0;
    for (bool first = true;; first = false) {
        const qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        const qsizetype end = lineEnd < 0 ? text.size() : lineEnd;
        if (const auto range = scanLine(text.mid(lineStart, end - lineStart), first, offset, state))
            ranges.append(*range);
        if (lineEnd < 0)
            break;
        offset += end - lineStart + 1;
        lineStart = lineEnd + 1;
    }
    return ranges;
}

Result migrateDraftImages(const QString& text, const QUrl& draftAssetFolder, const QUrl& saveURL)
{
    const QUrl draftFolder = standardizedFileURL(draftAssetFolder);
    const QFileInfo saveFile(standardizedFileURL(saveURL).toLocalFile());
    // Only the last extension is dropped: saving "notes.v2.md" uses the folder "notes.v2.assets".
    const QString assetFolderName = saveFile.completeBaseName() + QStringLiteral(".assets");
    const QString targetFolder = saveFile.path() + u'/' + assetFolderName;

    Result result;
    QHash<QString, QString> destinationsByDraftPath;
    for (const DocumentTextRange& range : standaloneImageDestinationRanges(text)) {
        const QString written = text.mid(range.location, range.length);
        // The pattern guarantees a closing bracket whenever there is an opening one, so dropping
        // two characters removes exactly the pair.
        const QString destination = written.startsWith(u'<') ? written.mid(1, written.size() - 2) : written;
        const std::optional<QUrl> candidate = draftCandidate(destination, draftFolder);
        if (!candidate)
            continue;
        if (!requirePlainDraftFile(*candidate, draftFolder))
            continue;
        const QString draftPath = candidate->toLocalFile();
        // An image used several times is copied once, and all its references get the same new
        // destination. An empty value can stand for "not copied yet" because stored destinations
        // begin with "<".
        QString newDestination = destinationsByDraftPath.value(draftPath);
        if (newDestination.isEmpty()) {
            prepareTargetFolder(targetFolder);
            const QString copyName = freeCopyName(targetFolder, QFileInfo(draftPath).fileName());
            const QUrl copy = QUrl::fromLocalFile(targetFolder + u'/' + copyName);
            copyImageFile(*candidate, copy);
            result.copiedFiles.append(copy);
            // Relative to the saved file's folder. The brackets are added even if the old
            // destination had none; if it had them, the patched range covers them, so they are not
            // doubled.
            newDestination =
                u'<' + MarkdownImageNaming::addingPathPercentEncoding(assetFolderName + u'/' + copyName) + u'>';
            destinationsByDraftPath.insert(draftPath, newDestination);
        }
        result.patches.append(DocumentTextPatch{range, written, newDestination});
    }
    return result;
}

// Patches must be sorted by location, with ranges in the old text. With 20 units at 10 replaced by
// 5, offset 15 stays 15, offset 25 is held at the replacement's end, 15, and offset 40 becomes 25.
qint64 mapUTF16Offset(qint64 offset, const QList<DocumentTextPatch>& patches)
{
    qint64 shift = 0;
    for (const DocumentTextPatch& patch : patches) {
        const qint64 start = patch.range.location;
        const qint64 end = start + patch.range.length;
        if (start > offset)
            break;
        const qint64 replacementLength = patch.replacementText.size();
        // Handled apart from offsets inside the range so that a position right after the old text
        // lands right after the new one, even when the replacement is longer: with 20 units at 10
        // replaced by 30, offset 30 becomes 40, not 30.
        if (offset == end)
            return start + shift + replacementLength;
        if (offset > end) {
            shift += replacementLength - patch.range.length;
            continue;
        }
        return start + shift + std::min(offset - start, replacementLength);
    }
    return offset + shift;
}

void copyImageFile(const QUrl& source, const QUrl& destination)
{
    ExclusiveCopy::copyFile(source.toLocalFile(), destination.toLocalFile());
}

QUrl draftAssetDirectory()
{
    // Only works out the location and creates nothing; the URL is empty when the system reports no
    // data folder.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty())
        return {};
    return QUrl::fromLocalFile(dataHome + QStringLiteral("/LumarooMarkdown2/Assets"));
}

} // namespace lumaroo::MarkdownDraftImageMigration
