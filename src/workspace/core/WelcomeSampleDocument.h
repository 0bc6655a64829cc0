#pragma once

#include <QString>

namespace lumaroo {

// The localised Markdown text of the welcome sample: a title, an introduction, a section for each
// thing the editor shows, and tips; looked up afresh in the current language on every call.
QString welcomeSampleDocument();

// The sample document earlier versions opened with; a draft that still holds exactly it holds nothing of the
// user's.
const QString& demoDocumentText();

} // namespace lumaroo
