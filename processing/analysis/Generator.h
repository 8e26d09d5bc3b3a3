#pragma once

#include "document/EditList.h"
#include "document/Progress.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace varn
{
    class ScratchSpace;

    /** Where the program keeps its own data and its AI tools, and the generation of new audio
        from a description with Stable Audio Open.

        Generation runs the embedded script (written into the AI folder at every run) with the
        Python of the installed "generate" environment as a child process with an argument list,
        reads its STATUS, PROGRESS and ERROR lines, and reads the versions it leaves in a scratch
        folder of its own, which is gone when `generate` returns. The folders live with the
        analysis core; generation itself is built with the analysis library (analysis/Generator.cpp).
    */
    class Generator
    {
    public:
        /** The program's data folder: the parent of VARN_AI_DIR when that is an absolute
            path to a folder that the user owns and no one else can write (or, while it does
            not exist, whose nearest existing ancestor is such a folder), else "Varn" in the
            user's data folder ($XDG_DATA_HOME, or ~/.local/share). Not created here. */
        static juce::File getVarnDataDirectory();

        /** The AI folder: VARN_AI_DIR when that is an absolute path, else "AI" in the data folder. */
        static juce::File getAIDirectory();

        //==============================================================================
        struct Request
        {
            juce::String prompt;
            juce::String negative;          // what to avoid; may be empty
            double seconds = 5.0;
            int variations = 3;
            int seed = 0;                   // 0: a new random seed for each version, else seed + i
            int steps = 100;
            juce::String model = "stabilityai/stable-audio-open-1.0";   // or a folder
        };

        /** The versions, each of exactly that channel count, rate and length in new scratch
            audio; empty on failure (with an error) or cancel (without). Blocks a worker thread. */
        std::vector<EditList> generate (const Request& request, int channels, double sampleRate, juce::int64 length,
                                        ScratchSpace& scratch, const ProgressCallback& progress, juce::String& error,
                                        const std::function<void (const juce::String&)>& status) const;

        /** The embedded generation script. */
        static const char* getHelperScript();

        /** The generate environment's Python when it is installed, else AI/"venv"/"bin"/"python";
            existence not checked. */
        static juce::File findPython();

        /** Whether a model host login is there for the generation's downloads, found as the
            host's own tools find it: HF_TOKEN, else the token file at HF_TOKEN_PATH, else "token"
            in HF_HOME, else in "huggingface" of the user's cache folder ($XDG_CACHE_HOME, or
            ~/.cache). */
        static bool hasModelHostToken();
    };

    /** The RMS of a range over every channel; 0 for an empty range. */
    float measureRms (const EditList& audio, juce::Range<juce::int64> range);

    /** A copy scaled to the target RMS, but no further than keeps its peak within the ceiling;
        an unchanged copy of silence; nothing when the scratch disk fails. */
    std::optional<EditList> matchLevel (const EditList& audio, float targetRms, float ceiling, ScratchSpace& scratch);
}
