#include "analysis/AnalyzeOnOpen.h"
#include "analysis/SongStructure.h"
#include "processing/analysis/SystemMusicAnalysis.h"

#include "AnalysisTestSupport.h"
#include "ChordSongs.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using namespace test::chordSongs;
    }

    // "sections": [0.0] from the helper is one section for the whole song: it says nothing of
    // the form, and the program's own segmentation must decide as if there were no answer.
    TEST (SongForm, AHelperAnswerWithNoStartAfterZeroIsNoAnswer)
    {
        if (! test::hasTool ("/usr/bin/sox"))
            GTEST_SKIP() << "sox is missing";

        test::TempFolder folder;
        const auto kit = makeKit (folder, { { "C", { "C3", "E3", "G3" } }, { "Am", { "A2", "C3", "E3" } }, { "F", { "F2", "A2", "C3" } },
                                            { "G", { "G2", "B2", "D3" } }, { "Em", { "E2", "G2", "B2" } } });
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

    // Songs of 8-bar parts over the same drums whose parts differ in their chords (and the intro
    // in its drums), through the helper program and through the own segmentation: every part
    // starts a section within a beat of its first bar, and a verse never shares a section, nor a
    // group, with a chorus.
    TEST (SongForm, EveryPartStartsASectionOnItsFirstBar)
    {
        if (! test::hasTool ("/usr/bin/sox"))
            GTEST_SKIP() << "sox is missing";
        ASSERT_TRUE (SystemMusicAnalysis::getHelper().existsAsFile()) << "the music-analysis helper is built beside the tests";

        test::TempFolder folder;
        const auto kit = makeKit (folder, { { "C", { "C3", "E3", "G3" } }, { "Am", { "A2", "C3", "E3" } }, { "F", { "F2", "A2", "C3" } },
                                            { "G", { "G2", "B2", "D3" } }, { "Em", { "E2", "G2", "B2" } }, { "Dm", { "D3", "F3", "A3" } } });
        const juce::StringArray verse { "C", "Am", "F", "G" }, chorus { "F", "G", "Em", "Am" }, intro { "C", "C", "F", "F" },
                                bridge { "Dm", "G", "C", "Am" }, climb { "Dm", "Em", "F", "G" },
                                longVerse { "C", "Am", "F", "G", "Em", "Am", "Dm", "G" };
        struct Song { const char* form; double bpm; std::vector<juce::StringArray> parts; std::vector<bool> snare; };
        const Song songs[] {
            { "intro VCVC", 120.0, { intro, verse, chorus, verse, chorus }, { false, true, true, true, true } },
            { "ABABCA", 100.0, { verse, chorus, verse, chorus, bridge, verse }, { true, true, true, true, true, true } },
            { "ABABCB", 140.0, { verse, chorus, verse, chorus, climb, chorus }, { true, true, true, true, true, true } },
            { "ABAB, eight chords in A", 90.0, { longVerse, chorus, longVerse, chorus }, { true, true, true, true } },
        };

        for (const auto& song : songs)
        {
            const auto list = test::listOf (makeSong (kit, song.bpm, song.parts, song.snare), rate);
            const auto beat = 60.0 / song.bpm * rate;
            const auto helper = SystemMusicAnalysis::analyse (list, { 0, list.getLength() }, {});
            ASSERT_TRUE (helper.has_value()) << song.form;

            // The own segmentation on the document's tempo and first downbeat, and on what the
            // tempo finder finds (a beat, not always a downbeat).
            SongStructure::Settings own, found, helped;
            helped.system = &*helper;
            own.tempo = song.bpm;
            own.firstBeat = 0;
            for (const auto* settings : { &helped, &own, &found })
            {
                SCOPED_TRACE (juce::String (song.form) + (settings == &own ? ", own segmentation" : settings == &found ? ", own segmentation on a found beat"
                                                                                                                     : ", helper's sections"));
                const auto sections = SongStructure::analyse (list, { 0, list.getLength() }, *settings, {});
                ASSERT_EQ (sections.size(), song.parts.size());
                for (size_t p = 0; p < song.parts.size(); ++p)
                {
                    EXPECT_LE (std::abs ((double) sections[p].start - (double) p * 32.0 * beat), beat) << "part " << p;
                    for (size_t q = 0; q < p; ++q)
                        EXPECT_EQ (sections[p].group == sections[q].group, song.parts[p] == song.parts[q] && song.snare[p] == song.snare[q])
                            << "parts " << q << " and " << p << ": " << sections[q].name << ", " << sections[p].name;
                }
            }
        }
    }

    // Songs (verse, chorus, verse, chorus) with a drums-only intro and an outro on the tonic (kick
    // and hats) of 2, 4 and 8 bars, at three tempos, in major and minor keys: the helper starts a
    // section within a beat of every part and finds the tempo (not half or double), and the song
    // structure, on the helper's sections and on its own, has the intro and the outro as
    // sections of their own.
    TEST (SongForm, ShortIntrosAndOutrosAreSectionsAtAnyTempoAndInAnyMode)
    {
        if (! test::hasTool ("/usr/bin/sox"))
            GTEST_SKIP() << "sox is missing";
        ASSERT_TRUE (SystemMusicAnalysis::getHelper().existsAsFile()) << "the music-analysis helper is built beside the tests";

        test::TempFolder folder;
        const auto kit = makeKit (folder, { { "C", { "C3", "E3", "G3" } }, { "Am", { "A2", "C3", "E3" } }, { "F", { "F2", "A2", "C3" } },
                                            { "G", { "G2", "B2", "D3" } }, { "Em", { "E2", "G2", "B2" } }, { "D", { "D3", "F#3", "A3" } },
                                            { "Bm", { "B2", "D3", "F#3" } } });
        struct Mode { const char* key; juce::StringArray verse, chorus, tonic; };
        const Mode major { "C major", { "C", "Am", "F", "G" }, { "F", "G", "C", "C" }, { "C" } },
                   minor { "E minor", { "Em", "C", "G", "D" }, { "Am", "Bm", "C", "D" }, { "Em" } };
        struct Song { double bpm; const Mode* mode; int intro, outro; };
        const Song songs[] { { 92.0, &major, 2, 8 }, { 92.0, &minor, 8, 2 }, { 120.0, &major, 4, 4 },
                             { 120.0, &minor, 2, 4 }, { 150.0, &major, 8, 2 }, { 150.0, &minor, 4, 8 } };

        for (const auto& song : songs)
        {
            const auto& m = *song.mode;
            const std::vector<int> lengths { song.intro, 8, 8, 8, 8, song.outro };
            const auto list = test::listOf (makeSong (kit, song.bpm, { {}, m.verse, m.chorus, m.verse, m.chorus, m.tonic },
                                                      { false, true, true, true, true, false }, lengths), rate);
            const auto beat = 60.0 / song.bpm * rate;
            std::vector<double> starts;
            for (int bar = 0; auto length : lengths)
            {
                starts.push_back (bar * 4 * beat);
                bar += length;
            }
            SCOPED_TRACE (juce::String (song.bpm) + " BPM, " + m.key + ", intro " + juce::String (song.intro) + ", outro " + juce::String (song.outro));

            const auto helper = SystemMusicAnalysis::analyse (list, { 0, list.getLength() }, {});
            ASSERT_TRUE (helper.has_value());
            EXPECT_NEAR (helper->bpm, song.bpm, 0.5);
            // The drums-only intro has no key, and the song holds one key, or moves once at most
            // (the minor chorus leans to its relative's dominant).
            ASSERT_FALSE (helper->keys.empty());
            EXPECT_GE ((double) helper->keys.front().position, starts[1] - beat);
            EXPECT_LE (helper->keys.size(), 2u);
            if (song.mode == &major)
                EXPECT_EQ (helper->key, juce::String (m.key));
            juce::String told;
            for (auto s : helper->sections)
                told << juce::String ((double) s / beat, 1) << "; ";
            EXPECT_EQ (helper->sections.size(), starts.size()) << told;
            for (size_t p = 0; p < std::min (starts.size(), helper->sections.size()); ++p)
                EXPECT_LE (std::abs ((double) helper->sections[p] - starts[p]), beat) << "the helper's part " << p << ": " << told;

            SongStructure::Settings own, helped;
            helped.system = &*helper;
            own.tempo = song.bpm;
            for (const auto* settings : { &helped, &own })
            {
                SCOPED_TRACE (settings == &own ? "own segmentation" : "helper's sections");
                const auto sections = SongStructure::analyse (list, { 0, list.getLength() }, *settings, {});
                juce::String got;
                for (auto& s : sections)
                    got << s.name << " " << juce::String ((double) s.start / beat, 1) << "; ";
                ASSERT_GE (sections.size(), 3u) << got;
                EXPECT_LE (std::abs ((double) sections[1].start - starts[1]), beat) << "the intro's end: " << got;
                EXPECT_LE (std::abs ((double) sections.back().start - starts.back()), beat) << "the outro: " << got;
            }
        }
    }

    // Without the helper, the analysis on open finds the tempo and a beat itself; that beat is the
    // first strong onset, not always a downbeat. Songs with an intro and an outro at three tempos:
    // every part is a section within a beat of its first bar, and with no part that always leads
    // into the chorus, none is a pre-chorus.
    TEST (SongForm, WithoutTheHelperSectionsStartOnTheirFirstBars)
    {
        if (! test::hasTool ("/usr/bin/sox"))
            GTEST_SKIP() << "sox is missing";

        test::TempFolder folder;
        test::ScopedEnvironment noHelper ("VARN_MUSIC_HELPER", folder.file ("missing").getFullPathName().toRawUTF8());
        const auto kit = makeKit (folder, { { "C", { "C3", "E3", "G3" } }, { "Am", { "A2", "C3", "E3" } }, { "F", { "F2", "A2", "C3" } },
                                            { "G", { "G2", "B2", "D3" } } });
        const juce::StringArray verse { "C", "Am", "F", "G" }, chorus { "F", "G", "C", "C" };
        struct Song { double bpm; int intro, outro; };
        for (const auto& song : { Song { 96.0, 4, 4 }, Song { 120.0, 2, 4 }, Song { 144.0, 4, 2 } })
        {
            const std::vector<int> lengths { song.intro, 8, 8, 8, 8, song.outro };
            DocumentState state (test::listOf (makeSong (kit, song.bpm, { { "C" }, verse, chorus, verse, chorus, { "C" } },
                                                         { false, true, true, true, true, false }, lengths), rate), MarkerList());
            const auto beat = 60.0 / song.bpm * rate;
            SCOPED_TRACE (juce::String (song.bpm) + " BPM");
            AnalyzeOnOpen::Settings settings;
            settings.findTempo = settings.findSongStructure = true;
            const auto found = AnalyzeOnOpen::find (state, settings, {});
            ASSERT_TRUE (found.has_value());
            EXPECT_NEAR (found->tempo, song.bpm, 0.5);

            juce::String got;
            std::vector<const Region*> sections;
            for (auto& r : found->markers.regions)
                if (SongStructure::kindOf (r.name) != SongStructure::none)
                {
                    sections.push_back (&r);
                    got << r.name << " " << juce::String ((double) r.range.getStart() / beat, 1) << "; ";
                }
            ASSERT_EQ (sections.size(), lengths.size()) << got;
            for (int p = 0, bar = 0; p < (int) lengths.size(); bar += lengths[(size_t) p++])
            {
                EXPECT_LE (std::abs ((double) sections[(size_t) p]->range.getStart() - bar * 4 * beat), beat) << "part " << p << ": " << got;
                EXPECT_NE (SongStructure::kindOf (sections[(size_t) p]->name), SongStructure::preChorus) << got;
            }
        }
    }
}
