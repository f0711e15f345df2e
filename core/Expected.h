#pragma once

#include "core/Handlers.h"

#include <QString>

#include <optional>
#include <utility>

namespace korvane {

// Why an operation failed, in Chinese for the user.
struct Failure
{
    QString why;
};

// What an operation that gives nothing back gives when it succeeds.
struct Done
{
};

// The value of an operation that can fail, or why it failed: the one way such operations answer, from
// core/ up. Expected<> carries no value.
template <typename T = Done>
class [[nodiscard]] Expected
{
public:
    Expected(T value) : m_value(std::move(value)) {}
    Expected(Failure failure) : m_error(std::move(failure.why)) {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& operator*() const { return *m_value; }
    const T* operator->() const { return &*m_value; }
    // The value; for a failure, raises it as an Error, which the handlers' guard shows. A temporary's
    // value is moved out, so that it outlives the temporary (in a range-for, say).
    const T& value() const&
    {
        if (!m_value)
            throw Error(m_error);
        return *m_value;
    }
    T value() &&
    {
        if (!m_value)
            throw Error(m_error);
        return std::move(*m_value);
    }
    // Empty when it succeeded.
    const QString& error() const { return m_error; }

private:
    std::optional<T> m_value;
    QString m_error;
};

} // namespace korvane
