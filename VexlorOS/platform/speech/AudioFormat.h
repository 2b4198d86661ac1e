#pragma once

#include <QByteArray>

namespace vexlor {

// The shape of the PCM audio that flows from an audio input to a recogniser: signed 16-bit
// little-endian samples, interleaved when there is more than one channel.
struct AudioFormat {
    int sampleRate = 0;
    int channelCount = 0;

    // An input that reports no rate or no channels has nothing usable to give (no device).
    bool isValid() const noexcept { return sampleRate > 0 && channelCount > 0; }
    bool operator==(const AudioFormat &) const = default;
};

// One block of captured audio together with the format it was captured in.
struct AudioBuffer {
    QByteArray pcm;
    AudioFormat format;
};

} // namespace vexlor
