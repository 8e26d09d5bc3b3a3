/*
 * Checks the texts the agent gives the model about a document: the description of its length,
 * channels, selection, markers and transcript, and the report of a measurement. Both are made by
 * static functions of the agent, so no server or conversation takes part. The helpers build
 * documents whose figures can be worked out by hand, and lineStarting() picks one line of a text
 * so that a check doesn't depend on the others.
 */
#include "AgentFixture.h"

#include <cmath>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;

        // One second of silence at 48 kHz. Markers lie 1000 samples apart and only the first has a
        // name, so the second reads as 1000 / 48000 = 0.020833 s; regions are 500 samples long and
        // named from R1. Up to 48 of either start within the audio.
        std::unique_ptr<Document> withMarkers (int markers, int regions, int channels = 1)
        {
            // A new buffer's samples are not set to zero, so the silence has to be written.
            juce::AudioBuffer<float> buffer (channels, 48000);
            buffer.clear();
            MarkerList list;
            for (int i = 0; i < markers; ++i)
                list.addMarker (i * 1000, i == 0 ? juce::String ("Intro") : juce::String(), false);
            for (int i = 0; i < regions; ++i)
                list.addRegion ({ i * 1000, i * 1000 + 500 }, "R" + juce::String (i + 1));
            return std::make_unique<Document> (EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (std::move (buffer), 48000.0)),
                                               std::move (list), channels == 2 ? juce::StringArray { "L", "R" } : juce::StringArray());
        }

        /** A 1 kHz sine of full scale in every channel; the second channel's sign set apart. */
        std::unique_ptr<Document> sine (int channels, double seconds, float secondSign = 1.0f)
        {
            // At 48 kHz a 1 kHz sine has 48 samples to a period, so sample 12 falls right on the
            // crest and the peak is 0.0 dBFS with no rounding between samples.
            juce::AudioBuffer<float> buffer (channels, (int) (48000 * seconds));
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (c, i, (c == 1 ? secondSign : 1.0f) * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0));
            return std::make_unique<Document> (EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (std::move (buffer), 48000.0)),
                                               MarkerList(), channels == 2 ? juce::StringArray { "L", "R" } : juce::StringArray());
        }

        // The end is trimmed first, or the closing line break would add an empty last line.
        juce::StringArray linesOf (const juce::String& text) { return juce::StringArray::fromLines (text.trimEnd()); }

        // The first line with this start, or an empty string, so a check on a missing line fails
        // instead of reading another line.
        juce::String lineStarting (const juce::String& text, const juce::String& start)
        {
            for (const auto& line : linesOf (text))
                if (line.startsWith (start))
                    return line;
            return {};
        }
    }

    TEST (ClaudeDescription, TheDocumentLineByLine)
    {
        // The first line of the description is dropped before comparing; the rest must match to
        // the letter.
        auto mono = withMarkers (0, 0);
        EXPECT_EQ (ClaudeAgent::describeDocument (*mono).fromFirstOccurrenceOf ("\n", false, false),
                   "Length: 0:01.000 (1.00 s)\nSample rate: 48000 Hz\nChannels: 1\nSelected: nothing (lines work on all of it)\n");

        auto many = withMarkers (41, 41, 2);
        // Samples 24000 to 48000 are 0.5 s to 1 s. The selected channel is counted from 0 here, so
        // 1 is "R", which the description numbers as 2.
        many->setSelection ({ 24000, 48000 });
        many->setSelectedChannels ({ 1 }, 0);
        const auto text = ClaudeAgent::describeDocument (*many);
        EXPECT_EQ (lineStarting (text, "Channels"), "Channels: 2 (1 \"L\", 2 \"R\")");
        EXPECT_EQ (lineStarting (text, "Selected"), "Selected: 0:00.5 to 0:01; channels \"R\"");
        const auto markers = lineStarting (text, "Markers: ");
        EXPECT_TRUE (markers.startsWith ("Markers: 0:00 \"Intro\", 0:00.020833, ")) << markers;
        EXPECT_TRUE (markers.endsWith (" ... (41 in all)"));
        // With 41 markers the list stops after 40 and ends with the total. The part before " ..."
        // is split at the commas, which gives one piece for each marker listed.
        EXPECT_EQ (juce::StringArray::fromTokens (markers.upToFirstOccurrenceOf (" ...", false, false), ",", "").size(), 40);
        const auto regions = lineStarting (text, "Regions: ");
        // The regions stop at 40 as well, but their line gives no total.
        EXPECT_EQ (juce::StringArray::fromTokens (regions, ",", "").size(), 40);
        EXPECT_FALSE (regions.contains ("in all"));
        EXPECT_FALSE (text.contains ("Tracks:"));

        // A transcript of exactly 3000 characters stays whole; one more is cut.
        for (const int extra : { 0, 1 })
        {
            auto spoken = withMarkers (0, 0);
            std::vector<Annotation> words;
            // 500 words: the first has 6 letters, the other 499 have 5, and 499 spaces join them,
            // so 6 + 2495 + 499 = 3000 characters. The extra "g" makes 3001, which is cut to 3000
            // plus the four characters of " ...", hence 3004 below.
            for (int i = 0; i < 500; ++i)
                words.push_back ({ { i * 90, i * 90 + 80 }, i == 0 ? juce::String ("abcdef") + juce::String::repeatedString ("g", extra) : "abcde" });
            spoken->setTranscript (spoken->getState()->audio, words, "Transcript", 0);
            const auto line = lineStarting (ClaudeAgent::describeDocument (*spoken), "Transcript");
            EXPECT_TRUE (line.startsWith ("Transcript (500 words): abcdef"));
            EXPECT_EQ (line.endsWith (" ..."), extra == 1);
            EXPECT_EQ (line.fromFirstOccurrenceOf (": ", false, false).length(), extra == 1 ? 3004 : 3000);
        }
    }

    TEST (ClaudeDescription, MeasuringChoosesRangeAndChannels)
    {
        test::AgentFixture f;
        auto stereo = sine (2, 11.0);
        juce::String error;
        // Runs one measurement on the stereo sine from JSON as the model would send it. The error
        // is emptied first, so a message from an earlier call can't pass for this one's.
        const auto measure = [&] (const char* input)
        {
            error = {};
            return ClaudeAgent::analyse (*stereo, juce::JSON::parse (input), f.scratch, error);
        };

        // 0.03 s is 1440 samples. A refusal returns an empty report and puts the reason in error,
        // here with the audio's length so the model can choose a better range.
        EXPECT_EQ (measure ("{\"start\": 10.0, \"end\": 10.03}"), "");
        EXPECT_EQ (error, "That's too short to measure (the audio is 11.00 s long).");
        EXPECT_TRUE (measure ("{\"end\": 1.0}").startsWith ("Measured: the main audio, 0:00 to 0:01 (2 channels)\n"));
        // Times past any sample position are clamped to the audio, not wrapped around.
        for (const auto* far : { "{\"end\": 1e300}", "{\"start\": -1e300, \"end\": 1e300}", "{\"start\": 10, \"end\": 1e19}" })
            EXPECT_TRUE (measure (far).startsWith ("Measured: the main audio, 0:")) << far << ": " << error;

        // A channel can be given as a number in a string, as a plain number or by name in either
        // case. Numbers count from 1, so 2 is "R" and 0 is refused.
        const auto second = measure ("{\"channels\": [\"2\"], \"end\": 1}");
        EXPECT_TRUE (second.startsWith ("Measured: channel \"R\", 0:00 to 0:01 (1 channel)\n")) << second;
        EXPECT_EQ (measure ("{\"channels\": [2], \"end\": 1}"), second);
        EXPECT_EQ (measure ("{\"channels\": [\"l\"], \"end\": 1}").upToFirstOccurrenceOf ("\n", false, false),
                   "Measured: channel \"L\", 0:00 to 0:01 (1 channel)");
        EXPECT_EQ (measure ("{\"channels\": [0]}"), "");
        EXPECT_EQ (error, "There's no channel \"0\".");
        EXPECT_EQ (measure ("{\"track\": \"Drums\"}"), "");
        EXPECT_EQ (error, "There's no track called \"Drums\".");

        // Identical channels of a full-scale sine.
        const auto report = measure ("{\"end\": 2, \"per_channel\": true}");
        // A full-scale sine has an RMS of 1/√2, about -3.0 dB, so its crest, peak less RMS, is 3.0
        // dB.
        EXPECT_TRUE (lineStarting (report, "Peak ").startsWith ("Peak 0.0 dBFS, RMS -3.0 dBFS, crest 3.0 dB")) << report;
        EXPECT_TRUE (lineStarting (report, "Noise floor ").endsWith (", no clipping")) << report;
        // Equal channels cancel in the side signal, which leaves it at zero, or -inf dB, while the
        // correlation is 1.
        EXPECT_EQ (lineStarting (report, "Stereo: "),
                   "Stereo: correlation 1.00 (1 is mono, 0 unrelated, below 0 out of phase), side -inf dB relative to mid, L-R balance 0.0 dB");
        EXPECT_TRUE (lineStarting (report, "Tonal balance (dB relative to the whole): sub <80 Hz ").isNotEmpty());
        const auto overTime = lineStarting (report, "Level over time (start: RMS / loudest 10 ms, dBFS): ");
        // The two seconds are reported as 24 points, parted by commas. The text before "dBFS): "
        // is cut off first because the heading isn't one of them.
        EXPECT_EQ (juce::StringArray::fromTokens (overTime.fromFirstOccurrenceOf ("dBFS): ", false, false), ",", "").size(), 24);
        EXPECT_TRUE (overTime.contains ("0:00 -3.0/-3.0")) << overTime;
        EXPECT_TRUE (lineStarting (report, "Each channel: \"L\" peak 0.0, RMS -3.0, ").contains ("; \"R\" peak 0.0")) << report;

        // Out of phase; mono never has a stereo line; silence has none either.
        auto opposed = sine (2, 1.0, -1.0f);
        // An empty input names no range or channels, so the whole document is measured.
        const auto apart = ClaudeAgent::analyse (*opposed, {}, f.scratch, error);
        EXPECT_TRUE (lineStarting (apart, "Stereo: correlation -1.00 ").isNotEmpty()) << apart;
        auto mono = sine (1, 1.0);
        EXPECT_FALSE (ClaudeAgent::analyse (*mono, {}, f.scratch, error).contains ("Stereo:"));
        auto silent = withMarkers (0, 0, 2);
        const auto quiet = ClaudeAgent::analyse (*silent, {}, f.scratch, error);
        EXPECT_FALSE (quiet.contains ("Stereo:"));
        EXPECT_TRUE (lineStarting (quiet, "Peak ").startsWith ("Peak -inf dBFS")) << quiet;
    }
}
