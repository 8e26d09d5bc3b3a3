/*
 * Runs the analysis program as a separate process and judges it from outside, by its exit status,
 * its two output streams and the JSON file it leaves. Each test builds its input in a temporary
 * folder, passes the arguments to runProgram and compares the returned Run with what a
 * command-line user should see. The cases go from wrong arguments through a good file to damaged
 * audio and to outputs that cannot be written.
 */
#include <gtest/gtest.h>

#include "TestSignals.h"
#include "SanitizerBuild.h"
#include "TestSupport.h"
#include "TestPaths.h"

#include <sys/stat.h>

namespace
{
    // A status of -1 means the program did not start or was killed at the timeout, with both texts
    // left empty. It equals neither 0 nor 1, so a test expecting either one fails.
    struct Run
    {
        int status = -1;
        juce::String out, err;
    };

    /** Runs the program with its standard output and error kept apart; with a memory limit,
        in that much address space (a sanitizer's shadow memory needs more, so it runs without). */
    Run runProgram (const varn::test::TempFolder& temp, const juce::StringArray& arguments, int timeoutMs = 60000,
                    int memoryLimitKB = 0)
    {
       #if VARN_SANITIZED_BUILD
        // Zero leaves out the ulimit prefix built below.
        memoryLimitKB = 0;
       #endif
        // The shell truncates both files on each run, so a test that runs the program twice in one
        // folder reads the latest output and not a mixture.
        const auto out = temp.file ("stdout.txt"), err = temp.file ("stderr.txt");
        const auto limit = memoryLimitKB > 0 ? "ulimit -v " + juce::String (memoryLimitKB) + "; " : juce::String();
        // After the script, sh takes the next argument as $0, here the program's path, and the
        // rest as "$@", so names with spaces arrive unsplit. The limit is set in the shell and
        // survives exec. Because exec replaces the shell, the exit code and a kill belong to the
        // program itself.
        juce::StringArray command { "/bin/sh", "-c", limit + "exec \"$0\" \"$@\" >'" + out.getFullPathName()
                                                         + "' 2>'" + err.getFullPathName() + "'",
                                    varn::test::musicAnalysisProgram() };
        command.addArray (arguments);

        juce::ChildProcess process;
        Run run;
        // Flags of 0 ask JUCE for no pipes, since the shell already sends both streams to files.
        if (! process.start (command, 0))
            return run;

        if (! process.waitForProcessToFinish (timeoutMs))
        {
            process.kill();
            return run;
        }

        run.status = (int) process.getExitCode();
        run.out = out.loadFileAsString();
        run.err = err.loadFileAsString();
        return run;
    }
}

TEST (VarnMusicAnalysisCommand, WrongArgumentCountsPrintTheUsageAndExitOne)
{
    varn::test::TempFolder temp;
    // None, one and three: the program takes two. The test creates none of these files, and the
    // answer has to be the usage line rather than a complaint about opening one.
    for (const auto& arguments : { juce::StringArray {}, juce::StringArray { "a.wav" },
                                   juce::StringArray { "a.wav", "b.json", "c.json" } })
    {
        const auto run = runProgram (temp, arguments);
        EXPECT_EQ (run.status, 1);
        EXPECT_EQ (run.err, "usage: VarnMusicAnalysis <audio file> <output.json>\n");
        EXPECT_TRUE (run.out.isEmpty());
    }
}

TEST (VarnMusicAnalysisCommand, HelpAndVersionAnswerOnStandardOutputWithStatusZero)
{
    varn::test::TempFolder temp;
    struct Case { const char* argument; const char* starts; };
    for (const auto& c : { Case { "--help", "Usage: VarnMusicAnalysis [--] AUDIO-FILE OUTPUT.json\n" },
                           Case { "-h", "Usage: VarnMusicAnalysis [--] AUDIO-FILE OUTPUT.json\n" },
                           Case { "--version", "VarnMusicAnalysis " } })
    {
        const auto run = runProgram (temp, { c.argument });
        EXPECT_EQ (run.status, 0) << c.argument;
        EXPECT_TRUE (run.out.startsWith (c.starts)) << c.argument << ": " << run.out;
        EXPECT_TRUE (run.err.isEmpty()) << c.argument << ": " << run.err;
    }
    // Trimming drops the line's newline. The pattern needs two dots after the name, so 1.2.3 would
    // pass and 1.2 would not; false keeps the comparison case-sensitive.
    EXPECT_TRUE (runProgram (temp, { "--version" }).out.trim().matchesWildcard ("VarnMusicAnalysis *.*.*", false));
}

TEST (VarnMusicAnalysisCommand, AnUnreadableInputExitsOneWithAMessageAndNoOutput)
{
    varn::test::TempFolder temp;
    const auto input = temp.file ("broken.wav");
    // An assertion, because with the file missing the program could fail for that reason and the
    // test would prove nothing about unreadable content.
    ASSERT_TRUE (input.replaceWithText ("RIFF, but not really"));
    const auto output = temp.file ("answer.json");

    const auto run = runProgram (temp, { input.getFullPathName(), output.getFullPathName() });
    EXPECT_EQ (run.status, 1);
    EXPECT_TRUE (run.err.contains (input.getFullPathName())) << run.err;
    // Needed beside the next check: for an empty text indexOfChar gives -1 and the length minus
    // one is also -1, so that check alone would accept no message at all.
    EXPECT_TRUE (run.err.endsWith ("\n"));
    EXPECT_EQ (run.err.indexOfChar ('\n'), run.err.length() - 1); // one line
    EXPECT_FALSE (output.exists());
}

TEST (VarnMusicAnalysisCommand, WritesCompactJsonAndNothingElse)
{
    namespace signals = varn::test::signals;
    varn::test::TempFolder temp;
    const auto input = temp.file ("music.wav");
    ASSERT_TRUE (signals::writeWav (input, signals::chords (signals::aMinorCadence(), 0.5, 4, 44100.0), 44100.0, 2));
    const auto output = temp.file ("answer.json");

    const auto run = runProgram (temp, { input.getFullPathName(), output.getFullPathName() });
    ASSERT_EQ (run.status, 0) << run.err;
    EXPECT_TRUE (run.err.isEmpty());
    EXPECT_TRUE (run.out.isEmpty());

    const auto text = output.loadFileAsString();
    EXPECT_FALSE (text.containsChar ('\n'));
    const auto json = juce::JSON::parse (text);
    ASSERT_TRUE (json.isObject()) << text;

    // JUCE parses 120 as an integer and 120.0 as a double, so the tempo must be written with its
    // decimal point even when it is whole.
    EXPECT_TRUE (json["bpm"].isDouble());
    for (auto* list : { "beats", "bars", "sections", "keys" })
        EXPECT_TRUE (json[list].isArray()) << list;
    EXPECT_EQ (json["key"].toString(), "A minor");
    // Stops here on an empty list, before the first entry is read. An entry begins with a number
    // followed by the key's name.
    ASSERT_GE (json["keys"].size(), 1);
    EXPECT_TRUE (json["keys"][0][0].isDouble());
    EXPECT_TRUE (json["keys"][0][1].isString());
}

TEST (VarnMusicAnalysisCommand, HostileFilesEndWithinSecondsWithAnAnswerOrOneMessageLine)
{
    // Files that once hung the program (an iXML chunk), analysed a declared length of hours
    // that a few kilobytes do not hold, aborted it (a negative channel count), had it ask for
    // gigabytes (a declared chunk size) or stalled it (a marker count read past its chunk).
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("../audio/hostile");
    // Status 0 means the program still answers despite the damage, 1 that it refuses. Both are
    // pinned, so a file that changes from one to the other fails the test too.
    const struct { const char* name; int status; } cases[] = {
        { "ixml-hang.wav",           0 },
        { "juce-ixml-overread.wav",  1 },
        { "huge-declared-16.wav",    0 },
        { "huge-declared.wav",       0 },
        { "aiff-mark-65535.aiff",    0 },
        { "negative-channels.aiff",  1 },
        { "helper-wav-bext-4gb.wav", 1 },    // a broadcast chunk declaring four gigabytes, and no sound
        { "aiff-inst-4gb.aiff",      0 },    // an instrument chunk declaring four gigabytes
        { "aiff-empty-mark-65535.aiff", 0 }, // an empty marker chunk before a count of 65,535
    };

    for (const auto& c : cases)
    {
        // A new folder for each file, so an answer left by an earlier case cannot be taken for
        // this one's.
        varn::test::TempFolder temp;
        const auto input = folder.getChildFile (c.name);
        // The folder is found from the working directory. Started elsewhere, the test stops here
        // instead of counting a missing file as a refusal.
        ASSERT_TRUE (input.existsAsFile()) << c.name;
        const auto output = temp.file ("answer.json");
        // In the address space where a reader asking for gigabytes gets none.
        const auto run = runProgram (temp, { input.getFullPathName(), output.getFullPathName() }, 10000, 3000000);
        // A run that outlasts its ten seconds comes back as -1 and fails here.
        EXPECT_EQ (run.status, c.status) << c.name << ": " << run.err;

        if (run.status == 0)
        {
            EXPECT_TRUE (run.err.isEmpty()) << c.name;
            EXPECT_TRUE (juce::JSON::parse (output.loadFileAsString()).isObject()) << c.name;
        }
        else
        {
            EXPECT_EQ (run.err.indexOfChar ('\n'), run.err.length() - 1) << c.name << ": " << run.err;
            EXPECT_FALSE (output.exists()) << c.name;
        }
    }
}

TEST (VarnMusicAnalysisCommand, OnlyARegularFileOrANewNameIsWritten)
{
    namespace signals = varn::test::signals;
    varn::test::TempFolder temp;
    const auto input = temp.file ("music.wav");
    ASSERT_TRUE (signals::writeWav (input, signals::chords ({ { 69 } }, 0.5, 1, 44100.0), 44100.0));
    const auto fifo = temp.file ("pipe.json");
    // Opening a pipe for writing waits until somebody reads it, and nobody does here. A program
    // that opened it before looking at its type would hang until the timeout.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);

    // A pipe (as a device node would be) stays what it is.
    auto run = runProgram (temp, { input.getFullPathName(), fifo.getFullPathName() });
    EXPECT_EQ (run.status, 1);
    EXPECT_EQ (run.err, "Cannot write " + fifo.getFullPathName().quoted() + ": it is not a regular file.\n");
    struct stat info;
    // Asks for the type and not just for existence, so a regular file moved over the pipe's name
    // would be noticed.
    ASSERT_EQ (::stat (fifo.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));

    // A folder nobody may write into: the message is the only line.
    const juce::File readOnly ("/proc/varn-answer.json");
    run = runProgram (temp, { input.getFullPathName(), readOnly.getFullPathName() });
    EXPECT_EQ (run.status, 1);
    EXPECT_EQ (run.err, "Cannot write " + readOnly.getFullPathName().quoted() + ": the file could not be written.\n");
}
