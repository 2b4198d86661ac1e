// Answers without item ids, whatever the server's clocks, the events between their words and the
// events the stream skipped: the run of TranscriptAnswerRuns.cpp alone, many times faster than the
// whole transcript_events target that also checks it.

#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/TranscriptAnswerRuns.h"

VEXLOR_FUZZ_PROPERTY(answer_runs)
{
    vexlor::fuzz::checkAnswerRun(input);
}
