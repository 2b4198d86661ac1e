#pragma once

// Closed vocabularies of the wire: each case has exactly one raw text. Declared with
// VEXLOR_ENUM(Name, case1, "raw1", case2, "raw2", …), which makes `enum class Name` and its raw
// table in one place; toRaw / fromRaw / allCases and hashing work on every such enumeration.

#include "VexlorOS/model/Fields.h"

#include <QHashFunctions>
#include <QString>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

namespace vexlor {

template <class E> struct EnumTraits; // specialised by VEXLOR_ENUM

namespace detail {

// Whether a member key equals a field name, or a text a raw value. Inline and word-wise: names
// and raw values are short, and a record compares one per member it reads.
inline bool sameKey(std::string_view a, std::string_view b) noexcept
{
    const size_t size = a.size();
    if (size != b.size())
        return false;
    const char *x = a.data();
    const char *y = b.data();
    if (size >= 8) {
        size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            uint64_t p, q;
            std::memcpy(&p, x + i, 8);
            std::memcpy(&q, y + i, 8);
            if (p != q)
                return false;
        }
        if (i == size)
            return true;
        uint64_t p, q; // the last eight bytes, overlapping the words already compared
        std::memcpy(&p, x + size - 8, 8);
        std::memcpy(&q, y + size - 8, 8);
        return p == q;
    }
    if (size >= 4) {
        uint32_t p1, q1, p2, q2;
        std::memcpy(&p1, x, 4);
        std::memcpy(&q1, y, 4);
        std::memcpy(&p2, x + size - 4, 4);
        std::memcpy(&q2, y + size - 4, 4);
        return p1 == q1 && p2 == q2;
    }
    for (size_t i = 0; i < size; ++i)
        if (x[i] != y[i])
            return false;
    return true;
}

} // namespace detail

template <class E>
concept VexlorEnum = requires
{
    {
        EnumTraits<E>::name
        } -> std::convertible_to<std::string_view>;
    EnumTraits<E>::raws;
};

template <VexlorEnum E> constexpr std::string_view rawView(E value)
{
    return EnumTraits<E>::raws[static_cast<size_t>(value)];
}

template <VexlorEnum E> QString toRaw(E value)
{
    const auto raw = rawView(value);
    return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
}

// The case whose raw value equals `text` exactly (no trimming, no case folding), or nothing.
template <VexlorEnum E> constexpr std::optional<E> fromRaw(std::string_view text)
{
    const auto &raws = EnumTraits<E>::raws;
    for (size_t i = 0; i < raws.size(); ++i)
        if (std::is_constant_evaluated() ? raws[i] == text : detail::sameKey(raws[i], text))
            return static_cast<E>(i);
    return std::nullopt;
}

template <VexlorEnum E> std::optional<E> fromRaw(QStringView text)
{
    const auto &raws = EnumTraits<E>::raws;
    for (size_t i = 0; i < raws.size(); ++i)
        if (QLatin1StringView(raws[i].data(), qsizetype(raws[i].size())) == text)
            return static_cast<E>(i);
    return std::nullopt;
}

template <VexlorEnum E> std::optional<E> fromRaw(const QString &text)
{
    return fromRaw<E>(QStringView(text));
}

// Every case, in case order.
template <VexlorEnum E> constexpr auto allCases()
{
    std::array<E, EnumTraits<E>::raws.size()> cases{};
    for (size_t i = 0; i < cases.size(); ++i)
        cases[i] = static_cast<E>(i);
    return cases;
}

// A case hashes as its raw text does; for in-memory sets only. Each enumeration gets a plain
// qHash overload from VEXLOR_ENUM, which Qt's containers prefer over its own enum hash.
template <VexlorEnum E> size_t hashEnum(E value, size_t seed = 0) noexcept
{
    const auto raw = rawView(value);
    return ::qHash(QByteArrayView(raw.data(), qsizetype(raw.size())), seed);
}

} // namespace vexlor

template <vexlor::VexlorEnum E> struct std::hash<E> {
    size_t operator()(E value) const noexcept { return vexlor::hashEnum(value); }
};

// moc cannot read __VA_OPT__; it never needs these macros, since no QObject is declared with them.
#ifndef Q_MOC_RUN
#define VEXLOR_ENUM_CASE(name, raw) name,
#define VEXLOR_ENUM_RAW(name, raw) std::string_view(raw),
#define VEXLOR_FOR_EACH_PAIR(macro, ...) __VA_OPT__(VEXLOR_EXPAND(VEXLOR_FOR_EACH_PAIR_STEP(macro, __VA_ARGS__)))
#define VEXLOR_FOR_EACH_PAIR_STEP(macro, name, raw, ...)                                                               \
    macro(name, raw) __VA_OPT__(VEXLOR_FOR_EACH_PAIR_AGAIN VEXLOR_PARENS(macro, __VA_ARGS__))
#define VEXLOR_FOR_EACH_PAIR_AGAIN() VEXLOR_FOR_EACH_PAIR_STEP

// Must be used at namespace vexlor scope.
#define VEXLOR_ENUM(Name, ...)                                                                                         \
    enum class Name { VEXLOR_FOR_EACH_PAIR(VEXLOR_ENUM_CASE, __VA_ARGS__) };                                           \
    template <> struct EnumTraits<Name> {                                                                              \
        static constexpr std::string_view name = #Name;                                                                \
        static constexpr std::array raws{VEXLOR_FOR_EACH_PAIR(VEXLOR_ENUM_RAW, __VA_ARGS__)};                          \
    };                                                                                                                 \
    inline size_t qHash(Name value, size_t seed = 0) noexcept                                                          \
    {                                                                                                                  \
        return hashEnum(value, seed);                                                                                  \
    }
#endif // Q_MOC_RUN
