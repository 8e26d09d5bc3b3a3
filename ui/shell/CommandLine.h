#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace varn
{
    /** A start's command line, read as GNU programs read theirs: "--name=value" or "--name value"
        for an option that takes a value, "--" ends the options (all after it are files, whatever
        their names), and an option the program doesn't know is an error, not a file or nothing.
        A file given relative to the folder the program was started in is taken from there, so a
        start from a terminal opens what it names, and a later start that hands its line to the
        running program (started elsewhere) hands over full paths. Any thread.
    */
    struct CommandLine
    {
        struct Option
        {
            juce::String name, value;   // name without its dashes
        };

        std::vector<Option> options;
        juce::Array<juce::File> files;
        /** Empty, or what is wrong with the line ("unrecognized option '--odd'"). */
        juce::String error;

        //==============================================================================
        /** The words as the program got them, without its own name. */
        static CommandLine parse (const juce::StringArray& arguments, const juce::File& startFolder);

        /** The words of a line as a shell would split it, each unquoted. */
        static juce::StringArray wordsOf (const juce::String& quotedLine);

        /** A line that `fromLine` reads back as the same options and files, the files as full paths. */
        juce::String toLine() const;
        /** Reads a line made by `toLine` (one handed over by a later start). */
        static CommandLine fromLine (const juce::String& line);

        //==============================================================================
        bool has (const juce::String& name) const;
        /** The values given to the option, in order. */
        juce::StringArray valuesOf (const juce::String& name) const;

        /** The options the program knows, for --help and the manual page. */
        static const char* usage();
    };
}
