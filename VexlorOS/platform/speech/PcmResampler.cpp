/*
 * Averages the channels of each frame and, when the rates differ, runs the mono signal through a
 * windowed-sinc filter. process() appends to m_history, emitReady() computes each output sample
 * whose whole window is there and then trims the front, and m_position carries the fractional read
 * point to the next block. flush() belongs at the end of the stream, since the silence it appends
 * becomes part of the history.
 */
#include "VexlorOS/platform/speech/PcmResampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vexlor {
namespace {

// Zero crossings of the sinc kept on each side: enough to keep the speech band flat and the
// folded band well down, at about thirty multiplications per output sample.
constexpr double kZeroCrossings = 8.0;

std::int16_t toSample(double value)
{
    // Filter overshoot can leave the 16-bit range: 40000 becomes 32767 instead of wrapping to a
    // negative sample.
    return static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
}

} // namespace

PcmResampler::PcmResampler(AudioFormat input, int outputRate) : m_input(input), m_outputRate(outputRate)
{
    // A missing input rate counts as the output rate, which avoids a zero step that would keep
    // emitReady() looping.
    const double inRate = input.sampleRate > 0 ? input.sampleRate : outputRate;
    m_step = inRate / outputRate;
    // A little below Nyquist, leaving room for the filter's transition band.
    m_cutoff = 0.5 * std::min(1.0, outputRate / inRate) * 0.92;
    // From 48000 to 16000 Hz the step is 3, the cut-off about 0.153 and the half-width about 26.1,
    // so 27 zeros go in front.
    m_halfWidth = kZeroCrossings / (2.0 * m_cutoff);
    // Start with silence in front, so the first output samples have a full window to read.
    const auto pad = static_cast<std::size_t>(std::ceil(m_halfWidth));
    m_history.assign(pad, 0.0f);
    m_position = static_cast<double>(pad);
}

std::vector<std::int16_t> PcmResampler::process(const QByteArray &pcm)
{
    return process(reinterpret_cast<const std::int16_t *>(pcm.constData()),
                   static_cast<std::size_t>(pcm.size()) / sizeof(std::int16_t));
}

std::vector<std::int16_t> PcmResampler::process(const std::int16_t *samples, std::size_t sampleCount)
{
    const auto channels = static_cast<std::size_t>(std::max(m_input.channelCount, 1));
    const std::size_t frames = sampleCount / channels;
    std::vector<std::int16_t> out;
    // Equal rates need no filter: nothing enters m_history, and flush() has nothing to give.
    if (m_input.sampleRate == m_outputRate) {
        out.reserve(frames);
        for (std::size_t f = 0; f < frames; ++f) {
            double sum = 0;
            for (std::size_t c = 0; c < channels; ++c)
                sum += samples[f * channels + c];
            out.push_back(toSample(sum / static_cast<double>(channels)));
        }
        return out;
    }
    m_history.reserve(m_history.size() + frames);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (std::size_t c = 0; c < channels; ++c)
            sum += samples[f * channels + c];
        m_history.push_back(sum / static_cast<float>(channels));
    }
    emitReady(out);
    return out;
}

std::vector<std::int16_t> PcmResampler::flush()
{
    if (m_input.sampleRate == m_outputRate)
        return {};
    // Enough silence for an output sample centred on the last real input sample to pass the window
    // test in emitReady().
    m_history.insert(m_history.end(), static_cast<std::size_t>(std::ceil(m_halfWidth)) + 1, 0.0f);
    std::vector<std::int16_t> out;
    emitReady(out);
    return out;
}

void PcmResampler::emitReady(std::vector<std::int16_t> &out)
{
    const double gain = 2.0 * m_cutoff;
    const auto size = static_cast<double>(m_history.size());
    // The spare 1 keeps last below the final index of m_history, so the inner loop cannot read
    // past its end.
    while (m_position + m_halfWidth + 1 < size) {
        const auto first = static_cast<std::ptrdiff_t>(std::ceil(m_position - m_halfWidth));
        const auto last = static_cast<std::ptrdiff_t>(std::floor(m_position + m_halfWidth));
        double acc = 0;
        for (auto i = std::max<std::ptrdiff_t>(first, 0); i <= last; ++i) {
            const double x = static_cast<double>(i) - m_position;
            const double arg = 2.0 * m_cutoff * x;
            const double sinc =
                std::abs(arg) < 1e-9 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
            // A Hann window: 1 at the centre and 0 at the half-width, so the cut-off sinc ends
            // without a jump.
            const double window = 0.5 * (1.0 + std::cos(std::numbers::pi * x / m_halfWidth));
            acc += m_history[static_cast<std::size_t>(i)] * gain * sinc * window;
        }
        out.push_back(toSample(acc));
        m_position += m_step;
    }
    // Drop what no later output sample can reach any more.
    const auto drop = static_cast<std::ptrdiff_t>(std::floor(m_position - m_halfWidth)) - 1;
    if (drop > 0) {
        m_history.erase(m_history.begin(), m_history.begin() + drop);
        // Position and history shift together. With a half-width of 26.1 and position 102, 74
        // samples go and the position becomes 28.
        m_position -= static_cast<double>(drop);
    }
}

} // namespace vexlor
