/*
 * Runs the plug-in scanner with real worker processes on a module that loads, one that crashes,
 * one that hangs and a bundle that lists a class but has no module. Where a scan may hang, it runs
 * on a second thread while the test's own thread runs messages, and an atomic flag tells when it
 * is done. Results are read from the plug-in list and from PluginScanner's static functions. Their
 * skip time, waited-for file and last report are shared by the whole process, so a test must reset
 * what it sets, and a scan must be finished before its report is read.
 */
#include "plugins/PluginScanner.h"

#include "PluginTestSupport.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace varn
{
    namespace
    {
        // This binary is its own scan worker: the scanner starts the running executable.
        [[maybe_unused]] const bool servesAsWorker = test::setChildProcessEntry (&PluginScanner::runAsWorkerIfRequested);

        // Gives the processor name used in a bundle's module folder, such as "x86_64" for
        // "x86_64-linux", or an empty string if uname() fails.
        juce::String machineName()
        {
            utsname u {};
            return uname (&u) == 0 ? juce::String (u.machine) : juce::String();
        }

        /** A bundle of the module at `module`, as JUCE looks for it on Linux. */
        juce::File makeBundle (const juce::File& folder, const juce::String& name, const juce::String& module)
        {
            // On an x86_64 machine the name "crash" leads to
            // crash.vst3/Contents/x86_64-linux/crash.so. Folder, bundle and module must agree in
            // name for the module to be found.
            const auto bundle = folder.getChildFile (name + ".vst3");
            const auto library = bundle.getChildFile ("Contents").getChildFile (machineName() + "-linux").getChildFile (name + ".so");
            library.getParentDirectory().createDirectory();
            EXPECT_TRUE (juce::File (module).copyFileTo (library));
            return bundle;
        }

        // Creates the folders on the way to the file, so it can also bring a bundle into being
        // that has no module at all.
        juce::File makeModuleInfo (const juce::File& bundle, const juce::String& path, const juce::String& json)
        {
            const auto info = bundle.getChildFile (path);
            info.getParentDirectory().createDirectory();
            EXPECT_TRUE (info.replaceWithText (json));
            return info;
        }

        // Names one class. As the bundle gets no module, the scan must fail while the listing
        // still counts one plug-in.
        const char* const pianoInfo = R"({ "Name": "Piano", "Classes": [ { "CID": "0123", "Category": "Audio Module Class",
                                           "Name": "Piano", "Sub Categories": [ "Instrument" ] } ] })";

        /** A home folder of its own whose ~/.vst3 holds the test plug-in and the troublemakers. */
        struct ScanHome
        {
            ScanHome()
            {
                vst3.createDirectory();
                EXPECT_TRUE (juce::File (test::testGainPath()).copyDirectoryTo (vst3.getChildFile ("TestGain.vst3")));
                crash = makeBundle (vst3, "crash", test::scanCrashModule());
                hang = makeBundle (vst3, "hang", test::scanHangModule());
                piano = vst3.getChildFile ("Piano.vst3");
                makeModuleInfo (piano, "Contents/Resources/moduleinfo.json", pianoInfo);
            }

            // The order of these members matters: home and vst3 are initialised from folder, and
            // home is destroyed before the folder it points to.
            test::TempFolder folder;
            test::ScopedEnvironment home { "HOME", folder.get().getFullPathName().toRawUTF8() };
            juce::File vst3 = folder.file (".vst3");
            juce::File crash, hang, piano;
        };

        /** The list's scan on a thread of its own, as the program runs it, while this (the
            message) thread runs messages. */
        struct Scan
        {
            Scan (juce::KnownPluginList& list, const juce::FileSearchPath& path, const juce::File& pedal)
                : thread ([this, &list, path, pedal]
                  {
                      // Format and scanner live on the scan thread's stack, so they are destroyed
                      // there, after done has been set.
                      juce::VST3PluginFormat format;
                      juce::PluginDirectoryScanner scanner (list, format, path, true, pedal);
                      juce::String name;
                      while (scanner.scanNextFile (true, name)) {}
                      // Written before done is set, so a reader that has seen done as true may
                      // read the list without a lock.
                      failed = scanner.getFailedFiles();
                      done = true;
                  })
            {
            }

            // Joining also waits for the scanner's destructor, which tells the list that the scan
            // is finished. A test must therefore leave the scope of its Scan before it reads the
            // report. Destroying the thread unjoined would end the program.
            ~Scan() { thread.join(); }

            bool waitUntilDone (int timeoutMs) { return test::runMessagesUntil ([this] { return done.load(); }, timeoutMs); }

            juce::StringArray failed;
            std::atomic<bool> done { false };
            // Declared last, so that failed and done exist before the thread that writes to them
            // starts.
            std::thread thread;
        };

        // Lists made here check each file through the out-of-process scanner, so a module that
        // crashes takes down a worker and not the test.
        std::unique_ptr<juce::KnownPluginList> scanningList()
        {
            auto list = std::make_unique<juce::KnownPluginList>();
            list->setCustomScanner (PluginScanner::createOutOfProcessScanner());
            return list;
        }

        /** Scan workers this process started that are still running (zombies have no command line). */
        int runningWorkers()
        {
            int count = 0;
            const auto self = juce::String ((int) getpid());
            for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
            {
                const auto stat = entry.getChildFile ("stat").loadFileAsString();
                // The process name in /proc's stat stands in brackets and may itself hold spaces
                // or brackets, so the text is cut after the last one. From "12 (a b) S 7" this
                // leaves "S 7", where token 1 is the parent. Folders that are no process have no
                // such file, yield an empty text and never match.
                const auto parent = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {})[1];
                juce::MemoryBlock commandLine;
                entry.getChildFile ("cmdline").loadFileAsData (commandLine);
                // Arguments are separated by zero bytes, which would end the string at the
                // program's name. As spaces they let the whole command line be searched.
                for (auto& c : commandLine)
                    c = c == 0 ? ' ' : c;
                if (parent == self && commandLine.toString().contains ("--" + juce::String (PluginScanner::workerId) + ":"))
                    ++count;
            }
            return count;
        }

        bool knows (const juce::KnownPluginList& list, const juce::String& name)
        {
            for (const auto& type : list.getTypes())
                if (type.name == name)
                    return true;
            return false;
        }
    }

    //==============================================================================
    TEST (PluginScanner, ExplainsFilesThatOfferNothingFromTheirModuleInformation)
    {
        test::TempFolder folder;
        // Builds module information with n classes that hold a category and nothing else, which is
        // all that the count needs.
        const auto listing = [] (int n)
        {
            juce::String classes;
            for (int i = 0; i < n; ++i)
                classes << (i > 0 ? ", " : "") << R"({ "Category": "Audio Module Class" })";
            return "{ \"Classes\": [ " + classes + " ] }";
        };
        struct Case { const char* format; const char* resources; const char* contents; const char* reason; };
        // The cases keep raw pointers into these strings, so they must be named variables that
        // outlive the table.
        const juce::String three = listing (3), two = listing (2);
        // A null text means that the file is not made. The one in Resources is asked first, then
        // the one directly in Contents. For LV2 the module information plays no part, even when it
        // lists three classes.
        const Case cases[] = {
            { "VST3", nullptr, nullptr, "none" },
            { "VST3", three.toRawUTF8(), nullptr, "lists:3" },
            { "VST3", nullptr, two.toRawUTF8(), "lists:2" },
            // A file that names no class passes the question on to the next candidate.
            { "VST3", "{ \"Classes\": [] }", two.toRawUTF8(), "lists:2" },
            // Only the JSON string counts, not the bare words.
            { "VST3", "Audio Module Class", nullptr, "none" },
            { "LV2", three.toRawUTF8(), nullptr, "wouldNotOpen" },
        };
        int index = 0;
        for (const auto& c : cases)
        {
            const auto bundle = folder.file ("case" + juce::String (index++) + ".vst3");
            bundle.createDirectory();
            if (c.resources != nullptr)
                makeModuleInfo (bundle, "Contents/Resources/moduleinfo.json", c.resources);
            if (c.contents != nullptr)
                makeModuleInfo (bundle, "Contents/moduleinfo.json", c.contents);
            // The index was already raised when the folder was named, so a failure in folder
            // "case0" is reported as 1.
            EXPECT_EQ (PluginScanner::explainNoPlugins (c.format, bundle.getFullPathName()), c.reason) << index;
        }
    }

    TEST (PluginScanner, Lv2PathStandsInForTheDefaultFolders)
    {
        test::TempFolder temp;
        const auto first = temp.file ("first"), second = temp.file ("second");
        juce::LV2PluginFormat lv2;
        juce::VST3PluginFormat vst3;
        const auto defaults = lv2.getDefaultLocationsToSearch();
        // The table below takes the first default folder, so there has to be one.
        ASSERT_GT (defaults.getNumPaths(), 0);

        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        juce::PropertySet settings;
        // LV2_PATH unset (null), set, or set empty; the folders chosen in the settings; the whole path.
        const struct { const char* lv2Path; juce::String saved; std::vector<juce::File> expected; } cases[] = {
            { nullptr, {}, { defaults[0] } },
            { "", {}, {} },
            { "~/.lv2", {}, { home.getChildFile (".lv2") } },
            { "first:relative", {}, { first } },
            { "first:relative:second", {}, { first, second } },
            { "first", second.getFullPathName(), { first, second } },
            { nullptr, second.getFullPathName(), { second } },
        };

        // The words "first" and "second" are replaced by the temporary folders' full paths, while
        // "relative" stays relative and must be dropped. Folders from the settings follow those of
        // LV2_PATH, and take the place of the defaults when the variable is unset. A variable set
        // to nothing gives no folders at all, unlike an unset one.
        for (const auto& c : cases)
        {
            const auto lv2Path = c.lv2Path == nullptr ? juce::String()
                                 : juce::String (c.lv2Path).replace ("first", first.getFullPathName()).replace ("second", second.getFullPathName());
            test::ScopedEnvironment variable ("LV2_PATH", c.lv2Path == nullptr ? nullptr : lv2Path.toRawUTF8());
            // JUCE's own plug-in list saves the chosen folders under this key, with the format's
            // name at the end. Writing it in each round also clears the value of the round before.
            settings.setValue ("lastPluginScanPath_LV2", c.saved);
            const auto path = PluginScanner::getSearchPath (lv2, &settings);
            const auto what = c.lv2Path == nullptr ? juce::String ("(unset)") : lv2Path;
            if (c.lv2Path == nullptr && c.saved.isEmpty())
            {
                // With neither variable nor settings the whole default path is compared, not the
                // single folder in the table.
                EXPECT_EQ (path.toString(), defaults.toString()) << what;
                continue;
            }
            ASSERT_EQ (path.getNumPaths(), (int) c.expected.size()) << what << ": " << path.toString();
            for (size_t i = 0; i < c.expected.size(); ++i)
                EXPECT_EQ (path[(int) i], c.expected[i]) << what << " " << (int) i;
        }

        // Other formats keep their own folders.
        test::ScopedEnvironment variable ("LV2_PATH", first.getFullPathName().toRawUTF8());
        // Null settings are accepted and mean that no folders were chosen.
        EXPECT_EQ (PluginScanner::getSearchPath (vst3, nullptr).toString(), vst3.getDefaultLocationsToSearch().toString());
    }

    TEST (PluginScanner, TellsSlowShellsByTheirFileNameOrTheirIdentifier)
    {
        struct Case { const char* file; bool slow; };
        // File names are compared without regard to case, and a folder of that name does not
        // count. The code at the end of an AudioUnit identifier is compared with case.
        const Case cases[] = {
            { "/usr/lib/vst3/WaveShell1-VST3 14.12.vst3", true },
            { "/home/a/.vst3/waveshell-vst3.vst3", true },
            { "/home/WaveShell/Other.vst3", false },
            { "AudioUnit:Effects/aufx,abcd,ksWV", true },
            { "AudioUnit:Effects/aufx,abcd,KSWV", false },
            { "/usr/lib/vst3/TestGain.vst3", false },
        };
        for (const auto& c : cases)
            EXPECT_EQ (PluginScanner::isSlowShell (c.file), c.slow) << c.file;
    }

    //==============================================================================
    TEST (PluginScanner, KnowsGoodPluginsDeactivatesCrashesSkipsHangsAndReportsEachGroup)
    {
        ScanHome home;
        auto list = scanningList();
        // Lets the hanging file be skipped after three seconds without a user. The time has to
        // stay below waitNoticeMs, as the test also expects that the scan ends before that.
        PluginScanner::setAutoSkipAfter (3000);
        const auto started = juce::Time::getMillisecondCounter();
        {
            // The user's folder alone: plug-ins installed on the machine load slowly under load
            // and would be skipped beside the hanging one.
            Scan scan (*list, juce::FileSearchPath (home.vst3.getFullPathName()), home.folder.file ("pedal"));
            ASSERT_TRUE (scan.waitUntilDone (60000));
            // Skipped files and files that would not start both count as failed for the list,
            // although neither is put on its blacklist.
            EXPECT_TRUE (scan.failed.contains (home.hang.getFullPathName())) << scan.failed.joinIntoString (", ");
            EXPECT_TRUE (scan.failed.contains (home.piano.getFullPathName()));
        }
        const auto elapsed = juce::Time::getMillisecondCounter() - started;
        // The setting is static. Left at 3000, it would skip the hanging file in the next test
        // before its notice could appear.
        PluginScanner::setAutoSkipAfter (0);

        EXPECT_TRUE (knows (*list, "TestGain"));
        // The list must hold exactly one file: hanging or failing to start does not deactivate a
        // plug-in, only a crash does.
        EXPECT_EQ (list->getBlacklistedFiles(), juce::StringArray (home.crash.getFullPathName()));
        EXPECT_GE (elapsed, 3000u);
        EXPECT_LT (elapsed, (juce::uint32) PluginScanner::waitNoticeMs);
        EXPECT_TRUE (PluginScanner::getPluginBeingWaitedFor().isEmpty());
        // The skipped worker is still inside the plug-in, yet ends with its coordinator.
        EXPECT_TRUE (test::runMessagesUntil ([] { return runningWorkers() == 0; }, 1000)) << runningWorkers();

        // indexOf() gives -1 for a missing text, so the first check and the two comparisons after
        // it prove that all three groups are there, in this order.
        const auto report = PluginScanner::describeLastScan();
        const auto skipped = report.indexOf ("Skipped while Varn waited for them.");
        const auto listed = report.indexOf ("These list plug-ins, but none of them would start for Varn.");
        const auto crashed = report.indexOf ("These crashed or quit while being checked");
        EXPECT_GE (skipped, 0) << report;
        EXPECT_GT (listed, skipped) << report;
        EXPECT_GT (crashed, listed) << report;
        // A heading ends with the number of its files, the names follow one to a line, and an
        // empty line closes the group. The name is the bundle's without its ending.
        EXPECT_TRUE (report.contains ("running (1):\nPiano (lists 1)\n\n")) << report;
        EXPECT_TRUE (report.contains ("tried again (1):\ncrash")) << report;
        EXPECT_TRUE (report.contains ("authorized) (1):\nhang\n\n")) << report;
        EXPECT_FALSE (report.contains ("TestGain")) << report;
    }

    TEST (PluginScanner, PublishesAFileWaitedForAfterTenSecondsUntilTheUserSkipsIt)
    {
        ScanHome home;
        auto list = scanningList();
        juce::VST3PluginFormat format;
        std::atomic<bool> done { false };
        juce::OwnedArray<juce::PluginDescription> found;
        const auto started = juce::Time::getMillisecondCounter();
        std::thread scan ([&]
        {
            // Blocks this thread for as long as the worker hangs, which is why it cannot run on
            // the test's own thread.
            list->scanAndAddFile (home.hang.getFullPathName(), false, found, format);
            // No directory scanner is involved here to do this, so the test itself has to close
            // the scan before its report can be read.
            list->scanFinished();
            done = true;
        });

        EXPECT_TRUE (test::runMessagesUntil ([] { return PluginScanner::getPluginBeingWaitedFor().isNotEmpty(); }, 20000));
        const auto published = juce::Time::getMillisecondCounter() - started;
        EXPECT_EQ (PluginScanner::getPluginBeingWaitedFor(), home.hang.getFullPathName());
        // The notice may not come early. The 1500 ms allowed on top cover starting the worker and
        // the polling.
        EXPECT_GE (published, (juce::uint32) PluginScanner::waitNoticeMs);
        EXPECT_LT (published, (juce::uint32) PluginScanner::waitNoticeMs + 1500);
        // Publishing the file is only a notice, and the scan goes on waiting until someone skips
        // it.
        EXPECT_FALSE (done.load());

        PluginScanner::skipPluginBeingWaitedFor();
        EXPECT_TRUE (test::runMessagesUntil ([&] { return done.load(); }, 2000));
        // The array of found plug-ins has no lock, so it is read only after the thread has ended.
        scan.join();

        EXPECT_TRUE (found.isEmpty());
        EXPECT_TRUE (list->getBlacklistedFiles().isEmpty()); // a skip is no crash
        EXPECT_TRUE (PluginScanner::getPluginBeingWaitedFor().isEmpty());
        EXPECT_TRUE (PluginScanner::describeLastScan().startsWith ("Skipped while Varn waited for them."));
    }

    TEST (PluginScanner, ReportsNothingForACleanScanAndStartsEachScanAfresh)
    {
        test::TempFolder folder;
        auto list = scanningList();
        juce::VST3PluginFormat vst3;
        juce::LV2PluginFormat lv2;
        juce::OwnedArray<juce::PluginDescription> found;

        list->scanAndAddFile (test::testGainPath(), false, found, vst3);
        // Closes the first scan. The second one below must report its own two files and nothing
        // from this one.
        list->scanFinished();
        EXPECT_EQ (found.size(), 1);
        EXPECT_EQ (PluginScanner::describeLastScan(), juce::String());

        const auto empty = folder.file ("Empty.vst3");
        empty.createDirectory();
        // A bundle without a module or module information belongs to the files that list nothing,
        // while the unknown LV2 identifier next to it belongs to those that would not open.
        list->scanAndAddFile (empty.getFullPathName(), false, found, vst3);
        list->scanAndAddFile ("urn:varn:tests:no-such-plugin", false, found, lv2);
        list->scanFinished();
        const auto report = PluginScanner::describeLastScan();
        EXPECT_TRUE (report.startsWith ("These LV2 plug-ins wouldn't open for Varn.")) << report;
        // The LV2 group comes first although its file was scanned last, so the order of the groups
        // does not follow the scan.
        EXPECT_TRUE (report.contains (" (1):\nurn:varn:tests:no-such-plugin\n\nThese files didn't list any plug-ins when Varn asked.")) << report;
        EXPECT_TRUE (report.endsWith (" (1):\nEmpty")) << report;
    }

    TEST (PluginScanner, NamesWithLettersBeyondAsciiArriveAsTheyAreWritten)
    {
        // The test needs a plug-in installed on the machine and is skipped, not failed, where that
        // is absent.
        if (! juce::File ("/usr/lib/lv2/u_law-swh.lv2").isDirectory())
            GTEST_SKIP() << "no LV2 plug-in with such a name installed";

        auto list = scanningList();
        juce::LV2PluginFormat lv2;
        juce::OwnedArray<juce::PluginDescription> found;
        list->scanAndAddFile ("http://plugin.org.uk/swh-plugins/ulaw", false, found, lv2);
        list->scanFinished();
        ASSERT_EQ (found.size(), 1);
        // The two bytes must arrive as the one letter they encode, after the name has passed from
        // the worker to this process.
        EXPECT_EQ (found[0]->name, juce::String::fromUTF8 ("\xce\xbc-Law Compressor"));
    }

   #ifdef VARN_HAS_APP
    TEST (PluginScanner, TheProgramServesAsAWorker)
    {
        struct Coordinator final : juce::ChildProcessCoordinator
        {
            // Replies arrive on the connection's own thread. The worker is ended here, while lock
            // and reply still exist, because the members are destroyed only after this body.
            ~Coordinator() override { killWorkerProcess(); }
            void handleMessageFromWorker (const juce::MemoryBlock& block) override
            {
                const juce::ScopedLock sl (lock);
                reply = block.toString();
            }
            juce::String getReply() const
            {
                // The test polls from the message thread while a reply may be coming in on
                // another, so the string is copied under the lock.
                const juce::ScopedLock sl (lock);
                return reply;
            }
            juce::CriticalSection lock;
            juce::String reply;
        };

        Coordinator coordinator;
        // Starts the program itself instead of the test binary, so this covers its own way into
        // worker mode. The final 0 asks for none of the worker's output to be captured.
        ASSERT_TRUE (coordinator.launchWorkerProcess (juce::File (test::appProgram()), PluginScanner::workerId, 30000, 0));
        ASSERT_TRUE (coordinator.sendMessageToWorker (PluginScanner::makeScanRequest ("VST3", test::testGainPath())));
        ASSERT_TRUE (test::runMessagesUntil ([&] { return coordinator.getReply().isNotEmpty(); }, 20000));

        // The reply is XML: a LIST element with one child for each plug-in found, in the form that
        // PluginDescription reads back.
        const auto xml = juce::parseXML (coordinator.getReply());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "LIST");
        ASSERT_EQ (xml->getNumChildElements(), 1);
        juce::PluginDescription description;
        ASSERT_TRUE (description.loadFromXml (*xml->getChildElement (0)));
        EXPECT_EQ (description.name, "TestGain");
        EXPECT_EQ (description.pluginFormatName, "VST3");
    }
   #endif
}
