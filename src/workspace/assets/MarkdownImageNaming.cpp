#include "workspace/assets/MarkdownImageNaming.h"

#include "platform/regex/RegularExpression.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QUrl>

namespace lumaroo::MarkdownImageNaming {

namespace {

int scalarNameLength(char32_t scalar)
{
    if (scalar <= 0x7F || (scalar >= 0x2000 && scalar <= 0x2FFF))
        return 1;
    const QString decomposed = QString::fromUcs4(&scalar, 1).normalized(QString::NormalizationForm_D);
    const int minimum = scalar >= 0x10000 ? 2 : 1;
    return std::max(minimum, int(decomposed.size()));
}

const RegularExpression& linkPattern()
{
    static const RegularExpression pattern =
        makeRegularExpression(QStringLiteral(R"(!?\[[^\]]*\]\((<[^>]+>|(?:[^()]|\([^()]*\))+)\))"));
    return pattern;
}

const RegularExpression& titledDestinationPattern()
{
    static const RegularExpression pattern =
        makeRegularExpression(QStringLiteral(R"(^(<[^>]+>|\S+)\s+(?:"[^"]*"|'[^']*'|\([^)]*\))$)"));
    return pattern;
}

bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString trimmedOfSpacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpaceOrTab(text[start]))
        ++start;
    while (end > start && isSpaceOrTab(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// Nothing when a "%" starts no two-digit escape or the decoded bytes are not UTF-8.
std::optional<QString> percentDecoded(const QString& text)
{
    for (qsizetype i = text.indexOf(QLatin1Char('%')); i >= 0; i = text.indexOf(QLatin1Char('%'), i + 1)) {
        if (i + 2 >= text.size() || !isxdigit(text[i + 1].unicode()) || text[i + 1].unicode() > 0x7F ||
            !isxdigit(text[i + 2].unicode()) || text[i + 2].unicode() > 0x7F)
            return std::nullopt;
    }
    const QByteArray bytes = QByteArray::fromPercentEncoding(text.toUtf8());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QString unescapedDestination(QString candidate)
{
    if (candidate.size() > 1 && candidate.startsWith(QLatin1Char('<')) && candidate.endsWith(QLatin1Char('>')))
        candidate = candidate.mid(1, candidate.size() - 2);
    QString result;
    result.reserve(candidate.size());
    for (qsizetype i = 0; i < candidate.size(); ++i) {
        const QChar c = candidate[i];
        if (c == QLatin1Char('\\') && i + 1 < candidate.size()) {
            const QChar next = candidate[i + 1];
            if (next == QLatin1Char('\\') || next == QLatin1Char('(') || next == QLatin1Char(')')) {
                result.append(next);
                ++i;
                continue;
            }
        }
        result.append(c);
    }
    return result;
}

bool isSkippedDestination(const QString& candidate)
{
    const QString lower = candidate.toLower();
    return candidate.isEmpty() || candidate.startsWith(QLatin1Char('/')) ||
           lower.startsWith(QStringLiteral("http://")) || lower.startsWith(QStringLiteral("https://")) ||
           lower.startsWith(QStringLiteral("data:"));
}

QStringList destinationCandidates(const QString& destination)
{
    QStringList candidates{destination};
    if (const auto titled = titledDestinationPattern().firstMatch(destination))
        candidates.append(titled->captured(destination, 1));
    if (!destination.startsWith(QLatin1Char('<'))) {
        const auto cut = std::find_if(destination.begin(), destination.end(), isSpaceOrTab);
        if (cut != destination.end())
            candidates.append(destination.left(cut - destination.begin()));
    }
    return candidates;
}

void appendForm(QStringList& paths, const QString& form)
{
    if (!form.isEmpty() && !form.startsWith(QLatin1Char('/')) && !paths.contains(form))
        paths.append(form);
}

} // namespace

int fileSystemNameLength(QStringView text)
{
    int length = 0;
    for (char32_t scalar : text.toUcs4())
        length += scalarNameLength(scalar);
    return length;
}

QString composeFileName(const QString& base, const QString& suffix, const QString& extension)
{
    const QString tail = extension.isEmpty() ? suffix : suffix + QLatin1Char('.') + extension;
    const int tailLength = fileSystemNameLength(tail);
    if (fileSystemNameLength(base) + tailLength <= maximumNameLength)
        return base + tail;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, base);
    int total = tailLength;
    qsizetype kept = 0;
    for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
        total += fileSystemNameLength(QStringView(base).mid(kept, next - kept));
        if (total > maximumNameLength && kept > 0)
            break;
        kept = next;
    }
    return base.left(kept) + tail;
}

const QByteArray& pathAllowedCharacters()
{
    static const QByteArray characters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~/");
    return characters;
}

QString addingPathPercentEncoding(const QString& path)
{
    // The unreserved characters are never encoded; of the allowed set only "/" needs naming.
    return QString::fromLatin1(QUrl::toPercentEncoding(path, QByteArrayLiteral("/")));
}

QList<QStringList> localPathCandidates(const QString& markdown)
{
    QList<QStringList> references;
    for (const RegularExpressionMatch& match : linkPattern().allMatches(markdown)) {
        QStringList paths;
        for (const QString& raw : destinationCandidates(trimmedOfSpacesAndTabs(match.captured(markdown, 1)))) {
            const QString candidate = unescapedDestination(raw);
            if (isSkippedDestination(candidate))
                continue;
            if (const auto decoded = percentDecoded(candidate))
                appendForm(paths, *decoded);
            appendForm(paths, candidate);
        }
        if (!paths.isEmpty())
            references.append(paths);
    }
    return references;
}

} // namespace lumaroo::MarkdownImageNaming
