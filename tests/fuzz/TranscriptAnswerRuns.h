#pragma once

// The transcript_events target's run of answers without item ids (see fuzz_transcript_events.cpp),
// for the seeded run of the normal test suite as well as the fuzzer.

#include <QByteArrayView>

namespace vexlor::fuzz {

// Throws PropertyFailure when an answer shows words not its own, or not once at idle.
void checkAnswerRun(QByteArrayView input);

} // namespace vexlor::fuzz
