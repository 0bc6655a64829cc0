#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace lumaroo {

// The image destinations of a document as written: those its visual projection shows, then the other local
// file references of its text, each once in order of first appearance.
QStringList projectedImageFileURLs(const QString& markdown, const std::optional<QUrl>& baseFolder);

// Appends the destination when it was not seen yet.
void appendUniqueDestination(const QString& destination, QSet<QString>& seen, QStringList& result);

} // namespace lumaroo
