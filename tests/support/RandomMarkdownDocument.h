#pragma once

#include <QRandomGenerator>
#include <QString>

namespace lumaroo::ProjectionTestSupport {

// A random document made of fragments. `prose` picks paragraphs, lists and quotes of plain text, where most edits
// can stay local; otherwise the fragments reach into every construct the projection knows.
QString randomDocument(QRandomGenerator& random, bool prose);

} // namespace lumaroo::ProjectionTestSupport
