#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

namespace lumaroo {

// The destinations of inline images ("![label](destination)") in Markdown text outside code (fenced and
// indented code blocks, code spans), and the local files they name. Pure functions over text: any thread.

// The file URLs of the local images the text shows, each path once in order of first appearance. Relative
// paths resolve against `baseFolder` (without one they are left out); `onlyDestination` keeps the images
// written with exactly that destination; `onLocalDestination` hears each distinct local destination once,
// before it is resolved.
QList<QUrl> collectLocalFileReferenceURLs(QStringView markdown, const std::optional<QUrl>& baseFolder = std::nullopt,
                                          const std::optional<QString>& onlyDestination = std::nullopt,
                                          const std::function<void(const QString&)>& onLocalDestination = {});

// Every image destination outside code, in order, repetitions kept.
QStringList scanMarkdownImageDestinations(QStringView markdown);
// The image destinations of one line's content, outside its code spans.
QStringList inlineImageDestinations(QStringView line);
// The image whose "!" is at `bang`: its destination and the position after its ")", or nothing.
std::optional<std::pair<QString, qsizetype>> parseInlineImageDestination(QStringView line, qsizetype bang,
                                                                         qsizetype lineEnd);
bool containsInvalidDestinationCharacter(QStringView destination, bool inAngleBrackets);
bool isHeadingOrThematicBreak(QStringView line);
bool isListItemStart(QStringView line, bool interruptsParagraph);
bool containsImageOpener(QStringView text);
// Appends the URL, standardised, when no URL with its path was appended before.
void appendUniqueStandardizedURL(const QUrl& url, QSet<QString>& seenPaths, QList<QUrl>& result);

} // namespace lumaroo
