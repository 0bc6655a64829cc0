/*
 * Plans how a document's image references get new file names without writing anything itself. Each
 * reference outside the front matter is resolved to a regular file in a ".assets" folder beside
 * the document, given a target name and rewritten with a repaired alt text and title; only texts
 * that change become items. One source file keeps one target throughout a plan, and names already
 * handed out are remembered, since the disk does not show them yet. The plan's own methods then
 * reduce the items to distinct files and to the copies to make.
 */
#include "workspace/assets/MarkdownImageReferenceRepairPlan.h"

#include "markdown/render/MarkdownLinkNormalizer.h"
#include "markdown/syntax/FrontMatter.h"
#include "markdown/syntax/MarkdownTextLines.h"
#include "workspace/assets/MarkdownImageNaming.h"
#include "workspace/assets/MarkdownImageReferenceRepairReferences.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringView>

#include <optional>
#include <utility>

namespace lumaroo::MarkdownImageReferenceRepair {

namespace {

// A volume that answers every candidate name as taken would otherwise keep the planner looking forever.
constexpr int maximumTargetCandidates = 100'000;

bool isControl(char32_t scalar)
{
    return QChar::category(scalar) == QChar::Other_Control;
}

bool isLineBreakingControl(char32_t scalar)
{
    return (isControl(scalar) && scalar != U'\t') || scalar == 0x2028 || scalar == 0x2029;
}

bool isBidirectionalMarkOrControl(char32_t scalar)
{
    return scalar == 0x200E || scalar == 0x200F || (scalar >= 0x2028 && scalar <= 0x202E) ||
           (scalar >= 0x2066 && scalar <= 0x2069) || scalar == 0x061C || isControl(scalar);
}

// Wider than what is removed from written text: it drops every format character, such as the
// zero-width joiner U+200D, which isBidirectionalMarkOrControl keeps.
bool isComparisonNoise(char32_t scalar)
{
    return scalar == U'\t' || scalar == 0x2028 || scalar == 0x2029 || isControl(scalar) ||
           QChar::category(scalar) == QChar::Other_Format;
}

// The scalar at a position and the units it takes; a lone surrogate counts as a scalar of its own.
std::pair<char32_t, qsizetype> scalarAt(QStringView text, qsizetype i)
{
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(text[i], text[i + 1]), 2};
    return {text[i].unicode(), 1};
}

bool containsScalar(QStringView text, bool (*matches)(char32_t))
{
    for (qsizetype i = 0; i < text.size();) {
        const auto [scalar, units] = scalarAt(text, i);
        if (matches(scalar))
            return true;
        i += units;
    }
    return false;
}

QString removingScalars(QStringView text, bool (*matches)(char32_t))
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const auto [scalar, units] = scalarAt(text, i);
        // Appends both halves of a surrogate pair together, so no character is split.
        if (!matches(scalar))
            result.append(text.mid(i, units));
        i += units;
    }
    return result;
}

// Brings names to composed form, so "e" with a combining accent equals "é"; file systems may hand
// back either.
QString composed(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

// The text after the last "." of a file name, unless that dot starts the name or ends it.
qsizetype extensionDot(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // "a.tar.gz" gives 5, while ".png" and "a." give -1 and so have no extension.
    return dot <= 0 || dot == name.size() - 1 ? -1 : dot;
}

QString pathExtension(const QString& name)
{
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString deletingPathExtension(const QString& name)
{
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? name : name.left(dot);
}

QString standardizedPath(const QString& path)
{
    return QDir::cleanPath(path);
}

QString lastComponentRemoved(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // "/a.md" gives "/", and so does a path without a slash.
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString appendingComponent(const QString& folder, const QString& name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// The path with the links it passes through resolved as far as the path exists.
QString resolvingSymlinks(const QString& path)
{
    const QString standardized = standardizedPath(path);
    const QString canonical = QFileInfo(standardized).canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const qsizetype slash = standardized.lastIndexOf(u'/');
    if (slash <= 0)
        return standardized;
    const QString parent = resolvingSymlinks(standardized.left(slash));
    return appendingComponent(parent, standardized.mid(slash + 1));
}

// Lower case makes "A.png" and "a.png" one name, so a plan does not hand out both on a volume that
// ignores case. It serves only to reserve target names; source files are told apart by
// resolvedPathKey, which keeps case.
QString nameKey(const QUrl& url)
{
    return resolvedPathKey(url).toLower();
}

struct Destination {
    QString destination;
    // Still carries its quotes or parentheses, so it can be written back as it stands.
    std::optional<QString> title;
};

QString unwrapped(QString text)
{
    // Brackets go first, then the escapes of backslash and parentheses: "a\(1\).png" becomes
    // "a(1).png". A backslash before any other character is kept.
    if (text.size() >= 2 && text.startsWith(u'<') && text.endsWith(u'>'))
        text = text.mid(1, text.size() - 2);
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size() &&
            (text[i + 1] == u'\\' || text[i + 1] == u'(' || text[i + 1] == u')')) {
            result.append(text[i + 1]);
            ++i;
            continue;
        }
        result.append(text[i]);
    }
    return result;
}

bool isTitle(QStringView text)
{
    // A lone quote would otherwise serve as both its own start and end.
    if (text.size() < 2)
        return false;
    const QChar first = text.front();
    const QChar last = text.back();
    return (first == u'(' && last == u')') || (first == u'\'' && last == u'\'') || (first == u'"' && last == u'"');
}

// Gives the readings of the text between the parentheses in the order they are to be tried: first
// all of it as a path, then a path followed by a title. The first covers names with unescaped
// spaces. For x.assets/a.png "T" the second reading is x.assets/a.png with the title "T"; for
// x.assets/a b.png there is none, since "b.png" is not a title.
QList<Destination> destinationCandidates(const QString& inner)
{
    const QString t = trimmedSpacesAndTabs(inner).toString();
    QList<Destination> candidates{{unwrapped(t), std::nullopt}};
    qsizetype split = -1;
    if (t.startsWith(u'<')) {
        const qsizetype close = t.indexOf(u'>');
        split = close < 0 ? -1 : close + 1;
    } else {
        const auto space = std::find_if(t.begin(), t.end(), isSpaceOrTab);
        split = space == t.end() ? -1 : space - t.begin();
    }
    if (split < 0)
        return candidates;
    const QString rest = trimmedSpacesAndTabs(QStringView(t).mid(split)).toString();
    if (isTitle(rest))
        candidates.append({unwrapped(t.left(split)), rest});
    return candidates;
}

struct ResolvedFile {
    QUrl url;
    QString folder;
    QString name;
};

// Both sides are resolved before comparing, so an assets folder that is a link to somewhere
// outside the document's folder is refused. The added slash keeps a sibling with the same
// beginning from matching.
bool isInsideFolder(const QString& folderPath, const QString& documentFolder)
{
    const QString folder = resolvingSymlinks(folderPath);
    QString parent = resolvingSymlinks(documentFolder);
    if (!parent.endsWith(u'/'))
        parent += u'/';
    return folder.startsWith(parent);
}

// Accepts only "something.assets/file" relative to the document. documentFolder must already be
// standardized, as plan passes it, because it is compared as a string below.
std::optional<ResolvedFile> resolveAssetReference(const QString& destination, const QString& documentFolder,
                                                  const FileChecks& checks)
{
    QString d = destination.trimmed();
    const QString lower = d.toLower();
    if (d.isEmpty() || d.startsWith(u'/') || lower.startsWith(u"http://") || lower.startsWith(u"https://") ||
        lower.startsWith(u"data:") || lower.startsWith(u"file:"))
        return std::nullopt;
    // The decoded form is used only when something exists under it, so a file whose real name
    // contains "%20" can still be found. Decoding comes before the split, so an encoded slash or
    // ".." is subject to the checks on the parts as well.
    if (const std::optional<QString> decoded = MarkdownLinkNormalizer::removingPercentEncoding(d);
        decoded && *decoded != d &&
        checks.fileExists(QUrl::fromLocalFile(standardizedPath(appendingComponent(documentFolder, *decoded)))))
        d = *decoded;

    const QStringList parts = d.split(u'/');
    if (parts.size() != 2)
        return std::nullopt;
    for (const QString& part : parts) {
        if (part.isEmpty() || part == u"." || part == u"..")
            return std::nullopt;
    }
    const QString& folder = parts[0];
    const QString& name = parts[1];
    if (!folder.endsWith(u".assets"))
        return std::nullopt;
    const QString folderPath = appendingComponent(documentFolder, folder);
    const QString filePath = appendingComponent(folderPath, name);
    if (standardizedPath(lastComponentRemoved(lastComponentRemoved(filePath))) != documentFolder)
        return std::nullopt;
    const QUrl fileURL = QUrl::fromLocalFile(filePath);
    // The first check refuses a file that is itself a link, the second a folder that leads
    // elsewhere.
    if (!checks.isRegularFile(fileURL) || !isInsideFolder(folderPath, documentFolder))
        return std::nullopt;
    return ResolvedFile{fileURL, folder, name};
}

struct Target {
    QUrl url;
    QString name;
    // True when the name was free and the file must still be created there; false when the file
    // already at the URL serves.
    bool needsCopy = false;
};

// Tries the wanted name, then the same name with "-2", "-3" and so on, in the folder of the
// source. A successful choice reserves its name in usedNameKeys; running out of candidates gives
// nothing, and plan then leaves the reference as it is.
std::optional<Target> chooseTarget(const QUrl& sourceURL, const QString& safe, QSet<QString>& usedNameKeys,
                                   const FileChecks& checks)
{
    const QString folder = lastComponentRemoved(sourceURL.toLocalFile());
    const QString base = deletingPathExtension(safe);
    const QString extension = pathExtension(safe);
    for (int n = 1; n <= maximumTargetCandidates; ++n) {
        const QString name =
            n == 1 ? safe : MarkdownImageNaming::composeFileName(base, u'-' + QString::number(n), extension);
        const QUrl candidate = QUrl::fromLocalFile(appendingComponent(folder, name));
        const QString key = nameKey(candidate);
        // The name may belong to another source of this plan. Asking the disk would not reveal
        // that, because no copy has been made yet.
        if (usedNameKeys.contains(key))
            continue;
        if (!checks.fileExists(candidate)) {
            usedNameKeys.insert(key);
            return Target{candidate, name, true};
        }
        // An identical file already there serves instead of a duplicate; on a volume that ignores case or
        // composition it may be the source itself.
        if (checks.isRegularFile(candidate) && checks.contentsEqual(sourceURL, candidate)) {
            usedNameKeys.insert(key);
            return Target{candidate, name, false};
        }
    }
    return std::nullopt;
}

QString withoutComparisonNoise(const QString& text)
{
    return removingScalars(text, isComparisonNoise);
}

// An alt text that only repeated the old file name follows the new one; any other is kept, less the marks
// and controls that would hide or break it.
QString repairedAltText(const QString& alt, const QString& oldName, const QString& targetName,
                        const QString& fallbackLabel)
{
    const QString label =
        MarkdownImageNaming::altText(MarkdownImageNaming::sanitizedNameParts(targetName).first, fallbackLabel);
    // The noise is dropped only for comparing; what is kept is taken from the original alt text.
    const QString a = withoutComparisonNoise(composed(alt));
    if (!a.isEmpty()) {
        const QString oldBase = deletingPathExtension(oldName);
        // The alt text may repeat the old name as it stood or in the form altText makes of it. The
        // empty fallback keeps a generic label from counting as a repetition of the name.
        if (a == withoutComparisonNoise(composed(oldBase)) ||
            a == withoutComparisonNoise(composed(MarkdownImageNaming::altText(oldBase, QString()))))
            return label;
    }
    const QString cleaned =
        containsScalar(alt, isBidirectionalMarkOrControl) ? removingScalars(alt, isBidirectionalMarkOrControl) : alt;
    // An alt text that was empty, or held nothing but removed characters, gets the new file's
    // label.
    return cleaned.isEmpty() ? label : cleaned;
}

// The delimiters are not controls and survive; tabs stay too.
QString repairedTitle(const QString& title)
{
    if (!containsScalar(title, isLineBreakingControl))
        return title;
    return removingScalars(title, isLineBreakingControl);
}

struct ResolvedReference {
    ResolvedFile file;
    std::optional<QString> title;
};

// The answers of one plan for destinations and files already seen: a document names few files many times,
// and every answer costs calls to the file system.
class Resolver final {
public:
    Resolver(QString documentFolder, const FileChecks& checks)
        : m_documentFolder(std::move(documentFolder)), m_checks(checks)
    {
    }

    // The first reading that leads to a file wins and brings its title with it, so the order of
    // destinationCandidates decides.
    std::optional<ResolvedReference> resolve(const Reference& reference)
    {
        for (const Destination& candidate : destinationCandidates(reference.inner)) {
            if (const std::optional<ResolvedFile> file = resolveDestination(candidate.destination))
                return ResolvedReference{*file, candidate.title};
        }
        return std::nullopt;
    }

    // The reference points into the cache and may dangle after the next new path is inserted, so
    // it must be used before pathKey is called again.
    const QString& pathKey(const QUrl& url)
    {
        const QString path = url.toLocalFile();
        auto known = m_pathKeys.constFind(path);
        if (known == m_pathKeys.cend())
            known = m_pathKeys.insert(path, resolvedPathKey(url));
        return *known;
    }

private:
    std::optional<ResolvedFile> resolveDestination(const QString& destination)
    {
        // Failures are stored as well, so a broken destination repeated in the document is looked
        // up once.
        auto known = m_destinations.constFind(destination);
        if (known == m_destinations.cend())
            known = m_destinations.insert(destination, resolveAssetReference(destination, m_documentFolder, m_checks));
        return *known;
    }

    QString m_documentFolder;
    // Held by reference: the checks given to plan must outlive the resolver.
    const FileChecks& m_checks;
    QHash<QString, std::optional<ResolvedFile>> m_destinations;
    QHash<QString, QString> m_pathKeys;
};

bool startsInside(const DocumentTextRange& range, const std::optional<FrontMatter>& frontMatter)
{
    // The end is exclusive, so a reference starting right after the front matter is still
    // repaired.
    return frontMatter && range.location >= frontMatter->range.location && range.location < frontMatter->range.end();
}

} // namespace

// A file reached through different links gets one key. The path need not exist, so planned targets
// can be compared too.
QString resolvedPathKey(const QUrl& url)
{
    return resolvingSymlinks(url.toLocalFile());
}

Plan plan(const QString& text, const QUrl& documentURL, const QString& fallbackLabel, const FileChecks& checks)
{
    const QString documentFolder = standardizedPath(lastComponentRemoved(documentURL.toLocalFile()));
    const std::optional<FrontMatter> frontMatter = parseFrontMatter(text);
    Resolver resolver(documentFolder, checks);
    QHash<QString, Target> targets;
    QSet<QString> usedNameKeys;
    Plan result;
    // Items keep the order in which findReferences delivers them; apply depends on that order
    // being ascending.
    for (const Reference& reference : findReferences(text)) {
        if (startsInside(reference.range, frontMatter))
            continue;
        const std::optional<ResolvedReference> resolved = resolver.resolve(reference);
        if (!resolved)
            continue;
        const ResolvedFile& file = resolved->file;
        const QString extension = pathExtension(file.name);
        const QString safe = MarkdownImageNaming::fileName(file.name, extension);
        // A name that differs from its new form only in composition is not renamed, nor is one
        // without an extension.
        const bool renames = !extension.isEmpty() && composed(file.name) != composed(safe);
        // A reference that needs no new file name is still rewritten when its text contains a line
        // break or another control.
        if (!renames && !containsScalar(reference.text, isLineBreakingControl))
            continue;

        const QString& sourceKey = resolver.pathKey(file.url);
        // Keyed by the resolved source path, so every further reference to the file reuses its
        // target instead of reserving another name.
        auto known = targets.constFind(sourceKey);
        if (known == targets.cend()) {
            // Without a rename the file is its own target and nothing is copied.
            std::optional<Target> chosen = renames ? chooseTarget(file.url, safe, usedNameKeys, checks)
                                                   : std::optional<Target>(Target{file.url, file.name, false});
            if (!chosen)
                continue;
            known = targets.insert(sourceKey, *chosen);
        }
        const Target& target = *known;

        const QString alt = repairedAltText(reference.alt, file.name, target.name, fallbackLabel);
        // Angle brackets are never written: the encoded path has no space that would need them.
        const QString destination = MarkdownImageNaming::addingPathPercentEncoding(file.folder + u'/' + target.name);
        QString replacement = QStringLiteral("![") + alt + QStringLiteral("](") + destination;
        if (resolved->title)
            replacement += u' ' + repairedTitle(*resolved->title);
        replacement += u')';
        // A rewrite that changes nothing makes no item, so such a reference does not lead to an
        // edit.
        if (replacement.toUtf8() == reference.text.toUtf8())
            continue;
        result.items.append({reference.range, reference.text, replacement, file.url, target.url, target.needsCopy});
    }
    return result;
}

// Counts files, not references: three references to one picture count once, also when their paths
// reach it through different links.
int Plan::distinctSourceFileCount() const
{
    // Items of one file share its URL; its key is asked of the file system once.
    QHash<QString, QString> keyOfPath;
    QSet<QString> keys;
    for (const Item& item : items) {
        const QString path = item.sourceURL.toLocalFile();
        if (!keyOfPath.contains(path))
            keys.insert(*keyOfPath.insert(path, resolvedPathKey(item.sourceURL)));
    }
    return int(keys.size());
}

// Gives one copy per target file, in document order. Items whose target already exists are left
// out.
QList<CopyOperation> Plan::copyOperations() const
{
    QList<CopyOperation> operations;
    QSet<QString> paths;
    QSet<QString> keys;
    for (const Item& item : items) {
        const QString path = item.targetURL.toLocalFile();
        // The plain path is compared first because it costs no call to the file system.
        if (!item.needsCopy || paths.contains(path))
            continue;
        paths.insert(path);
        const QString key = resolvedPathKey(item.targetURL);
        // Two different paths can lead to the same target through links; the first one makes the
        // copy.
        if (keys.contains(key))
            continue;
        keys.insert(key);
        operations.append({item.sourceURL, item.targetURL});
    }
    return operations;
}

} // namespace lumaroo::MarkdownImageReferenceRepair
