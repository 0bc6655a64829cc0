#include "editor/source/EditorFont.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace lumaroo {

namespace {

QFont sized(QFont font, qreal size)
{
    font.setPixelSize(std::max(1, qRound(size)));
    font.setWeight(QFont::Normal);
    return font;
}

// The family resolved only when Qt did not substitute another for it.
std::optional<QFont> namedFont(const QString& family, qreal size)
{
    QFont font(family);
    font = sized(font, size);
    if (QFontInfo(font).family().compare(family, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return font;
}

// Families known to be drawn with one advance for every character, tried in order when the desktop's fixed font is
// one that Qt does not report as fixed pitch (Noto Sans Mono declares no spacing to fontconfig, for one), so that
// columns of code still line up.
const QStringList monospacedFallbackFamilies = {
    QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"), QStringLiteral("Noto Mono"),
    QStringLiteral("Ubuntu Mono"),      QStringLiteral("Cousine"),         QStringLiteral("Nimbus Mono PS"),
    QStringLiteral("FreeMono"),         QStringLiteral("Courier New"),
};

bool isFixedPitch(const QFont& font)
{
    return QFontInfo(font).fixedPitch();
}

QFont monospacedFont(qreal size)
{
    const QFont systemFixed = sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), size);
    if (isFixedPitch(systemFixed))
        return systemFixed;
    for (const QString& family : monospacedFallbackFamilies) {
        if (std::optional<QFont> font = namedFont(family, size); font && isFixedPitch(*font))
            return *font;
    }
    // None of the usual families: any installed family that is fixed pitch.
    for (const QString& family : QFontDatabase::families()) {
        if (!QFontDatabase::isFixedPitch(family))
            continue;
        if (std::optional<QFont> font = namedFont(family, size); font && isFixedPitch(*font))
            return *font;
    }
    return systemFixed;
}

} // namespace

QStringList editorFontFamilies(EditorFontChoice choice)
{
    // The families of the original design first, then their nearest relatives on a Linux desktop.
    switch (choice) {
    case EditorFontChoice::cjkSans:
        return {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC")};
    case EditorFontChoice::serif:
        return {QStringLiteral("Noto Serif"), QStringLiteral("DejaVu Serif")};
    case EditorFontChoice::songti:
        return {QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Serif SC")};
    case EditorFontChoice::system:
    case EditorFontChoice::monospaced:
        return {};
    }
    return {};
}

QFont makeFont(EditorFontChoice choice, qreal size)
{
    if (choice == EditorFontChoice::monospaced)
        return monospacedFont(size);
    for (const QString& family : editorFontFamilies(choice)) {
        if (std::optional<QFont> font = namedFont(family, size))
            return *font;
    }
    return sized(QFontDatabase::systemFont(QFontDatabase::GeneralFont), size);
}

} // namespace lumaroo
