#pragma once

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace lumaroo::test {

// Expected page texts kept beside the tests in golden/, read byte for byte as UTF-8.
inline QString pageGolden(const QString& name)
{
    const QString path = QStringLiteral(LUMAROO_PAGE_GOLDEN_DIR "/") + name;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing golden file " << path.toStdString();
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// The golden template with its "[[name]]" fields filled in, written independently of the page code.
inline QString pageGolden(const QString& name, const QList<std::pair<QString, QString>>& values)
{
    QString text = pageGolden(name);
    for (const auto& [field, value] : values) {
        text.replace(QStringLiteral("[[") + field + QStringLiteral("]]"), value);
    }
    return text;
}

} // namespace lumaroo::test
