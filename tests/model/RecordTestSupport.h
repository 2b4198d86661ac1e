#pragma once

#include "VexlorOS/model/JSONCoding.h"

#include <QByteArray>
#include <QString>

#include <span>

namespace vexlor::test {

// The description of the error that decoding `json` as T gives, or "" when it decodes.
template <class T> QString decodeFailure(QByteArrayView json)
{
    try {
        (void)decodeJSON<T>(json);
    } catch (const DecodeError &error) {
        return error.description();
    }
    return {};
}

// Decodes `json` as T and writes it back.
template <class T> QByteArray reencode(QByteArrayView json)
{
    return encodeJSON(decodeJSON<T>(json));
}

// One row of a table of bodies that must fail: decoding `json` fails at `path`.
struct FailureCase {
    const char *name;
    QString (*decode)(QByteArrayView);
    const char *json;
    const char *path;
};

// One row of a table of bodies that decode: writing the decoded record back gives `written`
// (compared as JSON values, so key order does not matter).
struct ReadCase {
    const char *name;
    QByteArray (*reencode)(QByteArrayView);
    const char *json;
    const char *written;
};

// Runs a table of each kind, naming the failing row.
void expectFailures(std::span<const FailureCase> cases);
void expectReads(std::span<const ReadCase> cases);

#define VEXLOR_FAILS(Type, name, json, path)                                                                           \
    ::vexlor::test::FailureCase                                                                                        \
    {                                                                                                                  \
        name, &::vexlor::test::decodeFailure<Type>, json, path                                                         \
    }
#define VEXLOR_READS(Type, name, json, written)                                                                        \
    ::vexlor::test::ReadCase                                                                                           \
    {                                                                                                                  \
        name, &::vexlor::test::reencode<Type>, json, written                                                           \
    }

} // namespace vexlor::test
