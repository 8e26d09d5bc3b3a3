#pragma once

#include "helper/MusicUnderstanding.h"

namespace varn
{
    /** The music-analysis program: its command line, its JSON answer and its exit status.
        main() only passes the arguments in and writes the message out. */
    class MusicAnalysisProgram
    {
    public:
        struct Outcome
        {
            int exitStatus = 0;
            juce::String message; // for standard error, one line; empty on success
            juce::String output;  // for standard output (the help or the version)
        };

        /** Runs the program on the arguments after the program name; the version is what
            --version prints after the program's name. */
        static Outcome run (const juce::StringArray& arguments, const juce::String& version = {});

        //==============================================================================
        /** The answer as a JSON object: "bpm", "beats", "bars", "sections", "key", "keys". */
        static juce::var toJson (const MusicAnalysisResult& result);

        /** Compact JSON text; false with a message when a value has no JSON form. */
        static bool encode (const juce::var& object, juce::String& json, juce::String& error);

        /** "C major", "F# minor", "Bb major": the tonic's letter in upper case, its
            accidental as "b" or "#", then the mode. */
        static juce::String keyName (const KeySignature& key);

        static constexpr const char* usage = "usage: VarnMusicAnalysis <audio file> <output.json>";
        /** What --help prints: the usage and what the program does. */
        static const char* help();
    };
}
