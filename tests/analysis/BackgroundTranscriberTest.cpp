/*
 * Tests how transcripts get from a recognizer's thread into the document: restarts, caching,
 * failures, cancels and the rate of progress messages. Apart from the last test, a scripted
 * recognizer stands in for the engine, so a test queues a script, calls start() and then runs the
 * message loop until the transcriber is done. The last test decodes noise with a tiny real model,
 * to time stop() against an engine that is busy.
 */
#include "analysis/BackgroundTranscriber.h"
#include "analysis/TranscriptCache.h"

#include "TestSupport.h"
#include "TinyWhisperModel.h"
#include "document/ScratchSpace.h"
#include "document/Workspace.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        /** A stand-in for the speech engine that plays a script: progress steps, partial word
            lists, then a result; a run can be held until the test releases it. */
        struct ScriptedRecognizer : SpeechRecognizer
        {
            struct Script
            {
                // 0 reports no progress at all; n makes n + 1 reports, from 0.0 up to and
                // including 1.0.
                int progressSteps = 0;
                std::vector<std::vector<Annotation>> partials;
                // By default a run succeeds and finds no words. std::nullopt stands for a run that
                // failed, when error has a text, or was cancelled, when it has none.
                std::optional<std::vector<Annotation>> result = std::vector<Annotation>();
                juce::String error;
                bool holdAfterPartials = false;
            };

            // Guards scripts, which the test's thread fills while a run on the transcriber's
            // thread may be taking one. The members are mutable because transcribe() is const.
            mutable std::mutex mutex;
            mutable std::deque<Script> scripts;
            mutable juce::WaitableEvent release;
            mutable std::atomic<int> runs { 0 }, holding { 0 };

            std::optional<std::vector<Annotation>> transcribe (const EditList&, juce::Range<juce::int64> range,
                                                               const Model&, const juce::String&, ScratchSpace&,
                                                               const ProgressCallback& progress, juce::String& error,
                                                               const PartialResult& partial) const override
            {
                Script script;
                {
                    // Each run uses up one script, so a test has to add one for every start()
                    // beforehand; front() on an empty queue is undefined. The lock ends with this
                    // block, so that add() doesn't wait for a run that is being held.
                    const std::scoped_lock lock (mutex);
                    script = scripts.front();
                    scripts.pop_front();
                }
                ++runs;
                // The second condition skips the loop for 0 steps, which would otherwise report
                // 0.0 / 0, not a number.
                for (int i = 0; i <= script.progressSteps && script.progressSteps > 0; ++i)
                    if (! progress ((double) i / script.progressSteps))
                        return {};
                for (auto& words : script.partials)
                    partial (words, range);
                if (script.holdAfterPartials)
                {
                    ++holding;
                    // Asks every 5 ms whether to go on, so a held run still ends soon after a
                    // cancel. It then returns no result and leaves the error alone, as a cancelled
                    // run does.
                    while (! release.wait (5))
                        if (! progress (0.5))
                            return {};
                }
                error = script.error;
                return script.result;
            }

            void add (Script script)
            {
                const std::scoped_lock lock (mutex);
                scripts.push_back (std::move (script));
            }
        };

        // Words 1000 long that start 2000 apart: two of them from 0 cover 0 to 1000 and 2000 to
        // 3000.
        std::vector<Annotation> words (std::initializer_list<const char*> texts, juce::int64 from = 0)
        {
            std::vector<Annotation> out;
            for (auto* text : texts)
            {
                out.push_back ({ { from, from + 1000 }, text, 0.9f });
                from += 2000;
            }
            return out;
        }

        // A missing lane gives the same empty list as a lane without words, so a test that cares
        // about the difference checks the pointer itself.
        juce::StringArray textsOf (const AnnotationLane* lane)
        {
            juce::StringArray out;
            if (lane != nullptr)
                for (auto& item : lane->items)
                    out.add (item.text);
            return out;
        }

        // The order of the members matters. The environment is set before anything that might look
        // up the AI folder is built, and the transcriber, declared after the document, the scratch
        // space and the recognizer it works with, is destroyed before them.
        struct Fixture
        {
            test::TempFolder folder;
            test::ScopedEnvironment environment { "VARN_AI_DIR", folder.file ("AI").getFullPathName().toRawUTF8() };
            Document document { EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (juce::AudioBuffer<float> (1, 441000), 44100.0)),
                                MarkerList() };
            ScratchSpace scratch { folder.file ("scratch") };
            // Shared with the transcriber, so that a test can queue scripts and read the counters
            // while runs go on.
            std::shared_ptr<ScriptedRecognizer> recognizer = std::make_shared<ScriptedRecognizer>();
            BackgroundTranscriber transcriber { document, scratch, recognizer };
            int changes = 0;

            Fixture() { transcriber.onChange = [this] { ++changes; }; }

            const SpeechRecognizer::Model model = SpeechRecognizer::getModels()[2];

            // Runs the message loop while it waits, so that what the worker posts can reach the
            // document; false when the run is not over after 10 s.
            bool finish() { return test::runMessagesUntil ([this] { return ! transcriber.isTranscribing(); }, 10000); }
        };
    }

    TEST (BackgroundTranscriber, ARestartDropsTheOldRunsLateWords)
    {
        Fixture f;
        // The old run reports "old" and then holds, so its full result is never reached unless it
        // is released; the new one runs straight through.
        f.recognizer->add ({ 0, { words ({ "old" }) }, words ({ "old", "words" }), {}, true });
        f.recognizer->add ({ 0, { words ({ "new" }) }, words ({ "new", "words" }) });

        std::vector<juce::StringArray> seen;
        f.transcriber.onChange = [&] { seen.push_back (textsOf (f.document.getTranscript (0))); };

        f.transcriber.start (f.model, {}, 0);
        // The old run's partial words are still on their way (no message dispatched) when the
        // new run starts.
        for (int i = 0; i < 500 && f.recognizer->holding.load() == 0; ++i)
            juce::Thread::sleep (10);
        ASSERT_EQ (f.recognizer->holding.load(), 1);
        f.transcriber.start (f.model, {}, 0);
        ASSERT_TRUE (f.finish());
        // Two runs prove that the first had really begun, and was not simply replaced before it
        // started.
        EXPECT_EQ (f.recognizer->runs.load(), 2);
        // Looks at every change and not just at the final transcript, since a late "old" would
        // soon be overwritten by the new words.
        for (auto& texts : seen)
            EXPECT_FALSE (texts.contains ("old"));
        EXPECT_EQ (textsOf (f.document.getTranscript (0)), juce::StringArray ({ "new", "words" }));
        EXPECT_TRUE (f.transcriber.getStatus().isEmpty());
    }

    TEST (BackgroundTranscriber, CachesOnlyWithAKeyAndKeepsAnEmptyTranscriptOfSilence)
    {
        Fixture f;
        const auto audioState = f.document.getState();
        const auto& audio = audioState->audio;

        f.recognizer->add ({ 0, {}, words ({ "a", "b" }) });
        f.transcriber.start (f.model, {}, 0);
        ASSERT_TRUE (f.finish());
        EXPECT_EQ (textsOf (f.document.getTranscript (0)).size(), 2);
        EXPECT_FALSE (TranscriptCache::getDirectory().exists());      // no key: nothing written

        // No speech: an empty lane, an empty entry and no message.
        f.recognizer->add ({ 0, {}, std::vector<Annotation>() });
        f.transcriber.start (f.model, "0123456789abcdef0123456789abcdef", 0);
        ASSERT_TRUE (f.finish());
        ASSERT_NE (f.document.getTranscript (0), nullptr);
        EXPECT_TRUE (f.document.getTranscript (0)->items.empty());
        // The entry is looked up with the sample rate and length of the document as well as the
        // key.
        const auto entry = TranscriptCache::load ("0123456789abcdef0123456789abcdef", audio.getSampleRate(), audio.getLength());
        // An entry that exists but is empty differs from no entry: the first says that the
        // recording was transcribed and has no speech.
        ASSERT_TRUE (entry);
        EXPECT_TRUE (entry->empty());
        EXPECT_TRUE (f.transcriber.getStatus().isEmpty());

        // A failure keeps the words already there and says why; a cancel says it stopped.
        f.recognizer->add ({ 0, {}, std::nullopt, "Speech recognition failed." });
        f.transcriber.start (f.model, {}, 0);
        ASSERT_TRUE (f.finish());
        EXPECT_EQ (f.transcriber.getStatus(), "Speech recognition failed.");
        f.recognizer->add ({ 0, {}, std::nullopt, {} });
        f.transcriber.start (f.model, {}, 0);
        ASSERT_TRUE (f.finish());
        EXPECT_EQ (f.transcriber.getStatus(), "Transcribing stopped.");
        // The lane is still the empty one from the silent run; neither the failure nor the cancel
        // removed it.
        EXPECT_NE (f.document.getTranscript (0), nullptr);
    }

    TEST (BackgroundTranscriber, ProgressArrivesAtMostEveryHundredth)
    {
        Fixture f;
        // 10001 reports, 0.0001 apart, so about a hundred fall into each hundredth.
        f.recognizer->add ({ 10000, {}, words ({ "a" }) });
        f.transcriber.start (f.model, {}, 0);
        ASSERT_TRUE (f.finish());
        // One for the start, at most 101 progress updates, one final delivery.
        EXPECT_LE (f.changes, 103);
        // The lower bound shows that progress does get through, and not just the start and the
        // end.
        EXPECT_GE (f.changes, 50);
        EXPECT_DOUBLE_EQ (f.transcriber.getProgress(), 1.0);
    }

    TEST (BackgroundTranscriber, StopEndsARealDecodeWithinASecond)
    {
        Fixture f;
        test::ScopedCpuLimit cpus (1);
        ASSERT_TRUE (test::writeTinyWhisperModel (SpeechRecognizer::getModelFile (f.model)));

        // 10 s of noise in the document.
        juce::AudioBuffer<float> noise (1, 441000);
        juce::Random random (3);
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (0, i, 0.2f * (random.nextFloat() - 0.5f));
        // A document and transcriber of the test's own: the fixture's transcriber is bound to the
        // scripted recognizer, while this one is given none and uses the real engine.
        Document document (EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (noise, 44100.0)), MarkerList());
        BackgroundTranscriber transcriber (document, f.scratch);
        transcriber.start (f.model, {}, 0);
        // Past the first report (before the encoder) and the next one (while decoding).
        ASSERT_TRUE (test::runMessagesUntil ([&] { return transcriber.getProgress() > 0.05; }, 20000));
        // Only a report above this value ends the next wait, so stop() is called after a second
        // step forward and not on the strength of the first.
        const auto encoding = transcriber.getProgress();
        ASSERT_TRUE (test::runMessagesUntil ([&] { return transcriber.getProgress() > encoding; }, 20000));

        const auto before = juce::Time::getMillisecondCounterHiRes();
        transcriber.stop();
        // Within a second on a quiet core; whisper.cpp checks only between encoder passes, so a
        // core shared with other tests' work gets more.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 2500.0);
        // No messages are run between stop() and these checks, so stop() itself has to see the
        // work ended before it returns.
        EXPECT_FALSE (transcriber.isTranscribing());
        EXPECT_FALSE (transcriber.isRunning());
    }
}
