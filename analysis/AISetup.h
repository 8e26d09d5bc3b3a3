#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** Where the Python tools live in the AI folder and whether one is installed. What is
        installed is decided only by what is on disk: an environment counts when its tool
        exists and its "varn-requirements.txt" holds exactly its pinned list, the chord model
        when its file has exactly the published size. */
    class AISetup
    {
    public:
        /** One Python environment under AI/"envs". */
        struct Environment
        {
            juce::String name;          // folder name
            juce::String title;         // shown to the user through tr
            juce::String tool;          // the program in "bin" that proves it works
            juce::String requirements;  // the pinned list, byte for byte as written to disk
            bool cpuOnly = false;
        };

        /** The AI folder: VARN_AI_DIR when it is an absolute path, else "AI" in the data folder. */
        static juce::File getDirectory();

        static const Environment& getSeparation();
        static const Environment& getGenerate();
        static const Environment& getChords();

        /** The compute device an environment's tools use: "cuda" where the NVIDIA driver is
            loaded, else "cpu". */
        static juce::String getDevice (const Environment& environment);

        static juce::File getEnvironmentDirectory (const Environment& environment);
        static juce::File getTool (const Environment& environment, const juce::String& toolName);
        static juce::File getPython (const Environment& environment);
        static bool isInstalled (const Environment& environment);

        /** The generation model's folder; it counts as installed once "varn-complete" is in it. */
        static juce::File getStableAudioDirectory();
        static bool isStableAudioInstalled();

        static juce::File getChordModelFile();
        static bool isChordModelInstalled();
        static constexpr juce::int64 chordModelBytes = 27523646;

        AISetup() = delete;
    };
}
