#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

namespace lumaroo {

// The standardized paths of the local files a document references inside a folder beside it whose
// name ends in ".assets". Of a reference's candidate paths the first that exists is taken, else the
// first; links count as well as images. These folders travel with the document.
QSet<QString> referencedAssetFilePaths(const QString& markdown, const QUrl& documentURL);

// Every qualifying candidate of every reference, in text order, unchecked against the disk and with
// repetitions: what a clean-up must not take away.
QList<QUrl> referencedAssetFileURLs(const QString& markdown, const QUrl& documentURL);

} // namespace lumaroo
