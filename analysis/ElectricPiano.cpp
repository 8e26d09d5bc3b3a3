/*
 * Adds up decaying voices sample by sample to sound clicked chords. A chord goes from the message
 * thread into the queue; the next rendered block takes it out, releases the voices still sounding
 * and gives its notes to free or stolen voices. The voices are touched by the audio thread alone,
 * so they need no lock.
 */
#include "analysis/ElectricPiano.h"

#include <cmath>

namespace varn
{
    void ElectricPiano::prepare (double newSampleRate)
    {
        sampleRate = newSampleRate > 0 ? newSampleRate : 48000.0;
    }

    void ElectricPiano::play (const std::vector<int>& notes)
    {
        // An empty list still queues a chord of no notes, which releases what is sounding and
        // starts nothing.
        Chord chord;
        for (const int note : notes)
        {
            if (note < 0 || note > 127)
                continue;
            chord.notes[(size_t) chord.count++] = note;
            if (chord.count == maxNotes)
                break;
        }

        const auto scope = fifo.write (1);
        if (scope.blockSize1 > 0)
            chords[(size_t) scope.startIndex1] = chord;
        // A full queue drops the chord: the message thread never waits for the audio thread.
    }

    void ElectricPiano::start (const Chord& chord)
    {
        // The minimum keeps the earlier release of a voice already fading; moving it to now would
        // make its level jump back up.
        for (auto& voice : voices)
            if (voice.active)
                voice.release = std::min (voice.release, voice.position);

        for (int n = 0; n < chord.count; ++n)
        {
            Voice* chosen = nullptr;
            for (auto& voice : voices)
                if (! voice.active)
                {
                    chosen = &voice;
                    break;
                }

            if (chosen == nullptr)
            {
                // Steal the voice released longest ago (the lowest-numbered on a tie).
                chosen = &voices[0];
                // The older voices were all released above, so their difference is 0 or more; one
                // just started for this chord has minus 2 s. A chord therefore cannot steal its
                // own notes.
                for (auto& voice : voices)
                    if (voice.position - voice.release > chosen->position - chosen->release)
                        chosen = &voice;
            }

            const int note = chord.notes[(size_t) n];
            chosen->active = true;
            chosen->frequency = 440.0 * std::pow (2.0, (note - 69) / 12.0);
            chosen->phase = chosen->partialPhase = 0;
            chosen->position = 0;
            chosen->release = (juce::int64) (2.0 * sampleRate);
            // In seconds: note 69 gives 2.2 - 0.525 = 1.675, and the limits hold from note 36 down
            // and note 112 up.
            chosen->decay = juce::jlimit (0.6, 2.5, 2.2 - 0.025 * (note - 48));
        }
    }

    void ElectricPiano::render (float* left, float* right, int numSamples)
    {
        const auto scope = fifo.read (fifo.getNumReady());
        for (int i = 0; i < scope.blockSize1; ++i)
            start (chords[(size_t) (scope.startIndex1 + i)]);
        for (int i = 0; i < scope.blockSize2; ++i)
            start (chords[(size_t) (scope.startIndex2 + i)]);

        juce::FloatVectorOperations::clear (left, numSamples);

        constexpr double twoPi = juce::MathConstants<double>::twoPi;
        const double releaseSamples = 0.08 * sampleRate;
        bool anyActive = false;

        for (auto& voice : voices)
        {
            if (! voice.active)
                continue;
            anyActive = true;

            const double step = voice.frequency / sampleRate;
            const double partialStep = 14.0 * step;
            // Leaves out a partial that would alias: at 48000 the limit is 21600 / 14, about 1543
            // Hz, so note 90 has it and note 91 does not.
            const bool tine = 14.0 * voice.frequency < 0.45 * sampleRate;
            auto position = voice.position;
            double phase = voice.phase, partialPhase = voice.partialPhase;

            for (int i = 0; i < numSamples; ++i)
            {
                const double t = (double) position / sampleRate;
                double env = std::exp (-t / voice.decay) * std::min (t / 0.003, 1.0);
                if (position > voice.release)
                    env *= std::exp (-(double) (position - voice.release) / releaseSamples);

                const double index = 0.35 + 1.6 * std::exp (-t / 0.4);
                double s = std::sin (twoPi * phase + index * std::sin (twoPi * phase));
                if (tine)
                    s += 0.12 * std::exp (-t / 0.04) * std::sin (twoPi * partialPhase);

                left[i] += (float) (0.11 * env * s);

                phase += step;
                phase -= std::floor (phase);
                partialPhase += partialStep;
                partialPhase -= std::floor (partialPhase);

                // The envelope is also 0 on the first sample of the attack, so the release test
                // keeps a new voice alive. A chord overtaken within the same block has its release
                // at 0 and ends here unheard.
                if (position >= voice.release && env < 0.0001)
                {
                    voice.active = false;
                    ++position;
                    break;
                }
                ++position;
            }

            voice.position = position;
            voice.phase = phase;
            voice.partialPhase = partialPhase;
        }

        if (right != nullptr)
            juce::FloatVectorOperations::copy (right, left, numSamples);

        // A voice that ended within this block still counts, so the flag falls one block later.
        sounding.store (anyActive);
    }
}
