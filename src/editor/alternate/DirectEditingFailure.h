#pragma once

#include <exception>
#include <variant>

namespace lumaroo {

// An exception as the failure variant a direct controller keeps in its lastError: the first alternative whose type
// it is. An exception of no listed type goes on to the caller.
template <class Variant> struct DirectEditingFailure;

template <class... Errors> struct DirectEditingFailure<std::variant<Errors...>> {
    using Failure = std::variant<Errors...>;

    static Failure of(const std::exception_ptr& error) { return tryEach<Errors...>(error); }

private:
    template <class First, class... Rest> static Failure tryEach(const std::exception_ptr& error)
    {
        try {
            std::rethrow_exception(error);
        } catch (const First& failure) {
            return Failure(failure);
        } catch (...) {
            if constexpr (sizeof...(Rest) == 0)
                throw;
            else
                return tryEach<Rest...>(error);
        }
    }
};

} // namespace lumaroo
