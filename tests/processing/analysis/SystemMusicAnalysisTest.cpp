#include "processing/analysis/SystemMusicAnalysis.h"

#include "../../analysis/AnalysisTestSupport.h"
#include "TestSupport.h"
#include "TestPaths.h"
#include "document/DocumentFixtures.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        /** A helper program made of a shell script body; $1 is the WAV, $2 the JSON. */
        juce::File makeHelper (const test::TempFolder& folder, const juce::String& name, const juce::String& body)
        {
            const auto script = folder.file (name);
            script.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
            script.setExecutePermission (true);
            return script;
        }

        std::optional<SystemMusicAnalysis::Result> parseText (const char* json, double rate = 44100.0)
        {
            return SystemMusicAnalysis::parse (juce::JSON::parse (json), rate);
        }
    }

    TEST (SystemMusicAnalysis, RunsTheHelperAndTakesItsAnswerOnlyOnSuccess)
    {
        test::TempFolder folder;
        const auto list = test::makeEditList (test::makeBeats (120.0, 3.0, 44100.0, 6), 44100.0);
        const juce::Range<juce::int64> all { 0, list.getLength() };
        const auto scratch = folder.file ("tmp");
        ASSERT_TRUE (scratch.createDirectory());
        test::ScopedEnvironment tmp ("TMPDIR", scratch.getFullPathName().toRawUTF8());
        const auto answer = "printf '{\"beats\": [1.0, 0.5], \"key\": \"C major\"}' > \"$2\"";

        struct Case { const char* name; juce::String body; bool answers; };
        for (const auto& c : { Case { "ok.sh", answer, true },
                               Case { "one.sh", juce::String (answer) + "; exit 1", false },
                               Case { "two.sh", juce::String (answer) + "; exit 2", false },
                               Case { "garbage.sh", "echo 'not json' > \"$2\"", false } })
        {
            test::ScopedEnvironment helper ("VARN_MUSIC_HELPER", makeHelper (folder, c.name, c.body).getFullPathName().toRawUTF8());
            const auto result = SystemMusicAnalysis::analyse (list, all, {});
            EXPECT_EQ (result.has_value(), c.answers) << c.name;
            if (result)
            {
                EXPECT_EQ (result->beats, (std::vector<juce::int64> { 22050, 44100 }));
                EXPECT_EQ (result->key, "C major");
            }
        }

        // Six channels arrive as a 16-bit stereo WAV of the first two.
        const auto copy = folder.file ("copy.wav");
        {
            test::ScopedEnvironment helper ("VARN_MUSIC_HELPER", makeHelper (folder, "copy.sh",
                "cp \"$1\" '" + copy.getFullPathName() + "'; " + answer).getFullPathName().toRawUTF8());
            ASSERT_TRUE (SystemMusicAnalysis::analyse (list, all, {}).has_value());
        }
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (copy.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->bitsPerSample, 16u);
        EXPECT_EQ (reader->lengthInSamples, list.getLength());

        test::ScopedEnvironment missing ("VARN_MUSIC_HELPER", folder.file ("nothing-here").getFullPathName().toRawUTF8());
        EXPECT_FALSE (SystemMusicAnalysis::analyse (list, all, {}).has_value());
        EXPECT_EQ (scratch.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "no temporary file is left";
    }

    TEST (SystemMusicAnalysis, ACancelKillsTheHelperAtTheNextPoll)
    {
        test::TempFolder folder;
        test::ScopedEnvironment helper ("VARN_MUSIC_HELPER", makeHelper (folder, "slow.sh", "exec sleep 30").getFullPathName().toRawUTF8());
        const auto list = test::makeEditList (test::makeBeats (120.0, 2.0, 44100.0, 1), 44100.0);

        double cancelledAt = 0.0;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto result = SystemMusicAnalysis::analyse (list, { 0, list.getLength() }, [&] (double fraction)
        {
            EXPECT_LE (fraction, 0.9125 + 1.0e-9);
            if (fraction < 0.2 || juce::Time::getMillisecondCounterHiRes() - started < 300.0)
                return true;
            if (cancelledAt == 0.0)
                cancelledAt = juce::Time::getMillisecondCounterHiRes();
            return false;
        });
        EXPECT_FALSE (result.has_value());
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - cancelledAt, 150.0);
    }

    TEST (SystemMusicAnalysis, ParsesTheAnswerIntoSamplePositions)
    {
        const auto full = parseText (R"({"bpm": 121.5, "beats": [1.0, 0.5], "bars": [0.5], "sections": [10, 0],
                                          "key": "A minor", "keys": [[0, "A minor"], [5, ""], [7, "C major", 1], [12.5, "E minor"]]})");
        ASSERT_TRUE (full.has_value());
        EXPECT_EQ (full->bpm, 121.5);
        EXPECT_EQ (full->beats, (std::vector<juce::int64> { 22050, 44100 }));
        EXPECT_EQ (full->bars, (std::vector<juce::int64> { 22050 }));
        EXPECT_EQ (full->sections, (std::vector<juce::int64> { 0, 441000 }));
        ASSERT_EQ (full->keys.size(), 2u);
        EXPECT_EQ (full->keys[1].position, 551250);
        EXPECT_EQ (full->keys[1].name, "E minor");

        EXPECT_FALSE (parseText (R"({"bars": [1, 2], "key": "C major"})").has_value()) << "neither beats nor sections";
        EXPECT_FALSE (parseText ("[1, 2]").has_value());
        EXPECT_FALSE (parseText (R"({"beats": [1]})", 0.0).has_value());
        EXPECT_TRUE (parseText (R"({"sections": [3]})").has_value());
    }

    TEST (SystemMusicAnalysis, FitsASteadyGrid)
    {
        const double rate = 44100.0;
        const auto withBeats = [rate] (std::vector<double> seconds, std::vector<juce::int64> bars = {})
        {
            SystemMusicAnalysis::Result r;
            for (auto s : seconds)
                r.beats.push_back (std::llround (s * rate));
            r.bars = std::move (bars);
            return r;
        };
        std::vector<double> sixteen;
        for (int i = 0; i < 16; ++i)
            sixteen.push_back (1.0 + 0.5 * i);

        EXPECT_FALSE (SystemMusicAnalysis::fitGrid (withBeats ({ sixteen.begin(), sixteen.end() - 1 }), rate).has_value());

        const auto grid = SystemMusicAnalysis::fitGrid (withBeats (sixteen), rate);
        ASSERT_TRUE (grid.has_value());
        EXPECT_NEAR (grid->tempo, 120.0, 1.0e-6);
        EXPECT_EQ (grid->anchor, 44100);

        auto gap = sixteen;
        gap.push_back (9.0);
        gap.erase (gap.begin() + 8);
        const auto gapped = SystemMusicAnalysis::fitGrid (withBeats (gap), rate);
        ASSERT_TRUE (gapped.has_value());
        EXPECT_NEAR (gapped->tempo, 120.0, 1.0e-6) << "one missing beat changes nothing";

        const auto barred = SystemMusicAnalysis::fitGrid (withBeats (sixteen, { 66150 + 30 }), rate);
        EXPECT_EQ (barred->anchor, 66150) << "the grid beat nearest the first bar";

        auto early = sixteen;
        for (auto& s : early)
            s -= 1.2;
        early.erase (early.begin());
        early.push_back (early.back() + 0.5);
        EXPECT_EQ (SystemMusicAnalysis::fitGrid (withBeats (early, { -2000 }), rate)->anchor, 0) << "clamped to 0";
        EXPECT_FALSE (SystemMusicAnalysis::fitGrid (withBeats (sixteen), 0.0).has_value());
    }

    TEST (SystemMusicAnalysis, TheRealHelperFindsTheClickTrackTempo)
    {
        const juce::File program (test::musicAnalysisProgram());
        if (! program.existsAsFile() || ! test::hasTool ("/usr/bin/sox"))
            GTEST_SKIP() << "the helper program or sox is missing";

        test::TempFolder folder;
        const auto click = folder.file ("click.wav");
        ASSERT_TRUE (test::runTool ({ "/usr/bin/sox", "-n", "-r", "44100", click.getFullPathName(), "synth", "0.05",
                                      "pluck", "C5", "pad", "0", "0.45", "repeat", "119" }));
        test::ScopedEnvironment helper ("VARN_MUSIC_HELPER", program.getFullPathName().toRawUTF8());
        const auto list = test::readAudioFile (click).list();
        const auto result = SystemMusicAnalysis::analyse (list, { 0, list.getLength() }, {});
        ASSERT_TRUE (result.has_value());
        const auto grid = SystemMusicAnalysis::fitGrid (*result, 44100.0);
        ASSERT_TRUE (grid.has_value());
        EXPECT_NEAR (grid->tempo, 120.0, 1.0);
    }
}
