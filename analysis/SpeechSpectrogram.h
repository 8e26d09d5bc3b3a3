#pragma once

#include <juce_core/juce_core.h>

#include <whisper.h>

#include <functional>
#include <optional>
#include <vector>

namespace varn
{
    /** The log-mel spectrogram a speech model reads, computed here in pieces that ask for a
        cancel, then handed to whisper.cpp.

        whisper.cpp computes it itself inside `whisper_full`, before its first question: for a
        two-minute chunk, half a second of one core that no cancel can stop. This gives the same
        values (16 kHz samples, 400-sample periodic Hann frames every 160 samples, 200 samples
        mirrored before the sound and 30 s of silence after it, the model file's own mel filters,
        log10 floored at 1e-10, clamped to 8 below the loudest value and scaled as (x + 4) / 4),
        on FFTW, many times faster.
    */
    struct SpeechSpectrogram
    {
        /** The mel filters a model file holds: bands × bins weights, band by band. */
        struct Filters
        {
            int bands = 0, bins = 0;
            std::vector<float> weights;
        };

        static constexpr int sampleRate = 16000, frameLength = 400, hop = 160;

        /** The spectrogram of count samples (at least 201: the mirrored start reads 200 after
            the first); none when keepGoing answers false (asked every few milliseconds of work)
            or the filters do not fit the frame length. */
        static std::optional<SpeechSpectrogram> compute (const float* samples, size_t count, const Filters& filters,
                                                         const std::function<bool()>& keepGoing = {});

        /** Runs whisper.cpp on this spectrogram in place of the sound, as `whisper_full_with_state`
            would on the sound itself: it decodes the sound's frames, not the padding. Returns
            whisper.cpp's answer (0: done). Given no sound, whisper.cpp has none to refine token
            times with: its token-level times stay unset (the alignment heads' are made). */
        int decode (whisper_context* context, whisper_state* state, whisper_full_params params) const;

        int bands = 0;
        int frames = 0;        // with the padding
        int soundFrames = 0;   // those whisper.cpp decodes
        std::vector<float> values;   // bands × frames, band by band
    };
}
