/*
 * Looks for plug-ins on a separate thread and reports the result on the message thread. startScan
 * creates the scan object, whose thread works through one job per format, and a 250 ms timer runs
 * checkScan until the atomic finished flag is set. checkScan then reads what it needs, destroys
 * the scan through stopScan and passes the message to showScanResult. At start-up, scanNewFolders
 * compares a fingerprint of the plug-in folders with the saved one and scans only when they
 * differ. The name and progress of the current file are shared between threads under a mutex.
 */
#include "controls/plugins/BackgroundScan.h"

#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "document/JsonParser.h"
#include "document/Localization.h"
#include "document/ThreadStopping.h"
#include "plugins/PluginScanner.h"

namespace varn
{
    // startCount is taken before the thread exists, so checkScan can later subtract it from the
    // list's size. The option for instruments is also read once here, so changing it doesn't
    // affect a scan already running.
    PluginUI::BackgroundScan::BackgroundScan (AppContext& c, const juce::Array<juce::AudioPluginFormat*>& formats)
        : juce::Thread ("Plug-in scan"),
          context (c),
          startCount (c.knownPluginList.getNumTypes()),
          skipInstruments (! c.options.scanInstruments)
    {
        for (auto* format : formats)
        {
            // The search paths are read from the settings on the creating thread, and run() uses
            // only these copies. The format pointers aren't owned and must outlive the scan.
            jobs.emplace_back (format, PluginScanner::getSearchPath (*format, &context.getSettings()));
        }
        // Started last, because run() reads jobs and the members above at once.
        startThread();
    }

    PluginUI::BackgroundScan::~BackgroundScan()
    {
        // The thread has to stop while the members still exist, since run() uses jobs, lock and
        // currentName to its end.
        stopThreadWithoutKilling (*this, "The plug-in scan", 15000);
    }

    bool PluginUI::BackgroundScan::isInstrument (const juce::String& fileOrIdentifier)
    {
        // The category follows the colon: "AudioUnit:Synths/..." counts as an instrument,
        // "AudioUnit:Effects/..." doesn't.
        if (fileOrIdentifier.startsWith ("AudioUnit:"))
            return fileOrIdentifier.contains (":Synths/") || fileOrIdentifier.contains (":MidiEffects/");

        // juce::File expects an absolute path, so anything else becomes an empty file and is
        // answered with false.
        const juce::File bundle (juce::File::isAbsolutePath (fileOrIdentifier) ? fileOrIdentifier : juce::String());
        if (bundle == juce::File())
            return false;
        // The module information is looked for in Resources first, then directly in Contents. A
        // bundle with neither is not called an instrument, so it gets scanned.
        auto info = bundle.getChildFile ("Contents/Resources/moduleinfo.json");
        if (! info.existsAsFile())
            info = bundle.getChildFile ("Contents/moduleinfo.json");
        if (! info.existsAsFile())
            return false;

        const auto parsed = JsonParser::parseFile (info);
        // A result without a "Classes" array gives a null pointer here. As with a missing file,
        // the doubt goes in favour of scanning.
        const auto* classes = parsed["Classes"].getArray();
        if (classes == nullptr)
            return false;

        // Each audio class must be an instrument. A bundle with one synth and one effect returns
        // false at the effect, so the effect isn't lost; other classes are ignored, and a bundle
        // with no audio class at all returns false.
        int audioClasses = 0;
        for (const auto& entry : *classes)
        {
            if (entry["Category"].toString() != "Audio Module Class")
                continue;
            ++audioClasses;
            bool instrument = false;
            // One matching entry is enough: ["Instrument", "Synth"] sets the flag, ["Fx",
            // "Reverb"] doesn't. A class without the array leaves it false.
            if (const auto* subs = entry["Sub Categories"].getArray())
                for (const auto& sub : *subs)
                    instrument = instrument || sub.toString().startsWith ("Instrument");
            if (! instrument)
                return false;
        }
        return audioClasses > 0;
    }

    void PluginUI::BackgroundScan::setProgress (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier, double value)
    {
        // Worked out before the lock is taken, so a reader waits only for the short assignments
        // below.
        const auto name = juce::File::isAbsolutePath (fileOrIdentifier) ? juce::File (fileOrIdentifier).getFileNameWithoutExtension()
                                                                         : format.getNameOfPluginFromIdentifier (fileOrIdentifier);
        const std::lock_guard<std::mutex> guard (lock);
        // The clock restarts only when the name changes, so currentSince tells how long the
        // current name has been showing, however often progress is reported.
        if (name != currentName)
            currentSince = juce::Time::getMillisecondCounter();
        currentName = name;
        progress = value;
    }

    void PluginUI::BackgroundScan::run()
    {
        // At least 1, so the divisor can't be zero when there are no jobs.
        const auto n = (double) juce::jmax<size_t> (1, jobs.size());
        for (size_t i = 0; i < jobs.size() && ! threadShouldExit(); ++i)
        {
            auto& [format, path] = jobs[i];
            juce::PluginDirectoryScanner scanner (context.knownPluginList, *format, path, true,
                                                  context.getPluginDeadMansPedalFile(), true);
            for (;;)
            {
                const auto next = scanner.getNextPluginFileThatWillBeScanned();
                // Each job has an equal share of the whole: halfway through the second of two jobs
                // gives (1 + 0.5) / 2 = 0.75. It is reported before the file is opened, so the
                // name shown is that of the file being worked on.
                setProgress (*format, next, ((double) i + scanner.getProgress()) / n);
                // A stop request is noticed between files; a file already being scanned is
                // finished first.
                if (threadShouldExit())
                    break;

                bool more;
                if (skipInstruments && isInstrument (next))
                {
                    ++skipped;
                    // Moves the scanner on without loading the file. Like scanNextFile, it returns
                    // false once no files are left, which ends this job.
                    more = scanner.skipNextFile();
                }
                else
                {
                    juce::String scanning;
                    // The first argument leaves out files whose entry in the known list is still
                    // up to date.
                    more = scanner.scanNextFile (true, scanning);
                }
                if (! more)
                    break;
            }
        }
        // Set last, so that the list holds this scan's results when checkScan sees it. It is also
        // set when the loop ended because of a stop request.
        finished = true;
    }

    //==============================================================================
    void PluginUI::startScan (juce::Array<juce::AudioPluginFormat*> formats)
    {
        // One scan at a time: a request made during a scan is dropped, not queued.
        if (scan != nullptr)
            return;
        // An empty array stands for all formats that can scan.
        if (formats.isEmpty())
            for (auto* format : context.formatManager.getFormats())
                if (format->canScanForPlugins())
                    formats.add (format);
        scan = std::make_unique<BackgroundScan> (context, formats);
        scanTick.callback = [this] { checkScan(); };
        scanTick.startTimer (250);
    }

    void PluginUI::stopScan()
    {
        // Destroying the scan waits for its thread. Clearing foldersBeingScanned below means that
        // a start-up scan stopped early isn't recorded as done, so the next start tries again.
        scan.reset();
        scanTick.stopTimer();
        foldersBeingScanned.reset();
    }

    namespace
    {
        // Copies the paths out of the settings, so that the thread launched in scanNewFolders
        // needs no access to the context.
        std::vector<juce::FileSearchPath> searchPathsOf (AppContext& context)
        {
            std::vector<juce::FileSearchPath> paths;
            for (auto* format : context.formatManager.getFormats())
            {
                if (! format->canScanForPlugins())
                    continue;
                paths.push_back (PluginScanner::getSearchPath (*format, &context.getSettings()));
            }
            return paths;
        }
    }

    // Builds one text from the folder paths and the name and modification time of each direct
    // entry, then shortens it to a hash and a length. Adding, removing, renaming or updating an
    // entry changes the text.
    juce::String PluginUI::describeFolders (const std::vector<juce::FileSearchPath>& paths)
    {
        juce::String text;
        for (const auto& path : paths)
        {
            for (int i = 0; i < path.getNumPaths(); ++i)
            {
                const auto folder = path[i];
                text << folder.getFullPathName() << "\n";
                // A missing folder still adds its path, so the result changes once the folder is
                // created.
                if (! folder.isDirectory())
                    continue;
                // A plug-in is a file or a bundle folder directly in a plug-in folder.
                juce::StringArray entries;
                for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*",
                                                                        juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
                    entries.add (entry.getFile().getFileName() + " " + juce::String (entry.getModificationTime().toMilliseconds()));
                // Directory order isn't guaranteed; without sorting, unchanged folders could give
                // a different result.
                entries.sort (false);
                text << entries.joinIntoString ("\n") << "\n";
            }
        }
        return juce::String::toHexString (text.hashCode64()) + "-" + juce::String (text.length());
    }

    void PluginUI::scanNewFolders()
    {
        JUCE_ASSERT_MESSAGE_THREAD
        auto& settings = context.getSettings();
        if (! settings.getBoolValue ("scanNewPlugInFolders", true))
            return;

        const auto seen = settings.getValue (foldersSeenKey);
        // The folder check may outlast this object. The reference is tested only in the callback
        // on the message thread.
        juce::WeakReference<PluginUI> weak (this);
        juce::Thread::launch ([weak, seen, paths = searchPathsOf (context)]
        {
            // Reading the folders can be slow, so it happens on the launched thread.
            const auto now = describeFolders (paths);
            if (now == seen)
                return;
            juce::MessageManager::callAsync ([weak, now]
            {
                // If a scan was started in the meantime, this one is given up and the saved
                // fingerprint stays as it was.
                if (weak == nullptr || weak->scan != nullptr)
                    return;
                weak->startScan ({});
                // The fingerprint from before the scan is kept, so a plug-in installed while it
                // runs still causes a scan at the next start.
                weak->foldersBeingScanned = now;
            });
        });
    }

    void PluginUI::checkScan()
    {
        if (scan == nullptr)
            return;

        // When a plug-in holds up the scan, the manager is opened, unless the plug-in is known as
        // a slow shell. The null test keeps this from repeating on each tick while the window
        // exists.
        if (managerWindow == nullptr)
            if (const auto waited = PluginScanner::getPluginBeingWaitedFor(); waited.isNotEmpty() && ! PluginScanner::isSlowShell (waited))
                showPluginManager();

        if (! scan->finished)
            return;

        // Both values are read before stopScan, which destroys the scan and clears
        // foldersBeingScanned. With 40 types at the start and 43 now, added is 3; it can be
        // negative if entries were removed meanwhile.
        const int added = context.knownPluginList.getNumTypes() - scan->startCount;
        const auto startUpFolders = foldersBeingScanned;
        stopScan();
        const auto report = PluginScanner::describeLastScan();

        // The start-up scan ran to its end: these folders need no scan until they change.
        if (startUpFolders.has_value())
        {
            context.getSettings().setValue (foldersSeenKey, *startUpFolders);
            // A start-up scan that found nothing and has nothing to report ends silently; one the
            // user asked for always gets an answer.
            if (added <= 0 && report.isEmpty())
                return;
        }

        auto message = added <= 0 ? tr ("No new plug-ins were found.")
                                  : trCount (added, "{0} new plug-in was added.", "{0} new plug-ins were added.");
        if (report.isNotEmpty())
            message << " " << tr ("Some plug-in files weren't added. Varn's log has the details (Help > Send Diagnostic Report).");

        showScanResult (message, report);
    }

    void PluginUI::showScanResult (const juce::String& message, const juce::String& report)
    {
        const bool managerOpen = managerWindow != nullptr;
        // With other windows up (AI Setup and the usage question at a first start) the result is
        // a passing word in the document's status line, not one more box stacked over them.
        // Without a document to say it in, the box waits until they have gone: one put up over
        // another question (the crash report at start-up) could land behind it and take its clicks.
        if (! managerOpen && (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0
                              || context.host().isAnyOtherWindowUp()))
        {
            if (context.host().showStatusNote (message))
                return;
            juce::WeakReference<PluginUI> weak (this);
            // Tries again every 250 ms until the other windows have gone or a document can show
            // the note. The weak reference ends the chain if this object is deleted.
            juce::Timer::callAfterDelay (250, [weak, message, report]
            {
                if (weak != nullptr)
                    weak->showScanResult (message, report);
            });
            return;
        }

        auto* alert = new juce::AlertWindow (tr ("Plug-In Scan Finished"), message, juce::MessageBoxIconType::InfoIcon,
                                             managerOpen ? managerWindow.getComponent() : nullptr);
        // The alert doesn't own its custom components, so the editor is kept in a member and the
        // one from an earlier result is released here.
        reportEditor.reset();

        if (report.isNotEmpty())
        {
            reportEditor = std::make_unique<juce::TextEditor>();
            reportEditor->setMultiLine (true);
            reportEditor->setReadOnly (true);
            reportEditor->setScrollbarsShown (true);
            reportEditor->setCaretVisible (false);
            reportEditor->setFont (juce::Font (13.0f));
            reportEditor->setSize (560, 300);
            reportEditor->setText (report, false);
            alert->addCustomComponent (reportEditor.get());
        }

        alert->addButton (tr ("OK"), 0, juce::KeyPress (juce::KeyPress::returnKey));

        if (! managerOpen)
            alert->addButton (tr ("Plug-In Manager"), 1);

        juce::WeakReference<PluginUI> weak (this);
        // The final true makes the alert delete itself when dismissed. Only result 1, the manager
        // button, leads to a further step.
        alert->enterModalState (true, juce::ModalCallbackFunction::create ([weak] (int result)
        {
            if (weak != nullptr && result == 1)
                weak->context.commandManager.invokeDirectly (CommandIds::pluginManager, false);
        }), true);
    }
}
