#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <vector>

namespace varn
{
    /** The small electric piano that sounds a clicked chord against the recording: two-operator
        FM with a short metallic tine partial, a quick attack and a decay that is longer for low
        notes; every new chord releases the one before.
        `play` runs on the message thread and `render` on the audio thread; they share only a
        lock-free queue of fixed chord slots, so neither side allocates, locks or waits. */
    class ElectricPiano
    {
    public:
        static constexpr int maxNotes = 8;
        static constexpr int numVoices = 16;

        struct Chord
        {
            std::array<int, maxNotes> notes {};
            int count = 0;
        };

        /** Before rendering starts; a rate of 0 or below means 48000. */
        void prepare (double newSampleRate);
        /** Message thread: queues a chord of the first 8 notes within 0..127; dropped when 7
            chords are already waiting. */
        void play (const std::vector<int>& notes);
        /** Audio thread: overwrites `left` with the piano and copies it to `right` when given. */
        void render (float* left, float* right, int numSamples);

        /** Whether any voice sounded during the last block. */
        bool isSounding() const noexcept                { return sounding.load(); }
        double getSampleRate() const noexcept           { return sampleRate; }

    private:
        struct Voice
        {
            bool active = false;
            double frequency = 0, phase = 0, partialPhase = 0, decay = 1;
            juce::int64 position = 0, release = 0;
        };

        void start (const Chord& chord);

        double sampleRate = 48000.0;
        std::array<Voice, numVoices> voices;
        juce::AbstractFifo fifo { 8 };
        std::array<Chord, 8> chords;
        std::atomic<bool> sounding { false };
    };
}
