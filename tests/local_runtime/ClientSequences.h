#pragma once

#include "VexlorOS/local_runtime/LocalRunnerOutbox.h"

#include <QtGlobal>

#include <vector>

namespace vexlor::test {

// The client sequence numbers of appended events, in order.
inline std::vector<qint64> sequenceNumbers(const std::vector<RunnerEvent> &events)
{
    std::vector<qint64> numbers;
    for (const RunnerEvent &event : events)
        numbers.push_back(event.clientSeq);
    return numbers;
}

// first, first + 1, …, last.
inline std::vector<qint64> sequenceRange(qint64 first, qint64 last)
{
    std::vector<qint64> numbers;
    for (qint64 n = first; n <= last; ++n)
        numbers.push_back(n);
    return numbers;
}

} // namespace vexlor::test
