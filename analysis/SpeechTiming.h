#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace varn
{
    /** The timing arithmetic of speech recognition, apart from the model so that it can be
        checked on its own: the level track, chunking, the word-timing preset, word starts
        from token times, fitting words to the sound, and the progress shown while a chunk
        decodes. Times are 10 ms steps of the 16 kHz signal (160 samples a step). Any thread.
    */
    struct SpeechTiming
    {
        static constexpr int samplesPerStep = 160;

        //==============================================================================
        /** One level in dB per whole step: 20·log10 (RMS), at least −120 (−120 for silence). */
        static std::vector<float> levelTrack (const float* samples, size_t count);

        /** max (L10 + 12, −70) dB, L10 being the level of rank count / 10 in ascending order. */
        static float quietThreshold (const std::vector<float>& level);

        /** Step ranges of 110 to 120 s cut at the quietest step, the last one up to 130 s. */
        static std::vector<juce::Range<juce::int64>> chunks (const std::vector<float>& level);

        /** What a speech model's header says of its size: enough to tell the published models
            apart (the weights' type and width aside). */
        struct ModelShape
        {
            int vocabulary = 0, audioContext = 0, audioLayers = 0, textLayers = 0, textHeads = 0, mels = 0;
            bool operator== (const ModelShape&) const = default;
        };

        /** The word-timing (alignment heads) preset of the published model whose header this
            is, as whisper.cpp numbers them; 0 (none: words timed from the sound) when no model's
            fits it exactly, or two share it. Every preset given fits its shape's layers and heads. */
        static int alignmentPreset (const ModelShape& shape);

        //==============================================================================
        /** A word as the model gave it, in steps of its chunk. */
        struct Word
        {
            juce::String text;
            juce::int64 start = 0, end = 0;
            float confidence = 1.0f;
            bool overMusic = false;
        };

        /** Start of a word from its first token's word-timing time s: s − 18 for the chunk's
            first word or when no previous end is known, else the previous end clamped into
            s − 35 .. s − 2; never below 0. */
        static juce::int64 startFromTokenTime (juce::int64 s, std::optional<juce::int64> previousEnd);

        /** A word over music starts at the first loud step shortly before it, never closer
            than 5 steps after the previous word's start (none for the chunk's first word). */
        static juce::int64 startOverMusic (juce::int64 start, std::optional<juce::int64> previousStart,
                                           const std::vector<float>& level, float threshold);

        /** Each word of a chunk (sorted by start) reaches to the next one's start, the last to
            at least 1 s past its start within the chunk; words not over music are then trimmed
            to where the sound is, never below 5 steps. Gives each word's step range. */
        static std::vector<juce::Range<juce::int64>> fitToSound (const std::vector<Word>& words, juce::int64 chunkEnd,
                                                                 const std::vector<float>& level, float threshold);

        //==============================================================================
        /** The progress shown while whisper.cpp decodes a chunk: it reports a percentage only
            now and then, so the value glides from the last report towards the next expected
            one at the pace measured so far, never falling. Times in seconds. */
        class Progress
        {
        public:
            /** Total steps of the whole range; 0.05 of the progress went to reading. */
            explicit Progress (juce::int64 totalSteps) : count ((double) std::max<juce::int64> (1, totalSteps)) {}

            void beginChunk (juce::Range<juce::int64> chunk, double now);
            /** whisper.cpp's percentage of the chunk. */
            void report (int percent, double now);
            /** The value to show now, 0..1, never less than before. */
            double shown (double now);

        private:
            double position (double percent) const;

            const double count;
            double chunkStart = 0.0, chunkLength = 1.0;
            double lastReported = 0.0, lastTime = 0.0, lastPercent = 0.0;
            double secondsPerUnit = 0.0;   // 0 until measured
            double lastShown = 0.0;
        };
    };
}
