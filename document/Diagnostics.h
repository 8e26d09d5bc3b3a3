#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>

namespace varn
{
    /** The program's log of each run, the running marker that tells a run which did not end
        normally, and the crash file that the crash and terminate handlers write.

        It lives at the base of the libraries because every one of them logs through `log`.
        `log`, `errorShown` and `setOnErrorShown` may be called from any thread; `start` and
        `stop` once each, from the program's start-up and shut-down. Lines logged before
        `start` or after `stop` are dropped.

        The crash handler runs in signal context on the crashing thread: it reads two fixed
        buffers filled by `start`, writes with open/write/close only, allocates nothing and
        takes no lock, then re-raises the signal so that the process dies by it. The main
        thread has an alternate signal stack, so a stack overflow there still writes the file. */
    class Diagnostics
    {
    public:
        /** "Varn" in the user's state folder ($XDG_STATE_HOME, else ~/.local/state). */
        static juce::File getDefaultFolder();

        //==============================================================================
        /** Opens the run in `folder`: moves the last log aside, writes the running marker,
            opens "Varn.log" with the welcome banner and installs the crash handlers. */
        static void start (const juce::File& folder, const juce::String& welcomeMessage, const juce::String& versionText);
        /** Logs "Quit.", deletes the running marker and closes the log. */
        static void stop();

        /** Appends one line, prefixed with the local time as "HH:MM:SS ", with the home folder
            written "~", a settings, data, cache or state folder outside it by its variable's name
            ("$XDG_CONFIG_HOME"), and every name given to `keepOutOfLog` written "(a file)". */
        static void log (const juce::String& message);
        /** From now on, the log writes "(a file)" for the file's path and its name, and for its
            name without the extension (from four characters; one plain word only where a name
            made from it begins, "song-stems", so that "song analysis" stays): whatever
            passes a file's name into a line (a title, a message quoted, a tool's output), the
            log never names it. */
        static void keepOutOfLog (const juce::File& file);

        //==============================================================================
        /** The crash file exists (until `clearCrash`). */
        static bool lastRunCrashed();
        /** The running marker was there when `start` ran: the last run ended without `stop`. */
        static bool lastRunEndedUnexpectedly();
        /** When the last run began, in milliseconds since 1970; 0 when unknown. */
        static juce::int64 getLastRunStartTime();
        /** The version named in the crash file; empty when there is none. */
        static juce::String getCrashedVersion();
        /** Deletes the crash file and forgets that the last run did not end. */
        static void clearCrash();

        //==============================================================================
        /** Logs an error box the user was shown, then calls the hook with its title; both
            without what the texts quote and without paths (file names, document titles). */
        static void errorShown (const juce::String& title, const juce::String& message);
        /** Replaces the hook that `errorShown` calls (outside the lock); empty removes it. */
        static void setOnErrorShown (std::function<void (const juce::String& title)> hook);

        /** The folder of the open run (given to `start`); empty before it. */
        static juce::File getFolder();

        //==============================================================================
        /** A problem report: the user's note and the texts attached, for the report service. */
        struct Report
        {
            juce::String kind, note, version, install;
            /** The signed-in account's e-mail address, empty when none (the caller fills it). */
            juce::String account;
            /** File name to text, in name order. */
            std::map<juce::String, juce::String> files;

            /** The UTF-8 bytes of every file name and text together. */
            size_t getSize() const;
            /** One line of JSON: kind, version, install, account (left out when empty), note,
                files. */
            juce::String toJson() const;
        };

        /** A report of this run: "info.txt" (version, system and `details`), the note, and the
            tails of this run's log, the previous run's log and the crash file, the whole held
            to `maxReportBytes`. */
        static Report makeReport (const juce::String& kind, const juce::String& note, const juce::String& version,
                                  const juce::String& install, const juce::String& details);

        /** Posts the report to `url` with the service's key (never logged); empty on success,
            else the message to show. Blocks for up to 30 s: call it on a thread of its own.
            Only an "https://" address, or "http://" to this computer, is sent to. */
        static juce::String send (const Report& report, const juce::String& url, const juce::String& key);

        /** The last this many bytes of a file are attached, behind `leftOutMark`. */
        static constexpr int maxAttachedBytes = 1048576;
        static constexpr size_t maxReportBytes = 6291456;
        static constexpr const char* leftOutMark = "[...the start left out...]\n";

        //==============================================================================
        static constexpr const char* logFileName = "Varn.log";
        static constexpr const char* previousLogFileName = "Varn (previous run).log";
        static constexpr const char* runningMarkerName = "Varn is running.txt";
        static constexpr const char* crashFileName = "Varn crash.txt";
        /** At most this many stack frames go into the crash file. */
        static constexpr int maxStackFrames = 128;

    private:
        /** The text with what it quotes (file names, paths, titles) and bare absolute paths
            taken out: the log and reports never carry them. */
        static juce::String withoutNames (const juce::String& text);
    };
}
