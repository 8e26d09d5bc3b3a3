/*
 * Keeps a log of the run and tells the next start how the last one ended. The calls share one
 * State: start checks and rewrites a marker file, moves the old log aside, opens a new one and
 * installs the crash handlers, and stop removes the marker, so a marker found at the next start
 * means the run never got there. A crash writes its reason, version and stack to a file, using
 * buffers that start has filled. Text bound for the log first has kept-out names and the user's
 * folders replaced, and errorShown also removes quoted parts and paths.
 */
#include "document/Diagnostics.h"

#include "document/UserFolders.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace varn
{
    namespace
    {
        // The lock covers the logger, the hook and the two name lists. start sets the folder and
        // the last-run fields before it takes the lock, so it belongs ahead of any other thread's
        // use of them.
        struct State
        {
            juce::File folder;
            std::unique_ptr<juce::FileLogger> logger;
            bool lastRunDidNotEnd = false;
            juce::int64 lastRunStart = 0;
            juce::CriticalSection lock;
            std::function<void (const juce::String&)> onErrorShown;
            /** Longest first, so that a path goes before the name inside it. */
            juce::StringArray keptOut;
            /** Names without their extension that are one plain word ("song", "audio"): kept out
                only where they begin a name made from them ("song-stems", "song.txt"). */
            juce::StringArray keptOutStems;
        };

        // Made on the first call, so names can be registered and messages logged before start;
        // such messages are dropped, as there is no logger yet.
        State& getState()
        {
            static State state;
            return state;
        }

        bool isNameCharacter (juce::juce_wchar c)
        {
            return juce::CharacterFunctions::isLetterOrDigit (c);
        }

        /** The stem where a word boundary precedes it and one of "-_.(" follows. */
        juce::String withStemKeptOut (const juce::String& text, const juce::String& stem)
        {
            juce::String result;
            int from = 0;
            // With the stem "song", "song-stems and song" becomes "(a file)-stems and song", since
            // nothing follows the last one. The search moves on by one character, so a match that
            // begins inside a part already replaced is skipped by the test against from.
            for (auto at = text.indexOf (stem); at >= 0; at = text.indexOf (at + 1, stem))
            {
                const auto after = at + stem.length();
                const auto next = after < text.length() ? text[after] : 0;
                const auto startsAWord = at == 0 || ! isNameCharacter (text[at - 1]);
                if (at < from || ! startsAWord || juce::String ("-_.(").indexOfChar (next) < 0)
                    continue;
                result << text.substring (from, at) << "(a file)";
                from = after;
            }
            return from == 0 ? text : result + text.substring (from);
        }

        /** Under the state's lock. */
        juce::String withNamesKeptOut (const State& state, juce::String text)
        {
            // Full names go before stems: a stem replaced first would break up a longer name,
            // which would then no longer be found.
            for (const auto& name : state.keptOut)
                if (text.contains (name))
                    text = text.replace (name, "(a file)");
            for (const auto& stem : state.keptOutStems)
                if (text.contains (stem))
                    text = withStemKeptOut (text, stem);
            return text;
        }

        //==============================================================================
        // Read by the crash handler, which may touch nothing but these.
        char crashFilePath[2048] = {};
        char crashVersion[64] = {};
        // Set once the file is written: the terminate handler's abort() then leaves it alone.
        volatile std::sig_atomic_t crashFileWritten = 0;
        // A stack overflow leaves no stack for the handler on the overflowing thread.
        alignas (16) char alternateStack[64 * 1024];

        constexpr int crashSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS };

        const char* describeSignal (int signalNumber) noexcept
        {
            switch (signalNumber)
            {
                case SIGILL:  return "SIGILL (illegal instruction)";
                case SIGABRT: return "SIGABRT (abort)";
                case SIGFPE:  return "SIGFPE (arithmetic error)";
                case SIGBUS:  return "SIGBUS (bad memory access)";
                case SIGSEGV: return "SIGSEGV (bad memory access)";
                default:      return "signal";
            }
        }

        // Runs inside the signal handler, so it uses the bare system call and no buffered output,
        // which could allocate or wait for a lock.
        void writeAll (int fd, const char* text) noexcept
        {
            auto remaining = std::strlen (text);

            while (remaining > 0)
            {
                const auto written = ::write (fd, text, remaining);

                // A signal came before any byte was written; that is no failure, and the same
                // bytes are tried again.
                if (written < 0 && errno == EINTR)
                    continue;

                if (written <= 0)
                    return;

                // One call may take only part of the text: if 10 of 14 bytes went out, the next
                // round starts at the eleventh with 4 remaining.
                text += written;
                remaining -= (size_t) written;
            }
        }

        void writeCrashFile (const char* reason) noexcept
        {
            // The path is empty until start has copied it.
            if (crashFilePath[0] == 0)
                return;

            const int fd = ::open (crashFilePath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

            if (fd < 0)
                return;

            writeAll (fd, "Varn crashed: ");
            writeAll (fd, reason);
            writeAll (fd, "\nVersion: ");
            writeAll (fd, crashVersion);
            writeAll (fd, "\n\nStack:\n");

            // The frames go into a fixed array on the stack and their symbols straight to the
            // descriptor, because backtrace_symbols would allocate its result.
            void* frames[Diagnostics::maxStackFrames];
            const int count = ::backtrace (frames, Diagnostics::maxStackFrames);
            ::backtrace_symbols_fd (frames, count, fd);
            ::close (fd);
        }

        void crashHandler (int signalNumber)
        {
            if (crashFileWritten == 0)
            {
                // Set before writing: a different fault during the writing enters this handler
                // again, finds the flag and ends the process instead of beginning another file.
                crashFileWritten = 1;
                writeCrashFile (describeSignal (signalNumber));
            }

            // The action was reset to the default on entry and the signal is not blocked, so
            // this ends the process by the same signal.
            std::signal (signalNumber, SIG_DFL);
            std::raise (signalNumber);
        }

        [[noreturn]] void terminateHandler()
        {
            // Holds the text without allocating; snprintf cuts a longer message to 511 characters
            // and the closing zero.
            static char reason[512];
            std::snprintf (reason, sizeof (reason), "%s", "an uncaught exception");

            if (auto current = std::current_exception())
            {
                try
                {
                    // Throwing it again is how its type and message are reached. An exception of
                    // another type keeps the general text set above.
                    std::rethrow_exception (current);
                }
                catch (const std::exception& e)
                {
                    std::snprintf (reason, sizeof (reason), "an uncaught exception: %s", e.what());
                }
                catch (...)
                {
                }
            }

            // Here the flag is set after writing, so a fault during the writing still gets a file
            // from crashHandler. Once it is set, the SIGABRT raised by abort() below leaves this
            // more telling reason in place.
            if (crashFileWritten == 0)
            {
                writeCrashFile (reason);
                crashFileWritten = 1;
            }

            std::abort();
        }

        void installCrashHandlers()
        {
            // sigaltstack registers the buffer for the calling thread only.
            stack_t stack {};
            stack.ss_sp = alternateStack;
            stack.ss_size = sizeof (alternateStack);
            ::sigaltstack (&stack, nullptr);

            // The first backtrace loads the unwinder, which allocates: not in signal context.
            void* frames[4];
            ::backtrace (frames, 4);

            struct sigaction action {};
            action.sa_handler = crashHandler;
            // SA_RESETHAND restores the default action on entry and SA_NODEFER leaves the signal
            // unblocked, which crashHandler needs for its raise to end the process. SA_ONSTACK
            // runs it on the alternate stack.
            action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
            sigemptyset (&action.sa_mask);

            for (auto signalNumber : crashSignals)
                ::sigaction (signalNumber, &action, nullptr);

            std::set_terminate (terminateHandler);
        }

        /** The user's own folders and how the log writes them, longest first. The log goes out
            with reports, and their paths may name the user: the home folder is "~", and a
            settings, data, cache or state folder kept elsewhere is written by its variable's name. */
        std::vector<std::pair<juce::String, juce::String>> userFolderNames()
        {
            const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
            std::vector<std::pair<juce::String, juce::String>> names;
            const std::pair<juce::File, const char*> folders[] = {
                { UserFolders::getConfigHome(), "$XDG_CONFIG_HOME" }, { UserFolders::getDataHome(), "$XDG_DATA_HOME" },
                { UserFolders::getCacheHome(), "$XDG_CACHE_HOME" }, { UserFolders::getStateHome(), "$XDG_STATE_HOME" },
            };
            // A folder inside the home folder needs no name of its own, since "~" already shortens
            // it. The length test keeps out "/", which would otherwise be replaced in every path.
            for (const auto& [folder, name] : folders)
                if (folder != home && ! folder.isAChildOf (home) && folder.getFullPathName().length() > 1)
                    names.push_back ({ folder.getFullPathName(), name });
            if (home.getFullPathName().length() > 1)
                names.push_back ({ home.getFullPathName(), "~" });
            // A folder inside another must be replaced first: with data in /data and the cache in
            // /data/cache, the shorter path would otherwise claim both.
            std::stable_sort (names.begin(), names.end(), [] (auto& a, auto& b) { return a.first.length() > b.first.length(); });
            return names;
        }

        juce::String firstLineOf (const juce::String& text)
        {
            const int end = text.indexOfAnyOf ("\r\n");
            return end < 0 ? text : text.substring (0, end);
        }

    }

    //==============================================================================
    juce::String Diagnostics::withoutNames (const juce::String& text)
    {
        juce::String result;
        bool quoted = false;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (c == '"')
            {
                // The opening quote brings the dots with it and the text up to the closing one is
                // skipped, so any quoted name comes out as "..." whatever its length.
                result << (quoted ? "\"" : "\"...");
                quoted = ! quoted;
            }
            else if (! quoted)
            {
                result << juce::String::charToString (c);
            }
        }

        // A quote left open hides everything to the end of the text; it is closed here so that the
        // result stays balanced.
        if (quoted)
            result << "\"";

        // A path outside quotes runs from its first "/" after a space (or a bracket after one)
        // to the next space.
        juce::StringArray words;
        words.addTokens (result, " ", {});
        for (auto& word : words)
        {
            // The brackets are removed only for the test; the whole word is replaced, so
            // "(/tmp/a.wav)" becomes "(a path)".
            const auto bare = word.trimCharactersAtStart ("[('");
            if (bare.startsWithChar ('/') || bare.startsWith ("~/"))
                word = "(a path)";
        }
        return words.joinIntoString (" ");
    }

    juce::File Diagnostics::getDefaultFolder()
    {
        return UserFolders::getStateHome().getChildFile ("Varn");
    }

    void Diagnostics::start (const juce::File& folder, const juce::String& welcomeMessage, const juce::String& versionText)
    {
        auto& state = getState();
        state.folder = folder;
        folder.createDirectory();

        // Must be read before it is rewritten below: it holds the start time of the last run in
        // milliseconds, and its mere presence says that stop was not reached.
        const auto marker = folder.getChildFile (runningMarkerName);
        state.lastRunDidNotEnd = marker.existsAsFile();
        state.lastRunStart = state.lastRunDidNotEnd ? marker.loadFileAsString().trim().getLargeIntValue() : 0;

        const auto logFile = folder.getChildFile (logFileName);

        // Moved before the logger opens the same path. One earlier log is kept, and the one before
        // it is deleted to free the name.
        if (logFile.existsAsFile())
        {
            const auto previous = folder.getChildFile (previousLogFileName);
            previous.deleteFile();
            logFile.moveFileTo (previous);
        }

        // Written in place: the class library's replacing write ends in an assertion where the
        // folder can't be written (a read-only home).
        if (juce::FileOutputStream out (marker); out.openedOk() && out.setPosition (0) && out.truncate().wasOk())
            out << juce::String (juce::Time::currentTimeMillis());

        // Copied into plain buffers now, because the crash handler cannot build strings. Anything
        // beyond the buffer size is cut off.
        folder.getChildFile (crashFileName).getFullPathName().copyToUTF8 (crashFilePath, sizeof (crashFilePath));
        versionText.copyToUTF8 (crashVersion, sizeof (crashVersion));

        {
            const juce::ScopedLock sl (state.lock);
            state.logger = std::make_unique<juce::FileLogger> (logFile, welcomeMessage, 0);
        }

        // The division drops the remainder, so 16000 MB is logged as 15 GB.
        log ("Started. " + juce::SystemStats::getOperatingSystemName() + ", " + juce::SystemStats::getCpuModel() + ", "
             + juce::String (juce::SystemStats::getMemorySizeInMegabytes() / 1024) + " GB");

        if (state.lastRunDidNotEnd)
            log (lastRunCrashed() ? "The last run crashed." : "The last run ended unexpectedly.");

        installCrashHandlers();
    }

    void Diagnostics::stop()
    {
        auto& state = getState();
        // Logged while the logger still exists; after the reset below, messages are dropped.
        log ("Quit.");

        if (state.folder != juce::File())
            state.folder.getChildFile (runningMarkerName).deleteFile();

        const juce::ScopedLock sl (state.lock);
        state.logger.reset();
    }

    void Diagnostics::log (const juce::String& message)
    {
        auto& state = getState();
        const juce::ScopedLock sl (state.lock);

        if (state.logger == nullptr)
            return;
        // Kept-out names are replaced while full paths are still whole. If the home folder were
        // shortened to "~" first, a registered path below it would no longer match.
        auto line = withNamesKeptOut (state, message);
        for (const auto& [path, shortName] : userFolderNames())
            line = line.replace (path + "/", shortName + "/").replace (path, shortName);
        state.logger->logMessage (juce::Time::getCurrentTime().formatted ("%H:%M:%S ") + line);
    }

    void Diagnostics::keepOutOfLog (const juce::File& file)
    {
        if (file == juce::File())
            return;
        auto& state = getState();
        const juce::ScopedLock sl (state.lock);
        // The full path and the bare name are both registered, as a message may use either.
        for (const auto& name : { file.getFullPathName(), file.getFileName() })
        {
            if (name.isEmpty() || state.keptOut.contains (name))
                continue;
            // Finds the place that keeps the list longest first: among lengths 30, 12 and 8, a new
            // name of 12 goes in at index 2, behind its equal.
            int at = 0;
            while (at < state.keptOut.size() && state.keptOut[at].length() >= name.length())
                ++at;
            state.keptOut.insert (at, name);
        }
        const auto stem = file.getFileNameWithoutExtension();
        // Stems this short would match inside too many ordinary words.
        if (stem.length() < 4)
            return;
        // A plain word would be taken out of every line that uses it; anything else is a name.
        auto& list = stem.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") ? state.keptOutStems : state.keptOut;
        if (list.contains (stem))
            return;
        int at = 0;
        // Only the list of names is kept in order of length. Plain-word stems go to the front, as
        // their order does not matter: withStemKeptOut wants a boundary on both sides, so "song"
        // cannot match within "songs-1".
        while (&list == &state.keptOut && at < list.size() && list[at].length() >= stem.length())
            ++at;
        list.insert (at, stem);
    }

    //==============================================================================
    bool Diagnostics::lastRunCrashed()
    {
        const auto& folder = getState().folder;
        // Goes by the file alone, so the answer stays true until clearCrash deletes it. Without a
        // folder, before start, it is false.
        return folder != juce::File() && folder.getChildFile (crashFileName).existsAsFile();
    }

    bool Diagnostics::lastRunEndedUnexpectedly()   { return getState().lastRunDidNotEnd; }
    juce::int64 Diagnostics::getLastRunStartTime()  { return getState().lastRunStart; }
    juce::File Diagnostics::getFolder()             { return getState().folder; }

    juce::String Diagnostics::getCrashedVersion()
    {
        const auto& folder = getState().folder;

        if (folder == juce::File())
            return {};

        juce::StringArray lines;
        folder.getChildFile (crashFileName).readLines (lines);

        // Finds the line that writeCrashFile wrote and cuts off its nine-character label. A file
        // that is missing or has no such line gives an empty string.
        for (const auto& line : lines)
            if (line.startsWith ("Version: "))
                return line.substring (9).trim();

        return {};
    }

    void Diagnostics::clearCrash()
    {
        auto& state = getState();

        if (state.folder != juce::File())
            state.folder.getChildFile (crashFileName).deleteFile();

        // Reset as well, or lastRunEndedUnexpectedly would go on reporting the old run until the
        // next start.
        state.lastRunDidNotEnd = false;
    }

    //==============================================================================
    void Diagnostics::errorShown (const juce::String& title, const juce::String& message)
    {
        auto& state = getState();
        std::function<void (const juce::String&)> hook;
        juce::String shownTitle, shownMessage;

        {
            // The names first: a name can hold a quote, which would end the quoted part early.
            const juce::ScopedLock sl (state.lock);
            // Copied under the lock but called after it is released, so a slow hook does not hold
            // up other threads that log. It gets the cleaned title only, not the message.
            hook = state.onErrorShown;
            shownTitle = withoutNames (withNamesKeptOut (state, title));
            shownMessage = withoutNames (withNamesKeptOut (state, firstLineOf (message)));
        }

        log ("Error shown: " + shownTitle + ": " + shownMessage);
        if (hook)
            hook (shownTitle);
    }

    void Diagnostics::setOnErrorShown (std::function<void (const juce::String&)> hook)
    {
        auto& state = getState();
        const juce::ScopedLock sl (state.lock);
        // Takes the place of any earlier hook; an empty function turns the call off.
        state.onErrorShown = std::move (hook);
    }
}
