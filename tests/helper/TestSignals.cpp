/*
 * Makes repeatable test audio in memory and writes it to WAV files. The cadence functions give
 * MIDI note numbers, which chords turns into mono samples; noise makes the contrasting sound, and
 * joined puts two signals end to end. Both parts of a joined signal must have been made at the
 * same sample rate, since samples carry no rate with them.
 */
#include "TestSignals.h"

#include <cmath>

namespace varn::test::signals
{
    std::vector<float> chords (const std::vector<Chord>& sequence, double secondsEach, int repeats,
                               double sampleRate)
    {
        // secondsEach must be at least the 10 ms of the fade, which indexes the block from both
        // ends.
        const auto length = (size_t) std::lround (secondsEach * sampleRate);
        const auto fade = (size_t) std::lround (0.01 * sampleRate);
        std::vector<float> out;

        for (int r = 0; r < repeats; ++r)
        {
            for (const auto& chord : sequence)
            {
                std::vector<float> block (length, 0.0f);
                for (int note : chord)
                {
                    // Equal temperament around note 69 at 440 Hz: note 57 is an octave lower, 220
                    // Hz.
                    const double frequency = 440.0 * std::pow (2.0, (note - 69) / 12.0);
                    for (int h = 1; h <= 4; ++h)
                    {
                        const double w = juce::MathConstants<double>::twoPi * frequency * h / sampleRate;
                        // The four partials of a note add up to at most 0.3125, so a triad stays
                        // below 0.94 and does not clip; a fourth note could.
                        for (size_t i = 0; i < length; ++i)
                            block[i] += (float) (0.15 / h * std::sin (w * (double) i));
                    }
                }
                // Each chord starts and ends at zero, so the joins make no clicks.
                for (size_t i = 0; i < fade; ++i)
                {
                    block[i] *= (float) i / (float) fade;
                    block[length - 1 - i] *= (float) i / (float) fade;
                }
                out.insert (out.end(), block.begin(), block.end());
            }
        }
        return out;
    }

    std::vector<float> noise (double seconds, double sampleRate, float level)
    {
        // The fixed seed gives the same noise on each call.
        juce::Random random (1234);
        std::vector<float> out ((size_t) std::lround (seconds * sampleRate));
        float state = 0.0f;
        for (auto& s : out)
        {
            // A one-pole low-pass that keeps state within -1 to 1; the output is thus never beyond
            // three times level.
            state = 0.9f * state + 0.1f * (random.nextFloat() * 2.0f - 1.0f);
            s = level * 3.0f * state;
        }
        return out;
    }

    std::vector<float> joined (std::vector<float> first, const std::vector<float>& second)
    {
        first.insert (first.end(), second.begin(), second.end());
        return first;
    }

    bool writeWav (const juce::File& file, const std::vector<float>& samples, double sampleRate, int numChannels)
    {
        // An output stream on an existing JUCE file appends to it, so the old file has to go
        // first.
        file.deleteFile();
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
        if (stream == nullptr)
            return false;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, 16, {}, 0));
        // Here stream still owns the file and closes it on return.
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now

        std::vector<const float*> channels ((size_t) numChannels, samples.data());
        return writer->writeFromFloatArrays (channels.data(), numChannels, (int) samples.size());
    }

    std::vector<Chord> cMajorCadence (int transpose)
    {
        // C, F, G, C: the chords on the first, fourth and fifth degrees settle the key.
        std::vector<Chord> chords { { 60, 64, 67 }, { 65, 69, 72 }, { 67, 71, 74 }, { 60, 64, 67 } };
        for (auto& chord : chords)
            for (auto& note : chord)
                note += transpose;
        return chords;
    }

    std::vector<Chord> aMinorCadence()
    {
        // The third chord is E major; its G# (68) sets A minor apart from C major.
        return { { 57, 60, 64 }, { 62, 65, 69 }, { 64, 68, 71 }, { 57, 60, 64 } };
    }
}
