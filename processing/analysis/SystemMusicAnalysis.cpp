/*
 * Has a separate helper program find the beats, bars, sections and keys in a stretch of audio. The
 * range is written to a temporary WAV file, the helper is started with that path and one for its
 * JSON answer, and a loop polls until it exits, the caller cancels or the time limit passes. The
 * answer's seconds become sample positions at the audio's rate, with no range start added. A
 * result can then be given to fitGrid, which lays one steady tempo through its beats.
 */
#include "processing/analysis/SystemMusicAnalysis.h"

#include "document/Diagnostics.h"
#include "document/EditList.h"
#include "document/JsonParser.h"
#include "document/ScratchSpace.h"
#include "platform/ToolProcess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;

        int64 toSamples (const juce::var& seconds, double rate)
        {
            return (int64) std::llround ((double) seconds * rate);
        }

        // Anything but an array gives an empty list. Sorting matters to fitGrid, which takes
        // differences between neighbours and treats the front entry as the earliest.
        std::vector<int64> positions (const juce::var& list, double rate)
        {
            std::vector<int64> result;
            if (auto* array = list.getArray())
                for (auto& v : *array)
                    result.push_back (toSamples (v, rate));
            std::sort (result.begin(), result.end());
            return result;
        }

        /** Writes the range as 16-bit PCM with at most two channels; false on failure or cancel. */
        bool writeWav (const EditList& audio, int64 start, int64 end, const juce::File& file, const ProgressCallback& progress)
        {
            auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);
            if (! stream->openedOk())
                return false;

            juce::WavAudioFormat wav;
            const auto channels = std::min (audio.getNumChannels(), 2);
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (stream.get(), audio.getSampleRate(), (unsigned) channels, 16, {}, 0));
            if (writer == nullptr)
                return false;
            // Ownership passes only once a writer exists; until then the unique_ptr still has to
            // delete the stream on the failure path above.
            stream.release();   // the writer owns it now

            constexpr int block = 65536;
            juce::AudioBuffer<float> buffer (audio.getNumChannels(), block);
            for (auto pos = start; pos < end; pos += block)
            {
                // The minimum is taken in 64 bits before the cast, so a long remainder cannot
                // overflow an int; the last block may be shorter.
                const auto count = (int) std::min<int64> (block, end - pos);
                audio.read (buffer, 0, pos, count);
                if (! writer->writeFromAudioSampleBuffer (buffer, 0, count))
                    return false;
                // Writing takes the first fifth of the progress scale, and analyse carries on from
                // 0.2.
                if (progress && ! progress (0.2 * (double) (pos - start) / (double) (end - start)))
                    return false;
            }
            return true;    // the writer completes the header as it goes
        }
    }

    // The environment variable wins over the program beside the executable. Existence is not
    // checked here; analyse returns nothing when the file is absent.
    juce::File SystemMusicAnalysis::getHelper()
    {
        const auto overridden = juce::SystemStats::getEnvironmentVariable ("VARN_MUSIC_HELPER", {});
        if (overridden.isNotEmpty())
            return juce::File (overridden);
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("VarnMusicAnalysis");
    }

    std::optional<SystemMusicAnalysis::Result> SystemMusicAnalysis::analyse (const EditList& audio, juce::Range<juce::int64> range,
                                                                             const ProgressCallback& progress,
                                                                             const std::function<void (const Result&)>& early)
    {
        const auto helper = getHelper();
        const auto rate = audio.getSampleRate();
        const auto start = std::max<int64> (range.getStart(), 0);
        const auto end = std::min (range.getEnd(), std::max<int64> (audio.getLength(), 0));
        // The negated comparison also turns away a rate that is NaN. Requiring start below end
        // keeps the progress division in writeWav from dividing by zero.
        if (! helper.existsAsFile() || ! (rate > 0.0) || start >= end || audio.getNumChannels() < 1)
            return {};

        // Both files are deleted when these objects go out of scope, whichever return is taken, so
        // the answer has to be parsed before leaving.
        juce::TemporaryFile wavFile ({}, ScratchSpace::temporaryFile (".wav")), jsonFile ({}, ScratchSpace::temporaryFile (".json"));
        if (! writeWav (audio, start, end, wavFile.getFile(), progress))
            return {};

        ToolProcess child;
        if (! child.start ({ helper.getFullPathName(), wavFile.getFile().getFullPathName(),
                             jsonFile.getFile().getFullPathName() }, ToolProcess::Capture::errorsOnly))
            return {};

        // A guess in milliseconds that only steers the progress shown: 180 s of audio gives 11000.
        // Progress is capped at 0.2 + 0.75 × 0.95 = 0.9125 however long the helper takes.
        const auto expected = (double) (end - start) * 50.0 / rate + 2000.0;
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        juce::MemoryOutputStream errors;
        char chunk[4096];
        auto outputOpen = true;
        // Without a callback this starts as true, so the loop never looks for a first answer.
        auto earlySeen = ! early;

        for (;;)
        {
            // The exit is tested before the time limit and the cancel, so an answer that is
            // already complete is still returned.
            if (! child.isRunning())
            {
                if (child.getExitCode() == 0)
                    return parse (JsonParser::parseFile (jsonFile.getFile()), rate);
                Diagnostics::log ("The music-analysis helper ended with exit code " + juce::String (child.getExitCode())
                                  + ": " + errors.toString().trim());
                return {};
            }

            // The first answer is written whole (moved into place), so one that exists can be read.
            if (! earlySeen && jsonFile.getFile().existsAsFile())
            {
                // Set before parsing, so the first answer is tried once even if it proves
                // unusable. One that already has sections is taken as the final answer and left to
                // the return above.
                earlySeen = true;
                const auto json = JsonParser::parseFile (jsonFile.getFile());
                if (! json.hasProperty ("sections"))
                    if (const auto first = parse (json, rate))
                        early (*first);
            }

            const auto elapsed = juce::Time::getMillisecondCounterHiRes() - t0;
            const auto keepGoing = ! progress || progress (0.2 + 0.75 * std::min (elapsed / expected, 0.95));
            if (elapsed > timeLimitMs || ! keepGoing)
            {
                child.kill();
                return {};
            }

            // Draining standard error doubles as the wait, so a chatty helper never blocks on a
            // full pipe; 50 ms, so that a cancel and the kill after it fit in a tenth of a second.
            if (outputOpen)
            {
                const auto got = child.read (chunk, (int) sizeof (chunk), 50);
                // Beyond 65536 bytes the output is still read but dropped, which keeps the pipe
                // moving while memory stays bounded.
                if (got > 0 && errors.getDataSize() < 65536)
                    errors.write (chunk, (size_t) got);
                outputOpen = got >= 0;
            }
            else
            {
                // Once standard error has closed, reading no longer serves as the wait; waiting
                // for the exit keeps the loop from spinning.
                child.waitForExit (50);
            }
        }
    }

    std::optional<SystemMusicAnalysis::Result> SystemMusicAnalysis::parse (const juce::var& json, double rate)
    {
        if (! (rate > 0.0) || ! json.isObject())
            return {};

        Result result;
        result.bpm = json.hasProperty ("bpm") ? (double) json["bpm"] : 0.0;
        result.beats = positions (json["beats"], rate);
        result.bars = positions (json["bars"], rate);
        result.sections = positions (json["sections"], rate);
        result.key = json["key"].toString();

        // Each entry is a pair of seconds and name; entries of another shape or with an empty name
        // are passed over.
        if (auto* keys = json["keys"].getArray())
            for (auto& entry : *keys)
                if (auto* pair = entry.getArray(); pair != nullptr && pair->size() == 2)
                {
                    const auto name = (*pair)[1].toString();
                    if (name.isNotEmpty())
                        result.keys.push_back ({ toSamples ((*pair)[0], rate), name });
                }

        // A tempo or key alone is not a result: there must be at least one beat or section.
        if (result.beats.empty() && result.sections.empty())
            return {};
        return result;
    }

    std::optional<SystemMusicAnalysis::Grid> SystemMusicAnalysis::fitGrid (const Result& result, double rate)
    {
        const auto& beats = result.beats;
        if (! (rate > 0.0) || beats.size() < 16)
            return {};

        std::vector<double> intervals;
        for (size_t i = 1; i < beats.size(); ++i)
            intervals.push_back ((double) (beats[i] - beats[i - 1]));
        // nth_element reorders its input, and the intervals are needed in beat order below, so the
        // median is found on a copy.
        auto sorted = intervals;
        const auto middle = sorted.size() / 2;
        std::nth_element (sorted.begin(), sorted.begin() + (std::ptrdiff_t) middle, sorted.end());
        const auto median = sorted[middle];
        if (median <= 0.0)
            return {};

        const auto n = (double) beats.size();
        double k = 0.0, sumK = 0.0, sumP = 0.0, sumKP = 0.0, sumKK = 0.0;
        // Each beat gets a whole-number index k for the line fit. With a median of 22050, a gap of
        // 44100 raises k by 2, so a missed beat does not bend the tempo. The minimum of 1 keeps k
        // rising, so the divisor of the slope cannot be zero.
        for (size_t i = 0; i < beats.size(); ++i)
        {
            if (i > 0)
                k += (double) std::max<int64> (std::llround (intervals[i - 1] / median), 1);
            const auto p = (double) beats[i];
            sumK += k;
            sumP += p;
            sumKP += k * p;
            sumKK += k * k;
        }

        // The least-squares slope is the beat length in samples, averaged over all beats rather
        // than taken from one interval.
        const auto slope = (n * sumKP - sumK * sumP) / (n * sumKK - sumK * sumK);
        if (! (slope > 0.0))
            return {};
        const auto intercept = (sumP - slope * sumK) / n;
        const auto m = (double) (result.bars.empty() ? beats.front() : result.bars.front());
        // Picks the fitted beat nearest the first bar, or the first beat without bars. With slope
        // 22050, intercept 100 and a bar at 44000, that is two beats on, at 44200; at 44100 Hz the
        // tempo is 120.
        const auto anchor = intercept + (double) std::llround ((m - intercept) / slope) * slope;
        return Grid { rate * 60.0 / slope, (int64) std::llround (std::max (anchor, 0.0)) };
    }
}
