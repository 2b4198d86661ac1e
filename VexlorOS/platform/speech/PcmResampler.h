#pragma once

#include "VexlorOS/platform/speech/AudioFormat.h"

#include <cstdint>
#include <vector>

namespace vexlor {

// Turns 16-bit PCM of any rate and channel count into mono 16-bit PCM at one target rate, block by
// block, as audio arrives. Channels are averaged; the rate is changed with a windowed-sinc filter
// whose cut-off sits below the lower of the two Nyquist frequencies, so a 22.05 kHz recording
// does not fold its upper band into the speech range of a 16 kHz recogniser. It keeps the few
// samples that straddle block ends, so a stream converted in pieces equals one converted whole.
class PcmResampler {
public:
    explicit PcmResampler(AudioFormat input, int outputRate = 16000);

    // Converts one block (whole frames; a trailing partial frame is ignored).
    std::vector<std::int16_t> process(const std::int16_t *samples, std::size_t sampleCount);
    std::vector<std::int16_t> process(const QByteArray &pcm);
    // Gives out what is still held back at the end of the stream.
    std::vector<std::int16_t> flush();

    AudioFormat input() const noexcept { return m_input; }

private:
    void emitReady(std::vector<std::int16_t> &out);

    AudioFormat m_input;
    int m_outputRate;
    double m_step;      // input samples per output sample
    double m_cutoff;    // in cycles per input sample
    double m_halfWidth; // kernel half-width in input samples
    std::vector<float> m_history;
    double m_position = 0; // of the next output sample, in m_history's indices
};

} // namespace vexlor
