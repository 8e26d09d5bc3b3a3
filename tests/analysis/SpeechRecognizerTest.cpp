#include "analysis/SpeechRecognizer.h"
#include "analysis/SpeechTiming.h"

#include "AnalysisTestSupport.h"
#include "TestPaths.h"
#include "TestSupport.h"
#include "TinyWhisperModel.h"
#include "document/ScratchSpace.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using Steps = juce::Range<juce::int64>;

        std::vector<float> flatLevel (size_t count, float db = -30.0f) { return std::vector<float> (count, db); }
    }

    //==============================================================================
    TEST (SpeechTiming, ChunksAreCutAtTheQuietestStepBetween110And120Seconds)
    {
        struct Case { size_t steps; std::optional<size_t> quietAt; std::vector<Steps> chunks; };
        const Case cases[] = {
            { 12500, {}, { { 0, 12500 } } },
            { 13000, {}, { { 0, 13000 } } },
            { 13001, {}, { { 0, 12000 }, { 12000, 13001 } } },
            { 13100, 11500, { { 0, 11500 }, { 11500, 13100 } } },
            { 13100, 10999, { { 0, 12000 }, { 12000, 13100 } } },   // before the window: not looked at
            { 0, {}, {} },
            { 1, {}, { { 0, 1 } } },
        };
        for (auto& c : cases)
        {
            auto level = flatLevel (c.steps);
            if (c.quietAt)
                level[*c.quietAt] = -80.0f;
            EXPECT_EQ (SpeechTiming::chunks (level), c.chunks) << c.steps;
        }

        // Equal quiet steps: the earliest wins.
        auto level = flatLevel (13100);
        level[11200] = level[11700] = -80.0f;
        EXPECT_EQ (SpeechTiming::chunks (level)[0], Steps (0, 11200));
    }

    TEST (SpeechTiming, WordTimingPresetFollowsTheModelFileName)
    {
        const std::pair<const char*, int> cases[] = {
            { "ggml-large-v3-turbo-q5_0.bin", 14 }, { "ggml-large-v3.bin", 13 }, { "ggml-small.en-q5_1.bin", 7 },
            { "ggml-small.bin", 8 }, { "ggml-base.en.bin", 5 }, { "ggml-base.bin", 6 }, { "my-speech.bin", 0 },
        };
        for (auto& [name, preset] : cases)
            EXPECT_EQ (SpeechTiming::alignmentPreset (name), preset) << name;
    }

    TEST (SpeechTiming, LevelTrackAndQuietThreshold)
    {
        std::vector<float> samples (160 * 20, 0.0f);
        for (size_t i = 160 * 10; i < samples.size(); ++i)
            samples[i] = (i % 2 == 0) ? 0.1f : -0.1f;     // RMS 0.1: -20 dB
        const auto level = SpeechTiming::levelTrack (samples.data(), samples.size() + 100);   // a part step is dropped
        ASSERT_EQ (level.size(), 20u);
        EXPECT_FLOAT_EQ (level[0], -120.0f);
        EXPECT_NEAR (level[15], -20.0f, 0.01f);

        EXPECT_FLOAT_EQ (SpeechTiming::quietThreshold (level), -70.0f);            // silence below: the floor
        std::vector<float> loud (10, -40.0f);
        loud[0] = -50.0f;
        EXPECT_FLOAT_EQ (SpeechTiming::quietThreshold (loud), -28.0f);            // rank 1 of 10, + 12 dB
    }

    TEST (SpeechTiming, WordStartsFromTokenTimes)
    {
        struct Case { juce::int64 s; std::optional<juce::int64> previousEnd; juce::int64 start; };
        const Case cases[] = {
            { 100, {}, 82 },      // first word of a chunk: s - 18
            { 100, 50, 65 },      // the previous end clamped to s - 35
            { 100, 99, 98 },      // ... and to s - 2
            { 100, 90, 90 },
            { 10, {}, 0 },        // never before the chunk
            { 20, 0, 0 },
        };
        for (auto& c : cases)
            EXPECT_EQ (SpeechTiming::startFromTokenTime (c.s, c.previousEnd), c.start) << c.s;
    }

    TEST (SpeechTiming, WordsReachTheNextWordAndAreTrimmedToTheSound)
    {
        // Sound in steps [100, 150) and [300, 302); silence elsewhere; 400 steps.
        auto level = flatLevel (400, -120.0f);
        for (int n = 100; n < 150; ++n)
            level[(size_t) n] = -20.0f;
        level[300] = level[301] = -20.0f;
        const auto threshold = -70.0f;

        using Word = SpeechTiming::Word;
        struct Case { std::vector<Word> words; juce::int64 chunkEnd; std::vector<Steps> ranges; };
        const Case cases[] = {
            // Widened to the next word, then trimmed at both ends to the sound (which the model's
            // own end cut short).
            { { { "a", 90, 120 }, { "b", 320, 330 } }, 400, { { 100, 302 }, { 320, 325 } } },
            { { { "a", 90, 120 }, { "b", 250, 260 }, { "c", 320, 330 } }, 400, { { 100, 150 }, { 297, 302 }, { 320, 325 } } },
            // The last word reaches 1 s past its start, within the chunk; in silence it keeps 5 steps.
            { { { "a", 200, 210 } }, 400, { { 200, 205 } } },
            { { { "a", 290, 295 } }, 400, { { 297, 302 } } },   // trimmed back to the sound, 5 steps kept
            // Squeezed by the next word: shorter than 5 steps, not trimmed.
            { { { "a", 100, 120 }, { "b", 103, 130 } }, 400, { { 100, 103 }, { 103, 150 } } },
            // Over music: widened, never trimmed.
            { { { "a", 90, 120, 1.0f, true }, { "b", 320, 330 } }, 400, { { 90, 320 }, { 320, 325 } } },
            // The chunk's end and the track's end bound the last word.
            { { { "a", 380, 390 } }, 385, { { 380, 385 } } },
        };
        for (auto& c : cases)
            EXPECT_EQ (SpeechTiming::fitToSound (c.words, c.chunkEnd, level, threshold), c.ranges) << c.words[0].start;

        // A word over music starts at the first loud step of the 20 before it, and at least
        // 5 steps after the previous word's start.
        EXPECT_EQ (SpeechTiming::startOverMusic (115, {}, level, threshold), 100);
        EXPECT_EQ (SpeechTiming::startOverMusic (115, 98, level, threshold), 103);
        EXPECT_EQ (SpeechTiming::startOverMusic (115, 112, level, threshold), 117);
        EXPECT_EQ (SpeechTiming::startOverMusic (250, {}, level, threshold), 250);   // silence before: unchanged
    }

    TEST (SpeechTiming, ProgressGlidesTowardsTheNextReportAndNeverFalls)
    {
        SpeechTiming::Progress progress (12000);
        progress.beginChunk ({ 0, 12000 }, 0.0);
        EXPECT_DOUBLE_EQ (progress.shown (0.0), 0.05);
        double last = 0.05;
        for (double t = 0.5; t < 30.0; t += 0.5)
        {
            const auto value = progress.shown (t);
            EXPECT_GE (value, last);
            last = value;
        }
        // It glides towards the next expected report (one 30 s window: 25 % of this chunk) and
        // never passes it.
        const auto next = 0.05 + 0.95 * 0.25;
        EXPECT_LE (last, next);
        EXPECT_GT (last, 0.1);

        progress.report (25, 30.0);
        EXPECT_GE (progress.shown (30.0), 0.05 + 0.95 * 0.25 - 1e-9);
        progress.report (10, 31.0);                     // a report that goes back shows no fall
        EXPECT_GE (progress.shown (31.0), 0.05 + 0.95 * 0.25 - 1e-9);
    }

    //==============================================================================
    TEST (SpeechRecognizer, DropsStockPhrasesOnlyWhereTheyStandAlone)
    {
        const double rate = 1000.0;    // 6 s = 6000 samples
        using Words = std::vector<std::pair<int, const char*>>;
        const auto make = [] (const Words& words)
        {
            std::vector<Annotation> list;
            for (auto& [start, text] : words)
                list.push_back ({ { start, start + 300 }, text, 0.9f });
            return list;
        };
        const auto texts = [] (const std::vector<Annotation>& list)
        {
            juce::StringArray out;
            for (auto& w : list)
                out.add (w.text);
            return out.joinIntoString (" ");
        };

        struct Case { Words words; bool complete; const char* kept; };
        const Case cases[] = {
            { { { 0, "So" }, { 500, "we" }, { 7000, "Thank" }, { 7400, "you." } }, true, "So we" },
            { { { 0, "So" }, { 500, "Thank" }, { 900, "you" }, { 1300, "all" } }, true, "So Thank you all" },
            { { { 0, "So" }, { 7000, "Bye" }, { 7300, "bye!" }, { 14000, "next" } }, true, "So next" },
            { { { 0, "So" }, { 7000, "You." }, { 14000, "go" } }, true, "So go" },
            { { { 0, "So" }, { 7000, "Thanks" } }, false, "So Thanks" },          // more may follow
            { { { 0, "So" }, { 7000, "Thanks" } }, true, "So" },
            { { { 0, "Amen" }, { 6000, "and" } }, true, "and" },                    // exactly 6 s apart
            { { { 0, "thank" }, { 100, "you" }, { 200, "very" }, { 300, "much" } }, true, "" },   // longest wins
        };
        for (auto& c : cases)
        {
            auto list = make (c.words);
            SpeechRecognizer::dropInventedWords (list, rate, c.complete);
            EXPECT_EQ (texts (list), juce::String (c.kept));
        }
    }

    //==============================================================================
    namespace
    {
        /** The tests' random speech model in a temporary AI folder, decoded on one core. */
        struct TinyModel
        {
            test::TempFolder folder;
            test::ScopedEnvironment environment { "VARN_AI_DIR", folder.file ("AI").getFullPathName().toRawUTF8() };
            test::ScopedCpuLimit cpus { 1 };

            explicit TinyModel (const juce::String& fileName = "ggml-base.en.bin")
            {
                EXPECT_TRUE (test::writeTinyWhisperModel (file (fileName)));
            }

            juce::File file (const juce::String& fileName) const
            {
                return folder.file ("AI").getChildFile ("whisper").getChildFile (fileName);
            }

            static SpeechRecognizer::Model named (const juce::String& fileName)
            {
                return { "Test", fileName, {}, {}, 0 };
            }
        };

        /** 10 s of sox's tones, swelling and fading twice a second, at 44.1 kHz stereo. */
        EditList soxAudio (const test::TempFolder& folder, double seconds = 10.0)
        {
            const auto file = folder.file ("tones.wav");
            EXPECT_TRUE (test::runTool ({ "sox", "-n", "-r", "44100", "-c", "2", file.getFullPathName(), "synth",
                                          juce::String (seconds), "sine", "180-900", "tremolo", "2", "90" }));
            return test::readAudioFile (file).list();
        }

        struct Run
        {
            std::optional<std::vector<Annotation>> words;
            juce::String error;
            std::vector<double> progress;
            std::vector<juce::Range<juce::int64>> covered;
        };

        Run transcribe (const EditList& audio, juce::Range<juce::int64> range, const SpeechRecognizer::Model& model,
                        std::function<bool (double)> answer = {})
        {
            ScratchSpace scratch;
            Run run;
            run.words = SpeechRecognizer().transcribe (audio, range, model, "auto", scratch,
                [&] (double value)
                {
                    run.progress.push_back (value);
                    return answer ? answer (value) : true;
                },
                run.error,
                [&] (const std::vector<Annotation>&, juce::Range<juce::int64> covered) { run.covered.push_back (covered); });
            return run;
        }
    }

    TEST (SpeechRecognizer, FindsTimedWordsInsideTheRangeWithProgressThatNeverFalls)
    {
        if (! test::hasTool ("/usr/bin/sox"))
            GTEST_SKIP() << "sox is not installed";
        TinyModel model;
        const auto installed = SpeechRecognizer::findInstalledModel();
        ASSERT_TRUE (installed);
        EXPECT_EQ (installed->title, "Base (English)");

        const auto audio = soxAudio (model.folder);
        const juce::Range<juce::int64> range (44100, 44100 * 9);
        const auto run = transcribe (audio, range, *installed);
        ASSERT_TRUE (run.words) << run.error;
        EXPECT_TRUE (run.error.isEmpty());
        ASSERT_FALSE (run.words->empty());

        const auto& words = *run.words;
        for (size_t i = 0; i < words.size(); ++i)
        {
            const auto& w = words[i];
            EXPECT_TRUE (range.contains (w.range)) << i;
            EXPECT_FALSE (w.range.isEmpty()) << i;
            EXPECT_TRUE (w.text.isNotEmpty() && ! w.text.startsWith ("["));
            EXPECT_GT (w.confidence, 0.0f);
            EXPECT_LE (w.confidence, 1.0f);
            const auto next = i + 1 < words.size() ? words[i + 1].range.getStart() : range.getEnd();
            EXPECT_LE (w.range.getEnd(), next) << i;       // sorted and apart
        }

        ASSERT_FALSE (run.progress.empty());
        for (size_t i = 1; i < run.progress.size(); ++i)
            EXPECT_GE (run.progress[i], run.progress[i - 1]);
        EXPECT_GE (run.progress.front(), 0.0);
        EXPECT_LE (run.progress.back(), 1.0);
        ASSERT_EQ (run.covered.size(), 1u);                                          // one chunk
        EXPECT_EQ (run.covered[0], range);
    }

    TEST (SpeechRecognizer, AFalseFromProgressStopsDecodingWithinASecond)
    {
        if (! test::hasTool ("/usr/bin/sox"))
            GTEST_SKIP() << "sox is not installed";
        TinyModel model;
        const auto audio = soxAudio (model.folder);
        double cancelledAt = 0.0, firstReport = 0.0;
        const auto run = transcribe (audio, { 0, audio.getLength() }, TinyModel::named ("ggml-base.en.bin"), [&] (double value)
        {
            // Reading, then whisper.cpp's first report (before the encoder): go on; cancel at the
            // next value, shown while the decoder runs.
            if (value <= 0.05)
                return true;
            if (firstReport == 0.0)
                firstReport = value;
            if (value <= firstReport)
                return true;
            if (cancelledAt == 0.0)
                cancelledAt = juce::Time::getMillisecondCounterHiRes();
            return false;
        });
        const auto took = juce::Time::getMillisecondCounterHiRes() - cancelledAt;
        EXPECT_FALSE (run.words);
        EXPECT_TRUE (run.error.isEmpty()) << run.error;
        ASSERT_GT (cancelledAt, 0.0);
        EXPECT_LT (took, 2500.0);   // a second on a quiet core; more where other tests share it
        EXPECT_TRUE (run.covered.empty());
    }

    TEST (SpeechRecognizer, AModelFileThatLiesAboutItselfIsRefusedBeforeTheEngineReadsIt)
    {
        // Each would crash, abort or stall the engine: 64 dimensions, an unknown weight type or
        // file type, huge settings, a huge vocabulary.
        TinyModel model;
        const auto audio = test::listOf (juce::AudioBuffer<float> (1, 44100), 44100.0);
        juce::String problem;
        EXPECT_TRUE (SpeechRecognizer::checkModelFile (model.file ("ggml-base.en.bin"), problem)) << problem;

        int seen = 0;
        for (const auto& [name, bytes] : test::hostileSpeechModels())
        {
            ++seen;
            ASSERT_TRUE (model.file ("ggml-base.en.bin").replaceWithData (bytes.getData(), bytes.getSize()));
            EXPECT_FALSE (SpeechRecognizer::checkModelFile (model.file ("ggml-base.en.bin"), problem)) << name;

            const auto started = juce::Time::getMillisecondCounterHiRes();
            const auto run = transcribe (audio, { 0, 44100 }, SpeechRecognizer::getModels()[2]);
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0) << name;
            EXPECT_FALSE (run.words) << name;
            EXPECT_EQ (run.error, "Varn couldn't load the speech model (ggml-base.en.bin). It may be damaged; try downloading it again.")
                << name;
        }
        EXPECT_EQ (seen, 5);

        // Cut anywhere, the real layout is refused too, never read past its end.
        juce::MemoryBlock whole;
        ASSERT_TRUE (test::writeTinyWhisperModel (model.file ("fresh.bin")));
        ASSERT_TRUE (model.file ("fresh.bin").loadFileAsData (whole));
        for (const auto keep : { (size_t) 3, (size_t) 40, (size_t) 60000, whole.getSize() / 2, whole.getSize() - 1 })
        {
            ASSERT_TRUE (model.file ("cut.bin").replaceWithData (whole.getData(), keep));
            EXPECT_FALSE (SpeechRecognizer::checkModelFile (model.file ("cut.bin"), problem)) << keep;
        }
    }

    TEST (SpeechRecognizer, FailuresSayWhatWentWrong)
    {
        TinyModel model ("without-a-pattern.bin");
        const auto audio = test::listOf (juce::AudioBuffer<float> (1, 44100), 44100.0);

        // Missing.
        auto run = transcribe (audio, { 0, 44100 }, SpeechRecognizer::getModels()[2]);
        EXPECT_FALSE (run.words);
        EXPECT_EQ (run.error, "The Base (English) speech model isn't installed. See Settings > AI & Formats > AI Setup.");

        // Damaged: 2 MB of random bytes.
        juce::MemoryBlock junk (2 << 20);
        juce::Random (7).fillBitsRandomly (junk.getData(), junk.getSize());
        ASSERT_TRUE (model.file ("ggml-base.en.bin").replaceWithData (junk.getData(), junk.getSize()));
        run = transcribe (audio, { 0, 44100 }, SpeechRecognizer::getModels()[2]);
        EXPECT_FALSE (run.words);
        EXPECT_EQ (run.error, "Varn couldn't load the speech model (ggml-base.en.bin). It may be damaged; try downloading it again.");

        // Too short to decode, and an empty range: no words, no error.
        for (const auto range : { juce::Range<juce::int64> (0, 4000), juce::Range<juce::int64> (500, 500),
                                  juce::Range<juce::int64> (-50, 0) })
        {
            run = transcribe (audio, range, TinyModel::named ("without-a-pattern.bin"));
            ASSERT_TRUE (run.words) << run.error;
            EXPECT_TRUE (run.words->empty());
        }
    }

    TEST (SpeechRecognizer, AModelOfAnUnknownNameTranscribesWithoutWordTiming)
    {
        if (! test::hasTool ("/usr/bin/sox"))
            GTEST_SKIP() << "sox is not installed";
        TinyModel model ("without-a-pattern.bin");
        const auto audio = soxAudio (model.folder, 4.0);
        const auto run = transcribe (audio, { 0, audio.getLength() }, TinyModel::named ("without-a-pattern.bin"));
        ASSERT_TRUE (run.words) << run.error;
        EXPECT_FALSE (run.words->empty());
    }
}
