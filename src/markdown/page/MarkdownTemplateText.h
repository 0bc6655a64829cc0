#pragma once

#include <QString>
#include <QStringView>

#include <initializer_list>
#include <utility>

namespace lumaroo::MarkdownRenderer {

// Fills a page template: every "[[name]]" whose name is given is replaced by its value, in one pass,
// so a value that itself holds "[[…]]" (a library or a document body) is never filled again. Names
// that are not given stay as written.
QString fillTemplateText(QStringView templateText, std::initializer_list<std::pair<QStringView, QStringView>> values);

} // namespace lumaroo::MarkdownRenderer
