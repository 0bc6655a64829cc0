#pragma once

#include "markdown/render/MarkdownInlineRenderer.h"

#include <QString>

#include <functional>
#include <optional>
#include <utility>

// The passes of renderInline that make links and media: images, audio and video, inline links, DOIs and PubMed
// identifiers in running text, and footnote references. They run on escaped text in which code spans and escapes
// are placeholders.
namespace lumaroo::MarkdownRenderer {

enum class MediaKind { audio, video };

struct MediaSource {
    MediaKind kind = MediaKind::audio;
    QString source;

    bool operator==(const MediaSource&) const = default;
};

// Receives a finished anchor and returns what goes into the text in its place (the anchor itself, or a
// placeholder that protects it from the later passes).
using AnchorSink = std::function<QString(const QString& anchorHTML)>;

QString renderImagesAndMedia(const QString& text, InlineSideTables& tables);
QString renderInlineLinks(const QString& text, InlineSideTables& tables);
QString renderInlineLink(const QString& label, const QString& destination, InlineSideTables& tables);

// The text with every DOI linked to the resolver, and the number of anchors made. Without a sink the anchors are
// written into the text.
std::pair<QString, int> linkDOIsInText(const QString& text, const AnchorSink& sink = {});
QString linkPMIDsInText(const QString& text, const AnchorSink& sink = {});
// Numbered references for footnotes the context defines; without a context the text is returned unchanged.
QString replaceFootnoteReferences(const QString& text, RenderContext* context);

QString unwrapLinkDestination(const QString& destination);
std::optional<MediaSource> mediaKind(const QString& destination);
QString sanitizedImageSource(const QString& destination);

} // namespace lumaroo::MarkdownRenderer
