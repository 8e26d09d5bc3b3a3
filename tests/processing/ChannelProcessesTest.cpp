/*
 * Renders generated buffers through Invert, SwapChannels, Reverse and RemoveDCOffset and compares
 * the output with results worked out from the input. Where whole-buffer output is enough,
 * renderAll hands back a buffer. Tests of a sub-range, progress or cancelling call renderProcess
 * with a Scratch space instead and look at its optional result and error text. One test writes a
 * WAV, lets the sox command reverse it, and compares sox's file with Reverse.
 */
#include "ProcessTestSupport.h"

#include "processing/ChannelProcesses.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace varn;
using namespace varn::test;

namespace
{
    // Compares bits through memcmp, so even 0.0 against -0.0 counts as a difference. A failing
    // ASSERT leaves this helper but not the test that called it.
    void expectSame (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
        ASSERT_EQ (a.getNumSamples(), b.getNumSamples());

        for (int c = 0; c < a.getNumChannels(); ++c)
            ASSERT_EQ (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()), 0)
                << "channel " << c;
    }

    // Writes 32-bit WAV, which JUCE stores as float, so samples survive without rounding. The
    // writer is destroyed on return, which finishes the file before another process opens it.
    bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0,
                                                                              (unsigned) buffer.getNumChannels(), 32, {}, 0));
        return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    // The reader takes over the released stream; the true argument has the stream deleted if no
    // reader can be made. An unreadable file gives an empty buffer.
    juce::AudioBuffer<float> readWav (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
    }
}

TEST (Invert, NegatesEverySample)
{
    const auto input = noise (3, 1000);
    Invert process;
    const auto output = renderAll (process, makeList (input));

    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (output.getSample (c, i), -input.getSample (c, i));
}

TEST (SwapChannels, ReversesTheChannelOrder)
{
    struct Case { int channels; std::vector<int> from; };

    // With an odd count the middle channel maps to itself: of 3 channels, 0 and 2 trade places and
    // 1 stays.
    for (const auto& c : { Case { 1, { 0 } }, Case { 2, { 1, 0 } }, Case { 3, { 2, 1, 0 } }, Case { 5, { 4, 3, 2, 1, 0 } } })
    {
        const auto input = noise (c.channels, 500);
        SwapChannels process;
        const auto output = renderAll (process, makeList (input));

        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (std::memcmp (output.getReadPointer (ch), input.getReadPointer (c.from[(size_t) ch]), 500 * sizeof (float)), 0)
                << c.channels << " channels, channel " << ch;
    }
}

TEST (Reverse, IsExactAcrossBlocks)
{
    // The lengths sit around the 65536-sample block: a single sample, one full block, one sample
    // more, and 200000, which is three blocks and 3392 samples.
    for (const int n : { 1, 65536, 65537, 200000 })
    {
        const auto input = noise (2, n, n);
        Reverse process;
        const auto output = renderAll (process, makeList (input));

        auto expected = input;
        for (int c = 0; c < 2; ++c)
            std::reverse (expected.getWritePointer (c), expected.getWritePointer (c) + n);

        expectSame (output, expected);
    }
}

TEST (Reverse, ReportsProgressAndStopsOnCancel)
{
    Scratch scratch;
    Reverse process;
    std::vector<double> reports;
    juce::String error;
    const auto source = makeList (noise (1, 150000));

    EXPECT_TRUE (renderProcess (process, {}, source, { 0, 150000 }, scratch.space,
                                [&] (double f) { reports.push_back (f); return true; }, error).has_value());
    // One report comes at the start and one after each block: 150000 is 65536 + 65536 + 18928, so
    // the last step is the short one.
    EXPECT_EQ (reports, (std::vector<double> { 0.0, 65536.0 / 150000, 131072.0 / 150000, 1.0 }));

    Reverse cancelled;
    // A callback that returns false cancels the render. The result is then empty like a failure's,
    // and the empty error text is what tells the two apart.
    EXPECT_FALSE (renderProcess (cancelled, {}, source, { 0, 150000 }, scratch.space, [] (double) { return false; }, error).has_value());
    EXPECT_TRUE (error.isEmpty());
}

TEST (Reverse, MatchesSoxSampleForSample)
{
    if (! juce::File ("/usr/bin/sox").existsAsFile())
        GTEST_SKIP() << "sox is not installed";

    TempFolder folder;
    const auto input = noise (2, 100000, 7);
    const auto in = folder.file ("in.wav"), out = folder.file ("out.wav");
    ASSERT_TRUE (writeWav (in, input));

    juce::ChildProcess sox;
    ASSERT_TRUE (sox.start (juce::StringArray { "/usr/bin/sox", in.getFullPathName(), out.getFullPathName(), "reverse" }));
    sox.waitForProcessToFinish (60000);
    ASSERT_EQ (sox.getExitCode(), 0u) << sox.readAllProcessOutput();

    Reverse process;
    // The input is read back from the same file sox read, so both reversals start from identical
    // samples.
    expectSame (renderAll (process, makeList (readWav (in))), readWav (out));
}

TEST (RemoveDCOffset, RemovesEachChannelsMeanOverTheRange)
{
    const int n = 70000;
    // The sine runs for 70 radians, not a whole number of periods, so channel 1's mean isn't
    // exactly 0.1 and has to be measured.
    const auto input = makeBuffer (2, n, [] (int c, int i) { return c == 0 ? 0.25 : 0.1 + 0.5 * std::sin (i * 0.001); });
    double mean1 = 0;
    for (int i = 0; i < n; ++i)
        mean1 += input.getSample (1, i);
    mean1 /= n;

    RemoveDCOffset process;
    const auto output = renderAll (process, makeList (input));
    EXPECT_EQ (output.getMagnitude (0, 0, n), 0.0f) << "a constant is removed completely";
    EXPECT_NEAR (output.getSample (1, 1234), input.getSample (1, 1234) - mean1, 1e-6);

    // Only the selected range is measured and corrected.
    const auto stepped = makeBuffer (1, 1000, [] (int, int i) { return i < 500 ? 0.0 : 0.5; });
    Scratch scratch;
    RemoveDCOffset part;
    juce::String error;
    // The range 500 to 1000 holds a constant 0.5 and must become zero. Averaging the whole buffer
    // would give 0.25 and leave 0.25 behind.
    const auto result = renderProcess (part, {}, makeList (stepped), { 500, 1000 }, scratch.space, {}, error);
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->getLength(), 500);
    EXPECT_EQ (readAll (*result).getMagnitude (0, 0, 500), 0.0f);
}
