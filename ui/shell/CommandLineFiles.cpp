/*
 * Splits a quoted command line into words and tells options from files by a leading "--". One
 * function returns the files, and another returns the whole line with the files made absolute, so
 * that a process in another folder can read it.
 */
#include "ui/shell/CommandLineFiles.h"

namespace varn
{
    namespace
    {
        // "--" itself counts as an option and does not end the options, while "-x" counts as a
        // file.
        bool isOption (const juce::String& token) { return token.startsWith ("--"); }

        juce::File fileOf (const juce::String& token, const juce::File& startFolder)
        {
            return juce::File::isAbsolutePath (token) ? juce::File (token) : startFolder.getChildFile (token);
        }
    }

    juce::StringArray CommandLineFiles::tokensOf (const juce::String& commandLine)
    {
        auto tokens = juce::StringArray::fromTokens (commandLine, true);
        for (auto& token : tokens)
            token = token.unquoted();
        tokens.removeEmptyStrings();
        return tokens;
    }

    juce::Array<juce::File> CommandLineFiles::named (const juce::String& commandLine, const juce::File& startFolder)
    {
        juce::Array<juce::File> files;
        for (const auto& token : tokensOf (commandLine))
            if (! isOption (token))
                files.add (fileOf (token, startFolder));
        return files;
    }

    juce::String CommandLineFiles::withFullPaths (const juce::String& commandLine, const juce::File& startFolder)
    {
        juce::StringArray out;
        for (const auto& token : tokensOf (commandLine))
            out.add (isOption (token) ? token.quoted() : fileOf (token, startFolder).getFullPathName().quoted());
        return out.joinIntoString (" ");
    }
}
