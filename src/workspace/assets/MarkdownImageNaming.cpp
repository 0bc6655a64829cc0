#include "workspace/assets/MarkdownImageNaming.h"

#include <QTextBoundaryFinder>
#include <QUrl>

namespace lumaroo::MarkdownImageNaming {

namespace {

qsizetype utf8Length(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80)
            bytes += 1;
        else if (unit < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else
            bytes += 3; // a lone surrogate is written as U+FFFD
    }
    return bytes;
}

bool isSpaceOrNewline(char32_t scalar)
{
    return QChar::isSpace(scalar);
}

// The platform's rule for a path's extension: the text after the last "." of the last component, unless
// that dot starts the component (".md" has none).
qsizetype extensionDot(QStringView path)
{
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == u'/')
        --end;
    const qsizetype componentStart = path.left(end).lastIndexOf(u'/') + 1;
    const qsizetype dot = path.left(end).lastIndexOf(u'.');
    if (dot <= componentStart || dot == end - 1)
        return -1;
    return dot;
}

QString composedRepairingMojibake(const QString& name)
{
    QString text = name.normalized(QString::NormalizationForm_C);
    // Names copied through two wrong decodings come back with two layers of garbling; more is not repaired.
    for (int layer = 0; layer < 2; ++layer) {
        const std::optional<QString> repaired = repairedMojibake(text);
        if (!repaired)
            break;
        text = repaired->normalized(QString::NormalizationForm_C);
    }
    return text;
}

bool isAltTextBreak(char32_t scalar)
{
    switch (scalar) {
    case U'[':
    case U']':
    case U'\\':
    case U'`':
    case U'*':
    case U'<':
    case U'>':
    case U'|':
    case U'\r':
    case U'\n':
    case U'\t':
        return true;
    default:
        return false;
    }
}

} // namespace

int fileSystemNameLength(QStringView text)
{
    return int(utf8Length(text));
}

QString composeFileName(const QString& base, const QString& suffix, const QString& extension)
{
    const QString fallbackBase = QStringLiteral("image");
    const QString png = QStringLiteral("png");
    const QString tail = extension.isEmpty() ? suffix : suffix + QLatin1Char('.') + extension;
    const int tailLength = fileSystemNameLength(tail);
    // An extension that leaves no room even for the fallback base gives way to "png", as `fileName` does.
    if (!extension.isEmpty() && extension != png && tailLength + fileSystemNameLength(fallbackBase) > maximumNameLength)
        return composeFileName(base, suffix, png);
    if (fileSystemNameLength(base) + tailLength <= maximumNameLength)
        return base + tail;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, base);
    int total = tailLength;
    qsizetype kept = 0;
    for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
        total += fileSystemNameLength(QStringView(base).mid(kept, next - kept));
        if (total > maximumNameLength)
            break;
        kept = next;
    }
    // A first character too long for the name on its own is never cut inside: the name falls back.
    return (kept > 0 ? base.left(kept) : fallbackBase) + tail;
}

std::pair<QString, QString> sanitizedNameParts(const QString& proposedName)
{
    QString text = composedRepairingMojibake(proposedName);
    // A removed mark may leave a letter and its accent side by side: composed again, the name is
    // written and measured in the one form.
    if (containsStrippedScalars(text))
        text = removingStrippedScalars(text).normalized(QString::NormalizationForm_C);
    text = QLatin1Char('x') + text.trimmed();
    // The leading "x" makes ".png" read as the extension "png" of an empty base.
    const qsizetype dot = extensionDot(text);
    QString extension;
    QString base = text;
    if (dot >= 0) {
        qsizetype end = text.size();
        while (end > 1 && text[end - 1] == u'/')
            --end;
        extension = text.mid(dot + 1, end - dot - 1);
        base = text.left(dot);
    }
    base.remove(0, 1);
    qsizetype start = 0;
    while (start < base.size() && (base[start] == u'.' || base[start].isSpace()))
        ++start;
    return {base.mid(start), extension};
}

QString fileName(const QString& proposedName, const std::optional<QString>& typeExtension)
{
    auto [base, extension] = sanitizedNameParts(proposedName);
    if (extension.isEmpty()) {
        while (base.endsWith(u'.'))
            base.chop(1);
        if (typeExtension)
            extension = sanitizedNameParts(QStringLiteral("x.") + *typeExtension).second;
        if (extension.isEmpty())
            extension = QStringLiteral("png");
    }
    if (maximumNameLength - 1 - fileSystemNameLength(extension) <= 4)
        extension = QStringLiteral("png");
    if (base.isEmpty())
        base = QStringLiteral("image");
    return composeFileName(base, {}, extension);
}

QString cleanAltText(const QString& text)
{
    QString output;
    QList<char32_t> pending;
    for (char32_t scalar : text.toUcs4()) {
        if (isAltTextBreak(scalar)) {
            pending.append(U' ');
            continue;
        }
        if (isStrippedScalar(scalar))
            continue;
        if (isSpaceOrNewline(scalar)) {
            pending.append(scalar);
            continue;
        }
        // A single space between words keeps its kind (a no-break space stays one); a run becomes one space.
        if (!pending.isEmpty() && !output.isEmpty())
            output += pending.size() == 1 ? QString::fromUcs4(&pending.first(), 1) : QStringLiteral(" ");
        pending.clear();
        if (scalar == U'&')
            output += QChar(0xFF06);
        else
            output += QString::fromUcs4(&scalar, 1);
    }
    return output;
}

QString altText(const QString& preferred, const QString& fallback)
{
    if (QString cleaned = cleanAltText(preferred); !cleaned.isEmpty())
        return cleaned;
    if (QString cleaned = cleanAltText(fallback); !cleaned.isEmpty())
        return cleaned;
    return QStringLiteral("image");
}

bool isStrippedScalar(char32_t scalar)
{
    if (scalar == 0x200E || scalar == 0x200F || (scalar >= 0x2028 && scalar <= 0x202E) ||
        (scalar >= 0x2066 && scalar <= 0x2069) || scalar == 0xFEFF || scalar == 0xFFFC || scalar == 0xFFFD)
        return true;
    return QChar::category(scalar) == QChar::Other_Control;
}

bool containsStrippedScalars(QStringView text)
{
    const QList<uint> scalars = text.toUcs4();
    return std::any_of(scalars.begin(), scalars.end(), [](uint scalar) { return isStrippedScalar(scalar); });
}

QString removingStrippedScalars(QStringView text)
{
    QList<uint> scalars = text.toUcs4();
    scalars.removeIf([](uint scalar) { return isStrippedScalar(scalar); });
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()), scalars.size());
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

} // namespace lumaroo::MarkdownImageNaming
