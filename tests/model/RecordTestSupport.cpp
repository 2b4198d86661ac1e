/*
 * Walks tables of JSON cases and reports mismatches by row name, so a mismatch in one row does not
 * stop the rows after it.
 */
#include "RecordTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vexlor::test {

void expectFailures(std::span<const FailureCase> cases)
{
    for (const auto &c : cases) {
        const QString description = c.decode(QByteArrayView(c.json));
        // An accepted body gives an empty description and fails here too; the ": " makes the path
        // match whole, so "data[1].runtime" does not pass for "data[1]".
        EXPECT_TRUE(description.startsWith(QString::fromLatin1(c.path) + u": "_s))
            << c.name << ": expected a failure at \"" << c.path << "\", got \"" << description.toStdString() << '"';
    }
}

void expectReads(std::span<const ReadCase> cases)
{
    for (const auto &c : cases) {
        try {
            const QByteArray written = c.reencode(QByteArrayView(c.json));
            EXPECT_TRUE(decodeJSONValue(written) == decodeJSONValue(QByteArrayView(c.written)))
                << c.name << ": written back as " << written.constData() << ", expected " << c.written;
        } catch (const DecodeError &error) {
            ADD_FAILURE() << c.name << ": does not decode: " << error.description().toStdString();
        }
    }
}

} // namespace vexlor::test
