#pragma once

// The field table of a wire record: each record lists its members once, and encoding, decoding
// and the JSON keys follow from that list (see JSONCoding.h). A member's C++ type says what it
// is: std::optional<…> makes it optional, everything else is required.
//
//     struct CursorPage {
//         std::optional<QString> next{};
//         std::optional<QString> previous{};
//         VEXLOR_RECORD_EQUALITY(CursorPage)
//         VEXLOR_FIELDS(CursorPage, next, previous)
//     };
//
// Equality goes through the same table (RecordEquality.h), so that texts compare as the wire
// defines them.
//
// Every member carries a default initializer ({} or = 0), so a caller may build a record with
// designated initializers that name only the fields it sets without tripping
// -Wmissing-field-initializers.
//
// The JSON key is the member's name, letter for letter. A record whose key cannot be a C++ name
// writes its table by hand: `static constexpr auto vexlorFields() { return std::tuple{
// vexlor::field<T>("default", &T::isDefault), …}; }`.

#include "VexlorOS/model/RecordEquality.h"

#include <string_view>
#include <tuple>

namespace vexlor {

template <class Record, class Member> struct Field {
    std::string_view key;
    Member Record::*member;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member)
{
    return {key, member};
}

} // namespace vexlor

// moc cannot read __VA_OPT__; it never needs these macros, since no QObject is declared with them.
#ifndef Q_MOC_RUN
#define VEXLOR_PARENS ()
#define VEXLOR_EXPAND(...) VEXLOR_EXPAND3(VEXLOR_EXPAND3(VEXLOR_EXPAND3(VEXLOR_EXPAND3(__VA_ARGS__))))
#define VEXLOR_EXPAND3(...) VEXLOR_EXPAND2(VEXLOR_EXPAND2(VEXLOR_EXPAND2(VEXLOR_EXPAND2(__VA_ARGS__))))
#define VEXLOR_EXPAND2(...) VEXLOR_EXPAND1(VEXLOR_EXPAND1(VEXLOR_EXPAND1(VEXLOR_EXPAND1(__VA_ARGS__))))
#define VEXLOR_EXPAND1(...) __VA_ARGS__
#define VEXLOR_FIELD_ENTRY(Type, name) ::vexlor::field(std::string_view(#name), &Type::name)
#define VEXLOR_FOR_EACH_FIELD(Type, ...) __VA_OPT__(VEXLOR_EXPAND(VEXLOR_FOR_EACH_FIELD_STEP(Type, __VA_ARGS__)))
#define VEXLOR_FOR_EACH_FIELD_STEP(Type, first, ...)                                                                   \
    VEXLOR_FIELD_ENTRY(Type, first) __VA_OPT__(, VEXLOR_FOR_EACH_FIELD_AGAIN VEXLOR_PARENS(Type, __VA_ARGS__))
#define VEXLOR_FOR_EACH_FIELD_AGAIN() VEXLOR_FOR_EACH_FIELD_STEP

// Declares the field table of `Type`, in declaration order.
#define VEXLOR_FIELDS(Type, ...)                                                                                       \
    static constexpr auto vexlorFields()                                                                               \
    {                                                                                                                  \
        return std::tuple{VEXLOR_FOR_EACH_FIELD(Type, __VA_ARGS__)};                                                   \
    }

// A record without fields (an empty body).
#define VEXLOR_NO_FIELDS()                                                                                             \
    static constexpr auto vexlorFields()                                                                               \
    {                                                                                                                  \
        return std::tuple<>{};                                                                                         \
    }
#endif // Q_MOC_RUN
