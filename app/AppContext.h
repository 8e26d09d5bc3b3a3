#pragma once

#include "analysis/Demucs.h"
#include "app/AppHost.h"
#include "app/InspectorLayout.h"
#include "app/look/ContentColours.h"
#include "app/SettingsFile.h"
#include "assistant/LanguageModel.h"
#include "audio/AudioFileIO.h"
#include "document/Blend.h"
#include "document/Clip.h"
#include "document/PeakBuilder.h"
#include "document/PeakCache.h"
#include "document/ScratchSpace.h"
#include "document/Snap.h"
#include "document/TimeFormat.h"
#include "processing/ProcessRegistry.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

namespace varn
{
    class Document;
    class InsertChain;
    struct OutputLayout;
    class PluginHost;
    class Recorder;
    class Transport;
    class UsageStats;

    /** What every window, editor, panel and dialog shares: the settings file with the options
        read from it, the audio device with its outputs and record inputs, the plug-in formats
        and known plug-ins, the shared insert chain and the plug-in host, the transport, the
        chord audition and the recorder, the scratch space and overview cache, the audio-file
        reader and writer, the process registry, the clipboard, the usage statistics and the
        host through which the shell offers its services to components that know only the
        context.

        The application makes exactly one, after diagnostics are started, and destroys it after
        every document and window has gone; everything else receives it by reference. Message
        thread only, except the chord audition (audio thread) and the usage clock's worker.
        Until the shell hands itself over, the host does nothing. */
    class AppContext
    {
    public:
        //==============================================================================
        /** Every user option in force. A plain value: copy `options`, change the copy and hand
            it to `setOptions`. */
        struct Options
        {
            BlendSettings blend;
            bool loopPlayback = false;
            bool loopSelections = false;
            bool loopWinsOverSelection = false;
            bool doubleClickPlays = false;
            int insertsOnSave = 0;              // 0 ask, 1 render into the file, 2 keep separate
            bool autoSnap = true;
            double scrubMs = 50.0;
            SnapMode snapMode = SnapMode::zeroCrossings;
            bool scrollDuringPlay = true;
            bool showToolbar = true;
            bool showTransport = true;
            bool showInspector = true;
            InspectorLayout inspectorLayout;
            bool showTranscriptLane = true;
            bool showProblemsLane = true;
            bool showChords = true;
            juce::String shareFormat { "AAC" };
            int windowsDrawing = 0;             // the drawing choice, 0..2
            bool floatingBars = false;
            bool openInNewWindows = false;
            bool showOverview = true;
            float overviewShare = 0.25f;
            int inspectorWidth = 290;
            bool showOverviewMarkers = true;
            bool showAutomationOnOpen = true;
            ContentColours contentColours;
            bool showTrackHeaders = false;
            bool showMarkerTimes = false;
            bool checkForUpdates = true;
            bool openSurroundSets = true;
            bool floatingPluginWindows = true;
            bool pluginsByCategory = false;
            bool sharedInserts = true;
            juce::StringArray toolbarButtons;
            juce::StringArray toolbarOffered;
            juce::StringArray rightClickItems;
            bool scanInstruments = false;
            bool writeAutomation = false;       // not stored: off in every run
            int tool = 0;                       // not stored: 0 select, 1 pencil, 2 move
            juce::String assistantModel;        // empty: the offline assistant
            bool showCursorInfo = false;
            bool bestSeparation = true;
            bool transcribeAutomatically = true;
            bool findTempoOnOpen = true;
            bool findSongStructureOnOpen = true;
            bool sendUsageSummaries = false;
            bool playChordOnClick = true;
            bool findChordsOnOpen = true;
            bool copyAudioIntoProjects = true;
            bool findProblems = true;
            bool autoLatencyBounce = true;
            bool openDialogAtLaunch = true;
            int meterPeakHold = 1;              // 0 none, 1 three seconds, 2 infinite
            int meterClipHold = 1;
            float meterFloorDb = -96.0f;
            float meterRiseMs = 1.0f;
            float meterFallDbPerSecond = 60.0f;
            float meterAverageMs = 100.0f;
        };

        /** One entry of the record-input menus. */
        struct InputChoice
        {
            int firstChannel = 0;
            int numChannels = 1;                // 2 for a stereo pair
            juce::String name;
        };

        class ChordAudition;
        class UsageClock;

        //==============================================================================
        AppContext();
        ~AppContext();

        /** Writes every option to the settings file and sends `optionsChanged` once, also when
            nothing changed. */
        void setOptions (const Options& newOptions);
        /** Stores and writes a different unit and sends `timeUnitChanged`; an equal one does nothing. */
        void setTimeUnit (TimeUnit unit);

        //==============================================================================
        // Audio device: outputs and record inputs.
        /** Remembers the open inputs (channels and input device) and closes them. */
        void closeInputs();
        /** Opens the record inputs and attaches the recorder to the device. */
        void armInputs();
        /** Detaches the recorder, then closes the inputs. */
        void disarmInputs();
        /** Switches on the outputs the main pair and the named outputs need; never one off. */
        void enableOutputs();
        /** Opens an output device when none is open, as a press of Play wants: a running JACK
            server first, then the device type in use (its last device, else its default one),
            then the other types. Empty when a device is open afterwards, else the text to show. */
        juce::String openOutputDevice();
        void setRecordInputs (const juce::BigInteger& channels);
        void setRecordInputDevice (const juce::String& name);
        /** The input devices of the current type when it has separate ones, else none. */
        juce::StringArray getInputDeviceNames() const;
        /** Stereo pairs first, then every channel alone. */
        std::vector<InputChoice> getInputChoices() const;
        void setOutputLayout (const OutputLayout& layout);
        void saveAudioSettings();

        //==============================================================================
        // Plug-ins and inserts.
        /** The current document's chain when there is one, else the shared chain. */
        std::shared_ptr<InsertChain> getInsertsPtr();
        InsertChain* getInserts()                                   { return getInsertsPtr().get(); }
        void saveKnownPlugins();
        /** "PluginScanInProgress" beside the settings file, or none while the settings can't be kept. */
        juce::File getPluginDeadMansPedalFile() const;

        //==============================================================================
        // Documents and files.
        /** Binds a newly opened or made document to the context: the context pointer, the
            shared chain when inserts are shared, the blend option and overview building. */
        void attachDocument (Document& document);
        /** Loads a saved insert setup into the document's own chain through restoreInserts;
            nothing while the inserts are shared. With restoredIsSaved the plug-ins' return (which
            may come later) is what was saved, not a change. */
        void restoreDocumentInserts (Document& document, const juce::var& setup, const juce::File& file, bool restoredIsSaved);
        void addRecentFile (const juce::File& file);
        void removeRecentFile (const juce::File& file);
        void clearRecentFiles();
        void setFFmpegPath (const juce::File& path);
        void setDemucsPath (const juce::File& path);

        //==============================================================================
        // Identity, account and usage.
        /** 13 characters (8 hex, a dash, 4 hex), made once and kept in the settings. */
        juce::String getInstallId();
        /** The refresh token of the account sign-in, empty when signed out. */
        juce::String getAccountSignIn();
        void setAccountSignIn (const juce::String& refreshToken, const juce::String& email);
        juce::String getAccountEmail();
        bool hasAnsweredUsageConsent();
        /** Records an answer ("first launch" or "settings"), queues it for the account and
            switches summaries on or off; a "no" clears the statistics. */
        void setUsageConsent (bool given, const juce::String& method);
        /** The callback gets the data and an error; on the message thread. */
        void downloadUsageData (std::function<void (const juce::String& data, const juce::String& error)> callback);
        /** The callback gets the number of summaries deleted and an error; on the message thread. */
        void deleteUsageData (std::function<void (int deleted, const juce::String& error)> callback);
        juce::var getUsageEnvironment() const;
        /** Four lines for problem reports: audio device, named outputs, inserts, known plug-ins. */
        juce::String getDiagnosticInfo();

        //==============================================================================
        /** Test seam: when set, called with the device manager before the device is opened,
            so a test can add the offline device type. Never set by the program. */
        static std::function<void (juce::AudioDeviceManager&)> addDeviceTypesForTesting;

        //==============================================================================
        ScratchSpace scratch;
        PeakCache peakCache { PeakCache::getDefaultDirectory(), 2147483648LL };
        PeakBuilder peakBuilder { &peakCache };
        AudioFileIO audioFileIO;
        ProcessRegistry processRegistry = ProcessRegistry::createWithBuiltIns();
        juce::AudioDeviceManager deviceManager;
        juce::AudioPluginFormatManager formatManager;
        juce::KnownPluginList knownPluginList;

        /** The shell's services: the front document and command target, the inserts' windows
            and menus, floating sections. One that does nothing until the shell hands itself over. */
        AppHost& host() const noexcept                              { return *currentHost; }
        /** The shell hands itself over once it can serve, and null before it goes. */
        void setHost (AppHost* newHost) noexcept                    { currentHost = newHost != nullptr ? newHost : &noHost; }

        std::shared_ptr<InsertChain> sharedInsertChain;
        std::unique_ptr<PluginHost> pluginHost;
        std::unique_ptr<Transport> transport;
        std::unique_ptr<ChordAudition> chordAudition;
        juce::String machineId;
        juce::BigInteger recordInputs;
        juce::String recordInputDevice;
        bool inputsArmed = false;
        std::unique_ptr<Recorder> recorder;
        std::unique_ptr<UsageStats> usageStats;
        std::unique_ptr<UsageClock> usageClock;

        juce::ApplicationCommandManager commandManager;
        mutable SettingsFile settings;
        juce::RecentlyOpenedFilesList recentFiles;
        Clip clipboard;
        /** The parameter values last used with each process, by process id. */
        std::map<juce::String, juce::NamedValueSet> processSettings;
        juce::ChangeBroadcaster optionsChanged;
        juce::ChangeBroadcaster timeUnitChanged;
        /** Sent after a document's selection changed, also during a drag: the clocks that show
            it look again. */
        juce::ChangeBroadcaster selectionMoved;
        Demucs demucs { juce::File() };
        LanguageModel languageModel;
        struct AccountSignInCache
        {
            juce::String refreshToken;
            bool loaded = false;
        } accountSignInCache;
        TimeUnit timeUnit = TimeUnit::minSecMs;
        Options options;

        /** True while the context lives: completions posted by its background work (update
            checks, reports, usage downloads) hold a copy and do nothing once it is false. */
        struct Liveness
        {
            std::shared_ptr<std::atomic<bool>> token = std::make_shared<std::atomic<bool>> (true);
            ~Liveness() { token->store (false); }
        } liveness;

        //==============================================================================
        /** The user's settings (never null once constructed). */
        SettingsFile& getSettings() const                           { return settings; }

        /** What to tell the user once a window is up when the settings file was damaged and
            set aside (empty when it was not). */
        juce::String settingsSetAside;

        /** What to tell the user once when the settings can't be written (SettingsFile::canKeep):
            at start-up, or when a write fails. */
        juce::String describeSettingsNotKept() const;

        /** Why the audio settings offer no JACK device: its server did not answer at start-up
            (empty when it did, or once it does). */
        juce::String audioServerNotice;
        /** How long the start-up waits for a JACK server's answer. */
        static constexpr int jackProbeWaitMs = 500;
        static constexpr const char* jackTypeName = "JACK";

    private:
        AppHost noHost;
        AppHost* currentHost = &noHost;

        void readOptions();
        void writeOptions();

        // Whether the settings file held no value at all when it was opened.
        bool firstRun = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppContext)
    };
}
