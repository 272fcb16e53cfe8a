#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>

namespace brimly::test {

// Runs a task to its end in a nested event loop and returns its result or rethrows its
// exception (QCoro::waitFor alone never returns from a task that throws).
template<typename T>
T awaitTask(QCoro::Task<T> task)
{
    std::exception_ptr failure;
    auto guarded = [&]() -> QCoro::Task<std::optional<T>> {
        try {
            T result = co_await task;
            co_return result;
        } catch (...) {
            failure = std::current_exception();
            co_return std::nullopt;
        }
    };
    std::optional<T> result = QCoro::waitFor(guarded());
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

} // namespace brimly::test
