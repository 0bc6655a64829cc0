#include "workspace/core/MarkdownWorkspace.h"

namespace lumaroo {

// The answers of the main window's external-change banner and image-repair alert; the components that
// raise those prompts fill these in.

void MarkdownWorkspace::chooseLoadExternal(const QDateTime&) {}

void MarkdownWorkspace::chooseKeepMine(const QDateTime&) {}

void MarkdownWorkspace::chooseSaveMine(const QDateTime&) {}

void MarkdownWorkspace::repairImageReferences(const MarkdownImageReferenceRepair::Prompt&) {}

} // namespace lumaroo
