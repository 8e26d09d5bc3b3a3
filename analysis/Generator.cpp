/*
 * Makes versions of a described sound by running a Python script as a separate process, and brings
 * the WAV files it leaves behind back as edit lists. The script's text is built in here; it
 * reports status, progress and errors as prefixed lines, which the C++ side reads while it polls
 * for a cancel. Both ends of that exchange, the line prefixes, status texts, argument names and
 * file names, must change together. Two helpers that stand apart from the process measure the
 * level of audio and rewrite it at a wanted level, block by block.
 */
#include "processing/analysis/Generator.h"

#include "analysis/AISetup.h"
#include "analysis/Demucs.h"
#include "document/Diagnostics.h"
#include "document/Localization.h"
#include "document/ScratchSpace.h"
#include "document/WorkspaceWriter.h"
#include "platform/ToolProcess.h"

namespace varn
{
    namespace
    {
        // Frames held in memory at a time while measuring or rewriting, so long audio needs no
        // buffer of its full length.
        constexpr int blockFrames = 65536;
        // A request for exactly this name uses the installed copy if there is one. It is also the
        // script's own default for --model.
        const juce::String publishedModel = "stabilityai/stable-audio-open-1.0";

        /** The status texts the script prints, in the user's language. */
        juce::String statusText (const juce::String& text)
        {
            // These must equal the script's STATUS texts character for character; a text changed
            // on one side alone falls through and is shown untranslated.
            for (auto* fixed : { "Starting the AI engine...", "Loading the model (the first time, this can take a minute or two)...",
                                 "Generating...", "The graphics card failed; generating on the CPU (slower)..." })
                if (text == fixed)
                    return tr (fixed);
            if (text.startsWith ("Generating version "))
            {
                // "Generating version 2 of 3..." is cut down to "2 of 3", which gives the words
                // "2", "of" and "3"; the two numbers then fill the translated sentence.
                const auto words = juce::StringArray::fromTokens (text.fromFirstOccurrenceOf ("version ", false, false)
                                                                      .upToFirstOccurrenceOf ("...", false, false), " ", "");
                if (words.size() == 3 && words[1] == "of")
                    return tr ("Generating version {0} of {1}...", words[0], words[2]);
            }
            // A text not known here is still shown, in the script's own words.
            return text;
        }
    }

    // The script keeps its own bounds: it holds the length to 1..47 seconds and scales a version
    // down if its peak passes 0.891. With seed 0 each attempt draws a random seed; otherwise the
    // versions count up from the given one, so seed 7 with three versions uses 7, 8 and 9. An
    // exception inside run becomes one ERROR line and exit code 1, with GATED in front when the
    // model host refused access; a model given as a folder is never reported as gated.
    const char* Generator::getHelperScript()
    {
        // The model's window is the length plus one second, in latent steps rounded up to a
        // multiple of 64 and held to 256..1024: at a rate of 44100 and a hop of 2048, 10 seconds
        // give 236.9 steps, so 256. When a graphics device fails with a RuntimeError, the loop
        // moves the model to the CPU and repeats the same version without advancing i, setting the
        // progress count back to the versions already finished; later versions stay on the CPU. A
        // RuntimeError on the CPU ends the run.
        return R"VARNSCRIPT(# Varn's generation script: makes versions of a described sound with Stable Audio Open.
# Varn writes this file before every run; it talks back through lines on standard output:
# STATUS <text>, PROGRESS <fraction>, ERROR <text>, DONE.
import argparse
import os
import random
import sys
import traceback
import warnings


def say(text):
    print(text, flush=True)


def is_gated(error, model):
    if os.path.isdir(model):
        return False
    if "GatedRepo" in type(error).__name__:
        return True
    response = getattr(error, "response", None)
    return getattr(response, "status_code", None) in (401, 403)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prompt", required=True)
    parser.add_argument("--negative", default="")
    parser.add_argument("--seconds", type=float, required=True)
    parser.add_argument("--variations", type=int, default=3)
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("--steps", type=int, default=100)
    parser.add_argument("--model", default="stabilityai/stable-audio-open-1.0")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    warnings.filterwarnings("ignore")
    os.environ.setdefault("PYTORCH_ENABLE_MPS_FALLBACK", "1")
    say("STATUS Starting the AI engine...")

    try:
        run(args)
    except Exception as error:
        traceback.print_exc(file=sys.stdout)
        message = str(error).strip().splitlines()
        text = message[0] if message else type(error).__name__
        say("ERROR " + ("GATED " if is_gated(error, args.model) else "") + text)
        sys.exit(1)


def run(args):
    import torch
    import soundfile
    from diffusers import StableAudioPipeline

    if getattr(torch.backends, "mps", None) is not None and torch.backends.mps.is_available():
        device = "mps"
    elif torch.cuda.is_available():
        device = "cuda"
    elif getattr(torch, "xpu", None) is not None and torch.xpu.is_available():
        device = "xpu"
    else:
        device = "cpu"
    dtype = torch.float16 if device == "cuda" else torch.float32

    say("STATUS Loading the model (the first time, this can take a minute or two)...")
    pipe = StableAudioPipeline.from_pretrained(args.model, torch_dtype=dtype).to(device)
    patch_scheduler(pipe.scheduler, torch)

    seconds = min(max(args.seconds, 1.0), 47.0)
    rate = pipe.vae.sampling_rate
    hop = getattr(pipe.vae, "hop_length", 2048)
    window = int(-(-((seconds + 1.0) * rate / hop) // 64) * 64)
    pipe.transformer.config.sample_size = min(max(window, 256), 1024)

    total = args.variations * args.steps
    done = [0]
    i = 0
    while i < args.variations:
        say("STATUS Generating version %d of %d..." % (i + 1, args.variations) if args.variations > 1 else "STATUS Generating...")
        seed = args.seed + i if args.seed != 0 else random.randrange(2 ** 31)
        pipe.scheduler.varn_seed = seed

        def step(pipeline, index, timestep, values):
            done[0] += 1
            say("PROGRESS %.4f" % (done[0] / total))
            return values

        try:
            audio = pipe(args.prompt, negative_prompt=args.negative or None, num_inference_steps=args.steps,
                         audio_end_in_s=seconds, num_waveforms_per_prompt=1,
                         generator=torch.Generator("cpu").manual_seed(seed),
                         callback_on_step_end=step).audios[0]
        except RuntimeError:
            if device == "cpu":
                raise
            traceback.print_exc(file=sys.stdout)
            say("STATUS The graphics card failed; generating on the CPU (slower)...")
            device, dtype = "cpu", torch.float32
            pipe = pipe.to(device, dtype)
            done[0] = i * args.steps
            continue

        samples = audio.T.float().cpu().numpy()
        peak = float(abs(samples).max()) if samples.size else 0.0
        if peak > 0.891:
            samples = samples * (0.891 / peak)
        soundfile.write(os.path.join(args.out, "version-%d.wav" % (i + 1)), samples, rate, subtype="FLOAT")
        i += 1
    say("DONE")


def patch_scheduler(scheduler, torch):
    """The cosine multistep scheduler's Brownian-tree noise and its step lookup fail on some
    devices: independent Gaussian noise from a seeded CPU generator, and a lookup on the CPU."""
    def noise_for(sample):
        seed = getattr(scheduler, "varn_seed", None)
        if isinstance(seed, (list, tuple)):
            seed = seed[0]
        if seed is None:
            seed = random.randrange(2 ** 31)
        generator = torch.Generator("cpu").manual_seed(int(seed))
        scheduler.varn_seed = int(seed) + 1000003
        return torch.randn(sample.shape, generator=generator).to(sample.device, sample.dtype)

    if hasattr(scheduler, "noise_sampler"):
        class Sampler:
            def __init__(self, sample):
                self.sample = sample

            def __call__(self, *unused):
                return noise_for(self.sample)

        original_step = scheduler.step

        def step(model_output, timestep, sample, *rest, **named):
            scheduler.noise_sampler = Sampler(sample)
            return original_step(model_output, timestep, sample, *rest, **named)

        scheduler.step = step

    if hasattr(scheduler, "index_for_timestep"):
        original_index = scheduler.index_for_timestep

        def index_for_timestep(timestep, schedule=None):
            schedule = scheduler.timesteps if schedule is None else schedule
            return original_index(timestep.cpu() if hasattr(timestep, "cpu") else timestep, schedule.cpu())

        scheduler.index_for_timestep = index_for_timestep


if __name__ == "__main__":
    main()
)VARNSCRIPT";
    }

    // Prefers the environment the AI setup installed, else names the one in the AI folder's venv.
    // The second path is returned without a look at the disk, so the caller must check that it
    // exists.
    juce::File Generator::findPython()
    {
        if (const auto& environment = AISetup::getGenerate(); AISetup::isInstalled (environment))
            return AISetup::getPython (environment);
        return getAIDirectory().getChildFile ("venv").getChildFile ("bin").getChildFile ("python");
    }

    // Looks where the Hugging Face tools keep a login: the HF_TOKEN variable, then one file, named
    // by HF_TOKEN_PATH, else in HF_HOME, else in the cache folder. True means a token is present,
    // not that the host accepts it.
    bool Generator::hasModelHostToken()
    {
        const auto variable = [] (const char* name) { return juce::SystemStats::getEnvironmentVariable (name, {}).trim(); };
        if (variable ("HF_TOKEN").isNotEmpty())
            return true;
        // A relative or unset path becomes an empty File, which the steps below read as "not
        // given" and pass over; juce::File itself expects absolute paths.
        const auto absolute = [] (const juce::String& path) { return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File(); };
        auto file = absolute (variable ("HF_TOKEN_PATH"));
        if (file == juce::File())
            if (const auto home = absolute (variable ("HF_HOME")); home != juce::File())
                file = home.getChildFile ("token");
        if (file == juce::File())
        {
            auto cache = absolute (variable ("XDG_CACHE_HOME"));
            if (cache == juce::File())
                cache = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
            file = cache.getChildFile ("huggingface").getChildFile ("token");
        }
        // One file alone is tested: if HF_TOKEN_PATH names a missing file, the later places are
        // not tried.
        return file.existsAsFile() && file.getSize() > 0;
    }

    // Blocks until the script has ended and its files are read, so it belongs on a background
    // thread. The result holds request.variations versions or none: on a failure error says why,
    // and on a cancel while the script runs error is cleared, which is how a caller tells the two
    // apart. Progress gives the script the first nine tenths and the reading the last.
    std::vector<EditList> Generator::generate (const Request& request, int channels, double sampleRate, juce::int64 length,
                                               ScratchSpace& scratch, const ProgressCallback& progress, juce::String& error,
                                               const std::function<void (const juce::String&)>& status) const
    {
        const auto say = [&status] (const juce::String& text)
        {
            if (status)
                status (text);
        };
        say (tr ("Starting the AI engine..."));

        const auto python = findPython();
        if (! python.existsAsFile())
        {
            error = tr ("Varn's AI tools aren't installed.");
            return {};
        }

        // Written anew before each run, so the file on disk matches the text built into this
        // program. It goes out as UTF-8 without a header, and Python accepts the "\r\n" line ends.
        const auto script = getAIDirectory().getChildFile ("varn_generate.py");
        if (! script.getParentDirectory().createDirectory()
            || ! script.replaceWithText (juce::String (getHelperScript()), false, false, "\r\n"))
        {
            error = tr ("Varn couldn't write to {0}.", script.getParentDirectory().getFullPathName());
            return {};
        }

        // The random name keeps the versions of one run apart from those of another in the same
        // scratch folder.
        const auto out = scratch.getFolder().getChildFile ("generate-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        // Deletes the folder on every way out, including errors and cancels. It is declared before
        // the process, so it is destroyed after it.
        struct Remove
        {
            juce::File folder;
            ~Remove() { folder.deleteRecursively(); }
        } removeAtEnd { out };
        if (! out.createDirectory())
        {
            error = tr ("Varn couldn't write to {0}.", scratch.getFolder().getFullPathName());
            return {};
        }

        // Each value goes as one "--name=value" argument, so a prompt that starts with "-"
        // cannot read as a switch.
        const auto model = request.model == publishedModel && AISetup::isStableAudioInstalled()
                               ? AISetup::getStableAudioDirectory().getFullPathName()
                               : request.model;
        // The names must match the script's argparse options. Seconds go with three decimals, so
        // 7.5 is passed as "7.500".
        const juce::StringArray command { python.getFullPathName(), script.getFullPathName(), "--prompt=" + request.prompt,
                                          "--negative=" + request.negative, "--seconds=" + juce::String (request.seconds, 3),
                                          "--variations=" + juce::String (request.variations), "--seed=" + juce::String (request.seed),
                                          "--steps=" + juce::String (request.steps), "--model=" + model,
                                          "--out=" + out.getFullPathName() };
        ToolProcess process;
        if (! process.start (command))
        {
            error = tr ("Varn couldn't run its AI tools ({0}).", python.getFullPathName());
            return {};
        }

        // The script counts 0 to 1 over its own work, so its "PROGRESS 0.5000" arrives at the
        // caller as 0.45.
        const auto running = progressSlice (progress, 0.0, 0.9);
        juce::String errorText;
        double fraction = 0.0;
        for (;;)
        {
            // Lines without one of the three prefixes, such as library messages and tracebacks,
            // change nothing here. DONE is among them: success is judged by the exit code and the
            // absence of an ERROR line.
            const auto got = process.readLines (50, [&] (const juce::String& line)
            {
                if (line.startsWith ("PROGRESS "))
                    fraction = line.fromFirstOccurrenceOf (" ", false, false).getDoubleValue();
                else if (line.startsWith ("STATUS "))
                    say (statusText (line.fromFirstOccurrenceOf (" ", false, false)));
                else if (line.startsWith ("ERROR "))
                    errorText = line.fromFirstOccurrenceOf (" ", false, false);
            });
            // A process that has exited may still have lines waiting, so the loop ends on a round
            // that brought none, not as soon as the process is gone.
            if (got < 0 || (got == 0 && ! process.isRunning()))
                break;
            // Reports on each round, also when no line came, so a cancel is noticed during the
            // long silent stretches such as loading the model. The fraction keeps its last value
            // between lines.
            if (! reportProgress (running, juce::jlimit (0.0, 1.0, fraction)))
            {
                process.kill();
                error.clear();
                return {};
            }
        }
        // The output can end before the process has exited, and the test below needs its exit
        // code.
        process.waitForExit (-1);

        const auto output = process.getOutputRead().trim();
        // Both signs are needed: a process that is killed or crashes has no chance to print an
        // ERROR line, but its exit code is not 0.
        if (errorText.isNotEmpty() || process.getExitCode() != 0)
        {
            // The log gets the whole output with the traceback; the user sees the ERROR line, or
            // the last 600 characters when there was none.
            Diagnostics::log ("Generate failed (exit code " + juce::String (process.getExitCode()) + "):\n" + output);
            if (errorText.startsWith ("GATED"))
                error = tr ("The Stable Audio model needs you to accept its license on Hugging Face and log in first. "
                            "See Settings > AI & Formats > AI Setup for how.");
            else
                error = tr ("Generating failed: {0}", errorText.isNotEmpty() ? errorText : output.getLastCharacters (600));
            return {};
        }

        say (tr ("Bringing the versions in..."));
        std::vector<EditList> versions;
        for (int i = 0; i < request.variations; ++i)
        {
            // The last tenth is shared evenly: with three versions the second one covers about
            // 0.933 to 0.967. The division is inside the loop, so a count of 0 never reaches it.
            const auto span = 0.1 / request.variations;
            // The script numbers its files from 1, so index 0 reads version-1.wav.
            auto version = readAudioFileAs (out.getChildFile ("version-" + juce::String (i + 1) + ".wav"), channels, sampleRate, length,
                                            scratch, progressSlice (progress, 0.9 + i * span, span), error);
            // One version that can't be read drops those already brought in; error holds what the
            // reader put there.
            if (! version)
                return {};
            versions.push_back (std::move (*version));
        }
        return versions;
    }

    //==============================================================================
    float measureRms (const EditList& audio, juce::Range<juce::int64> range)
    {
        // The part of the range outside the audio is cut off: -100..500 of audio 300 frames long
        // measures 0..300. If nothing is left the level is 0, which also keeps the division at the
        // end away from zero.
        const auto start = std::max<juce::int64> (range.getStart(), 0);
        const auto end = std::min (range.getEnd(), std::max<juce::int64> (audio.getLength(), 0));
        const auto channels = audio.getNumChannels();
        if (start >= end || channels < 1)
            return 0.0f;

        juce::AudioBuffer<float> block (channels, blockFrames);
        double sum = 0.0;
        for (auto at = start; at < end; at += blockFrames)
        {
            const auto frames = (int) std::min<juce::int64> (blockFrames, end - at);
            audio.read (block, 0, at, frames);
            // A silent block adds nothing to the sum, but its frames still count in the divisor
            // below, so silence lowers the result.
            if (block.hasBeenCleared())
                continue;
            for (int c = 0; c < channels; ++c)
            {
                // Squaring the level and multiplying by the frames gives back the block's sum of
                // squares, so a short last block weighs no more than its length: 65536 frames at
                // 0.5 and 16384 of silence give the root of 0.2, about 0.447.
                const auto r = (double) block.getRMSLevel (c, 0, frames);
                sum += r * r * frames;
            }
        }
        return (float) std::sqrt (sum / ((double) (end - start) * channels));
    }

    // Writes a copy of the audio with one gain for all channels, which keeps their balance. Empty
    // means the scratch files could not be written; silent audio comes back unchanged, as no gain
    // could bring it to a level.
    std::optional<EditList> matchLevel (const EditList& audio, float targetRms, float ceiling, ScratchSpace& scratch)
    {
        const auto length = audio.getLength();
        const auto channels = audio.getNumChannels();
        const auto rms = measureRms (audio, { 0, length });
        if (rms <= 0.0f)
            return audio;

        juce::AudioBuffer<float> block (channels, blockFrames);
        float peak = 0.0f;
        // The peak of the whole audio must be known before the first block is written, hence a
        // pass of its own. Only the first frames of the block count, since a short last read
        // leaves older samples behind them.
        for (juce::int64 at = 0; at < length; at += blockFrames)
        {
            const auto frames = (int) std::min<juce::int64> (blockFrames, length - at);
            audio.read (block, 0, at, frames);
            if (! block.hasBeenCleared())
                peak = std::max (peak, block.getMagnitude (0, frames));
        }

        // The ceiling wins over the target: a level of 0.1, a target of 0.2 and a peak of 0.6 ask
        // for a gain of 2, but a ceiling of 0.9 holds it to 1.5 and the level ends at 0.15.
        auto gain = targetRms / rms;
        if (gain * peak > ceiling)
            gain = ceiling / peak;

        auto writer = scratch.createWriter (channels, audio.getSampleRate());
        if (writer == nullptr)
            return {};
        for (juce::int64 at = 0; at < length; at += blockFrames)
        {
            const auto frames = (int) std::min<juce::int64> (blockFrames, length - at);
            audio.read (block, 0, at, frames);
            // Silence needs no gain, but the block is still written below so that the copy keeps
            // its length.
            if (! block.hasBeenCleared())
                block.applyGain (0, frames, gain);
            if (! writer->write (block, 0, frames))
                return {};
        }
        // The edit list is built from what finish returns, so the writer must be finished first;
        // null counts as a failed write.
        const auto workspace = writer->finish();
        if (workspace == nullptr)
            return {};
        return EditList::fromWorkspace (workspace);
    }
}
