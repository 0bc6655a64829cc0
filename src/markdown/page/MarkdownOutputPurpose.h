#pragma once

namespace lumaroo::MarkdownRenderer {

// What a rendering is for. Callers give the same value to the page renderer and to the local-image
// inlining. `export_` carries a trailing underscore only because `export` is a C++ keyword.
enum class OutputPurpose {
    preview = 0,   // the workspace's live preview page: front-matter table on the standard platform
    export_ = 1,   // exported files and the preview's own rendering from Markdown
    clipboard = 2, // the standard rich-text copy: no content-security policy element
};

} // namespace lumaroo::MarkdownRenderer
