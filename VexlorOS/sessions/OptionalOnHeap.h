#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace vexlor {

// An optional value held on the heap: a pointer's size where it is absent, which most rows leave
// it. Used as std::optional is (a copy copies the value, a move moves the pointer); a row that
// seldom holds a large value keeps it here instead of setting out room for it in every row.
template <class T> class OptionalOnHeap {
public:
    OptionalOnHeap() = default;
    OptionalOnHeap(std::nullopt_t) {}
    OptionalOnHeap(const T &value) : m_value(std::make_unique<T>(value)) {}
    OptionalOnHeap(T &&value) : m_value(std::make_unique<T>(std::move(value))) {}
    OptionalOnHeap(const std::optional<T> &value) : m_value(value ? std::make_unique<T>(*value) : nullptr) {}
    OptionalOnHeap(std::optional<T> &&value) : m_value(value ? std::make_unique<T>(std::move(*value)) : nullptr) {}
    OptionalOnHeap(const OptionalOnHeap &other) : m_value(other.m_value ? std::make_unique<T>(*other.m_value) : nullptr)
    {
    }
    OptionalOnHeap(OptionalOnHeap &&other) noexcept = default;

    OptionalOnHeap &operator=(const OptionalOnHeap &other)
    {
        if (this != &other)
            m_value = other.m_value ? std::make_unique<T>(*other.m_value) : nullptr;
        return *this;
    }
    OptionalOnHeap &operator=(OptionalOnHeap &&other) noexcept = default;
    OptionalOnHeap &operator=(std::nullopt_t)
    {
        m_value.reset();
        return *this;
    }

    bool has_value() const { return m_value != nullptr; }
    explicit operator bool() const { return has_value(); }
    void reset() { m_value.reset(); }

    T &operator*() { return *m_value; }
    const T &operator*() const { return *m_value; }
    T *operator->() { return m_value.get(); }
    const T *operator->() const { return m_value.get(); }

    // Equal as std::optional is: both absent, or both present with equal values.
    friend bool operator==(const OptionalOnHeap &a, const OptionalOnHeap &b)
    {
        if (!a.m_value || !b.m_value)
            return !a.m_value && !b.m_value;
        return *a.m_value == *b.m_value;
    }

private:
    std::unique_ptr<T> m_value;
};

} // namespace vexlor
