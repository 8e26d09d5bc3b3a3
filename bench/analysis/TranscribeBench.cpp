// Transcription of 60 s of 44.1 kHz stereo with the tests' random speech model, against a bare
// whisper_full on the same 16 kHz samples with the same parameters: what reading, level track,
// chunking, word fitting and the content analysis of the chunk add to the model's own work.
// A random model decodes a handful of invented words, so the figures are smoke figures: the
// real-time factor of a trained model needs that model, which nothing here can download.

#include <benchmark/benchmark.h>

#include "TinyWhisperModel.h"
#include "analysis/SpeechRecognizer.h"
#include "document/ScratchSpace.h"
#include "document/Workspace.h"
#include "processing/Resampler.h"

#include <whisper.h>

#include <cmath>
#include <cstdlib>

namespace
{
    // Builds a minute of synthetic audio, a tiny model file and a 16 kHz mono copy of the audio,
    // all in one static object that both benchmarks share. One benchmark gives the edit list to
    // the recognizer, the other gives the ready mono samples straight to whisper_full, so the gap
    // between them is the cost of the work around the model. Both ask for the setup before their
    // timed loop, which keeps its cost out of the figures, and both report seconds of audio per
    // second of wall-clock time.
    constexpr double rate = 44100.0, seconds = 60.0;

    juce::File aiFolder()
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("varn-transcribe-bench");
    }

    struct Setup
    {
        Setup()
        {
            // Set before the recognizer is first asked for a path. The 1 replaces a value already
            // in the environment, for this process only.
            setenv ("VARN_AI_DIR", aiFolder().getFullPathName().toRawUTF8(), 1);
            varn::test::writeTinyWhisperModel (varn::SpeechRecognizer::getModelFile (model));

            // Tones that swell and fade like syllables, with a pause every few seconds.
            juce::AudioBuffer<float> buffer (2, (int) (rate * seconds));
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto t = i / rate;
                // The raised cosine makes two swells a second: 0 at t = 0, 1 at t = 0.25, 0 again
                // at t = 0.5. Six of them fill three seconds, then one second is silent. At t = 3
                // the curve is back at 0, so the pause starts without a click.
                const auto envelope = std::fmod (t, 4.0) < 3.0 ? 0.5 * (1.0 - std::cos (juce::MathConstants<double>::twoPi * 2.0 * t)) : 0.0;
                const auto value = (float) (0.3 * envelope * std::sin (juce::MathConstants<double>::twoPi * (180.0 + 40.0 * std::sin (t)) * t));
                buffer.setSample (0, i, value);
                // The quieter right channel makes the two sides differ: peaks of 0.3 and 0.24
                // average to 0.27 in the mono mix.
                buffer.setSample (1, i, value * 0.8f);
            }
            audio = varn::EditList::fromWorkspace (std::make_shared<varn::MemoryWorkspace> (buffer, rate));

            // The same 16 kHz mono samples the recognizer decodes.
            mono.resize ((size_t) varn::Resampler::convertLength (audio.getLength(), rate, 16000.0));
            juce::int64 position = 0;
            juce::AudioBuffer<float> block (2, 65536);
            // The resampler pulls its input through this callback, which captures position and
            // block by reference, so both must outlive it. Each pull is bounded by the request, by
            // the size of block and by what is left of the audio; at the end it returns 0.
            auto resampler = varn::Resampler::create (1, rate, 16000.0, [&] (float* const* destination, int maxFrames)
            {
                const auto count = (int) std::min<juce::int64> ({ (juce::int64) maxFrames, 65536, audio.getLength() - position });
                if (count <= 0)
                    return 0;
                audio.read (block, 0, position, count);
                position += count;
                for (int i = 0; i < count; ++i)
                    destination[0][i] = 0.5f * (block.getSample (0, i) + block.getSample (1, i));
                return count;
            });
            for (size_t done = 0; done < mono.size();)
            {
                float* destination[] = { mono.data() + done };
                // The resampler may deliver less than asked, so the loop advances by what it got.
                // If it stops early, the rest of mono keeps the zeros that resize put there.
                const auto got = resampler->process (destination, (int) std::min<size_t> (65536, mono.size() - done));
                if (got <= 0)
                    break;
                done += (size_t) got;
            }
        }

        ~Setup() { aiFolder().deleteRecursively(); }

        // Initialised before the constructor's body, which already needs it to name the model
        // file. Both benchmarks take the model from here, so they decode with the same one.
        const varn::SpeechRecognizer::Model model = varn::SpeechRecognizer::getModels()[2];
        varn::EditList audio;
        std::vector<float> mono;
    };

    Setup& setup()
    {
        // The benchmark library may call a benchmark function several times while it looks for an
        // iteration count; the static keeps the setup to a single run.
        static Setup s;
        return s;
    }

    void BM_Transcribe (benchmark::State& state)
    {
        auto& s = setup();
        varn::ScratchSpace scratch;
        size_t words = 0;
        for (auto _ : state)
        {
            juce::String error;
            // A new recognizer is made in each iteration, so whatever its construction costs is
            // part of the timing. The bare run below loads its context once, outside its loop.
            auto result = varn::SpeechRecognizer().transcribe (s.audio, { 0, s.audio.getLength() }, s.model, "auto", scratch,
                                                               [] (double) { return true; }, error, {});
            if (! result)
                state.SkipWithError (error.toRawUTF8());
            else
                words = result->size();
        }
        state.counters["words"] = (double) words;
        // With UseRealTime the rate is taken over wall-clock time: 10 iterations in 5 s give 600 /
        // 5 = 120.
        state.counters["realtime_factor"] = benchmark::Counter (seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
    }
    BENCHMARK (BM_Transcribe)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (5.0);

    void BM_BareWhisperFull (benchmark::State& state)
    {
        auto& s = setup();
        // Silences whisper's log with an empty callback. The setting is global and stays in force
        // after this benchmark.
        whisper_log_set ([] (ggml_log_level, const char*, void*) {}, nullptr);
        auto contextParams = whisper_context_default_params();
        // Whisper's DTW token timestamps don't work together with flash attention, so it has to be
        // off for the next two settings to count.
        contextParams.flash_attn = false;
        contextParams.dtw_token_timestamps = true;
        contextParams.dtw_aheads_preset = WHISPER_AHEADS_BASE_EN;
        auto* context = whisper_init_from_file_with_params (
            varn::SpeechRecognizer::getModelFile (s.model).getFullPathName().toRawUTF8(), contextParams);
        if (context == nullptr)
        {
            state.SkipWithError ("the model did not load");
            return;
        }
        auto params = whisper_full_default_params (WHISPER_SAMPLING_BEAM_SEARCH);
        params.language = "en";
        params.n_threads = varn::SpeechRecognizer::getDecodingThreads();   // as the recognizer decodes
        params.print_special = params.print_progress = params.print_realtime = params.print_timestamps = false;
        params.token_timestamps = true;
        // A length limit of 1 together with splitting on words gives about one word per segment;
        // the limit works only with token timestamps switched on.
        params.max_len = 1;
        params.split_on_word = true;
        params.initial_prompt = "So, um, I was, uh, thinking that, um, we could, uh, maybe, um, try it. Uh, yeah. Um, okay.";
        // The prompt is put before every decoding window rather than just the first, and 60 s need
        // more than one window of 30 s. Its filler words nudge the model to write such words down
        // instead of dropping them.
        params.carry_initial_prompt = true;
        for (auto _ : state)
            benchmark::DoNotOptimize (whisper_full (context, params, s.mono.data(), (int) s.mono.size()));
        state.counters["realtime_factor"] = benchmark::Counter (seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
        whisper_free (context);
    }
    BENCHMARK (BM_BareWhisperFull)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (5.0);
}
