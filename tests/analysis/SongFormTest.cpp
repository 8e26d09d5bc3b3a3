#include "analysis/SongStructure.h"

#include "AnalysisTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>

// Songs of known form made here: a drum kit and plucked chords (sox) laid out on a beat grid,
// each part eight bars long. The sections found must start where the parts do.
namespace varn
{
    namespace
    {
        constexpr double rate = 44100.0;     // sox plucks at 44.1 kHz and up

        struct Kit
        {
            juce::AudioBuffer<float> kick, snare, hat;
            std::map<juce::String, juce::AudioBuffer<float>> chords;
        };

        juce::AudioBuffer<float> sox (const test::TempFolder& folder, const juce::String& name, juce::StringArray effects,
                                      int channels = 1)
        {
            const auto file = folder.file (name + ".wav");
            juce::StringArray command { "/usr/bin/sox", "-R", "-r", juce::String ((int) rate), "-c", juce::String (channels), "-n",
                                        "-c", "1", file.getFullPathName() };
            command.addArray (effects);
            EXPECT_TRUE (test::runTool (command)) << name;
            return test::readAudioFile (file).buffer;
        }

        Kit makeKit (const test::TempFolder& folder)
        {
            Kit kit;
            kit.kick = sox (folder, "kick", { "synth", "0.2", "sine", "110-45", "fade", "0", "0.2", "0.15", "vol", "0.8" });
            kit.snare = sox (folder, "snare", { "synth", "0.15", "noise", "lowpass", "6000", "fade", "0", "0.15", "0.12", "vol", "0.4" });
            kit.hat = sox (folder, "hat", { "synth", "0.04", "noise", "highpass", "7000", "fade", "0", "0.04", "0.03", "vol", "0.15" });
            const std::map<juce::String, juce::StringArray> triads {
                { "C", { "C3", "E3", "G3" } }, { "Am", { "A2", "C3", "E3" } }, { "F", { "F2", "A2", "C3" } },
                { "G", { "G2", "B2", "D3" } }, { "Em", { "E2", "G2", "B2" } } };
            for (const auto& [name, notes] : triads)
                kit.chords[name] = sox (folder, "chord" + name, { "synth", "1.2", "pluck", notes[0], "pluck", notes[1], "pluck", notes[2],
                                                                  "remix", "-", "vol", "0.3" }, 3);
            return kit;
        }

        void add (juce::AudioBuffer<float>& song, const juce::AudioBuffer<float>& sound, double at)
        {
            const auto start = (int) std::lround (at * rate);
            const auto n = std::min (sound.getNumSamples(), song.getNumSamples() - start);
            if (n > 0)
                song.addFrom (0, start, sound, 0, 0, n);
        }

        /** The parts in order, each eight bars of 4/4: its four chords twice, one a bar, struck
            on beats 1 and 3, over kick, snare and eighth-note hats (an intro has no snare). */
        juce::AudioBuffer<float> makeSong (const Kit& kit, double bpm, const std::vector<juce::StringArray>& parts,
                                           const std::vector<bool>& withSnare)
        {
            const auto beat = 60.0 / bpm;
            juce::AudioBuffer<float> song (1, (int) std::ceil ((double) parts.size() * 32 * beat * rate + rate));
            song.clear();
            for (size_t p = 0; p < parts.size(); ++p)
                for (int bar = 0; bar < 8; ++bar)
                {
                    const auto t = ((double) p * 8 + bar) * 4 * beat;
                    const auto& chord = kit.chords.at (parts[p][bar % 4]);
                    add (song, chord, t);
                    add (song, chord, t + 2 * beat);
                    for (int b = 0; b < 4; ++b)
                    {
                        if (b % 2 == 0)
                            add (song, kit.kick, t + b * beat);
                        else if (withSnare[p])
                            add (song, kit.snare, t + b * beat);
                        add (song, kit.hat, t + b * beat);
                        add (song, kit.hat, t + (b + 0.5) * beat);
                    }
                }
            return song;
        }
    }

    // "sections": [0.0] from the helper is one section for the whole song: it says nothing of
    // the form, and the program's own segmentation must decide as if there were no answer.
    TEST (SongForm, AHelperAnswerWithNoStartAfterZeroIsNoAnswer)
    {
        if (! test::hasTool ("/usr/bin/sox"))
            GTEST_SKIP() << "sox is missing";

        test::TempFolder folder;
        const auto kit = makeKit (folder);
        const juce::StringArray verse { "C", "Am", "F", "G" }, chorus { "F", "G", "Em", "Am" }, intro { "C", "C", "F", "F" };
        const double bpm = 120.0;
        const auto list = test::listOf (makeSong (kit, bpm, { intro, verse, chorus, verse, chorus }, { false, true, true, true, true }), rate);
        const auto beat = (juce::int64) std::lround (60.0 / bpm * rate);

        SystemMusicAnalysis::Result oneSection;
        for (juce::int64 p = 0; p < list.getLength(); p += beat)
            oneSection.beats.push_back (p);
        oneSection.bpm = bpm;
        oneSection.sections = { 0 };
        SongStructure::Settings withHelper, known;
        withHelper.system = &oneSection;
        known.tempo = bpm;

        const auto own = SongStructure::analyse (list, { 0, list.getLength() }, known, {});
        const auto helped = SongStructure::analyse (list, { 0, list.getLength() }, withHelper, {});
        ASSERT_GE (own.size(), 2u);
        ASSERT_EQ (helped.size(), own.size());
        for (size_t i = 0; i < own.size(); ++i)
            EXPECT_LE (std::abs (helped[i].start - own[i].start), beat) << "section " << i;
    }
}
