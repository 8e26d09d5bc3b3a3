/*
 * Finds the chords in a range of audio by handing a mono WAV to a Python script in a child process
 * and reading its JSON answer. recognise() writes the audio, starts the script, follows its output
 * for progress and errors, and leaves the answer to parse(), which turns seconds into sample
 * positions. The calling thread is held until the script ends or the progress callback returns
 * false. When no list comes back, an empty error means a cancel and a filled one a failure.
 */
#include "analysis/ChordRecognizer.h"

#include "analysis/AISetup.h"
#include "document/Diagnostics.h"
#include "document/EditList.h"
#include "document/JsonParser.h"
#include "document/Localization.h"
#include "document/ScratchSpace.h"
#include "platform/ToolProcess.h"
#include "resources/VarnScripts.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;

        /** The range mixed to one channel as a 16-bit WAV; false on a failed write or a cancel
            (cancelled tells which). */
        bool writeMono (const EditList& audio, int64 start, int64 end, const juce::File& file,
                        const ProgressCallback& progress, bool& cancelled)
        {
            auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);
            if (! stream->openedOk())
                return false;
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), audio.getSampleRate(), 1, 16, {}, 0));
            if (writer == nullptr)
                return false;
            // The writer owns the stream only once it has been created, so the pointer is let go
            // after the null check; before it, the stream would leak on failure.
            stream.release();

            constexpr int block = 65536;
            // At least one, since the buffer size and the mixing gain below depend on it.
            const auto channels = std::max (1, audio.getNumChannels());
            juce::AudioBuffer<float> buffer (channels, block), mono (1, block);
            for (auto pos = start; pos < end; pos += block)
            {
                // The last block may be shorter: 100000 samples are written as 65536 and 34464.
                // Samples beyond count are left over from the block before and must not be used.
                const auto count = (int) std::min<int64> (block, end - pos);
                audio.read (buffer, 0, pos, count);
                mono.clear();
                // Each channel is scaled by its share, 0.5 for stereo, so the sum cannot exceed
                // the loudest channel.
                for (int c = 0; c < channels; ++c)
                    mono.addFrom (0, 0, buffer, c, 0, count, 1.0f / (float) channels);
                if (! writer->writeFromAudioSampleBuffer (mono, 0, count))
                    return false;
                // Writing takes the first 5 % of the overall progress. The fraction is that of the
                // block's start: the second block of 100000 samples reports about 0.033.
                if (progress && ! progress (juce::jlimit (0.0, 1.0, 0.05 * (double) (pos - start) / (double) (end - start))))
                {
                    cancelled = true;
                    return false;
                }
            }
            // Leaving the function destroys the writer, which completes the WAV header before the
            // script opens the file.
            return true;
        }
    }

    bool ChordRecognizer::isInstalled()
    {
        return AISetup::isInstalled (AISetup::getChords()) && AISetup::isChordModelInstalled();
    }

    juce::String ChordRecognizer::getScript()
    {
        int size = 0;
        const auto* data = VarnScripts::getNamedResource ("varn_chords_py", size);
        return data != nullptr ? juce::String::fromUTF8 (data, size) : juce::String();
    }

    std::optional<std::vector<Annotation>> ChordRecognizer::recognise (const EditList& audio, juce::Range<juce::int64> range,
                                                                       const ProgressCallback& progress, juce::String& error)
    {
        // Emptied first, because the caller tells a cancel by an empty error.
        error.clear();
        const auto python = AISetup::getPython (AISetup::getChords());
        if (! isInstalled() || ! python.existsAsFile())
        {
            error = tr ("Chord recognition isn't installed (Settings > AI & Formats > AI Setup).");
            return {};
        }

        const auto rate = audio.getSampleRate();
        const auto start = std::max<int64> (range.getStart(), 0);
        // For audio of 120 samples, the range 50 to 200 becomes 50 to 120. A range wholly past the
        // end collapses to its start and counts as empty.
        const auto end = std::max (start, std::min (range.getEnd(), std::max<int64> (audio.getLength(), 0)));
        // Written as a negation so that a rate of NaN is caught as well.
        if (! (rate > 0.0) || start >= end)
            return std::vector<Annotation>();

        // Both objects delete their files when they go out of scope, so each return below cleans
        // up.
        juce::TemporaryFile wavFile ({}, ScratchSpace::temporaryFile (".wav")), jsonFile ({}, ScratchSpace::temporaryFile (".json"));
        bool cancelled = false;
        if (! writeMono (audio, start, end, wavFile.getFile(), progress, cancelled))
        {
            if (! cancelled)
                error = tr ("Varn couldn't write the audio for chord recognition.");
            return {};
        }

        const auto script = AISetup::getDirectory().getChildFile ("varn_chords.py");
        script.getParentDirectory().createDirectory();
        // Rewritten for each run, so the copy on disk follows the script embedded in the program.
        script.replaceWithText (getScript(), false, false, "\r\n");

        ToolProcess child;
        // The option -I isolates Python from the user's own packages and PYTHON environment
        // variables.
        if (! child.start ({ python.getFullPathName(), "-I", script.getFullPathName(), "--audio", wavFile.getFile().getFullPathName(),
                             "--model", AISetup::getChordModelFile().getFullPathName(), "--out", jsonFile.getFile().getFullPathName() }))
        {
            error = tr ("Varn couldn't run its AI tools ({0}).", python.getFullPathName());
            return {};
        }

        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        double fraction = 0.0;
        juce::String errorText;

        // Reading with a 50 ms limit doubles as the poll, so a silent script never holds up the
        // progress or the cancel.
        for (auto ended = false; ! ended;)
        {
            ended = child.readLines (50, [&] (const juce::String& line)
            {
                if (line.startsWith ("PROGRESS "))
                    fraction = line.fromFirstOccurrenceOf (" ", false, false).getDoubleValue();
                else if (line.startsWith ("ERROR "))
                    errorText = line.fromFirstOccurrenceOf (" ", false, false);
            }) < 0;

            const auto seconds = (juce::Time::getMillisecondCounterHiRes() - t0) / 1000.0;
            // Until the script reports a fraction, the bar creeps from 0.05 towards 0.5, reaching
            // about 0.33 after 8 s. Reported fractions fill the upper half, so 0.4 shows as 0.7.
            const auto overall = fraction > 0.0 ? 0.5 + 0.5 * std::min (fraction, 1.0) : 0.05 + 0.45 * (1.0 - std::exp (-seconds / 8.0));
            if (progress && ! progress (juce::jlimit (0.0, 1.0, overall)))
            {
                // The script must not outlive this call, as the temporary files it works on are
                // deleted on return.
                child.kill();
                return {};
            }
        }

        // The end of the output is not yet the end of the process, and the exit code is settled
        // only then.
        child.waitForExit (-1);
        const auto code = child.getExitCode();
        const auto output = child.getOutputRead().trim();
        // Either sign is enough: an ERROR line fails the run even with exit code 0.
        if (errorText.isNotEmpty() || code != 0)
        {
            Diagnostics::log ("Chord recognition failed (exit code " + juce::String (code) + "):\n" + output
                              + "\nPython: " + python.getFullPathName()
                              + "\nPATH: " + juce::SystemStats::getEnvironmentVariable ("PATH", {}));
            error = tr ("Finding the chords failed: {0}", errorText.isNotEmpty() ? errorText : output.getLastCharacters (600));
            return {};
        }

        if (progress)
            progress (1.0);
        // The WAV begins at the clamped start, so the script's times are relative to it and start
        // is the offset.
        return parse (JsonParser::parseFile (jsonFile.getFile()), rate, start);
    }

    std::vector<Annotation> ChordRecognizer::parse (const juce::var& json, double sampleRate, juce::int64 offset)
    {
        std::vector<Annotation> chords;
        auto* list = json["chords"].getArray();
        if (! (sampleRate > 0.0) || list == nullptr)
            return chords;

        for (auto& element : *list)
        {
            const auto label = element["chord"].toString().trim();
            // Dropped labels leave a gap that mergeRepeats may close: C, half a second of N, then
            // C again becomes one C across the whole stretch.
            if (label.isEmpty() || label == "N" || label == "X")
                continue;
            // At 44100 Hz, 1.5 s is sample 66150; with an offset of 44100 it lands at 110250.
            // Ranges that round to nothing are skipped.
            const auto a = (int64) std::llround (sampleRate * (double) element["start"]);
            const auto b = (int64) std::llround (sampleRate * (double) element["end"]);
            if (a < b)
                chords.push_back ({ { offset + a, offset + b }, label, 1.0f });
        }
        // mergeRepeats compares only with the item before, so the chords must be in order of their
        // start. Equal starts keep the script's order.
        std::stable_sort (chords.begin(), chords.end(), [] (auto& x, auto& y) { return x.range.getStart() < y.range.getStart(); });
        return mergeRepeats (chords, sampleRate);
    }
}
