#pragma once

#include "workspace/core/ProjectValues.h"

#include <QList>
#include <QUrl>

#include <optional>

namespace lumaroo {

// The deepest folder level that is still listed; the project folder is level 0.
inline constexpr int projectScanDepthLimit = 11;

// The Markdown files below a project folder as a tree: folders first, then files, each kind in the
// file manager's order (case-insensitive, digit runs by value). Hidden entries, dependency and build
// folders are left out, and a linked folder is never entered, so a link loop cannot recurse; a linked file
// stays only when it leads to a file inside the scanned folder. Reads only the file system, so it may run
// on any thread; a folder that cannot be listed yields nothing.
QList<ProjectFileNode> scanProjectDirectory(const QUrl& folder, int depth);

// The node for one entry of a folder of the project listed at `depth`; nothing when the entry is left out.
std::optional<ProjectFileNode> makeProjectFileNode(const QUrl& entry, int depth, const QUrl& projectFolder);

} // namespace lumaroo
