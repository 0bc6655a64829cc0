#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace lumaroo::test {

// QCoro's waitFor never returns when the task throws, so the task runs inside one that catches.
namespace detail {

// QCoro keeps a task's own failure as an exception_ptr, so the outcome wraps it.
template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr failure;
};

struct VoidOutcome {
    std::exception_ptr failure;
};

template <typename T> QCoro::Task<Outcome<T>> capturing(QCoro::Task<T> task)
{
    // No co_await inside a braced initialiser: GCC 12 miscompiles that.
    Outcome<T> outcome;
    try {
        T value = co_await task;
        outcome.value = std::move(value);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

inline QCoro::Task<VoidOutcome> capturing(QCoro::Task<> task)
{
    VoidOutcome outcome;
    try {
        co_await task;
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

} // namespace detail

// Runs a task to its end in a nested event loop and returns its value, or throws what it threw.
template <typename T> T run(QCoro::Task<T> task)
{
    detail::Outcome<T> outcome = QCoro::waitFor(detail::capturing(std::move(task)));
    if (outcome.failure) {
        std::rethrow_exception(outcome.failure);
    }
    return std::move(*outcome.value);
}

inline void run(QCoro::Task<> task)
{
    if (const detail::VoidOutcome outcome = QCoro::waitFor(detail::capturing(std::move(task))); outcome.failure) {
        std::rethrow_exception(outcome.failure);
    }
}

// What a task threw, or none when it succeeded.
template <typename T> std::exception_ptr failureOf(QCoro::Task<T> task)
{
    try {
        run(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The failure as one error type, or none when it is another (or there is none).
template <typename Error> std::optional<Error> as(std::exception_ptr failure)
{
    try {
        if (failure) {
            std::rethrow_exception(failure);
        }
    } catch (const Error& error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace lumaroo::test
