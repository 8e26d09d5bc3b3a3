#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace varn
{
    /** Examines plug-in files in worker processes, so that a plug-in that crashes, hangs or
        waits for a licence window of its own cannot take the program down.

        The program installs `createOutOfProcessScanner()` as the custom scanner of its known
        plug-in list; every scan that JUCE's directory scanner runs over that list then asks a
        worker, one file at a time and one worker per scanning thread. The worker is the
        program's own executable, started with the worker id below: at start-up the program
        asks `runAsWorkerIfRequested` first and, when it says yes, only serves scan requests.

        A file that crashes the worker is reported as failed, so the list deactivates it. One
        that takes more than 10 s is published as waited for (`getPluginBeingWaitedFor`) and can
        be skipped by the user, or after the auto-skip limit. Files that gave no plug-in are
        recorded for `describeLastScan`. Every function may be called from any thread. */
    class PluginScanner
    {
    public:
        /** The worker id of the command line that makes a process a scan worker. */
        static constexpr const char* workerId = "varnPluginScanner";
        /** The request that asks the worker to bring its windows (a licence dialog) to the front. */
        static constexpr const char* comeForwardMessage = "__varn_come_forward__";
        /** Tells a worker to end at once: handled on the link's own thread, so that a worker
            whose message thread a plug-in holds still ends when its coordinator goes. */
        static constexpr const char* quitMessage = "__varn_quit__";
        /** How long a file may take before it is published as waited for. */
        static constexpr int waitNoticeMs = 10000;

        //==============================================================================
        /** A new custom scanner for juce::KnownPluginList::setCustomScanner. */
        static std::unique_ptr<juce::KnownPluginList::CustomScanner> createOutOfProcessScanner();

        /** The folders a scan of `format` looks in: the folders last chosen for the format in
            `settings`, or the format's own default ones. For LV2, a set LV2_PATH (even an empty
            one) replaces the default folders, as every LV2 host takes it ("~" its home), and
            its folders come before the chosen ones. */
        static juce::FileSearchPath getSearchPath (juce::AudioPluginFormat& format, const juce::PropertySet* settings);

        /** When the command line starts a scan worker: connects to the program that started it
            and returns true (the process then only serves requests, on its message loop, and
            ends itself when the link goes); false otherwise. */
        static bool runAsWorkerIfRequested (const juce::String& commandLine);
        /** Destroys this process's worker object, if any. */
        static void shutdownWorker();

        /** A scan request: the format's name and the file or identifier, each UTF-8 with a
            terminating zero byte. The worker replies with the XML text of a "LIST" element. */
        static juce::MemoryBlock makeScanRequest (const juce::String& formatName, const juce::String& fileOrIdentifier);

        //==============================================================================
        /** The file the scan has waited on for more than 10 s, or empty. */
        static juce::String getPluginBeingWaitedFor();
        /** Skips the file being waited for now. */
        static void skipPluginBeingWaitedFor();
        /** Skips every file waited for from now to the end of this scan, except slow shells. */
        static void skipAnyThatWait();
        /** Skips any file that takes longer than this; 0 never skips. */
        static void setAutoSkipAfter (int milliseconds);

        /** A shell bundle that holds hundreds of plug-ins: slow, but not stuck. */
        static bool isSlowShell (const juce::String& fileOrIdentifier);

        /** Why a file offered no plug-in: "wouldNotOpen" for another format than VST3,
            "lists:<n>" for a VST3 bundle whose module information lists n classes, else "none". */
        static juce::String explainNoPlugins (const juce::String& formatName, const juce::String& file);

        /** The report of the last scan's files that gave no plug-in, grouped by what happened;
            empty when there were none. */
        static juce::String describeLastScan();

        PluginScanner() = delete;
    };
}
