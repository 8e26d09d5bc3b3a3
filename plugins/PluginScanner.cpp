/*
 * Runs the program's side of plug-in scanning: each scanning thread keeps a worker process, sends
 * it one file and waits in short turns for a reply, a lost link, a skip or an exit request. The
 * reply's XML becomes plug-in descriptions, and outcomes worth reporting go into one process-wide
 * state. That state also carries the skip flags, so callers on other threads reach a running scan
 * only through it. Its records outlive the scan because the report is built from them; the first
 * file of the next scan clears them. The remaining functions build requests, the report and the
 * search folders.
 */
#include "plugins/PluginScanner.h"

#include "document/XmlParser.h"
#include "document/Diagnostics.h"
#include "document/Localization.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace varn
{
    namespace
    {
        // Packs a control word the way a scan request starts, as UTF-8 with a terminating zero, so
        // the worker can read the first string of any block and tell the two apart.
        juce::MemoryBlock message (const char* text)
        {
            juce::MemoryOutputStream out;
            out.writeString (text);
            return out.getMemoryBlock();
        }

        /** The line with a plug-in in the home folder named by its own name alone: the folders it
            sits in there are the user's own, and the log goes out with reports. */
        juce::String withHomeFoldersLeftOut (const juce::String& line, const juce::String& fileOrIdentifier)
        {
            static const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
            // Identifiers that aren't paths must be turned away before a juce::File is made from
            // them. For a file in the home folder, "/home/u/.vst3/Synth.vst3" becomes
            // "~/.../Synth.vst3" in the line.
            if (! juce::File::isAbsolutePath (fileOrIdentifier) || ! juce::File (fileOrIdentifier).isAChildOf (home))
                return line;
            return line.replace (juce::File (fileOrIdentifier).getParentDirectory().getFullPathName() + "/", "~/.../");
        }

        //==============================================================================
        /** What the scan knows across threads: the files of the last scan that gave no plug-in,
            the file being waited for and the user's skip requests. One per process. */
        struct ScanState
        {
            enum class Outcome { crashed, offeredNone, skipped, helperFailed };

            struct Record
            {
                juce::String file;
                Outcome outcome;
                // The worker's explanation, filled in for offeredNone alone; the other outcomes
                // are recorded with an empty one.
                juce::String reason;
            };

            static ScanState& get()
            {
                static ScanState state;
                return state;
            }

            static const char* logWords (Outcome outcome)
            {
                switch (outcome)
                {
                    case Outcome::crashed:      return "crashed or stopped responding";
                    case Outcome::offeredNone:  return "offered no plug-ins";
                    case Outcome::skipped:      return "skipped (waiting)";
                    case Outcome::helperFailed: return "couldn't be scanned (the helper didn't start)";
                }
                return "";
            }

            // Logs first and locks afterwards, so the mutex isn't held while the log is written.
            // The log line loses the home folders, but the record keeps the full path.
            void record (const juce::String& file, Outcome outcome, const juce::String& reason)
            {
                Diagnostics::log (withHomeFoldersLeftOut ("Plug-in scan: " + file + " " + logWords (outcome)
                                                              + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String()), file));
                const std::lock_guard<std::mutex> l (mutex);
                records.push_back ({ file, outcome, reason });
            }

            void setWaitedFor (const juce::String& file)
            {
                const std::lock_guard<std::mutex> l (mutex);
                waitedFor = file;
            }

            // Guards `waitedFor` and `records`. The atomics below are read and set without it.
            std::mutex mutex;
            juce::String waitedFor;
            std::vector<Record> records;
            // `skipRequested` is used up by one file, while `skipAny` holds until the next scan's
            // first file. `resetOnNextFile` starts true and is set again when a scan finishes.
            std::atomic<bool> skipRequested { false }, skipAny { false }, resetOnNextFile { true };
            std::atomic<int> autoSkipAfterMs { 0 };
        };

        using Outcome = ScanState::Outcome;

        //==============================================================================
        /** The program's end of the link to one worker process. The link's callbacks arrive on
            its own thread and hand over through the mutex and the condition variable. */
        class ScannerCoordinator final : public juce::ChildProcessCoordinator
        {
        public:
            struct Response
            {
                enum Status { nothingYet, reply, linkLost };
                Status status = nothingYet;
                std::unique_ptr<juce::XmlElement> xml;
            };

            // The quit message goes only to a worker that was launched; a failed launch leaves no
            // link to send it over.
            ~ScannerCoordinator() override
            {
                // JUCE's own goodbye reaches the worker through its message thread, which a
                // hanging plug-in may hold.
                if (launched)
                    sendMessageToWorker (message (PluginScanner::quitMessage));
                // The link must go while the members its callbacks use still exist.
                killWorkerProcess();
            }

            bool launch()
            {
                // Starts this same executable with the worker id on its command line. A worker
                // silent for 30000 ms counts as lost, which arrives here as handleConnectionLost.
                launched = launchWorkerProcess (juce::File::getSpecialLocation (juce::File::currentExecutableFile),
                                                PluginScanner::workerId, 30000, 0);
                return launched;
            }

            /** Waits at most `ms` for a reply or the end of the link; takes what came. */
            Response wait (int ms)
            {
                std::unique_lock<std::mutex> l (mutex);
                // The predicate covers a reply that came before the wait began, as well as
                // wake-ups without cause.
                condition.wait_for (l, std::chrono::milliseconds (ms), [this] { return gotResponse || connectionLost; });
                Response r;
                // A lost link outranks a reply: when both came since the last call, the status is
                // linkLost and the reply's XML is still handed over with it.
                r.status = connectionLost ? Response::linkLost : gotResponse ? Response::reply : Response::nothingYet;
                // Both flags and the response are used up here, so each event is reported once and
                // the next file starts from a clear state.
                connectionLost = gotResponse = false;
                r.xml = std::move (response);
                return r;
            }

            void handleMessageFromWorker (const juce::MemoryBlock& block) override
            {
                // Parsed before the lock is taken, to keep the waiting thread's lock short. A null
                // result still counts as a reply: the wait ends and the file simply brings no
                // descriptions.
                auto xml = XmlParser::parse (block.toString());
                const std::lock_guard<std::mutex> l (mutex);
                response = std::move (xml);
                gotResponse = true;
                condition.notify_all();
            }

            void handleConnectionLost() override
            {
                const std::lock_guard<std::mutex> l (mutex);
                connectionLost = true;
                condition.notify_all();
            }

            std::atomic<bool> launched { false };

        private:
            std::mutex mutex;
            std::condition_variable condition;
            std::unique_ptr<juce::XmlElement> response;
            bool connectionLost = false, gotResponse = false;
        };

        //==============================================================================
        class OutOfProcessScanner final : public juce::KnownPluginList::CustomScanner
        {
        public:
            // Blocks the scanning thread until the file is settled. The return value decides the
            // file's fate in the list: only a crash gives false, which deactivates it; a skipped
            // file or a helper that didn't start gives true, so the file stays eligible for
            // another scan.
            bool findPluginTypesFor (juce::AudioPluginFormat& format, juce::OwnedArray<juce::PluginDescription>& results,
                                     const juce::String& fileOrIdentifier) override
            {
                auto& state = ScanState::get();
                // The exchange lets exactly one thread do the clearing when several start a scan
                // together. It happens here and not at the scan's end, so that the last report
                // stays readable in between.
                if (state.resetOnNextFile.exchange (false))
                {
                    const std::lock_guard<std::mutex> l (state.mutex);
                    state.records.clear();
                    state.skipAny = false;
                }

                // The mutex protects the map's shape only. Inserting into a std::map doesn't move
                // its other entries, and each thread uses just the entry under its own id, so the
                // pointer can be used after the lock is released, until scanFinished clears the
                // map.
                std::unique_ptr<ScannerCoordinator>* entry = nullptr;
                {
                    const std::lock_guard<std::mutex> l (mutex);
                    entry = &coordinators[std::this_thread::get_id()];
                }
                auto& coordinator = *entry;

                const auto request = PluginScanner::makeScanRequest (format.getName(), fileOrIdentifier);
                // Reuses the thread's worker from the previous file or launches one, then sends;
                // false if either part fails.
                const auto deliver = [&] { return ensureHelper (coordinator) && coordinator->sendMessageToWorker (request); };
                if (! deliver())
                {
                    // A worker kept from an earlier file may have died since, which shows only
                    // when sending fails. Dropping the coordinator forces a new launch. As
                    // ensureHelper tries twice each time, one file can cost up to four launches.
                    coordinator.reset();
                    if (! deliver())
                    {
                        // The file was never examined, so it is recorded but not reported as
                        // failed: the fault isn't its own.
                        state.record (fileOrIdentifier, Outcome::helperFailed, {});
                        coordinator.reset();
                        return true;
                    }
                }

                const auto start = juce::Time::getMillisecondCounter();
                bool waitedFor = false;
                juce::String reason;
                // Withdraws the published name, but only if this call published it. Each way out
                // of the loop goes through here, or a finished file would stay shown as waited
                // for.
                const auto stopWaiting = [&]
                {
                    if (waitedFor)
                        state.setWaitedFor ({});
                    waitedFor = false;
                };

                for (;;)
                {
                    if (shouldExit())
                    {
                        stopWaiting();
                        break;
                    }

                    // A reply or a lost link wakes this at once. Without either, the 50 ms limit
                    // sets how soon an exit or skip request is noticed.
                    auto response = coordinator->wait (50);
                    if (response.status != ScannerCoordinator::Response::nothingYet)
                    {
                        stopWaiting();
                        // The XML can be null, and it can also come with a lost link when the
                        // reply arrived just before the worker went.
                        if (response.xml != nullptr)
                        {
                            reason = response.xml->getStringAttribute ("reason");
                            for (auto* child : response.xml->getChildIterator())
                            {
                                auto description = std::make_unique<juce::PluginDescription>();
                                // An element that isn't a valid description is dropped, and its
                                // object is freed with the unique_ptr.
                                if (description->loadFromXml (*child))
                                    results.add (description.release());
                            }
                        }
                        if (response.status == ScannerCoordinator::Response::reply)
                            break;
                        // The link ended while this file was being examined, so the file is blamed
                        // for it.
                        return endAbnormally (coordinator, fileOrIdentifier, Outcome::crashed);
                    }

                    // Unsigned subtraction, so the result stays right when the 32-bit millisecond
                    // counter wraps round to zero during the wait.
                    const auto elapsed = juce::Time::getMillisecondCounter() - start;
                    if (! waitedFor && elapsed > (juce::uint32) PluginScanner::waitNoticeMs)
                    {
                        // Clears a skip request left from before this file was published; without
                        // this, a late click meant for an earlier file would skip this one. It
                        // must come before the name is published, or a request for this file could
                        // be lost.
                        state.skipRequested = false;
                        state.setWaitedFor (fileOrIdentifier);
                        waitedFor = true;
                        Diagnostics::log (withHomeFoldersLeftOut ("Plug-in scan: waiting for " + fileOrIdentifier, fileOrIdentifier));
                        // Sent once per file, since `waitedFor` is now true and this branch isn't
                        // entered again.
                        coordinator->sendMessageToWorker (message (PluginScanner::comeForwardMessage));
                    }

                    bool skip = false;
                    // The user's skips count only once the file is published as waited for. A slow
                    // shell escapes the skip-any flag but not a direct request.
                    if (waitedFor)
                        skip = state.skipRequested.exchange (false)
                            || (state.skipAny.load() && ! PluginScanner::isSlowShell (fileOrIdentifier));
                    const auto limit = state.autoSkipAfterMs.load();
                    // The automatic limit works without the notice and spares no shell. With a
                    // limit of 5000, a file is skipped soon after 5 s, before it would be
                    // published at 10 s; with 0, this never applies.
                    skip = skip || (limit > 0 && elapsed > (juce::uint32) limit);
                    if (skip)
                    {
                        stopWaiting();
                        return endAbnormally (coordinator, fileOrIdentifier, Outcome::skipped);
                    }
                }

                if (results.isEmpty())
                    state.record (fileOrIdentifier, Outcome::offeredNone, reason);
                return true;
            }

            void scanFinished() override
            {
                {
                    const std::lock_guard<std::mutex> l (mutex);
                    // Destroying the coordinators ends their workers, so no helper process
                    // outlives the scan.
                    coordinators.clear();
                }
                auto& state = ScanState::get();
                state.setWaitedFor ({});
                // Only marks the records as old. They stay for describeLastScan until the next
                // scan examines its first file.
                state.resetOnNextFile = true;
            }

        private:
            /** A running, connected worker in `coordinator`: at most two launch attempts. */
            static bool ensureHelper (std::unique_ptr<ScannerCoordinator>& coordinator)
            {
                // `launched` stays true when a worker dies later, so this doesn't prove that the
                // link still works; the caller finds out when sending fails.
                if (coordinator != nullptr && coordinator->launched)
                    return true;
                for (int attempt = 0; attempt < 2; ++attempt)
                {
                    // Replaces the coordinator of a failed attempt, whose destructor cleans up
                    // after it.
                    coordinator = std::make_unique<ScannerCoordinator>();
                    if (coordinator->launch())
                        return true;
                }
                return false;
            }

            /** A skip or a crash: the worker goes with its coordinator; false makes the list
                deactivate the file. */
            static bool endAbnormally (std::unique_ptr<ScannerCoordinator>& coordinator, const juce::String& file, Outcome outcome)
            {
                ScanState::get().record (file, outcome, {});
                // The worker can't be kept after a skip: it is still busy with the old file, and
                // its late reply would be taken for the next file's. The thread's next file
                // launches a new one.
                coordinator.reset();
                return outcome == Outcome::skipped;
            }

            std::mutex mutex;
            std::map<std::thread::id, std::unique_ptr<ScannerCoordinator>> coordinators;
        };
    }

    //==============================================================================
    std::unique_ptr<juce::KnownPluginList::CustomScanner> PluginScanner::createOutOfProcessScanner()
    {
        // The scanner object owns the workers, but the records and skip flags are process-wide, so
        // the static functions below reach them without knowing the scanner.
        return std::make_unique<OutOfProcessScanner>();
    }

    juce::MemoryBlock PluginScanner::makeScanRequest (const juce::String& formatName, const juce::String& fileOrIdentifier)
    {
        // The order is part of the protocol: the worker reads the format's name first and the file
        // second.
        juce::MemoryOutputStream out;
        out.writeString (formatName);
        out.writeString (fileOrIdentifier);
        return out.getMemoryBlock();
    }

    juce::String PluginScanner::getPluginBeingWaitedFor()
    {
        auto& state = ScanState::get();
        // The string is copied under the lock, because a scanning thread may replace it at any
        // moment.
        const std::lock_guard<std::mutex> l (state.mutex);
        return state.waitedFor;
    }

    // Only raises a flag, which the waiting loop picks up on its next turn. If no file is being
    // waited for, the request lapses when the next one is published.
    void PluginScanner::skipPluginBeingWaitedFor() { ScanState::get().skipRequested = true; }
    void PluginScanner::skipAnyThatWait()          { ScanState::get().skipAny = true; }
    // Takes effect on a file already being examined, as the loop reads the limit on each turn. It
    // isn't reset between scans.
    void PluginScanner::setAutoSkipAfter (int ms)  { ScanState::get().autoSkipAfterMs = ms; }

    bool PluginScanner::isSlowShell (const juce::String& fileOrIdentifier)
    {
        // Looks at the last path component alone, so a folder named WaveShell doesn't make the
        // files inside it slow shells. An identifier without a slash is taken whole. The suffix
        // test is case-sensitive, the name test isn't.
        const auto name = fileOrIdentifier.fromLastOccurrenceOf ("/", false, false);
        return name.containsIgnoreCase ("WaveShell") || fileOrIdentifier.endsWith (",ksWV");
    }

    juce::String PluginScanner::explainNoPlugins (const juce::String& formatName, const juce::String& file)
    {
        if (formatName != "VST3")
            return "wouldNotOpen";
        const auto bundle = juce::File::createFileWithoutCheckingPath (file);
        // The first of the two places with at least one match decides; a file that is there but
        // lists nothing doesn't stop the search.
        for (const auto* path : { "Contents/Resources/moduleinfo.json", "Contents/moduleinfo.json" })
        {
            const auto info = bundle.getChildFile (path);
            if (! info.existsAsFile())
                continue;
            const auto text = info.loadFileAsString();
            const juce::String key ("\"Audio Module Class\"");
            int count = 0;
            // Counts occurrences of the quoted text without parsing the JSON, so classes of other
            // categories don't count. The search resumes behind each match. Two matches give
            // "lists:2", a form that describeLastScan relies on.
            for (int i = text.indexOf (key); i >= 0; i = text.indexOf (i + key.length(), key))
                ++count;
            if (count > 0)
                return "lists:" + juce::String (count);
        }
        return "none";
    }

    juce::String PluginScanner::describeLastScan()
    {
        using Record = ScanState::Record;
        // One section of the report: which records belong to it and the heading they get. The
        // conditions below don't overlap and together cover each outcome and reason, so a record
        // appears exactly once. A new outcome or reason text needs its place here, or its files
        // would go missing from the report or fall under the general heading.
        struct Group
        {
            std::function<bool (const Record&)> matches;
            const char* message;
        };
        const auto offeredNone = [] (const Record& r) { return r.outcome == Outcome::offeredNone; };
        // Audio Units are a macOS format; here the "would not open" reason comes from the
        // other formats than VST3, LV2 among them.
        const Group groups[] = {
            { [] (const Record& r) { return r.outcome == Outcome::skipped; },
              "Skipped while Varn waited for them. They'll be tried again in the next scan (with the dongle in, or once they're authorized)" },
            { [=] (const Record& r) { return offeredNone (r) && r.reason.startsWith ("lists:"); },
              "These list plug-ins, but none of them would start for Varn. That usually means they aren't authorized yet (in their maker's app, such as Waves Central or iLok License Manager), or need that app or service running" },
            { [=] (const Record& r) { return offeredNone (r) && r.reason == "wouldNotOpen"; },
              "These LV2 plug-ins wouldn't open for Varn. Some need authorizing in their maker's app first, or that app running" },
            { [=] (const Record& r) { return offeredNone (r) && ! r.reason.startsWith ("lists:") && r.reason != "wouldNotOpen"; },
              "These files didn't list any plug-ins when Varn asked. They may need authorizing in their maker's app first, or may not be plug-ins Varn can use" },
            { [] (const Record& r) { return r.outcome == Outcome::crashed; },
              "These crashed or quit while being checked, so Varn won't load them. They're listed as deactivated: remove one from the list to have it tried again" },
            { [] (const Record& r) { return r.outcome == Outcome::helperFailed; },
              "Varn couldn't check these (its scanning helper didn't start). Scan again" },
        };

        auto& state = ScanState::get();
        const std::lock_guard<std::mutex> l (state.mutex);
        juce::StringArray sections;
        for (const auto& group : groups)
        {
            juce::StringArray names;
            for (const auto& r : state.records)
            {
                if (! group.matches (r))
                    continue;
                auto name = juce::File::createFileWithoutCheckingPath (r.file).getFileNameWithoutExtension();
                // The number is what follows the colon: a file Synth.vst3 with the reason
                // "lists:3" is shown as "Synth (lists 3)".
                if (r.reason.startsWith ("lists:"))
                    name = tr ("{0} (lists {1})", name, r.reason.fromFirstOccurrenceOf (":", false, false));
                names.add (name);
            }
            if (names.isEmpty())
                continue;
            names.sortNatural();
            // A heading with the number of files, then one name per line. Groups without files
            // were passed over above, so an empty report means an empty string.
            sections.add (tr ("{0} ({1}):", tr (group.message), names.size()) + "\n" + names.joinIntoString ("\n"));
        }
        return sections.joinIntoString ("\n\n");
    }

    juce::FileSearchPath PluginScanner::getSearchPath (juce::AudioPluginFormat& format, const juce::PropertySet* settings)
    {
        // The key the class library's plug-in list keeps the chosen folders under.
        const auto key = "lastPluginScanPath_" + format.getName();
        // Missing settings and a blank entry both count as nothing chosen, and the format's
        // default folders are used.
        const auto saved = settings != nullptr ? settings->getValue (key).trim() : juce::String();
        const juce::FileSearchPath chosen (saved.isNotEmpty() ? saved : format.getDefaultLocationsToSearch().toString());

        // As every LV2 host does, LV2_PATH (set, even empty) stands in for the default folders;
        // folders the user chose are looked in after its own.
        const auto* lv2Path = std::getenv ("LV2_PATH");
        // A null pointer means the variable isn't set. An empty value passes this test and leads
        // to a path without the default folders.
        if (format.getName() != "LV2" || lv2Path == nullptr)
            return chosen;

        juce::FileSearchPath path;
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        for (auto folder : juce::StringArray::fromTokens (juce::String::fromUTF8 (lv2Path), ":", {}))
        {
            folder = folder.trim();
            if (folder == "~" || folder.startsWith ("~/"))
                folder = home.getFullPathName() + folder.substring (1);
            // Relative and empty entries are dropped. With LV2_PATH "~/a:/b:c" and the chosen
            // folder "/d", the result is a in the home folder, then /b, then /d.
            if (juce::File::isAbsolutePath (folder))
                path.addIfNotAlreadyThere (juce::File (folder));
        }

        // When nothing was saved, `chosen` holds the default folders, which LV2_PATH replaces, so
        // they must not be added.
        if (saved.isNotEmpty())
            for (int i = 0; i < chosen.getNumPaths(); ++i)
                path.addIfNotAlreadyThere (chosen[i]);

        return path;
    }
}
