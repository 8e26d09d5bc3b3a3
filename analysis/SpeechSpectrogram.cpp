/*
 * Turns 16 kHz samples into the log-mel values a speech model reads, then runs whisper.cpp on
 * them. `compute` goes over the frames once, from windowed samples through the power spectrum to
 * band sums and their logarithm, and then over all values again, as the final scaling depends on
 * the loudest one. `decode` reads what `compute` left in the struct and changes none of it, so a
 * spectrogram must be complete before it is decoded.
 */
#include "analysis/SpeechSpectrogram.h"

#include "platform/FFT.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace varn
{
    namespace
    {
        constexpr int bins = SpeechSpectrogram::frameLength / 2 + 1;
        constexpr size_t mirrored = SpeechSpectrogram::frameLength / 2;
        constexpr size_t padding = (size_t) SpeechSpectrogram::sampleRate * 30;
        constexpr int framesPerQuestion = 128;   // about a millisecond of work

        /** The periodic Hann window, rounded as the model's own front end rounds it. */
        const std::array<float, SpeechSpectrogram::frameLength>& hannWindow()
        {
            // Built on first use and shared afterwards; the language makes this initialisation
            // safe when several threads arrive at once.
            static const auto window = []
            {
                std::array<float, SpeechSpectrogram::frameLength> w {};
                // The angle is narrowed to float before the cosine, so the float overload runs; a
                // double cosine could differ in the last bits. Dividing by the full 400 makes the
                // window periodic: w[0] is 0 and the peak of 1 is at w[200].
                for (size_t i = 0; i < w.size(); ++i)
                    w[i] = (float) (0.5 * (1.0 - std::cos ((float) (2.0 * juce::MathConstants<double>::pi * (double) i
                                                                     / (double) w.size()))));
                return w;
            }();
            return window;
        }
    }

    std::optional<SpeechSpectrogram> SpeechSpectrogram::compute (const float* samples, size_t count, const Filters& filters,
                                                                 const std::function<bool()>& keepGoing)
    {
        // The upper limit keeps the frame counts and sample positions below within int. The size
        // check keeps each band's row of 201 weights inside the vector.
        if (count <= mirrored || count > (size_t) std::numeric_limits<int>::max() - padding - 2 * mirrored
            || filters.bins != bins || filters.bands <= 0 || filters.weights.size() != (size_t) filters.bands * bins)
            return {};

        SpeechSpectrogram result;
        result.bands = filters.bands;
        result.frames = (int) ((count + padding) / hop);
        // One second, 16000 samples, gives 99 sound frames here and 3100 frames with the padding.
        result.soundFrames = (int) (1 + (count - mirrored) / hop);
        result.values.assign ((size_t) result.bands * (size_t) result.frames, 0.0f);

        // Each band's weights are a narrow triangle: only its non-zero bins are summed.
        std::vector<std::pair<int, int>> spans ((size_t) filters.bands, { 0, 0 });
        for (int b = 0; b < filters.bands; ++b)
        {
            const auto* w = filters.weights.data() + (size_t) b * bins;
            int first = 0, last = bins;
            // A band whose weights are all zero ends with first == last == bins, an empty span:
            // its sum stays 0 and its value lands on the floor.
            while (first < bins && w[first] == 0.0f)
                ++first;
            while (last > first && w[last - 1] == 0.0f)
                --last;
            spans[(size_t) b] = { first, last };
        }

        // The padded sound: 200 samples mirrored about the first, the sound, then silence.
        const auto at = [&] (size_t p)
        {
            // Position 0 reads samples[200], position 199 samples[1] and position 200 samples[0],
            // so the first sample is not doubled.
            return p < mirrored ? samples[mirrored - p] : p < mirrored + count ? samples[p - mirrored] : 0.0f;
        };

        const auto& window = hannWindow();
        FFT fft (FFT::Length { frameLength });
        // The transform works in place and leaves real and imaginary parts in pairs: 201 bins need
        // 402 floats, more than the 400 samples put in.
        std::vector<float> frame (2 * frameLength), power (bins);
        // Frames past the sound and its mirrored half-frame are silence: the floor, log10 (1e-10).
        const auto soundEnd = std::min ((int) ((count + mirrored) / hop) + 1, result.frames);
        const auto floor = (float) std::log10 (1.0e-10);
        double loudest = floor;
        for (int i = 0; i < result.frames; ++i)
        {
            // Also asked at frame 0, before any work, and through the silent frames. A cancel
            // gives the same empty result as refused input.
            if (i % framesPerQuestion == 0 && keepGoing && ! keepGoing())
                return {};

            if (i >= soundEnd)
            {
                for (int b = 0; b < result.bands; ++b)
                    result.values[(size_t) b * (size_t) result.frames + (size_t) i] = floor;
                continue;
            }

            const auto offset = (size_t) i * hop;
            for (size_t j = 0; j < (size_t) frameLength; ++j)
                frame[j] = window[j] * at (offset + j);
            fft.performRealOnlyForwardTransform (frame.data(), true);
            for (int k = 0; k < bins; ++k)
                power[(size_t) k] = frame[(size_t) (2 * k)] * frame[(size_t) (2 * k)]
                                    + frame[(size_t) (2 * k + 1)] * frame[(size_t) (2 * k + 1)];

            for (int b = 0; b < result.bands; ++b)
            {
                const auto* w = filters.weights.data() + (size_t) b * bins;
                double sum = 0.0;
                for (int k = spans[(size_t) b].first; k < spans[(size_t) b].second; ++k)
                    sum += power[(size_t) k] * w[k];
                // The maximum comes before the logarithm, since log10 (0) would be minus infinity.
                const auto value = (float) std::log10 (std::max (sum, 1.0e-10));
                result.values[(size_t) b * (size_t) result.frames + (size_t) i] = value;
                loudest = std::max (loudest, (double) value);
            }
        }

        // If the loudest value is 1, the limit is -7, and the scaled values run from -0.75 to
        // 1.25. For pure silence the loudest is the floor, -10, so nothing is clamped and every
        // value becomes -1.5.
        const auto lowest = loudest - 8.0;
        for (auto& value : result.values)
        {
            if (value < lowest)
                value = (float) lowest;
            value = (float) ((value + 4.0) / 4.0);
        }
        return result;
    }

    int SpeechSpectrogram::decode (whisper_context* context, whisper_state* state, whisper_full_params params) const
    {
        if (const auto failed = whisper_set_mel_with_state (context, state, values.data(), frames, bands); failed != 0)
            return failed;
        // Set, the spectrogram's length counts the padding too: decode only the sound's frames.
        params.offset_ms = 0;
        // A frame is 160 samples at 16 kHz, so 10 ms; 99 frames give 990 ms. The parameters came
        // by value, so the caller's own stay as they were.
        params.duration_ms = soundFrames * 10;
        return whisper_full_with_state (context, state, params, nullptr, 0);
    }
}
