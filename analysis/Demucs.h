#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** The stem-separation program (an outside tool the user installs) and the choice of its
        fine-tuned model. The application context owns one and rebuilds it when the user sets
        the program's path. A plain value; running the program is added with separation. */
    class Demucs
    {
    public:
        explicit Demucs (juce::File programToUse) : program (std::move (programToUse)) {}

        /** The configured file when it exists as a file, else the "demucs" tool of the
            separation environment, else the first "demucs" on the search path; an empty File
            when there is none. */
        static juce::File find (const juce::File& configured);

        /** May name a file that does not exist. */
        const juce::File& getProgram() const noexcept  { return program; }
        bool isInstalled() const                        { return program.existsAsFile(); }

        /** Part edits use the fine-tuned model (slower, better). */
        bool fineTuned = true;

    private:
        juce::File program;
    };
}
