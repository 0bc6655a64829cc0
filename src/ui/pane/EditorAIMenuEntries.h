#pragma once

#include "editor/source/MarkdownNSTextView.h"

namespace lumaroo {

// The source editor's AI submenu: every action of the assistant's catalogue, tagged by its place in the
// catalogue and titled in the current language.
MarkdownNSTextView::AIMenuEntries editorAIMenuEntries();

} // namespace lumaroo
