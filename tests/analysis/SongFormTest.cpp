#include "analysis/SongStructure.h"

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
}
