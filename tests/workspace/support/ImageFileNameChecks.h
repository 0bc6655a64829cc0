#pragma once

#include "workspace/assets/MarkdownImageNaming.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <gtest/gtest.h>

namespace lumaroo::test {

// An image file written under a free name: it is on disk, its name fits the file system in valid UTF-8,
// and it is the base cut at a grapheme boundary (or "image" when not even the first grapheme fits),
// followed by the numbering suffix of `number` (none for 1) and the extension.
inline void expectWrittenImageName(const QUrl& written, const QString& base, int number, const QString& extension)
{
    const QString path = written.toLocalFile();
    EXPECT_TRUE(QFileInfo(path).isFile()) << path.right(40).toStdString();
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    EXPECT_LE(name.size(), MarkdownImageNaming::maximumNameLength) << name.right(40).toStdString();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(name);
    EXPECT_FALSE(decoder.hasError()) << name.right(40).toStdString();

    const QString tail = (number == 1 ? QString() : QStringLiteral("-%1").arg(number)) + u'.' + extension;
    ASSERT_TRUE(decoded.endsWith(tail)) << decoded.right(40).toStdString() << " / " << tail.toStdString();
    const QString kept = decoded.chopped(tail.size());
    if (kept == QStringLiteral("image") && !base.startsWith(kept))
        return;
    ASSERT_TRUE(!kept.isEmpty() && base.startsWith(kept)) << kept.right(40).toStdString();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, base);
    graphemes.setPosition(kept.size());
    EXPECT_TRUE(graphemes.isAtBoundary()) << "cut inside a grapheme at " << kept.size();
}

} // namespace lumaroo::test
