// The transcript_events target's run of answers without item ids over hundreds of generated
// inputs from fixed seeds: the fuzzer's property in every normal test run, beyond the kept seeds.

#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/TranscriptAnswerRuns.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <random>

TEST(TranscriptAnswerRuns, GeneratedRunsFromFixedSeedsKeepTheProperty)
{
    constexpr int runs = 400;
    int failures = 0;
    for (int seed = 1; seed <= runs && failures < 5; ++seed) {
        std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
        QByteArray input(6 + int(random() % 90), Qt::Uninitialized);
        for (char &byte : input)
            byte = char(random() & 0xff);
        try {
            vexlor::fuzz::checkAnswerRun(QByteArrayView(input));
        } catch (const std::exception &error) {
            ++failures;
            ADD_FAILURE() << "seed " << seed << " (input " << input.toHex().toStdString() << "): " << error.what();
        }
    }
}
