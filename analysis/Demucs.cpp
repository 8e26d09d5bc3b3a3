/*
 * Finds an outside stem-separation program, runs it as a child process and turns its WAV output
 * into scratch audio. Work passes from find, which picks the executable, to separate, which builds
 * the command line and hands it to run; readAudioFileAs then converts one output file per call.
 * While run reads the console it updates the progress and pass members that separate has reset
 * beforehand, so a second separation on the same object would disturb the first. A failed result
 * with an empty error stands for a cancel, and separate relies on this to decide whether to try
 * again.
 */
#include "analysis/Demucs.h"

#include "analysis/AISetup.h"
#include "document/Localization.h"
#include "document/ScratchSpace.h"
#include "document/WorkspaceWriter.h"
#include "platform/ToolProcess.h"
#include "processing/Resampler.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace varn
{
    juce::File Demucs::find (const juce::File& configured)
    {
        if (configured != juce::File() && configured.existsAsFile())
            return configured;

        // The separation environment that the AI set-up installs.
        if (const auto& environment = AISetup::getSeparation(); AISetup::isInstalled (environment))
            return AISetup::getTool (environment, "demucs");

        juce::StringArray places;
        places.addTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {});
        places.removeEmptyStrings();
        // This folder goes last, so a copy found through PATH wins over one here.
        places.add (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/bin").getFullPathName());
        for (const auto& place : places)
        {
            if (! juce::File::isAbsolutePath (place))
                continue; // a relative entry would move with the working folder
            const auto candidate = juce::File (place).getChildFile ("demucs");
            if (candidate.existsAsFile())
                return candidate;
        }
        return {};
    }

    //==============================================================================
    bool Demucs::run (const juce::StringArray& arguments, const ProgressCallback& report, juce::String& error) const
    {
        juce::StringArray command { program.getFullPathName() };
        command.addArray (arguments);
        ToolProcess process;
        if (! process.start (command))
        {
            error = tr ("Varn couldn't run Demucs ({0}).", program.getFullPathName());
            return false;
        }

        juce::String messages;
        // Turns a refusal from the callback into a cancel: the child is killed, and error is
        // emptied because separate takes a failed run that has a message as worth a second try.
        const auto tell = [&]
        {
            if (reportProgress (report, juce::jlimit (0.0, 1.0, progress)))
                return true;
            process.kill();
            error.clear();
            return false;
        };

        for (;;)
        {
            const auto got = process.readLines (50, [&] (const juce::String& line)
            {
                if (line.contains ("%|"))
                {
                    // A bar that starts again over more than half a pass is the next pass.
                    const auto percent = line.upToFirstOccurrenceOf ("%", false, false).trim().getDoubleValue() / 100.0;
                    // With 4 passes, a first bar at 100% gives a progress of 0.25, which scales
                    // back to 1.0 of the current pass. A following bar at 0% is below 1.0 - 0.5,
                    // so pass becomes 1 and the progress stays at (0 + 1) / 4 = 0.25 instead of
                    // falling to 0. Smaller steps back count as the same pass.
                    if (pass + 1 < passes && percent < (progress * passes - pass) - 0.5)
                        ++pass;
                    progress = (percent + pass) / passes;
                }
                else if (line.isNotEmpty())
                {
                    // Bars are left out here, so they can't crowd the real messages out of the few
                    // lines shown after a failure.
                    messages << line << "\n";
                }
            });
            if (got > 0)
            {
                if (! tell())
                    return false;
                // Reads again before looking at the exit state, so lines still waiting when the
                // program ends are collected first.
                continue;
            }

            if (got < 0 || ! process.isRunning())
            {
                // Reading can end before the process does, so the exit code is asked for only
                // after this wait.
                process.waitForExit (-1);
                if (process.getExitCode() == 0)
                    return true;
                auto text = messages.trim();
                if (text.isEmpty())
                    text = process.getOutputRead().trim();
                auto lines = juce::StringArray::fromLines (text);
                // Keeps the tail: 20 lines lose the first 12, while 5 lines give max (0, -3) = 0
                // and stay whole.
                lines.removeRange (0, std::max (0, lines.size() - 8));
                error = tr ("Demucs reported an error:\n\n{0}", lines.joinIntoString ("\n"));
                return false;
            }
            // An empty read still reaches the callback, so a cancel works while the program prints
            // nothing.
            if (! tell())
                return false;
        }
    }

    juce::Array<juce::File> Demucs::separate (const juce::File& input, const juce::File& outputFolder, const juce::String& model,
                                              const juce::String& stem, const ProgressCallback& report, juce::String& error) const
    {
        if (! program.existsAsFile())
        {
            error = tr ("Demucs isn't installed.");
            return {};
        }
        // These are reset here because run doesn't do it, and its pass detection compares each bar
        // with the progress so far. The fine-tuned model counts as four passes, each worth a
        // quarter of the progress.
        progress = 0.0;
        pass = 0;
        passes = model == "htdemucs_ft" ? 4 : 1;

        juce::StringArray arguments;
        if (stem.isNotEmpty())
            arguments.add ("--two-stems=" + stem);
        arguments.addArray ({ "-n", model, "--float32", "-o", outputFolder.getFullPathName() });

        const auto device = deviceForTesting ? deviceForTesting() : AISetup::getDevice (AISetup::getSeparation());
        bool done = false;
        if (device != "cpu")
        {
            // The device goes into a copy, so the plain arguments can be used again for the
            // processor.
            auto onDevice = arguments;
            onDevice.addArray ({ "-d", device, input.getFullPathName() });
            done = run (onDevice, report, error);
            // A cancel ends here; only a failure with a message goes on to the second try.
            if (! done && error.isEmpty())
                return {};
            progress = 0.0;
            pass = 0;
        }
        if (! done)
        {
            arguments.addArray ({ "-d", "cpu", input.getFullPathName() });
            if (! run (arguments, report, error))
                return {};
        }

        // The output sits in a folder per model and input: take.wav run through htdemucs is looked
        // for in htdemucs/take.
        auto files = outputFolder.getChildFile (model).getChildFile (input.getFileNameWithoutExtension())
                         .findChildFiles (juce::File::findFiles, false, "*.wav");
        files.sort();
        if (files.isEmpty())
            error = tr ("Demucs finished but didn't produce the expected output.");
        return files;
    }

    //==============================================================================
    std::optional<EditList> readAudioFileAs (const juce::File& file, int channels, double sampleRate, juce::int64 length,
                                             ScratchSpace& scratch, const ProgressCallback& progress, juce::String& error)
    {
        juce::WavAudioFormat wav;
        auto stream = file.createInputStream();
        // Ownership of the stream passes to createReaderFor, and true makes it delete the stream
        // even when it can't make a reader.
        std::unique_ptr<juce::AudioFormatReader> reader (stream != nullptr ? wav.createReaderFor (stream.release(), true) : nullptr);
        if (reader == nullptr || channels < 1)
        {
            error = tr ("Varn couldn't read Demucs' output.");
            return {};
        }

        // Pulls the file's frames, its channels folded or spread to the wanted count.
        const auto fileChannels = (int) reader->numChannels;
        juce::int64 position = 0;
        juce::AudioBuffer<float> fileBlock;
        // Feeds the resampler, or the block loop directly when the rates match. Each call moves
        // position on, so the file is read once from front to back, and 0 marks its end.
        Resampler::InputCallback pull = [&] (float* const* destination, int maxFrames)
        {
            const auto frames = (int) std::min<juce::int64> (maxFrames, reader->lengthInSamples - position);
            if (frames <= 0)
                return 0;
            fileBlock.setSize (fileChannels, frames, false, false, true);
            reader->read (&fileBlock, 0, frames, position, true, true);
            position += frames;
            for (int c = 0; c < channels; ++c)
            {
                if (channels == 1)
                {
                    juce::FloatVectorOperations::copy (destination[0], fileBlock.getReadPointer (0), frames);
                    for (int f = 1; f < fileChannels; ++f)
                        juce::FloatVectorOperations::add (destination[0], fileBlock.getReadPointer (f), frames);
                    // Dividing by the channel count keeps the level in range: 0.8 and 0.4 give
                    // 0.6, not 1.2.
                    juce::FloatVectorOperations::multiply (destination[0], 1.0f / (float) fileChannels, frames);
                }
                else
                {
                    // A stereo file spread to 4 channels supplies its channels 0, 1, 1, 1.
                    juce::FloatVectorOperations::copy (destination[c], fileBlock.getReadPointer (std::min (c, fileChannels - 1)), frames);
                }
            }
            return frames;
        };

        std::unique_ptr<Resampler> resampler;
        // The callback refers to the reader, position and fileBlock, so the resampler is declared
        // after them and destroyed before them.
        if (! juce::approximatelyEqual (reader->sampleRate, sampleRate))
            resampler = Resampler::create (channels, reader->sampleRate, sampleRate, pull);

        auto writer = scratch.createWriter (channels, sampleRate);
        // Set in advance for the failing returns below; a cancel and a success empty it again.
        error = tr ("Varn couldn't write to the scratch disk.");
        if (writer == nullptr)
            return {};

        constexpr int blockFrames = 65536;
        juce::AudioBuffer<float> block (channels, blockFrames);
        for (juce::int64 written = 0; written < length;)
        {
            const auto frames = (int) std::min<juce::int64> (blockFrames, length - written);
            // The whole block is written even when the source ends early, so the cleared rest
            // becomes the silent padding.
            block.clear();
            int got = 0;
            // One call may deliver fewer frames than asked, so the pointers advance by got until
            // the block is full or the source runs out.
            while (got < frames)
            {
                float* destination[64];
                for (int c = 0; c < channels && c < 64; ++c)
                    destination[c] = block.getWritePointer (c, got);
                const auto n = resampler != nullptr ? resampler->process (destination, frames - got) : pull (destination, frames - got);
                if (n <= 0)
                    break;
                got += n;
            }
            if (! writer->write (block, 0, frames))
                return {};
            written += frames;
            if (! reportProgress (progress, (double) written / (double) std::max<juce::int64> (1, length)))
            {
                error.clear();
                return {};
            }
        }

        const auto workspace = writer->finish();
        if (workspace == nullptr)
            return {};
        error.clear();
        return EditList::fromWorkspace (workspace);
    }
}
