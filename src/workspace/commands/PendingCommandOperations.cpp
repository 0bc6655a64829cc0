// Placeholders for operations whose components are being written; each is removed from this file when its
// component defines it.
#include "workspace/core/MarkdownWorkspace.h"

namespace lumaroo {

void MarkdownWorkspace::exportDocument(ExportFormat, PreviewPlatform, PublishingTheme) {}
void MarkdownWorkspace::renameDocument(const QUrl&) {}
void MarkdownWorkspace::createProjectFile(const QUrl&) {}
void MarkdownWorkspace::reauthorizeFileAccessCommand() {}

} // namespace lumaroo
