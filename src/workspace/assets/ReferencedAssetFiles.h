#pragma once

#include <QSet>
#include <QString>
#include <QUrl>

namespace lumaroo {

// The standardized paths of the local files a document references inside a folder beside it whose
// name ends in ".assets". Of a reference's candidate paths the first that exists is taken, else the
// first; links count as well as images. These folders travel with the document.
QSet<QString> referencedAssetFilePaths(const QString& markdown, const QUrl& documentURL);

} // namespace lumaroo
