#include "workspace/tabs/UnsavedDraftFileName.h"

namespace lumaroo {

namespace {

constexpr qsizetype maximumFileNameBytes = 255;

qsizetype utf8Length(QStringView text)
{
    return text.toUtf8().size();
}

} // namespace

QStringList unsavedDraftFileNames(const QString& title, const QDateTime& timestamp)
{
    QString safeTitle = title;
    safeTitle.replace(u'/', u'-');
    safeTitle.replace(u':', u'-');
    const QString suffix =
        QStringLiteral("（未保存 ") + timestamp.toString(QStringLiteral("yyyy-MM-dd HHmm")) + QStringLiteral("）");
    const qsizetype longestEnding = utf8Length(suffix) + utf8Length(u"-20.md");
    if (utf8Length(safeTitle) + longestEnding > maximumFileNameBytes) {
        const qsizetype budget = std::max<qsizetype>(0, maximumFileNameBytes - longestEnding);
        qsizetype bytes = 0;
        qsizetype end = 0;
        while (end < safeTitle.size()) {
            const qsizetype step =
                (safeTitle[end].isHighSurrogate() && end + 1 < safeTitle.size() && safeTitle[end + 1].isLowSurrogate())
                    ? 2
                    : 1;
            const qsizetype stepBytes = utf8Length(QStringView(safeTitle).mid(end, step));
            if (bytes + stepBytes > budget)
                break;
            bytes += stepBytes;
            end += step;
        }
        safeTitle.truncate(end);
    }
    const QString base = safeTitle + suffix;
    QStringList names{base + QStringLiteral(".md")};
    for (int n = 2; n <= 20; ++n)
        names.append(base + QStringLiteral("-%1.md").arg(n));
    return names;
}

} // namespace lumaroo
