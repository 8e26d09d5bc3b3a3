/*
 * Checks that words from a command line are split into options, files and an error, and that the
 * result survives being written as one line and read back. The helpers flatten a parsed line's
 * files and options into strings joined by "|", so a whole result can be compared with one
 * literal. The first test runs a table of cases; the second sends one line through toLine and
 * fromLine.
 */
#include <gtest/gtest.h>

#include "ui/shell/CommandLine.h"

using varn::CommandLine;

namespace
{
    // Relative names are resolved against this folder, so "a.wav" becomes
    // "/home/user/music/a.wav". The folder need not exist.
    const juce::File start ("/home/user/music");

    juce::String filesOf (const CommandLine& line)
    {
        juce::StringArray names;
        for (const auto& file : line.files)
            names.add (file.getFullPathName());
        return names.joinIntoString ("|");
    }

    // An option without a value appears as its bare name: "language=fr" for one with a value,
    // "help" for one without.
    juce::String optionsOf (const CommandLine& line)
    {
        juce::StringArray words;
        for (const auto& option : line.options)
            words.add (option.name + (option.value.isNotEmpty() ? "=" + option.value : juce::String()));
        return words.joinIntoString ("|");
    }
}

TEST (ShellCommandLine, ReadsOptionsAndFilesAsGnuProgramsDo)
{
    struct Case
    {
        juce::StringArray words;
        const char* options;
        const char* files;
        const char* error;
    };
    // After "--" words are files even with leading dashes, and a lone "-" is a file name too. The
    // word for the plug-in scanner yields neither an option, a file nor an error.
    const Case cases[] = {
        { { "a.wav", "/tmp/b c.wav" }, "", "/home/user/music/a.wav|/tmp/b c.wav", "" },
        { { "--language", "fr", "a.wav" }, "language=fr", "/home/user/music/a.wav", "" },
        { { "--language=fr", "a.wav" }, "language=fr", "/home/user/music/a.wav", "" },
        { { "--waveform-theme", "Graphite" }, "waveform-theme=Graphite", "", "" },
        { { "--", "--odd.wav", "-x.wav" }, "", "/home/user/music/--odd.wav|/home/user/music/-x.wav", "" },
        { { "a.wav", "--", "--scan-plugins" }, "", "/home/user/music/a.wav|/home/user/music/--scan-plugins", "" },
        { { "--scan-plugins" }, "scan-plugins", "", "" },
        { { "-h" }, "help", "", "" },
        { { "-" }, "", "/home/user/music/-", "" },
        { { "--varnPluginScanner:abc" }, "", "", "" },
        { { "--odd", "a.wav" }, "", "", "unrecognized option '--odd'" },
        { { "--odd=1" }, "", "", "unrecognized option '--odd'" },
        { { "-x" }, "", "", "invalid option -- 'x'" },
        { { "--language" }, "", "", "option '--language' requires an argument" },
        { { "--version=2" }, "", "", "option '--version' doesn't allow an argument" },
    };
    for (const auto& c : cases)
    {
        const auto line = CommandLine::parse (c.words, start);
        const auto what = c.words.joinIntoString (" ");
        EXPECT_EQ (line.error, juce::String (c.error)) << what;
        // A line with an error is checked for its message only, which is why those cases leave the
        // other two columns empty.
        if (line.error.isEmpty())
        {
            EXPECT_EQ (optionsOf (line), juce::String (c.options)) << what;
            EXPECT_EQ (filesOf (line), juce::String (c.files)) << what;
        }
    }
}

TEST (ShellCommandLine, AHandedOverLineReadsBackAsTheSameOptionsAndFullPaths)
{
    // Quotes, spaces, a backslash, a line break and a leading "--" are the characters that could
    // break a line when it is split again.
    const auto line = CommandLine::parse ({ "--language", "de", "take \"one\".wav", "--", "--two.wav", "/x/y z.aiff", "a\\b\nc.wav" }, start);
    ASSERT_TRUE (line.error.isEmpty());
    // fromLine is given no start folder, so the line has to carry full paths already.
    const auto back = CommandLine::fromLine (line.toLine());
    EXPECT_TRUE (back.error.isEmpty()) << back.error;
    EXPECT_EQ (optionsOf (back), "language=de");
    EXPECT_EQ (filesOf (back), "/home/user/music/take \"one\".wav|/home/user/music/--two.wav|/x/y z.aiff|/home/user/music/a\\b\nc.wav");
}
