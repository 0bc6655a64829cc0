#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "document/editing/MarkdownEditorContentSnapshot.h"

#include <QString>
#include <QUuid>

// Helpers shared by the two source files of MarkdownEditorContentBoundary.
namespace lumaroo::contentBoundary {

using Error = MarkdownEditorContentBoundaryError;
using Case = MarkdownEditorContentBoundaryError::Case;

// Stops the program when called off the main thread: the boundary's tables have no lock.
void requireMainThread();
[[noreturn]] void fail(Case errorCase);
// Upper-case 8-4-4-4-12, the form by which documents and registrations are ordered.
QString uuidText(const QUuid& uuid);
// Whether the offset falls between the two halves of a surrogate pair.
bool splitsSurrogatePair(const QString& text, qint64 offset);
// A confirmed snapshot of the text with the selection, as the workspace proposes to install it.
MarkdownEditorContentSnapshot proposedSnapshot(const QUuid& documentID, const QString& text,
                                               DocumentTextRange selection);

} // namespace lumaroo::contentBoundary
