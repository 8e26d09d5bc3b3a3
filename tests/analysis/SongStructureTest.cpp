/*
 * Checks the song form analysis from three sides: what it finds, when it declines to answer, and
 * how soon it can be stopped. Each test builds its own audio, wraps it in an edit list and passes
 * that to SongStructure::analyse with a sample range, settings and a progress callback. The first
 * leaves the settings at their defaults, so the tempo has to come from the sound; the others
 * mostly supply it. An empty result means that no form was found.
 */
#include "analysis/SongStructure.h"

#include "MusicTestSupport.h"
#include "SanitizerBuild.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    TEST (SongStructure, FindsTheRepeatedPartsOfASongOnItsBars)
    {
        if (! test::hasTool ("/usr/bin/sox"))
            GTEST_SKIP() << "sox is missing";

        test::TempFolder folder;
        const auto song = test::readAudioFile (test::makeSong (folder, "ABABCA")).list();
        const auto rate = song.getSampleRate();
        const auto sections = SongStructure::analyse (song, { 0, song.getLength() }, {}, {});
        // Fatal, since front(), back() and the dereferenced search result below need at least one
        // section.
        ASSERT_FALSE (sections.empty());

        EXPECT_EQ (sections.front().start, 0);
        EXPECT_EQ (sections.back().end, song.getLength());
        // With the two checks above, this proves that the sections tile the song: no gap, no
        // overlap, nothing left over at either end.
        for (size_t i = 1; i < sections.size(); ++i)
            EXPECT_EQ (sections[i].start, sections[i - 1].end);

        // Each part change is a section start within a bar of its 32 s mark.
        std::vector<int> groupAt;
        for (int part = 0; part < 6; ++part)
        {
            const auto mark = (juce::int64) (part * 32 * rate);
            // Takes the section that starts nearest the mark, so a part that was split into
            // several sections still passes.
            const auto it = std::min_element (sections.begin(), sections.end(), [mark] (auto& a, auto& b)
                                              { return std::abs (a.start - mark) < std::abs (b.start - mark); });
            // At 120 BPM a bar of four beats lasts 2 s, hence 2.0 * rate.
            EXPECT_LE (std::abs (it->start - mark), (juce::int64) (2.0 * rate)) << "part " << part;
            groupAt.push_back (it->group);
        }
        // In ABABCA the parts 0, 2 and 5 are A, 1 is B and 4 is C.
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
        // A click every 11025 samples gives 28 in 308700; the last starts at 297675, so its 200
        // samples stay inside the buffer.
        for (int i = 0; i < clicks.getNumSamples(); i += (int) (rate / 2))
            for (int k = 0; k < 200; ++k)
                clicks.setSample (0, i + k, 0.8f * (float) std::exp (-k / 40.0));
        const auto list = test::listOf (clicks, rate);
        SongStructure::Settings known;
        known.tempo = 120.0;
        EXPECT_TRUE (SongStructure::analyse (list, { 0, (juce::int64) (9.9 * rate) }, known, {}).empty()) << "under ten seconds";
        EXPECT_TRUE (SongStructure::analyse (list, { 0, list.getLength() }, known, {}).empty()) << "28 beats, under eight bars";
        SongStructure::Settings tooFast;
        // A beat at this tempo is 66.15 samples; at 66 whole samples the buffer holds 4677.
        tooFast.tempo = 20000.0;
        EXPECT_TRUE (SongStructure::analyse (list, { 0, list.getLength() }, tooFast, {}).empty()) << "4677 beats, over the limit";
        EXPECT_TRUE (SongStructure::analyse (EditList::silence (1, rate, (juce::int64) (60 * rate)), { 0, (juce::int64) (60 * rate) },
                                             {}, {}).empty()) << "silence has no beat";
    }

    // Near the most beats it takes, a song's bars and beats are compared pair by pair: all of it
    // asks whether to go on at least every tenth of a second of work, as a quit waits for it.
    TEST (SongStructure, HearsACancelWithinATenthOfASecondWithFourThousandBeats)
    {
        // Plucked chords on each beat at 240 BPM, four bars to a chord: a minute of it, 17 times.
        const double rate = 11025.0;
        juce::AudioBuffer<float> minute (1, (int) (60.0 * rate));
        const double roots[] = { 110.0, 87.3, 130.8, 98.0 };
        for (int i = 0; i < minute.getNumSamples(); ++i)
        {
            // The age restarts every 0.25 s, one beat at 240 BPM, so each beat begins with a jump
            // in level.
            const auto t = i / rate, age = std::fmod (t, 0.25);
            const auto root = roots[(int) (t / 4.0) % 4];
            double value = 0.0;
            for (const auto ratio : { 1.0, 1.26, 1.5, 2.0 })
                value += 0.15 * std::exp (-age * 12.0) * std::sin (juce::MathConstants<double>::twoPi * root * ratio * t);
            minute.setSample (0, i, (float) value);
        }
        const auto piece = test::listOf (std::move (minute), rate);
        EditList song (1, rate);
        // 17 minutes of 240 beats make 4080 beats.
        for (int m = 0; m < 17; ++m)
            song.append (piece);

        SongStructure::Settings settings;
        settings.tempo = 240.0;
        const test::ScopedCpuLimit oneCore { 1 };
        const auto started = test::threadCpuMs();
        double last = 0.0, longest = 0.0;
        const auto sections = SongStructure::analyse (song, { 0, song.getLength() }, settings, [&] (double)
        {
            // Time is kept relative to the start and last begins at 0, so the work before the
            // first question counts as a gap too.
            const auto t = test::threadCpuMs() - started;
            longest = std::max (longest, t - last);
            last = t;
            return true;
        });
        EXPECT_FALSE (sections.empty());
        EXPECT_LT (longest, VARN_SANITIZED_BUILD ? 400.0 : 100.0) << "went unasked for " << longest << " ms";
        // The callback can't see the stretch after its final call, so that is measured here.
        EXPECT_LT (test::threadCpuMs() - started - last, VARN_SANITIZED_BUILD ? 400.0 : 100.0) << "went on after the last question";
    }
}
