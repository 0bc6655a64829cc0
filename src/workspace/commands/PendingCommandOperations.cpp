// Placeholders for operations whose components are being written; each is removed from this file when its
// component defines it.
#include "workspace/core/MarkdownWorkspace.h"

namespace lumaroo {

void MarkdownWorkspace::copyMarkdown() {}
void MarkdownWorkspace::copyAsRichText() {}
void MarkdownWorkspace::copyPlatformContent() {}
void MarkdownWorkspace::printPreview() {}
void MarkdownWorkspace::refreshDefaultMarkdownAppState(std::function<void()> then)
{
    if (then)
        then();
}
void MarkdownWorkspace::presentDefaultMarkdownAppPrompt(bool) {}

} // namespace lumaroo
