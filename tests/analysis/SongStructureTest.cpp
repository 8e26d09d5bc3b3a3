#include "analysis/SongStructure.h"

#include "AnalysisTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        /** A song of 32-second parts (16 bars at 120 BPM) in the order given, each part a held
            triad under a click on every beat: A is C major, B F major, C A minor. */
        juce::File makeSong (const test::TempFolder& folder, const juce::String& order)
        {
            const std::map<juce::juce_wchar, juce::StringArray> triads {
                { 'A', { "261.63", "329.63", "392.00" } }, { 'B', { "349.23", "440.00", "523.25" } },
                { 'C', { "220.00", "261.63", "329.63" } } };
            const auto click = folder.file ("click.wav");
            EXPECT_TRUE (test::runTool ({ "/usr/bin/sox", "-n", "-r", "22050", click.getFullPathName(), "synth", "0.03",
                                          "pluck", "C6", "pad", "0", "0.47", "repeat", "63" }));
            juce::StringArray parts { "/usr/bin/sox" };
            for (auto name : order)
            {
                const auto triad = folder.file (juce::String::charToString (name) + "-triad.wav");
                const auto part = folder.file (juce::String::charToString (name) + ".wav");
                const auto& notes = triads.at (name);
                EXPECT_TRUE (test::runTool ({ "/usr/bin/sox", "-r", "22050", "-c", "3", "-n", "-c", "1", triad.getFullPathName(),
                                              "synth", "32", "sine", notes[0], "sine", notes[1], "sine", notes[2], "remix", "-",
                                              "vol", "0.2" }));
                EXPECT_TRUE (test::runTool ({ "/usr/bin/sox", "-m", triad.getFullPathName(), click.getFullPathName(),
                                              part.getFullPathName() }));
                parts.add (part.getFullPathName());
            }
            const auto song = folder.file ("song.wav");
            parts.add (song.getFullPathName());
            EXPECT_TRUE (test::runTool (parts));
            return song;
        }
    }

    TEST (SongStructure, FindsTheRepeatedPartsOfASongOnItsBars)
    {
        if (! test::hasTool ("/usr/bin/sox"))
            GTEST_SKIP() << "sox is missing";

        test::TempFolder folder;
        const auto song = test::readAudioFile (makeSong (folder, "ABABCA")).list();
        const auto rate = song.getSampleRate();
        const auto sections = SongStructure::analyse (song, { 0, song.getLength() }, {}, {});
        ASSERT_FALSE (sections.empty());

        EXPECT_EQ (sections.front().start, 0);
        EXPECT_EQ (sections.back().end, song.getLength());
        for (size_t i = 1; i < sections.size(); ++i)
            EXPECT_EQ (sections[i].start, sections[i - 1].end);

        // Each part change is a section start within a bar of its 32 s mark.
        std::vector<int> groupAt;
        for (int part = 0; part < 6; ++part)
        {
            const auto mark = (juce::int64) (part * 32 * rate);
            const auto it = std::min_element (sections.begin(), sections.end(), [mark] (auto& a, auto& b)
                                              { return std::abs (a.start - mark) < std::abs (b.start - mark); });
            EXPECT_LE (std::abs (it->start - mark), (juce::int64) (2.0 * rate)) << "part " << part;
            groupAt.push_back (it->group);
        }
        EXPECT_EQ (groupAt[0], groupAt[2]);
        EXPECT_EQ (groupAt[0], groupAt[5]);
        EXPECT_NE (groupAt[0], groupAt[1]);
        EXPECT_NE (groupAt[1], groupAt[4]);
        for (auto& s : sections)
            EXPECT_NE (SongStructure::kindOf (s.name), SongStructure::none) << s.name;
    }

    TEST (SongStructure, NeedsTenSecondsAndEightBars)
    {
        const double rate = 22050.0;
        juce::AudioBuffer<float> clicks (1, (int) (14 * rate));
        clicks.clear();
        for (int i = 0; i < clicks.getNumSamples(); i += (int) (rate / 2))
            for (int k = 0; k < 200; ++k)
                clicks.setSample (0, i + k, 0.8f * (float) std::exp (-k / 40.0));
        const auto list = test::listOf (clicks, rate);
        SongStructure::Settings known;
        known.tempo = 120.0;
        EXPECT_TRUE (SongStructure::analyse (list, { 0, (juce::int64) (9.9 * rate) }, known, {}).empty()) << "under ten seconds";
        EXPECT_TRUE (SongStructure::analyse (list, { 0, list.getLength() }, known, {}).empty()) << "28 beats, under eight bars";
        EXPECT_TRUE (SongStructure::analyse (EditList::silence (1, rate, (juce::int64) (60 * rate)), { 0, (juce::int64) (60 * rate) },
                                             {}, {}).empty()) << "silence has no beat";
    }
}
