#pragma once

#include "document/EditList.h"
#include "document/Progress.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace varn
{
    class ScratchSpace;

    /** The stem-separation program (an outside tool the user installs) and the choice of its
        fine-tuned model. The application context owns one and rebuilds it when the user sets
        the program's path.

        `run` and `separate` start the program through ToolProcess (an argument list, no
        shell), turn its console progress bars into a fraction and kill it on cancel; they
        block the calling background thread. One object serves one separation at a time.
    */
    class Demucs
    {
    public:
        explicit Demucs (juce::File programToUse) : program (std::move (programToUse)) {}

        /** The configured file when it exists as a file, else the "demucs" tool of the
            installed separation environment, else the first "demucs" on the search path; an
            empty File when there is none. */
        static juce::File find (const juce::File& configured);

        /** May name a file that does not exist. */
        const juce::File& getProgram() const noexcept  { return program; }
        bool isInstalled() const                        { return program.existsAsFile(); }

        /** Part edits use the fine-tuned model (slower, better). */
        bool fineTuned = true;

        //==============================================================================
        /** Runs the program with the arguments; true when it exited with 0. A cancel gives
            false with an empty error; a failure the last 8 lines it printed. */
        bool run (const juce::StringArray& arguments, const ProgressCallback& progress, juce::String& error) const;

        /** Separates the input file into outputFolder/model/<input name>/<stem>.wav, all stems or,
            with a stem named, that stem and the rest; tries the compute device first and the
            processor after a failure. Returns the stem files sorted, empty on failure. */
        juce::Array<juce::File> separate (const juce::File& input, const juce::File& outputFolder, const juce::String& model,
                                          const juce::String& stem, const ProgressCallback& progress, juce::String& error) const;

        /** The device the first try uses, for tests ("cpu" skips the second try). */
        static inline std::function<juce::String()> deviceForTesting;

        /** Progress of the current run, from the bars it prints. */
        double getProgress() const noexcept     { return progress; }
        int getPass() const noexcept            { return pass; }

    private:
        juce::File program;
        mutable double progress = 0.0;
        mutable int passes = 1, pass = 0;
    };

    /** A WAV file (Demucs' output) as scratch audio of exactly that channel count, rate and
        length: one channel is the average of the file's, more take the file's channel i (or
        its last); another rate is resampled; a short file is padded with silence. */
    std::optional<EditList> readAudioFileAs (const juce::File& file, int channels, double sampleRate, juce::int64 length,
                                             ScratchSpace& scratch, const ProgressCallback& progress, juce::String& error);
}
