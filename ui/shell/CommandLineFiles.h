#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** The files a command line names. Every token that is not an option ("--...") is a file;
        one given relative to the folder the program was started in is taken from there, so a
        start from a terminal opens what it names, and a later start that hands its line to the
        running program (started elsewhere) hands over full paths. */
    namespace CommandLineFiles
    {
        /** The line's words, options and files alike, each unquoted. */
        juce::StringArray tokensOf (const juce::String& commandLine);

        juce::Array<juce::File> named (const juce::String& commandLine, const juce::File& startFolder);

        /** The line with each file as its full path, quoted, and each option as it was. */
        juce::String withFullPaths (const juce::String& commandLine, const juce::File& startFolder);
    }
}
