#pragma once

// Closed vocabularies of the wire: each case has exactly one raw text. Declared with
// VEXLOR_ENUM(Name, case1, "raw1", case2, "raw2", …), which makes `enum class Name` and its raw
// table in one place; toRaw / fromRaw / allCases and hashing work on every such enumeration.

#include "VexlorOS/model/Fields.h"

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace vexlor {

template <class E> struct EnumTraits; // specialised by VEXLOR_ENUM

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
        if (raws[i] == text)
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
