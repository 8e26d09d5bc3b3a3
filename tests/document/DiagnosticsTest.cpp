/*
 * Tests the run log, the running marker and the crash file across whole runs, partly within this
 * process and partly in a helper program that is made to wait or die. OpenRun wraps start and
 * stop; what a run left behind is judged by opening another over the same folder and asking about
 * the last one. Other tests log messages that quote paths and file names and check what reaches
 * the log and the error hook. The open run and the hook are shared state in Diagnostics, so each
 * test ends its runs and takes out the hook it set.
 */
#include "document/Diagnostics.h"
#include "TestSupport.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves it to the program to declare environ.
extern char** environ;

namespace varn
{
    namespace
    {
        const juce::File crashChild (test::crashChildProgram());

        // Returns the child's process id, or -1 when it couldn't be started. The caller has to
        // reap the child, which waitForSignal does.
        pid_t spawnChild (const juce::File& folder, const char* mode)
        {
            const auto program = crashChild.getFullPathName().toStdString();
            const auto path = folder.getFullPathName().toStdString();
            // The list must end with a null pointer. Its strings point into program and path, so
            // those have to live until posix_spawn returns.
            char* args[] = { const_cast<char*> (program.c_str()), const_cast<char*> (path.c_str()),
                             const_cast<char*> (mode), nullptr };
            pid_t pid = 0;
            // posix_spawn reports a failure by returning an error number, not through -1 and
            // errno.
            return posix_spawn (&pid, program.c_str(), nullptr, nullptr, args, environ) == 0 ? pid : -1;
        }

        /** The signal the child died by, or -1 when it exited. */
        int waitForSignal (pid_t pid)
        {
            int status = 0;

            // waitpid blocks until the child is gone and reaps it. A failed wait gives -1 as well,
            // which equals no signal number, so the caller's comparison fails.
            if (waitpid (pid, &status, 0) != pid || ! WIFSIGNALED (status))
                return -1;

            return WTERMSIG (status);
        }

        juce::String readLog (const juce::File& folder)
        {
            return folder.getChildFile (Diagnostics::logFileName).loadFileAsString();
        }

        /** Whether the log holds the message as a line of its own behind the time. */
        bool hasLine (const juce::String& log, const juce::String& message)
        {
            // A line such as "12:34:56 Quit." is split after its first 9 characters, eight of time
            // and a space. The rest must equal the message exactly, so a line with more text
            // behind it doesn't count.
            for (const auto& line : juce::StringArray::fromLines (log))
                if (std::regex_match (line.substring (0, 9).toStdString(), std::regex ("\\d\\d:\\d\\d:\\d\\d "))
                    && line.substring (9) == message)
                    return true;

            return false;
        }

        /** A run of this process in the folder, ended with stop() when it goes. */
        struct OpenRun
        {
            explicit OpenRun (const juce::File& folder) { Diagnostics::start (folder, "Varn 8.0.0 (553)", "8.0.0 (553)"); }
            ~OpenRun() { Diagnostics::stop(); }
        };
    }

    TEST (Diagnostics, FirstRunLogsTheBannerAndStartAndAQuitRemovesTheMarker)
    {
        test::TempFolder temp;
        const auto folder = temp.file ("logs");
        const auto marker = folder.getChildFile (Diagnostics::runningMarkerName);

        // The run isn't open yet, so this message must be dropped, not saved up for the log of the
        // run that follows.
        Diagnostics::log ("before the run");

        {
            OpenRun run (folder);
            EXPECT_FALSE (Diagnostics::lastRunEndedUnexpectedly());
            EXPECT_FALSE (Diagnostics::lastRunCrashed());
            ASSERT_TRUE (marker.existsAsFile());
            // The marker holds the start time in milliseconds as text; the check accepts a minute
            // either way.
            EXPECT_NEAR ((double) marker.loadFileAsString().getLargeIntValue(), (double) juce::Time::currentTimeMillis(), 60000.0);
        }

        Diagnostics::log ("after the run");
        EXPECT_FALSE (marker.exists());

        const auto text = readLog (folder);
        EXPECT_TRUE (text.contains ("Varn 8.0.0 (553)"));
        // The start line ends in two texts and a whole number of GB, and the pattern takes either
        // kind of line end.
        EXPECT_TRUE (std::regex_search (text.toStdString(), std::regex ("\\n\\d\\d:\\d\\d:\\d\\d Started\\. .+, .+, \\d+ GB\\r?\\n")));
        EXPECT_TRUE (hasLine (text, "Quit."));
        EXPECT_FALSE (text.contains ("before the run"));
        EXPECT_FALSE (text.contains ("after the run"));
        EXPECT_FALSE (text.contains ("The last run"));

        // The next run keeps this one's log aside and finds that it ended.
        {
            OpenRun run (folder);
            EXPECT_FALSE (Diagnostics::lastRunEndedUnexpectedly());
        }

        // The second run's own lines went to a fresh log, so the first one must be equal here down
        // to its last character.
        EXPECT_EQ (folder.getChildFile (Diagnostics::previousLogFileName).loadFileAsString(), text);
    }

    TEST (Diagnostics, APathUnderTheHomeFolderIsLoggedFromTildeAndTheUsersOtherFoldersByName)
    {
        // The folders' names may be the user's, and the log goes out with reports: the home
        // folder is "~", and the settings, data, cache and state folders kept elsewhere (here
        // in a folder named after the user) are written by their variable's name.
        test::TempFolder temp;
        const auto folder = temp.file ("logs");
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
        const auto elsewhere = temp.file ("alice").getFullPathName();
        struct Case { const char* variable; juce::String value; };
        // The data folder lies inside the config folder, so the longest matching path has to win:
        // otherwise the third message would read $XDG_CONFIG_HOME/data/Varn. The state folder lies
        // under home, and there the tilde wins over the variable's name.
        const Case folders[] = { { "XDG_CONFIG_HOME", elsewhere + "/config" }, { "XDG_DATA_HOME", elsewhere + "/config/data" },
                                 { "XDG_CACHE_HOME", elsewhere + "/cache" }, { "XDG_STATE_HOME", home + "/state" } };
        // The variables are set before the run starts, and the vector holds their guards until the
        // test ends.
        std::vector<std::unique_ptr<test::ScopedEnvironment>> set;
        for (const auto& f : folders)
            set.push_back (std::make_unique<test::ScopedEnvironment> (f.variable, f.value.toRawUTF8()));
        {
            OpenRun run (folder);
            Diagnostics::log ("Damaged settings set aside as " + home + "/.config/Varn/old.settings");
            Diagnostics::log ("Damaged settings set aside as " + elsewhere + "/config/Varn/Varn (damaged).settings");
            // Two paths in one message, the first ended by a colon and the second by a space, must
            // both be found.
            Diagnostics::log ("The data folder stays in " + elsewhere + "/config/data/Varn: " + elsewhere + "/cache (above VARN_AI_DIR)");
            Diagnostics::log ("State in " + home + "/state/Varn");
        }
        const auto logged = readLog (folder);
        for (const auto* line : { "Damaged settings set aside as ~/.config/Varn/old.settings",
                                  "Damaged settings set aside as $XDG_CONFIG_HOME/Varn/Varn (damaged).settings",
                                  "The data folder stays in $XDG_DATA_HOME/Varn: $XDG_CACHE_HOME (above VARN_AI_DIR)",
                                  "State in ~/state/Varn" })
            EXPECT_TRUE (hasLine (logged, line)) << line << "\n" << logged;
        EXPECT_FALSE (logged.contains (home + "/")) << logged;
        EXPECT_FALSE (logged.contains ("alice")) << logged;
    }

    TEST (Diagnostics, ErrorShownLogsTheFirstLineAndCallsTheHookWithTheTitle)
    {
        test::TempFolder temp;
        juce::StringArray titles;

        {
            OpenRun run (temp.get());
            // The hook captures a local by reference, so it has to be taken out before titles goes
            // away.
            Diagnostics::setOnErrorShown ([&] (const juce::String& title) { titles.add (title); });
            Diagnostics::errorShown ("Title", "first line\nsecond line");
            Diagnostics::setOnErrorShown ({});
            Diagnostics::errorShown ("Unheard", "text");
        }

        const auto text = readLog (temp.get());
        EXPECT_TRUE (hasLine (text, "Error shown: Title: first line"));
        EXPECT_FALSE (text.contains ("second line"));
        EXPECT_EQ (titles, juce::StringArray ("Title"));
    }

    // The log and the usage counts go out with reports: no file name or path reaches them.
    TEST (Diagnostics, ErrorsAreLoggedAndCountedWithoutTheNamesTheyQuote)
    {
        test::TempFolder temp;
        juce::StringArray titles;

        {
            OpenRun run (temp.get());
            Diagnostics::setOnErrorShown ([&] (const juce::String& title) { titles.add (title); });
            // Text between quotes becomes "...", in the title as in the message.
            Diagnostics::errorShown ("Unable to Add \"secret_interview_john.wav\"",
                                     "The file \"/home/j/secret_interview_john.wav\" doesn't exist.");
            // A path without quotes is replaced only up to the next space, so the word "now."
            // survives.
            Diagnostics::errorShown ("Unable to Save", "Varn couldn't write to /home/j/secret_interview_john.wav now.");
            Diagnostics::setOnErrorShown ({});
        }

        const auto text = readLog (temp.get());
        EXPECT_FALSE (text.contains ("secret_interview")) << text;
        EXPECT_TRUE (hasLine (text, "Error shown: Unable to Add \"...\": The file \"...\" doesn't exist.")) << text;
        EXPECT_TRUE (hasLine (text, "Error shown: Unable to Save: Varn couldn't write to (a path) now.")) << text;
        EXPECT_EQ (titles, juce::StringArray ({ "Unable to Add \"...\"", "Unable to Save" }));
    }

    // A name the log was told of never reaches it, whatever brings it: a title with a quote in
    // the name, a tool's output, a name made from it.
    TEST (Diagnostics, TheNamesOfTheUsersFilesNeverReachTheLog)
    {
        test::TempFolder temp;
        juce::StringArray titles;
        // Quotes inside the first name defeat a plain replacement between quotes: in "secret
        // "interview" john.wav" the word interview falls outside both pairs. It can be caught only
        // by knowing the name.
        const juce::File quoted ("/srv/takes/secret \"interview\" john.wav"), plain ("/srv/takes/secret_interview_john.wav");

        {
            OpenRun run (temp.get());
            // The names must be known before the messages that carry them are logged.
            Diagnostics::keepOutOfLog (quoted);
            Diagnostics::keepOutOfLog (plain);
            Diagnostics::keepOutOfLog (juce::File ("/srv/takes/ab.wav"));
            Diagnostics::keepOutOfLog (juce::File ("/srv/takes/song.wav"));
            Diagnostics::setOnErrorShown ([&] (const juce::String& title) { titles.add (title); });
            Diagnostics::errorShown ("\"" + quoted.getFileName() + "\" Is Damaged", "It ends early.");
            Diagnostics::setOnErrorShown ({});
            // The folder goes along with the known name, so the whole path becomes "(a file)".
            Diagnostics::log ("Chord recognition failed (exit code 1):\ncan't read " + plain.getFullPathName() + " at all");
            // The name without its extension is matched too, so secret_interview_john-stems keeps
            // only its ending.
            Diagnostics::log ("Wrote secret_interview_john-stems and secret_interview_john.wav");
            Diagnostics::log ("Is ab.wav ab?");
            Diagnostics::log ("Closing took a while: song analysis 301 ms; wrote song-stems from song.wav");
        }

        const auto text = readLog (temp.get());
        EXPECT_FALSE (text.contains ("interview")) << text;
        EXPECT_FALSE (text.contains ("/srv")) << text;
        EXPECT_TRUE (hasLine (text, "Error shown: \"...\" Is Damaged: It ends early.")) << text;
        EXPECT_TRUE (text.contains ("can't read (a file) at all")) << text;
        EXPECT_TRUE (hasLine (text, "Wrote (a file)-stems and (a file)")) << text;
        EXPECT_TRUE (hasLine (text, "Is (a file) ab?")) << text;   // a short name's stem is left alone
        // A name that is one plain word leaves the word alone where it is no name.
        EXPECT_TRUE (hasLine (text, "Closing took a while: song analysis 301 ms; wrote (a file)-stems from (a file)")) << text;
        EXPECT_EQ (titles, juce::StringArray ("\"...\" Is Damaged"));
    }

    TEST (Diagnostics, AKilledRunIsToldFromACrashedOne)
    {
        test::TempFolder temp;
        const auto marker = temp.file (Diagnostics::runningMarkerName);

        const auto pid = spawnChild (temp.get(), "wait");
        ASSERT_GT (pid, 0);

        // Waits for the child to get its run going, for at most 500 sleeps of 10 ms, about 5
        // seconds, so a child that fails to start can't block the test.
        for (int i = 0; i < 500 && ! marker.existsAsFile(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        ASSERT_TRUE (marker.existsAsFile());
        // A file can exist before its content is written, so the time in it is read a little
        // later.
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        const auto started = marker.loadFileAsString().getLargeIntValue();
        // SIGKILL can't be caught, so the child can neither write a crash file nor remove its
        // marker. A marker without a crash file is what tells a killed run from a crashed one.
        kill (pid, SIGKILL);
        // Waiting also makes sure the child is gone before its folder is used for a new run.
        EXPECT_EQ (waitForSignal (pid), SIGKILL);

        {
            OpenRun run (temp.get());
            EXPECT_TRUE (Diagnostics::lastRunEndedUnexpectedly());
            EXPECT_FALSE (Diagnostics::lastRunCrashed());
            // The new run has a marker with a time of its own, so start has to pick up the old
            // time before writing it.
            EXPECT_EQ (Diagnostics::getLastRunStartTime(), started);
        }

        EXPECT_TRUE (hasLine (readLog (temp.get()), "The last run ended unexpectedly."));
    }

    TEST (Diagnostics, ACrashLeavesItsCauseAndStackAndTheProcessDiesByItsOwnSignal)
    {
        struct Case { const char* mode; const char* reason; int signal; };
        // A stack overflow arrives as SIGSEGV too, but a handler can then run only on a separate
        // stack, so it tests more than the first mode. An uncaught exception ends in abort, hence
        // SIGABRT.
        const Case cases[] = {
            { "segv",      "SIGSEGV (bad memory access)",       SIGSEGV },
            { "overflow",  "SIGSEGV (bad memory access)",       SIGSEGV },
            { "bus",       "SIGBUS (bad memory access)",        SIGBUS },
            { "exception", "an uncaught exception: disk full",  SIGABRT },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.mode);
            // A fresh folder for each mode keeps an earlier crash file from passing as this one's.
            test::TempFolder temp;

            const auto pid = spawnChild (temp.get(), c.mode);
            ASSERT_GT (pid, 0);
            // The parent must still see the original signal, so catching it to write the crash
            // file may not turn the death into an ordinary exit.
            EXPECT_EQ (waitForSignal (pid), c.signal);

            auto lines = juce::StringArray::fromLines (temp.file (Diagnostics::crashFileName).loadFileAsString());

            // If there is no crash file the list can be empty. JUCE then gives an empty string for
            // index -1 and ignores the removal, and the size check below reports the failure.
            if (lines[lines.size() - 1].isEmpty())
                lines.remove (lines.size() - 1);    // after the last line end
            ASSERT_GE (lines.size(), 4);
            EXPECT_EQ (lines[0], juce::String ("Varn crashed: ") + c.reason);
            EXPECT_EQ (lines[1], "Version: 8.0.0 (553)");
            EXPECT_EQ (lines[2], "");
            EXPECT_EQ (lines[3], "Stack:");
            // Cause, version, blank line and heading take 4 lines; each further line is counted as
            // one frame.
            const int frames = lines.size() - 4;
            EXPECT_GE (frames, 1);
            EXPECT_LE (frames, Diagnostics::maxStackFrames);

            {
                OpenRun run (temp.get());
                EXPECT_TRUE (Diagnostics::lastRunEndedUnexpectedly());
                EXPECT_TRUE (Diagnostics::lastRunCrashed());
                EXPECT_EQ (Diagnostics::getCrashedVersion(), "8.0.0 (553)");
            }

            EXPECT_TRUE (hasLine (readLog (temp.get()), "The last run crashed."));

            // One call settles both questions, the crash and the unexpected end, without another
            // start.
            Diagnostics::clearCrash();
            EXPECT_FALSE (Diagnostics::lastRunCrashed());
            EXPECT_FALSE (Diagnostics::lastRunEndedUnexpectedly());
        }
    }
}
