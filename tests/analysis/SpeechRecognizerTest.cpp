#include "analysis/SpeechRecognizer.h"
#include "analysis/SpeechTiming.h"

#include "AnalysisTestSupport.h"
#include "TestPaths.h"
#include "TestSupport.h"
#include "SanitizerBuild.h"
#include "TinyWhisperModel.h"
#include "document/ScratchSpace.h"

#include <gtest/gtest.h>

#include <ctime>
#include <malloc.h>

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

    TEST (SpeechTiming, WordTimingPresetFollowsTheModelsOwnHeader)
    {
        using Shape = SpeechTiming::ModelShape;
        const std::pair<Shape, int> cases[] = {
            { { 51864, 1500, 6, 6, 8, 80 }, 5 },           // base.en
            { { 51865, 1500, 6, 6, 8, 80 }, 6 },           // base
            { { 51864, 1500, 12, 12, 12, 80 }, 7 },        // small.en
            { { 51865, 1500, 12, 12, 12, 80 }, 8 },        // small
            { { 51864, 1500, 4, 4, 6, 80 }, 3 },           // tiny.en
            { { 51866, 1500, 32, 32, 20, 128 }, 13 },      // large v3
            { { 51866, 1500, 32, 4, 20, 128 }, 14 },       // large v3 turbo
            { { 51865, 1500, 32, 32, 20, 80 }, 0 },        // large v1 or v2: their heads differ
            { { 51864, 1500, 6, 6, 4, 80 }, 0 },           // base.en's heads need 8
            { { 51864, 1500, 6, 3, 8, 80 }, 0 },           // ... and 6 text layers
            { { 51864, 1500, 2, 6, 8, 80 }, 0 },           // another encoder: not base.en
            { { 51866, 1500, 32, 2, 20, 128 }, 0 },        // a two-layer decoder
            { { 51866, 1500, 32, 4, 20, 80 }, 0 },         // turbo's layers with 80 mel bands
            { { 51865, 1500, 4, 4, 6, 128 }, 0 },
            { { 51864, 1000, 6, 6, 8, 80 }, 0 },     // windows shorter than 30 s
        };
        for (auto& [shape, preset] : cases)
            EXPECT_EQ (SpeechTiming::alignmentPreset (shape), preset)
                << shape.vocabulary << " " << shape.audioContext << " " << shape.audioLayers << " " << shape.textLayers << " " << shape.textHeads;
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
        /** The tests' random speech model in a temporary AI folder (none for an empty name),
            decoded on one core unless told. */
        struct TinyModel
        {
            test::TempFolder folder;
            test::ScopedEnvironment environment { "VARN_AI_DIR", folder.file ("AI").getFullPathName().toRawUTF8() };
            test::ScopedCpuLimit cpus;

            explicit TinyModel (const juce::String& fileName = "ggml-base.en.bin", int cores = 1) : cpus (cores)
            {
                if (fileName.isNotEmpty())
                {
                    EXPECT_TRUE (test::writeTinyWhisperModel (file (fileName)));
                }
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

        // Damaged where only the engine looked, after it had allocated the weights (which it
        // then kept): refused before it reads them, and nothing is left behind.
        ASSERT_TRUE (test::writeTinyWhisperModel (model.file ("ggml-base.en.bin")));
        juce::MemoryBlock good;
        ASSERT_TRUE (model.file ("ggml-base.en.bin").loadFileAsData (good));
        const std::string whole (static_cast<const char*> (good.getData()), good.getSize());
        const auto inUse = []
        {
            const auto info = mallinfo2();
            return (double) (info.uordblks + info.hblkhd);
        };
        // A weight's record: dimensions, name length, type, each dimension's size, its name.
        const auto renamed = [] (const char* from, const char* to)
        {
            return [from, to] (std::string bytes)
            {
                const auto at = bytes.find (from);
                return at == std::string::npos ? std::string() : bytes.replace (at, std::strlen (to), to);
            };
        };
        const auto integerAt = [] (std::function<size_t (const std::string&)> offset, juce::int32 value)
        {
            return [offset, value] (std::string bytes)
            {
                std::memcpy (bytes.data() + offset (bytes), &value, 4);
                return bytes;
            };
        };
        const auto before = [] (const char* name, size_t fields)
        {
            return [name, fields] (const std::string& bytes) { return bytes.find (name) - 4 * fields; };
        };
        struct Damage { const char* what; std::function<std::string (std::string)> apply; };
        const Damage damages[] = {
            { "a weight of a name it does not know", renamed ("encoder.conv1.weight", "encoder.conv9.weight") },
            { "a weight of a layer the header lacks", renamed ("encoder.blocks.1.mlp_ln.weight", "encoder.blocks.7.mlp_ln.weight") },
            { "one weight twice, another never", renamed ("decoder.blocks.0.mlp_ln.weight", "decoder.blocks.1.mlp_ln.weight") },
            { "a matrix of another shape", integerAt (before ("decoder.blocks.0.attn.query.weight", 2), 32) },
            { "16-bit values where 32-bit ones belong", integerAt (before ("decoder.ln.bias", 2), 1) },
            { "a header with a text layer more", integerAt ([] (const std::string&) { return (size_t) 36; }, 7) },
            { "the last weight left out", [] (std::string bytes)
              {
                  return bytes.substr (0, bytes.rfind ("decoder.blocks.5.cross_attn.out.bias") - 4 * 4);
              } },
        };
        for (const auto& damage : damages)
        {
            const auto bytes = damage.apply (whole);
            ASSERT_TRUE (model.file ("ggml-base.en.bin").replaceWithData (bytes.data(), bytes.size()));
            juce::String problem;
            EXPECT_FALSE (SpeechRecognizer::checkModelFile (model.file ("ggml-base.en.bin"), problem)) << damage.what;
            const auto held = inUse();
            run = transcribe (audio, { 0, 44100 }, SpeechRecognizer::getModels()[2]);
            EXPECT_FALSE (run.words) << damage.what;
            EXPECT_EQ (run.error, "Varn couldn't load the speech model (ggml-base.en.bin). It may be damaged; try downloading it again.")
                << damage.what;
            EXPECT_LT (inUse() - held, 1.0e6) << damage.what;
        }

        // Too short to decode, and an empty range: no words, no error.
        for (const auto range : { juce::Range<juce::int64> (0, 4000), juce::Range<juce::int64> (500, 500),
                                  juce::Range<juce::int64> (-50, 0) })
        {
            run = transcribe (audio, range, TinyModel::named ("without-a-pattern.bin"));
            ASSERT_TRUE (run.words) << run.error;
            EXPECT_TRUE (run.words->empty());
        }
    }

    TEST (SpeechRecognizer, AnyModelInAnySlotTranscribesWithTheWordTimingItsHeaderFits)
    {
        // Heads named by the slot that the model in it lacks once crashed the engine's clean-up:
        // each valid model in every slot, and models whose layers or heads fit no published
        // model's in the slot whose model they fall short of.
        if (! test::hasTool ("/usr/bin/sox"))
            GTEST_SKIP() << "sox is not installed";
        TinyModel folder { juce::String() };
        const auto audio = soxAudio (folder.folder, 3.0);
        const auto slots = SpeechRecognizer::getModels();
        const auto turbo = slots[0], small = slots[1], base = slots[2];
        struct Case { const char* what; test::TinyWhisperLayout layout; std::vector<SpeechRecognizer::Model> slots; };
        const Case cases[] = {
            { "base.en", {}, slots },
            { "small.en", { 51864, 12, 12, 12, 80, 48 }, slots },
            { "large v3 turbo", { 51866, 32, 4, 20, 128, 40 }, slots },
            { "base.en with 4 text heads", { 51864, 6, 6, 4, 80, 64 }, { base } },
            { "base.en with 3 text layers", { 51864, 6, 3, 8, 80, 64 }, { base } },
            { "small.en with 2 text heads", { 51864, 12, 12, 2, 80, 48 }, { small } },
            { "small.en with 8 text layers", { 51864, 12, 8, 12, 80, 48 }, { small } },
            { "turbo's heads with 2 text layers", { 51866, 2, 2, 20, 128, 40 }, { turbo } },
            { "8 text heads, multilingual", { 51865, 2, 6, 8, 80, 64 }, { turbo } },
        };
        for (const auto& c : cases)
            for (const auto& slot : c.slots)
            {
                const auto file = SpeechRecognizer::getModelFile (slot);
                ASSERT_TRUE (test::writeTinyWhisperModel (file, c.layout)) << c.what;
                // The decoding's own CPU time (on its one core), which the machine's other work
                // doesn't lengthen.
                const auto started = std::clock();
                const auto run = transcribe (audio, { 0, audio.getLength() }, slot);
                const auto took = 1000.0 * (double) (std::clock() - started) / CLOCKS_PER_SEC;
                ASSERT_TRUE (run.words) << c.what << " as " << slot.fileName << ": " << run.error;
                EXPECT_FALSE (run.words->empty()) << c.what << " as " << slot.fileName;
                // 2 s; an encoder of 32 layers takes longer on one core, at any width.
                const auto bound = 2000.0 * std::max (1.0, c.layout.audioLayers / 12.0) * (VARN_SANITIZED_BUILD ? 4.0 : 1.0);
                EXPECT_LT (took, bound) << c.what << " as " << slot.fileName;
                ASSERT_TRUE (file.deleteFile());
            }
    }
}

namespace varn
{
    namespace
    {
        struct WhisperContextDeleter { void operator() (whisper_context* c) const { whisper_free (c); } };
        struct WhisperStateDeleter { void operator() (whisper_state* s) const { whisper_free_state (s); } };

        /** espeak-ng's speech at 16 kHz mono, as the recognizer hands it to the model. */
        std::vector<float> speech16k (const test::TempFolder& folder)
        {
            const auto spoken = folder.file ("spoken.wav"), file = folder.file ("speech16k.wav");
            EXPECT_TRUE (test::runTool ({ "/usr/bin/espeak-ng", "-w", spoken.getFullPathName(),
                                          "So I was thinking that we could maybe try it. Hello world, thank you, "
                                          "and the rest of the words come after a short pause." }));
            EXPECT_TRUE (test::runTool ({ "/usr/bin/sox", "-D", spoken.getFullPathName(), "-r", "16000", "-c", "1",
                                          file.getFullPathName(), "silence", "1", "0.01", "1%", "pad", "0", "0.5" }));
            const auto audio = test::readAudioFile (file).list();
            juce::AudioBuffer<float> buffer (1, (int) audio.getLength());
            audio.read (buffer, 0, 0, buffer.getNumSamples());
            return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
        }
    }

    TEST (SpeechSpectrogram, IsWhisperCppsOwnAndDecodesToTheSameWords)
    {
        if (! test::hasTool ("/usr/bin/sox") || ! test::hasTool ("/usr/bin/espeak-ng"))
            GTEST_SKIP() << "sox or espeak-ng is missing";
        TinyModel model;
        const auto file = model.file ("ggml-base.en.bin");
        SpeechSpectrogram::Filters filters;
        juce::String problem;
        ASSERT_TRUE (SpeechRecognizer::checkModelFile (file, problem, &filters)) << problem;
        const auto samples = speech16k (model.folder);
        ASSERT_GT (samples.size(), 16000u);

        whisper_log_set ([] (ggml_log_level, const char*, void*) {}, nullptr);
        auto contextParams = whisper_context_default_params();
        contextParams.flash_attn = false;
        contextParams.dtw_token_timestamps = true;
        contextParams.dtw_aheads_preset = WHISPER_AHEADS_BASE_EN;
        const std::unique_ptr<whisper_context, WhisperContextDeleter> context (
            whisper_init_from_file_with_params_no_state (file.getFullPathName().toRawUTF8(), contextParams));
        ASSERT_NE (context, nullptr);
        const std::unique_ptr<whisper_state, WhisperStateDeleter> theirs (whisper_init_state (context.get())),
                                                                    ours (whisper_init_state (context.get()));

        int questions = 0;
        const auto spectrogram = SpeechSpectrogram::compute (samples.data(), samples.size(), filters, [&] { return ++questions > 0; });
        ASSERT_TRUE (spectrogram);
        EXPECT_GT (questions, 10);
        EXPECT_EQ (spectrogram->bands, 80);
        EXPECT_EQ (spectrogram->frames, (int) ((samples.size() + 480000) / 160));
        EXPECT_FALSE (SpeechSpectrogram::compute (samples.data(), samples.size(), filters, [] { return false; }));

        // What the model makes of each spectrogram: its first answer after the encoder, every
        // token's score. Whisper's own is read back only this way, and the encoder rounds its
        // input to 16 bits: a value that the two FFTs' last bits put on either side of a
        // rounding step moves the scores by up to 3e-4 of their spread.
        ASSERT_EQ (whisper_pcm_to_mel_with_state (context.get(), theirs.get(), samples.data(), (int) samples.size(), 1), 0);
        EXPECT_EQ (whisper_n_len_from_state (theirs.get()), spectrogram->soundFrames);
        ASSERT_EQ (whisper_set_mel_with_state (context.get(), ours.get(), spectrogram->values.data(), spectrogram->frames,
                                               spectrogram->bands), 0);
        const auto scores = [&] (whisper_state* state)
        {
            const auto start = whisper_token_sot (context.get());
            EXPECT_EQ (whisper_encode_with_state (context.get(), state, 0, 1), 0);
            EXPECT_EQ (whisper_decode_with_state (context.get(), state, &start, 1, 0, 1), 0);
            const auto* logits = whisper_get_logits_from_state (state);
            return std::vector<float> (logits, logits + whisper_n_vocab (context.get()));
        };
        const auto expected = scores (theirs.get()), got = scores (ours.get());
        const auto [low, high] = std::minmax_element (expected.begin(), expected.end());
        float worst = 0.0f;
        for (size_t i = 0; i < expected.size(); ++i)
            worst = std::max (worst, std::abs (expected[i] - got[i]));
        EXPECT_LT (worst, 1.0e-3f * (*high - *low)) << "scores spread over " << (*high - *low);

        // Decoded as the recognizer decodes: whisper.cpp's own way from the sound (it cuts the
        // words and times them itself), and from this spectrogram with the words cut here.
        auto params = whisper_full_default_params (WHISPER_SAMPLING_GREEDY);
        params.language = "en";
        params.n_threads = 1;
        params.print_special = params.print_progress = params.print_realtime = params.print_timestamps = false;
        params.token_timestamps = true;
        params.max_len = 1;
        params.split_on_word = true;
        ASSERT_EQ (whisper_full_with_state (context.get(), theirs.get(), params, samples.data(), (int) samples.size()), 0);
        params.token_timestamps = false;
        ASSERT_EQ (spectrogram->decode (context.get(), ours.get(), params), 0);

        const auto before = SpeechRecognizer::wordsOfDecoding (context.get(), theirs.get());
        const auto after = SpeechRecognizer::wordsOfDecoding (context.get(), ours.get());
        ASSERT_GT (before.size(), 3u);
        ASSERT_EQ (after.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i)
        {
            EXPECT_EQ (after[i].text, before[i].text) << i;
            EXPECT_EQ (after[i].start, before[i].start) << i;
            EXPECT_NEAR (after[i].confidence, before[i].confidence, 0.005f) << i;
        }
        EXPECT_EQ (after.back().end, before.back().end);
    }
}

namespace varn
{
    TEST (SpeechRecognizer, ACancelWhileTheModelLoadsEndsTheLoadAndFreesIt)
    {
        // whisper.cpp keeps the weights of a load that fails: a cancelled one must not fail.
        TinyModel model;
        ASSERT_TRUE (test::writeTinyWhisperModel (model.file ("ggml-base.en.bin"), 1, 512));   // 120 MB
        const auto audio = test::listOf (juce::AudioBuffer<float> (1, 44100 * 3), 44100.0);
        const auto inUse = []
        {
            const auto info = mallinfo2();
            return (double) (info.uordblks + info.hblkhd);
        };

        // Cancelled at the loading's first question (after the reading's last), and 50 ms into it.
        for (const auto after : { 0.0, 50.0 })
        {
            const auto before = inUse();
            double readingDone = 0.0, cancelledAt = 0.0;
            const auto run = transcribe (audio, { 0, audio.getLength() }, TinyModel::named ("ggml-base.en.bin"), [&] (double value)
            {
                const auto now = test::threadCpuMs();
                if (readingDone == 0.0)
                {
                    if (value >= 0.05)
                        readingDone = now;
                    return true;
                }
                if (cancelledAt == 0.0 && now - readingDone >= after)
                    cancelledAt = now;
                return cancelledAt == 0.0;
            });
            const auto answered = test::threadCpuMs() - cancelledAt;
            ASSERT_GT (cancelledAt, 0.0) << after;
            EXPECT_FALSE (run.words) << after;
            EXPECT_TRUE (run.error.isEmpty()) << run.error;
            EXPECT_LT (answered, VARN_SANITIZED_BUILD ? 400.0 : 100.0) << after;
            EXPECT_LT (inUse() - before, 8.0e6) << after;
        }
    }
}
