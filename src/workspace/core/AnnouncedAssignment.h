#pragma once

#include <functional>
#include <utility>

namespace lumaroo {

// How a component's setter writes one of its fields: store first, then announce, on every assignment and also
// of an equal value, so that a view redrawing on the announcement always reads the new value.
template <typename T> void assignAndAnnounce(T& field, T value, const std::function<void()>& announce)
{
    field = std::move(value);
    announce();
}

} // namespace lumaroo
