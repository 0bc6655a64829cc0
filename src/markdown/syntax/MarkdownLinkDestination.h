#pragma once

#include <QString>

namespace lumaroo {

// A destination as it is written between "(" and ")" of a link or an image: bare when it holds no whitespace,
// parenthesis or angle bracket, otherwise in angle brackets, inside which "<", ">", CR and LF would end or break
// the destination and are percent-encoded. The destination is expected trimmed.
QString markdownLinkDestination(const QString& destination);

} // namespace lumaroo
