#pragma once

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <functional>
#include <optional>

namespace lumaroo {

// The decoding of one member, run on the thread pool beside the rest of the decoding when it is
// large. Its result, or its error, is taken where a decoding in order would read the member, so
// that the first error met is the one a decoding in order meets first.
template <typename T> class AsideDecoding final {
public:
    AsideDecoding(std::function<T()> decode, bool aside) : m_decode(std::move(decode))
    {
        if (aside)
            m_done = QtConcurrent::run([this] { run(); });
    }
    ~AsideDecoding() { m_done.waitForFinished(); }
    AsideDecoding(const AsideDecoding&) = delete;
    AsideDecoding& operator=(const AsideDecoding&) = delete;

    T take()
    {
        if (m_done.isValid())
            m_done.waitForFinished();
        else
            run();
        if (m_error)
            std::rethrow_exception(m_error);
        return std::move(*m_value);
    }

private:
    void run()
    {
        try {
            m_value = m_decode();
        } catch (...) {
            m_error = std::current_exception();
        }
    }

    std::function<T()> m_decode;
    std::optional<T> m_value;
    std::exception_ptr m_error;
    QFuture<void> m_done;
};

} // namespace lumaroo
