// Every background job answers a cancel within a tenth of a second at any point of its work,
// through its real engine (the tests' random speech and language models), on one core as a
// loaded machine gives it: there one pass of an engine takes several times as long.
#include "analysis/AnalyzeOnOpen.h"
#include "analysis/SpeechRecognizer.h"
#include "assistant/LanguageModel.h"
#include "audio/AudioFileIO.h"
#include "document/FileWorkspace.h"
#include "document/WorkspacePeaks.h"
#include "effects/builtins/BuiltInPlugin.h"
#include "plugins/PluginProcess.h"
#include "processing/RenderProcess.h"
#include "processing/analysis/ContentAnalysis.h"
#include "script/Batch.h"

#include "SanitizerBuild.h"
#include "TestSupport.h"
#include "analysis/AnalysisTestSupport.h"
#include "TinyLanguageModel.h"
#include "TinyWhisperModel.h"
#include "script/RunnerFixture.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        /** The job's progress or keep-going function: goes on for its first 300 ms of work, noting
            the longest work between two questions (a cancel is heard only there), then cancels.
            Work is this thread's processor time, so a loaded machine's waits do not count. */
        struct CancelWatch
        {
            static double now() { return test::threadCpuMs(); }

            bool keepGoing()
            {
                const auto t = now();
                if (cancelledAt != 0.0)
                    return false;
                longestGap = std::max (longestGap, t - last);
                last = t;
                if (t - started < cancelAfterMs)
                    return true;
                cancelledAt = t;
                return false;
            }

            ProgressCallback progress() { return [this] (double) { return keepGoing(); }; }

            double cancelAfterMs = 300.0;
            const double started = now();
            double last = started, longestGap = 0.0, cancelledAt = 0.0;
        };

        /** Sound every stage of an analysis or a decoding has work in: a tone gliding up and down
            under noise, its level swelling twice a second. */
        EditList gliding (double seconds, int channels = 1)
        {
            const double rate = 48000.0;
            juce::AudioBuffer<float> buffer (channels, (int) (seconds * rate));
            juce::Random random (3);
            double phase = 0.0;
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto t = i / rate;
                phase += juce::MathConstants<double>::twoPi * (540.0 + 360.0 * std::sin (0.7 * t)) / rate;
                const auto swell = 0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * 2.0 * t);
                const auto value = (float) (0.3 * swell * std::sin (phase)) + 0.02f * (random.nextFloat() - 0.5f);
                for (int c = 0; c < channels; ++c)
                    buffer.setSample (c, i, value);
            }
            return test::listOf (buffer, rate);
        }

        /** A song at 120 BPM for the music analyses: a kick and a bass on the beats, its verse and
            chorus (each 16 bars) in different chords. */
        EditList song (double seconds)
        {
            const double rate = 44100.0;
            juce::AudioBuffer<float> buffer (1, (int) (seconds * rate));
            juce::Random random (5);
            const double beat = 0.5, verse[] = { 220.0, 174.6, 261.6, 196.0 }, chorus[] = { 293.7, 329.6, 246.9, 220.0 };
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto t = i / rate;
                const auto age = std::fmod (t, beat);
                const auto bar = (int) (t / (4 * beat));
                const auto root = ((bar / 16) % 2 == 0 ? verse : chorus)[bar % 4];
                auto value = 0.6 * std::exp (-age * 30.0) * std::sin (juce::MathConstants<double>::twoPi * 60.0 * age)
                           + 0.02 * (random.nextDouble() - 0.5);
                for (const auto ratio : { 1.0, 1.26, 1.5 })
                    value += 0.08 * std::sin (juce::MathConstants<double>::twoPi * root * ratio * t);
                buffer.setSample (0, i, (float) value);
            }
            return test::listOf (buffer, rate);
        }

        juce::File writeWav (const juce::File& file, const EditList& audio)
        {
            juce::AudioBuffer<float> buffer (audio.getNumChannels(), (int) audio.getLength());
            audio.read (buffer, 0, 0, buffer.getNumSamples());
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format.createWriterFor (file.createOutputStream().release(), audio.getSampleRate(),
                                        (unsigned int) buffer.getNumChannels(), 24, {}, 0));
            EXPECT_NE (writer, nullptr);
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
            return file;
        }
    }

    TEST (BackgroundJobs, EachAnswersACancelWithinATenthOfASecond)
    {
        test::TempFolder folder;
        const test::ScopedEnvironment aiFolder { "VARN_AI_DIR", folder.file ("AI").getFullPathName().toRawUTF8() };
        const auto speechModel = SpeechRecognizer::getModels()[2];
        ASSERT_TRUE (test::writeTinyWhisperModel (SpeechRecognizer::getModelFile (speechModel)));
        // Wide enough that loading it is over 100 ms of work (120 MB).
        auto wideModel = speechModel;
        wideModel.fileName = "ggml-base.en-wide.bin";
        ASSERT_TRUE (test::writeTinyWhisperModel (SpeechRecognizer::getModelFile (wideModel), 1, 512));
        auto languageRecord = LanguageModel::getModel();
        languageRecord.fileName = "language.gguf";
        // Wide enough that one evaluation of 2,048 prompt tokens is seconds of work.
        languageRecord.size = varn::testing::writeTinyModel (LanguageModel::getModelFile (languageRecord), {}, 512).getSize();
        LanguageModel language (languageRecord);
        juce::String error;
        // Loaded before the clock runs: loading is not evaluating.
        ASSERT_TRUE (language.complete ({}, {}, "a", {}, 1, {}, error)) << error;

        const auto fiveMinutes = gliding (300.0);
        const auto shortTalk = gliding (10.0);
        test::RunnerFixture batch;
        const auto input = writeWav (batch.folder.file ("in.wav"), gliding (300.0, 2));
        juce::String parseError;
        const auto normalize = Script::parseLine ("normalize to -1 dB", batch.registry, parseError);
        ASSERT_TRUE (normalize.has_value()) << parseError;
        // A long prompt: every word of it its own tokens, read in batches of 2,048.
        juce::String prompt;
        for (int i = 0; i < 1000; ++i)
            prompt << "w" << i << " ";

        struct Job
        {
            std::string name;
            std::function<bool (CancelWatch&)> run;   // true: it finished before the cancel
            double longestGapMs = 100.0;
            double cancelAfterMs = 300.0;
        };
        const auto music = song (240.0);
        AudioFileIO files;
        const auto longFile = writeWav (folder.file ("long.wav"), gliding (600.0, 2));

        const WorkspacePeaks hourOfPeaks (8, (juce::int64) 3600 * 48000);
        juce::MemoryOutputStream hourOfPeaksStored;
        hourOfPeaks.writeTo (hourOfPeaksStored);

        // A cancel ends it with no words and no message.
        const auto transcription = [&] (const SpeechRecognizer::Model& model)
        {
            return [&, model] (CancelWatch& watch)
            {
                ScratchSpace scratch { folder.get() };
                juce::String reason;
                const auto words = SpeechRecognizer().transcribe (shortTalk, { 0, shortTalk.getLength() }, model, "auto",
                                                                  scratch, watch.progress(), reason, {});
                EXPECT_TRUE (words || reason.isEmpty()) << reason;
                return words.has_value();
            };
        };

        std::vector<Job> jobs = {
            { "content analysis", [&] (CancelWatch& watch)
              {
                  return ContentAnalysis::analyse (fiveMinutes, { 0, fiveMinutes.getLength() }, watch.progress(), {}).has_value();
              } },
            // ggml asks between the steps of a pass; the longest is the encoder's attention scores.
            { "transcription", transcription (speechModel) },
            // Cancelled while the model loads, after the reading and the model file's check.
            { "speech model loading", transcription (wideModel), 100.0, 60.0 },
            { "language model", [&] (CancelWatch& watch)
              {
                  juce::String reason;
                  const auto text = language.complete ({}, {}, prompt, {}, 1000, [&] { return watch.keepGoing(); }, reason);
                  EXPECT_TRUE (text || reason.isEmpty()) << reason;
                  return text.has_value();
              } },
            { "batch", [&] (CancelWatch& watch)
              {
                  BatchSettings settings;
                  const auto result = Batch::run (input, batch.folder.file ("out.wav"), { *normalize, *normalize }, settings,
                                                  batch.runner.getEnvironment(), watch.progress(),
                                                  batch.files.getFormats()->saveFormats);
                  return result.done;
              },
              // Its two steps over five minutes are done in about 300 ms of work on a fast disk.
              100.0, 150.0 },
            // The music helper is a program of its own: its time is not this thread's, the wait for
            // it asks, and what follows it (tempo, sections) is counted.
            { "analysis on open", [&] (CancelWatch& watch)
              {
                  DocumentState state (music, MarkerList());
                  AnalyzeOnOpen::Settings settings;
                  settings.findTempo = settings.findSongStructure = settings.findChords = true;
                  return AnalyzeOnOpen::find (state, settings, watch.progress()).has_value();
              } },
            // Ten minutes build in less than 300 ms: cancelled within their first stretch.
            { "overview building", [&] (CancelWatch& watch)
              {
                  const auto workspace = FileWorkspace::open (longFile, files);
                  EXPECT_NE (workspace, nullptr);
                  return workspace != nullptr && workspace->buildPeaks ([&] { return watch.keepGoing(); });
              }, 100.0, 20.0 },
            // An hour of eight channels, as its cache file holds it.
            { "overview to its cache", [&] (CancelWatch& watch)
              {
                  juce::MemoryOutputStream out;
                  return hourOfPeaks.writeTo (out, [&] { return watch.keepGoing(); });
              }, 100.0, 20.0 },
            { "overview from its cache", [&] (CancelWatch& watch)
              {
                  WorkspacePeaks peaks (hourOfPeaks.getNumChannels(), hourOfPeaks.getBlockCount() * WorkspacePeaks::framesPerBlock);
                  juce::MemoryInputStream in (hourOfPeaksStored.getData(), hourOfPeaksStored.getDataSize(), false);
                  const auto read = peaks.readFrom (in, [&] { return watch.keepGoing(); });
                  EXPECT_EQ (read, peaks.isComplete());
                  return read;
              }, 100.0, 20.0 },
        };
        // Each built-in effect as its preview renders it (the processes' previews have their
        // table beside the processes).
        for (const auto& name : BuiltInPlugin::getIdentifiers())
            jobs.push_back ({ "effect preview " + name.toStdString(), [&, name] (CancelWatch& watch)
            {
                PluginProcess process (BuiltInPlugin::create (name), nullptr);
                ScratchSpace scratch { folder.get() };
                juce::String reason;
                const auto rendered = renderProcess (process, {}, fiveMinutes, { 0, fiveMinutes.getLength() }, scratch,
                                                     watch.progress(), reason);
                return rendered.has_value();
            }, 100.0, 30.0 });

        const test::ScopedCpuLimit oneCore { 1 };
        const auto slower = VARN_SANITIZED_BUILD ? 4.0 : 1.0;   // a sanitizer's own work between the questions
        for (const auto& job : jobs)
        {
            SCOPED_TRACE (job.name);
            CancelWatch watch;
            watch.cancelAfterMs = job.cancelAfterMs;
            const auto finished = job.run (watch);
            const auto ended = CancelWatch::now();
            EXPECT_LT (watch.longestGap, job.longestGapMs * slower) << "went unasked for " << watch.longestGap << " ms";
            if (watch.cancelledAt == 0.0)
            {
                // A job all done within the bound answers any cancel in time (an effect whose
                // defaults leave the sound as it is).
                EXPECT_LT (ended - watch.started, 100.0 * slower) << "done in " << (ended - watch.started) << " ms, before the cancel";
                continue;
            }
            EXPECT_FALSE (finished);
            EXPECT_LT (ended - watch.cancelledAt, 100.0 * slower) << "answered the cancel after " << (ended - watch.cancelledAt) << " ms";
        }
    }
}
