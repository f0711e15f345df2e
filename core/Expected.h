#pragma once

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
    // Empty when it succeeded.
    const QString& error() const { return m_error; }

private:
    std::optional<T> m_value;
    QString m_error;
};

} // namespace korvane
