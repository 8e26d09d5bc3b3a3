// One paint of the Record window's waveform (568 x 160, two lanes) of a one-hour 48 kHz stereo
// recording (337,500 overview points), one tick of points (1/30 s) appended before each paint,
// as while recording; against juce::AudioThumbnail::drawChannels of the same hour at the same
// size, one tick of audio added to it before each paint.

#include "controls/RecordingWaveform.h"

#include <benchmark/benchmark.h>
#include <juce_audio_utils/juce_audio_utils.h>

namespace
{
    using namespace varn;

    // Both benchmarks paint into an image of this size, which keeps their times comparable.
    constexpr int width = 568, height = 160;
    constexpr double rate = 48000.0;
    constexpr int hourPoints = 337500;          // 3600 s x 48000 / 512
    // A tick is 1600 / 512 = 3.125 overview points, which is why recordingWaveform carries a
    // fraction from paint to paint.
    constexpr int tickSamples = 1600;           // 1/30 s

    /** A second of a 220 Hz tone under slow swells, the same every second. */
    const juce::AudioBuffer<float>& secondOfAudio()
    {
        static const juce::AudioBuffer<float> audio = []
        {
            juce::AudioBuffer<float> b (2, (int) rate);
            // 0.0288 radians per sample is 220 Hz at 48 kHz, and 0.0003 is a swell of about 2.3
            // Hz. Adding c shifts the swell, so the two lanes look different. The peak stays
            // within 0.6.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < b.getNumSamples(); ++i)
                    b.setSample (c, i, (float) (0.6 * std::sin (i * 0.0288) * (0.5 + 0.5 * std::sin (i * 0.0003 + c))));
            return b;
        }();
        return audio;
    }

    Recorder::OverviewPoint pointAt (int index)
    {
        const auto& audio = secondOfAudio();
        // Wraps the point into the one second of audio. Point 93 starts at 47,616 and has only 384
        // samples left, so count is cut there; point 94 starts at 128.
        const auto start = (index * 512) % (int) rate;
        const auto count = std::min (512, audio.getNumSamples() - start);
        const auto r0 = audio.findMinMax (0, start, count), r1 = audio.findMinMax (1, start, count);
        // The order is both minima, then both maxima, not channel by channel.
        return { r0.getStart(), r1.getStart(), r0.getEnd(), r1.getEnd() };
    }

    void recordingWaveform (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        RecordingWaveform waveform;
        waveform.setSize (width, height);
        waveform.numChannels = 2;
        waveform.sampleRate = rate;
        // The spare 200,000 points last for 64,000 paints, so the vector does not move its
        // contents in the middle of a measurement before then.
        waveform.points.reserve (hourPoints + 200000);
        for (int i = 0; i < hourPoints; ++i)
            waveform.points.push_back (pointAt (i));

        juce::Image image (juce::Image::ARGB, width, height, true);
        double carry = 0;
        for (auto _ : state)
        {
            carry += tickSamples / 512.0;
            // Adds the whole points and keeps the rest: seven paints add 3 points each, and the
            // eighth adds 4, as 8 x 3.125 = 25.
            for (; carry >= 1.0; carry -= 1.0)
                waveform.points.push_back (pointAt ((int) waveform.points.size()));
            juce::Graphics g (image);
            waveform.paint (g);
        }
    }

    void audioThumbnail (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        juce::AudioFormatManager formats;
        juce::AudioThumbnailCache cache (1);
        // 512 samples per thumbnail point, the same resolution as the overview points.
        juce::AudioThumbnail thumbnail (512, formats, cache);
        const auto hour = (juce::int64) (3600.0 * rate);
        thumbnail.reset (2, rate, hour + 200000 * 512);
        const auto& audio = secondOfAudio();
        for (juce::int64 start = 0; start < hour; start += audio.getNumSamples())
            thumbnail.addBlock (start, audio, 0, audio.getNumSamples());

        juce::Image image (juce::Image::ARGB, width, height, true);
        auto position = hour;
        for (auto _ : state)
        {
            // Steps through the second tick by tick. The final modulo sends the last tick, at
            // 46,400, back to 0, so the block never reads past the end of the buffer.
            thumbnail.addBlock (position, audio, (int) (position % (juce::int64) rate) / tickSamples * tickSamples % (audio.getNumSamples() - tickSamples),
                                tickSamples);
            position += tickSamples;
            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            g.setColour (juce::Colour (0xff5f8cff));
            // The view ends 240 s after the hour, so the first 7,200 added ticks fall inside the
            // painted range.
            thumbnail.drawChannels (g, { 0, 0, width, height }, 0.0, 3840.0, 1.0f);
        }
    }
}

BENCHMARK (recordingWaveform)->Unit (benchmark::kMicrosecond);
BENCHMARK (audioThumbnail)->Unit (benchmark::kMicrosecond);
