#pragma once

// Small in-memory audio for the tests of every subsystem: workspaces and edit lists made from
// a buffer, a sine or a ramp whose every sample tells where it came from.

#include "document/EditList.h"
#include "document/Workspace.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace varn::test
{
    /** Sample n of channel c is c × 1000000 + n (exact in a float below 2^24 frames), so a
        read shows which frame of which channel landed where. */
    inline float rampValue (int channel, juce::int64 frame)
    {
        return (float) (channel * 1000000 + frame);
    }

    inline juce::AudioBuffer<float> makeRamp (int numChannels, int numFrames, juce::int64 firstFrame = 0)
    {
        juce::AudioBuffer<float> buffer (numChannels, numFrames);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numFrames; ++i)
                buffer.setSample (c, i, rampValue (c, firstFrame + i));

        return buffer;
    }

    /** A sine per channel; channel c is a quarter turn behind channel c - 1. */
    inline juce::AudioBuffer<float> makeSine (int numChannels, int numFrames, double sampleRate = 48000.0,
                                              double frequency = 440.0, float gain = 0.5f)
    {
        juce::AudioBuffer<float> buffer (numChannels, numFrames);
        const double step = juce::MathConstants<double>::twoPi * frequency / sampleRate;

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numFrames; ++i)
                buffer.setSample (c, i, gain * (float) std::sin (step * i - c * juce::MathConstants<double>::halfPi));

        return buffer;
    }

    inline std::shared_ptr<const Workspace> makeWorkspace (juce::AudioBuffer<float> buffer, double sampleRate = 48000.0)
    {
        return std::make_shared<const MemoryWorkspace> (std::move (buffer), sampleRate);
    }

    inline EditList makeEditList (juce::AudioBuffer<float> buffer, double sampleRate = 48000.0)
    {
        return EditList::fromWorkspace (makeWorkspace (std::move (buffer), sampleRate));
    }

    inline EditList makeRampList (int numChannels, int numFrames, double sampleRate = 48000.0)
    {
        return makeEditList (makeRamp (numChannels, numFrames), sampleRate);
    }

    inline EditList makeSineList (int numChannels, int numFrames, double sampleRate = 48000.0,
                                  double frequency = 440.0, float gain = 0.5f)
    {
        return makeEditList (makeSine (numChannels, numFrames, sampleRate, frequency, gain), sampleRate);
    }

    /** Decaying noise bursts at a tempo, each bar's first beat louder, over a quiet tone: a
        steady beat for the tempo finder. */
    inline juce::AudioBuffer<float> makeBeats (double bpm, double seconds, double sampleRate, int numChannels = 2)
    {
        const auto length = (int) (seconds * sampleRate);
        juce::AudioBuffer<float> buffer (numChannels, length);
        juce::Random random (7);
        const auto period = 60.0 / bpm * sampleRate;
        for (int i = 0; i < length; ++i)
        {
            const auto beat = std::floor (i / period);
            const auto age = (i - beat * period) / sampleRate;
            const auto accent = (int) beat % 4 == 0 ? 0.8f : 0.5f;
            const auto burst = accent * (float) std::exp (-age * 30.0) * (random.nextFloat() * 2.0f - 1.0f);
            const auto tone = 0.05f * (float) std::sin (2.0 * 3.141592653589793 * 110.0 * i / sampleRate);
            for (int c = 0; c < numChannels; ++c)
                buffer.setSample (c, i, burst + tone);
        }
        return buffer;
    }

    /** The whole list read into a buffer of its own channel count (or the count asked for). */
    inline juce::AudioBuffer<float> readAll (const EditList& list, int numChannels = -1)
    {
        juce::AudioBuffer<float> buffer (numChannels < 0 ? list.getNumChannels() : numChannels,
                                         (int) list.getLength());
        buffer.clear();
        list.read (buffer, 0, 0, buffer.getNumSamples());
        return buffer;
    }

    /** The largest difference between two buffers, or infinity when their shapes differ. */
    inline float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return std::numeric_limits<float>::infinity();

        float worst = 0.0f;

        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                worst = juce::jmax (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));

        return worst;
    }

    /** Writes a WAV (or, by the extension ".aif"/".aiff", an AIFF) file. */
    inline bool writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& buffer,
                                double sampleRate = 48000.0, int bitsPerSample = 16)
    {
        std::unique_ptr<juce::AudioFormat> format;

        if (file.hasFileExtension ("aif;aiff"))
            format = std::make_unique<juce::AiffAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();

        file.deleteFile();
        auto stream = file.createOutputStream();

        if (stream == nullptr)
            return false;

        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate,
                                                                                  (unsigned int) buffer.getNumChannels(),
                                                                                  bitsPerSample, {}, 0));
        if (writer == nullptr)
            return false;

        stream.release(); // the writer owns it now
        return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
}
