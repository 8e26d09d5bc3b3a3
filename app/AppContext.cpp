/*
 * Builds the services the whole program shares, hands them to each document, and takes them apart
 * at exit. The constructor opens the settings first, because the audio device, the tools, the
 * plug-in list and the usage statistics are set up from values stored there; later changes are
 * written back through the same settings. Several services hold plain pointers to others, so the
 * destructor unhooks callbacks and the plug-in host before the objects behind them go. Account
 * requests work on copies of what they need and bring their answers back to the message thread,
 * where a shared liveness flag tells whether the context still exists.
 */
#include "app/AppContext.h"

#include "processing/analysis/Generator.h"
#include "app/Account.h"
#include "app/ChordAudition.h"
#include "app/KeyboardShortcuts.h"
#include "app/ProgramIdentity.h"
#include "app/UsageClock.h"
#include "app/UsageStats.h"
#include "audio/OutputLayout.h"
#include "audio/Recorder.h"
#include "audio/Transport.h"
#include "document/Diagnostics.h"
#include "document/Document.h"
#include "document/JsonParser.h"
#include "document/Localization.h"
#include "document/UserFolders.h"
#include "document/XmlParser.h"
#include "effects/builtins/BuiltInPlugin.h"
#include "platform/DeviceSpeakers.h"
#include "platform/JackDeviceType.h"
#include "platform/JackProbe.h"
#include "platform/FFmpeg.h"
#include "platform/OfflineDeviceType.h"
#include "platform/SecureStore.h"
#include "plugins/BuiltInEffects.h"
#include "plugins/InsertChain.h"
#include "plugins/KnownPlugins.h"
#include "plugins/PluginHost.h"

#include <future>

namespace varn
{
    // When set, the constructor neither starts the JACK probe nor adds the system's device types
    // or the offline device. It has to be set before the context is built.
    std::function<void (juce::AudioDeviceManager&)> AppContext::addDeviceTypesForTesting;

    namespace
    {
        /** The program's host: the built-in effects, then every effect the user has scanned. */
        class AppPluginHost final : public PluginHost
        {
        public:
            // Both references are kept, not copied, so the format manager and the list must
            // outlive this host. Because the list is read anew on each call, plug-ins found by a
            // later scan show up without rebuilding the host.
            AppPluginHost (juce::AudioPluginFormatManager& formats, juce::KnownPluginList& known)
                : formatManager (formats), knownPluginList (known) {}

            juce::StringArray getNames() const override
            {
                auto names = PluginHost::getNames();
                // Names are compared without regard to case, so a scanned effect that shares its
                // name with one already listed appears once.
                for (const auto& effect : getEffects())
                    names.addIfNotAlreadyThere (effect.name, true);
                return names;
            }

            std::unique_ptr<juce::AudioPluginInstance> create (const juce::String& name, double sampleRate,
                                                               juce::String& error) const override
            {
                // Built-in effects are looked up first, so a scanned plug-in of the same name
                // can't take their place.
                if (BuiltInPlugin::getIdentifier (name).isNotEmpty())
                    return PluginHost::create (name, sampleRate, error);

                // Among scanned effects that share a name, the first in the list is the one
                // created.
                for (const auto& effect : getEffects())
                    if (effect.name.equalsIgnoreCase (name))
                        return createInstance (effect, sampleRate, error);

                error = tr ("There's no plug-in called {0}. The plug-ins are {1}.", name.quoted(),
                            getNames().joinIntoString (", "));
                return nullptr;
            }

            std::unique_ptr<juce::AudioPluginInstance> createCopy (const juce::AudioPluginInstance& plugin, double sampleRate,
                                                                   juce::String& error) const override
            {
                // The copy is made from the full description rather than the name, so two scanned
                // plug-ins with equal names aren't mixed up. For a scanned plug-in this gives a
                // fresh instance; its current settings aren't carried over here.
                const auto description = plugin.getPluginDescription();
                if (description.pluginFormatName == BuiltInEffects::formatName)
                    return PluginHost::createCopy (plugin, sampleRate, error);
                return createInstance (description, sampleRate, error);
            }

            /** The known plug-ins that are not instruments. */
            juce::Array<juce::PluginDescription> getEffects() const
            {
                juce::Array<juce::PluginDescription> effects;
                // Instruments are left out here, and so from the names offered and from what
                // `create` can find.
                for (const auto& type : knownPluginList.getTypes())
                    if (! type.isInstrument)
                        effects.add (type);
                return effects;
            }

        private:
            std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::PluginDescription& description,
                                                                       double sampleRate, juce::String& error) const
            {
                // 4096 is the initial block size the plug-in is told. When a format fails without
                // saying why, the line below supplies a text, so a null result comes with an error
                // to show.
                auto instance = formatManager.createPluginInstance (description, sampleRate, 4096, error);
                if (instance == nullptr && error.isEmpty())
                    error = tr ("{0} didn't load.", description.name.quoted());
                return instance;
            }

            juce::AudioPluginFormatManager& formatManager;
            juce::KnownPluginList& knownPluginList;
        };

        /** Opens the user's settings file. One that can't be read as settings is moved aside
            first and the program starts with its defaults; `notice` then says so. Where it
            can't be moved, a file in the temporary folder serves this run. */
        void openSettings (SettingsFile& settings, juce::String& notice)
        {
            const auto file = UserFolders::getVarnSettings().getChildFile ("Varn.settings");
            juce::String error;

            // Success leaves `notice` empty, and that is how the caller knows there is nothing to
            // tell the user.
            if (settings.open (file, error))
                return;

            Diagnostics::log ("The settings file can't be read: " + error);

            // The first damaged file becomes "Varn (damaged).settings". If that name is taken
            // another is found, so a copy kept earlier isn't overwritten.
            const auto aside = file.getSiblingFile (file.getFileNameWithoutExtension() + " (damaged)"
                                                    + file.getFileExtension()).getNonexistentSibling();

            if (file.moveFileTo (aside))
            {
                Diagnostics::log ("Damaged settings set aside as " + aside.getFullPathName());
                notice = tr ("Varn's settings file was damaged, so Varn started with its default settings. "
                             "The damaged file was kept as {0}.", aside.getFullPathName());
                // The damaged file has left this path, so the second open starts from nothing and
                // changes are kept here again.
                settings.open (file, error);
                return;
            }

            const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Varn Settings");
            // A file left by an earlier run that ended up here would otherwise be read in, and the
            // program wouldn't start with its defaults as the notice says.
            temporary.getChildFile (file.getFileName()).deleteFile();
            notice = tr ("Varn's settings file {0} is damaged and can't be moved aside, so Varn started with its "
                         "default settings and won't keep changes to them.", file.getFullPathName());
            settings.open (temporary.getChildFile (file.getFileName()), error);
        }
    }

    //==============================================================================
    AppContext::AppContext()
    {
        // The numbered steps depend on their order. Settings come before whatever reads them,
        // options before the values copied from them, the plug-in host before the list is
        // restored, and the statistics before the clock that works with them.
        JUCE_ASSERT_MESSAGE_THREAD

        // Documents get real insert chains, and hosting knows the built-in effects.
        InsertChainInterface::setFactory ([] { return std::make_shared<InsertChain>(); });
        BuiltInPlugin::installInPluginHosting();

        // A JACK server is asked at once whether it answers: the rest of the start-up runs meanwhile.
        const auto jackProbe = addDeviceTypesForTesting ? nullptr : JackProbe::start();

        // 1. (the members above) and the few that need a call.
        sharedInsertChain = std::make_shared<InsertChain>();
        machineId = Account::getMachineId();

        // 2. The settings file.
        openSettings (settings, settingsSetAside);
        settings.checkWritable();
        auto& props = getSettings();
        // Read before the steps below store values of their own, such as "pluginBlacklistVersion",
        // after which the set is no longer empty.
        firstRun = props.getAllProperties().size() == 0;
        // A long list of known plug-ins is read meanwhile, while the steps below wait on the
        // audio device and the tools.
        auto knownPlugins = std::async (std::launch::async, [stored = props.getValue ("knownPlugins")]
        {
            // The stored text was copied into the lambda on the message thread, so the worker
            // doesn't touch the settings. The result is collected in step 14, which waits if the
            // reading isn't finished.
            return KnownPlugins::read (stored);
        });

        // 3. Recent files.
        recentFiles.setMaxNumberOfItems (20);
        {
            // No path is longer than the system allows; what the list keeps is written back, so
            // a damaged value shrinks to the list's own length.
            const auto stored = props.getValue ("recentFiles");
            juce::StringArray lines, paths;
            lines.addLines (stored);

            // Empty lines and lines of 4096 bytes or more are skipped, and reading stops adding at
            // the list's limit. With 25 good lines stored, the first 20 are kept.
            for (const auto& line : lines)
                if (line.isNotEmpty() && line.getNumBytesAsUTF8() < 4096 && paths.size() < recentFiles.getMaxNumberOfItems())
                    paths.add (line);

            recentFiles.restoreFromString (paths.joinIntoString ("\n"));

            // Written only when something was dropped or changed, so a sound list doesn't mark the
            // settings as changed on every start.
            if (recentFiles.toString() != stored)
                props.setValue ("recentFiles", recentFiles.toString());
        }

        // 4. The time unit.
        timeUnit = (TimeUnit) juce::jlimit (0, 6, props.getIntValue ("timeUnit", 1));

        // 5. The saved device state; the device always starts without inputs.
        auto deviceState = XmlParser::parse (props.getValue ("audioDeviceState"));
        // The text is read as binary digits with the lowest bit last: the default "11" sets bits 0
        // and 1, the first two inputs.
        recordInputs.parseString (props.getValue ("recordInputs", "11"), 2);
        // Without a stored recording device, the input named in the saved device state is used.
        // This has to happen before that attribute is removed below.
        recordInputDevice = props.getValue ("recordInputDevice",
                                            deviceState != nullptr ? deviceState->getStringAttribute ("audioInputDeviceName")
                                                                   : juce::String());
        if (deviceState != nullptr)
        {
            deviceState->removeAttribute ("audioInputDeviceName");
            // The channels are set to "0" instead of being removed, because JUCE's device manager
            // takes a missing attribute as a wish for its default inputs.
            deviceState->setAttribute ("audioDeviceInChans", "0");
        }

        // 6. The device (its error text is not shown). The system's types come first; the
        // offline device after them gives a computer without a sound card a device to play on.
        // A test's own types replace them all.
        if (addDeviceTypesForTesting)
        {
            addDeviceTypesForTesting (deviceManager);
        }
        else
        {
            // A server that has not answered by now would hold the window back for as long as
            // it likes: its type comes in once it answers, and until then another device plays.
            const bool jackAnswers = jackProbe->waitFor (jackProbeWaitMs) != JackProbe::Answer::pending;
            juce::OwnedArray<juce::AudioIODeviceType> types;
            deviceManager.createAudioDeviceTypes (types);
            bool leftOut = false;
            // Each type passes from the array to a unique_ptr and then to the device manager or to
            // its end, while the array still holds the old pointers. `types.clear (false)` after
            // the loop forgets them without deleting; a plain clear, or leaving this block early,
            // would delete them a second time.
            for (auto* type : types)
            {
                std::unique_ptr<juce::AudioIODeviceType> owned (type);
                // `jackAnswers` is true for every answer but pending, so a server that has replied
                // in the negative still gets its type. Only one that hasn't replied at all is left
                // out.
                if (owned->getTypeName() != jackTypeName)
                    deviceManager.addAudioDeviceType (std::move (owned));
                else if (jackAnswers)
                    deviceManager.addAudioDeviceType (std::make_unique<JackDeviceType> (std::move (owned)));
                else
                    leftOut = true;     // deleted here, never scanned
            }
            types.clear (false);
            // Standing in for a sound card, it rests while nothing sounds.
            auto offline = std::make_unique<OfflineDeviceType>();
            offline->setRestsWhileQuiet (true);
            deviceManager.addAudioDeviceType (std::move (offline));
            if (leftOut)
            {
                audioServerNotice = tr ("The JACK audio server didn't answer, so Varn started on another audio device. "
                                        "Once JACK answers, choose it in Settings > Playback & Audio.");
                Diagnostics::log ("The JACK server did not answer within " + juce::String (jackProbeWaitMs)
                                  + " ms: started without it");
                // The answer may come long after start-up, even after the context is gone, so the
                // callback holds its own copy of the liveness flag and looks at it before touching
                // `this`.
                jackProbe->whenAnswered ([alive = liveness.token, this] (JackProbe::Answer answer)
                {
                    if (! alive->load() || answer != JackProbe::Answer::answers)
                        return;
                    Diagnostics::log ("The JACK server answers now");
                    audioServerNotice.clear();
                    // The type found at start-up was deleted, so a new one is made. The call gives
                    // null where JUCE has no JACK support, and then nothing is added.
                    if (std::unique_ptr<juce::AudioIODeviceType> jack { juce::AudioIODeviceType::createAudioIODeviceType_JACK() })
                        deviceManager.addAudioDeviceType (std::make_unique<JackDeviceType> (std::move (jack)));
                    // Adding the type doesn't switch devices; the message lets listeners refresh
                    // what they show, and the user chooses.
                    deviceManager.sendChangeMessage();
                });
            }
        }
        // No inputs and two outputs are asked for. With no saved state, or one whose device can't
        // be opened, `true` lets the manager fall back to a default device.
        deviceManager.initialise (0, 2, deviceState.get(), true, {}, nullptr);
        if (auto* device = deviceManager.getCurrentAudioDevice())
            Diagnostics::log ("Audio device: " + device->getTypeName() + ", " + device->getName());

        // 7.
        closeInputs();

        // 8.
        demucs = Demucs (Demucs::find (juce::File (props.getValue ("demucsPath"))));

        // 9.
        readOptions();
        // The options are read only after `demucs` was made in step 8, so the flag is set here.
        demucs.fineTuned = options.bestSeparation;

        // 10.
        peakCache.prune();

        // 11.
        audioFileIO.setFFmpeg (FFmpeg::find (juce::File (props.getValue ("ffmpegPath"))));

        // 12. VST3 and LV2 here.
        formatManager.addDefaultFormats();

        // 13.
        pluginHost = std::make_unique<AppPluginHost> (formatManager, knownPluginList);
        // The chains get a plain pointer while `pluginHost` keeps ownership, which is why the
        // destructor clears it.
        InsertChain::setPluginHost (pluginHost.get());

        // 14.
        KnownPlugins::restore (knownPluginList, knownPlugins.get());

        // 15. Files that failed in scans of older versions get another chance, once.
        if (props.getIntValue ("pluginBlacklistVersion", 0) < 1)
        {
            knownPluginList.clearBlacklistedFiles();
            // The mark makes this happen once: later starts read 1, skip the block, and files that
            // fail from then on stay on the blacklist.
            props.setValue ("pluginBlacklistVersion", 1);
        }

        // 16.
        transport = std::make_unique<Transport> (deviceManager, sharedInsertChain.get());
        transport->speakerLayout = [] (const juce::String& deviceName, int numChannels)
        {
            return DeviceSpeakers::get (deviceName, numChannels);
        };

        // 17.
        transport->setOutputLayout (OutputLayout::fromJson (props.getValue ("outputLayout")));

        // 18.
        chordAudition = std::make_unique<ChordAudition> (*this);
        // The manager keeps only the pointer, so the destructor must remove this callback before
        // it deletes the object.
        deviceManager.addAudioCallback (chordAudition.get());

        // 19.
        enableOutputs();

        // 20.
        recorder = std::make_unique<Recorder> (scratch);

        // 21.
        usageStats = std::make_unique<UsageStats> (Generator::getVarnDataDirectory().getChildFile ("Usage.json"));

        // 22.
        if (options.sendUsageSummaries)
        {
            // Nothing is counted without the user's consent, a crash of the last run included. The
            // options were read in step 9.
            usageStats->count ("sessions", 1);
            if (Diagnostics::lastRunCrashed())
                usageStats->count ("crashes", 1);
        }

        // 23.
        usageClock = std::make_unique<UsageClock> (*this);

        // 24. Every error box shown is counted by its title.
        Diagnostics::setOnErrorShown ([this] (const juce::String& title)
        {
            // Both conditions are tested when an error is shown, not when the hook is set, so a
            // change of consent counts from the next error box on.
            if (usageStats != nullptr && options.sendUsageSummaries)
                usageStats->count ("error: " + title, 1);
        });
    }

    // Takes things down roughly in reverse. The hook that captures `this` goes first, then
    // whatever the audio device calls, then the plug-ins while their host and formats still exist,
    // and at last the settings are saved.
    AppContext::~AppContext()
    {
        JUCE_ASSERT_MESSAGE_THREAD

        // 1.
        Diagnostics::setOnErrorShown (nullptr);
        // 2. (it saves the statistics)
        usageClock.reset();
        // 3.
        deviceManager.removeAudioCallback (recorder.get());
        inputsArmed = false;
        closeInputs();
        // The recorder goes only after its callback has been removed and the inputs closed, so the
        // audio thread can't call into a deleted object.
        recorder.reset();
        // 4.
        if (chordAudition != nullptr)
            deviceManager.removeAudioCallback (chordAudition.get());
        chordAudition.reset();
        // 5.
        transport.reset();
        // 6.
        for (int slot = 0; slot < InsertChain::numSlots; ++slot)
            sharedInsertChain->setPlugin (slot, nullptr);
        // No chain may keep a host that is going.
        InsertChain::setPluginHost (nullptr);
        // 7.
        settings.saveIfNeeded();
        // 8. The members, in reverse order; the statistics save once more as they go.
    }

    juce::String AppContext::describeSettingsNotKept() const
    {
        return tr ("Varn can't write its settings file {0} ({1}), so the settings you change, the recent files and "
                   "the plug-ins it finds are kept only until it quits.",
                   settings.getFile().getFullPathName(), settings.getWriteError());
    }

    //==============================================================================
    void AppContext::setTimeUnit (TimeUnit unit)
    {
        // An unchanged unit is neither stored nor announced, so listeners that set the same unit
        // again can't start a loop.
        if (unit == timeUnit)
            return;
        timeUnit = unit;
        // Stored as its number; the constructor limits it to 0 to 6 when reading, so a stored 9
        // would come back as 6.
        getSettings().setValue ("timeUnit", (int) unit);
        timeUnitChanged.sendChangeMessage();
    }

    //==============================================================================
    std::shared_ptr<InsertChain> AppContext::getInsertsPtr()
    {
        // The current document's own chain comes first, and the shared one serves when no document
        // is open. The shared_ptr keeps the chain alive for the caller even if the document closes
        // meanwhile.
        if (auto* document = host().getCurrentDocument())
            return InsertChain::of (*document);
        return sharedInsertChain;
    }

    void AppContext::saveKnownPlugins()
    {
        if (auto xml = knownPluginList.createXml())
            getSettings().setValue ("knownPlugins", xml.get());
        // Saved at once rather than with the next change, so the results of a scan survive if the
        // program ends unexpectedly.
        settings.saveIfNeeded();
    }

    // Names the file in which JUCE's scanner notes the plug-in it is about to load. If that
    // plug-in brings the program down, the note is still there at the next scan and the plug-in
    // can be passed over. An empty File means no such note is kept.
    juce::File AppContext::getPluginDeadMansPedalFile() const
    {
        // Where nothing can be kept, the scan keeps no crash guard either (none would be read).
        if (! settings.canKeep())
            return {};
        // The crash guard is written before the first scan of a fresh profile too.
        const auto file = getSettings().getFile().getSiblingFile ("PluginScanInProgress");
        file.getParentDirectory().createDirectory();
        return file;
    }

    //==============================================================================
    void AppContext::attachDocument (Document& document)
    {
        document.setAppContext (this, &scratch);

        // With shared inserts, the document plays through the one chain the context owns. Getting
        // it isn't a change the user made, so the settings are marked as saved right after.
        if (options.sharedInserts)
        {
            document.setInserts (sharedInsertChain, true);
            document.markSettingsSaved();
        }

        document.blendSettings = options.blend;

        // The hook covers audio added later, and the loop after it covers the workspaces the
        // document already has. It captures `this`, so it must not be called once the context is
        // gone.
        document.onNewWorkspaces = [this] (const std::vector<std::shared_ptr<const Workspace>>& workspaces)
        {
            for (const auto& workspace : workspaces)
                peakBuilder.schedule (workspace);
        };
        for (const auto& workspace : document.getAllWorkspaces())
            peakBuilder.schedule (workspace);
    }

    void AppContext::restoreDocumentInserts (Document& document, const juce::var& setup, const juce::File& file, bool restoredIsSaved)
    {
        // Does nothing without windows for inserts or without a stored setup. It also stops for a
        // shared chain, since restoring one document's plug-ins there would replace those that
        // other documents play through.
        if (! host().hasInsertWindows() || setup.isVoid() || options.sharedInserts || document.isInsertsShared())
            return;
        auto chain = InsertChain::of (document);
        if (chain == nullptr)
            return;
        // The document clears this hook before it goes.
        if (restoredIsSaved)
            chain->onRestored = [saved = &document] { saved->markSettingsSaved(); };
        // Called only after the hook is in place, so a restore that finishes at once still marks
        // the document as saved.
        host().restoreInserts (chain, setup, file);
    }

    void AppContext::addRecentFile (const juce::File& file)
    {
        // JUCE's list moves a file it already holds to the top and drops the oldest beyond its
        // limit, so the whole list is stored again instead of one entry.
        recentFiles.addFile (file);
        getSettings().setValue ("recentFiles", recentFiles.toString());
    }

    void AppContext::removeRecentFile (const juce::File& file)
    {
        recentFiles.removeFile (file);
        getSettings().setValue ("recentFiles", recentFiles.toString());
    }

    void AppContext::clearRecentFiles()
    {
        recentFiles.clear();
        getSettings().setValue ("recentFiles", recentFiles.toString());
    }

    void AppContext::setFFmpegPath (const juce::File& path)
    {
        // What the user chose is stored, not what the search found. The next start runs the same
        // search from it, and an empty path leaves the choice to the search.
        getSettings().setValue ("ffmpegPath", path == juce::File() ? juce::String() : path.getFullPathName());
        audioFileIO.setFFmpeg (FFmpeg::find (path));
        settings.saveIfNeeded();
    }

    void AppContext::setDemucsPath (const juce::File& path)
    {
        getSettings().setValue ("demucsPath", path == juce::File() ? juce::String() : path.getFullPathName());
        // A new object replaces the old one along with its flag, so `fineTuned` has to be set
        // again from the options.
        demucs = Demucs (Demucs::find (path));
        demucs.fineTuned = options.bestSeparation;
        settings.saveIfNeeded();
    }

    //==============================================================================
    juce::String AppContext::getInstallId()
    {
        auto& props = getSettings();
        auto id = props.getValue ("installId");
        if (id.isEmpty())
        {
            // Made on first request and then kept in the settings. The first 13 characters of the
            // dashed form are eight hexadecimal digits, a dash and four more, so 48 bits tell
            // installations apart.
            id = juce::Uuid().toDashedString().substring (0, 13);
            props.setValue ("installId", id);
            props.saveIfNeeded();
        }
        return id;
    }

    juce::String AppContext::getAccountSignIn()
    {
        if (accountSignInCache.loaded)
            return accountSignInCache.refreshToken;
        // Set before the store is read, so an empty result is remembered as well and the store is
        // asked once per run, signed in or not.
        accountSignInCache.loaded = true;
        auto token = SecureStore::get (Account::signInKey);
        if (token.isEmpty())
        {
            // An old plain copy leaves the settings file even when the store refuses it: it
            // then lasts for this run only, like a sign-in made now.
            auto& props = getSettings();
            if (const auto plain = props.getValue (Account::signInKey); plain.isNotEmpty())
            {
                // The old copy becomes this run's token whether or not the store accepts it, so
                // the user stays signed in until the program quits.
                token = plain;
                SecureStore::set (Account::signInKey, plain);
            }
            // Tests for the key rather than for a text, so an empty leftover is removed too.
            if (props.containsKey (Account::signInKey))
            {
                props.removeValue (Account::signInKey);
                settings.saveIfNeeded();
            }
        }
        accountSignInCache.refreshToken = token;
        return token;
    }

    void AppContext::setAccountSignIn (const juce::String& refreshToken, const juce::String& email)
    {
        // The cache is filled first, so `getAccountSignIn` returns the new token from now on
        // whatever the store does. An empty token means signed out, and the stored e-mail address
        // is then emptied below.
        accountSignInCache.refreshToken = refreshToken;
        accountSignInCache.loaded = true;
        // A store that refuses keeps the token in memory for this run; it never goes to the file.
        SecureStore::set (Account::signInKey, refreshToken);
        auto& props = getSettings();
        props.removeValue (Account::signInKey);
        props.setValue ("accountEmail", refreshToken.isEmpty() ? juce::String() : email);
        settings.saveIfNeeded();
    }

    juce::String AppContext::getAccountEmail()
    {
        return getSettings().getValue ("accountEmail");
    }

    bool AppContext::hasAnsweredUsageConsent()
    {
        // Looks at when the question was answered, not at the answer, so a user who said no isn't
        // taken for one who wasn't asked.
        return getSettings().containsKey ("usageConsentAnsweredAt");
    }

    // Records the answer in three ways: as settings that show it was given, as an entry in a list
    // waiting to be sent, and as the option that switches the counting. The entry is stored before
    // the clock is told to send, so it exists in the settings whatever happens to the request.
    void AppContext::setUsageConsent (bool given, const juce::String& method)
    {
        const auto now = juce::Time::getCurrentTime();
        auto& props = getSettings();
        props.setValue ("usageConsentAnsweredAt", now.toISO8601 (true));
        props.setValue ("usageConsentMethod", method);
        props.setValue ("usageConsentWording", "2026-11-17");

        auto* answer = new juce::DynamicObject();
        juce::var answerVar (answer);
        answer->setProperty ("given", given);
        // Whole seconds, rounded down: 1500 ms becomes 1. The 64-bit type holds the time without
        // overflow.
        answer->setProperty ("at", (juce::int64) (now.toMilliseconds() / 1000));
        answer->setProperty ("method", method);
        answer->setProperty ("wording", "2026-11-17");
        answer->setProperty ("varn", ProgramIdentity::getVersionText());

        auto waiting = JsonParser::parse (props.getValue ("usageConsentWaiting"));
        // A missing or unreadable value starts an empty list; otherwise the new answer goes at the
        // end. A no followed by a yes therefore waits as two entries in the order they were given.
        if (! waiting.isArray())
            waiting = juce::var (juce::Array<juce::var>());
        waiting.append (answerVar);
        props.setValue ("usageConsentWaiting", juce::JSON::toString (waiting, true, 15));

        Diagnostics::log ("Usage summaries: " + juce::String (given ? "yes" : "no") + " (" + method + ")");

        // A refusal also discards what was counted so far, not just what would be counted from now
        // on.
        if (! given && usageStats != nullptr)
            usageStats->clear();

        // Works on a copy and passes it through `setOptions`, so this change takes the same way as
        // any other change of the options.
        auto changed = options;
        changed.sendUsageSummaries = given;
        setOptions (changed);

        if (usageClock != nullptr)
            usageClock->sendConsentAnswers();
    }

    namespace
    {
        // `rest` is translated on its own and brings its own punctuation or leading space, as in
        // ": usage summaries..." or " to delete...".
        juce::String signInFirst (const char* rest)
        {
            return tr ("Sign in to your Mirewold account first") + " (" + tr ("Varn 8 > Mirewold Account...") + ")" + tr (rest);
        }
    }

    // Fetches the account's usage data as text, or an error in the second argument. Without a
    // sign-in the callback runs before this returns; otherwise it runs later on the message
    // thread, and not at all if the context has gone by then.
    void AppContext::downloadUsageData (std::function<void (const juce::String&, const juce::String&)> callback)
    {
        if (getAccountSignIn().isEmpty())
        {
            callback ({}, signInFirst (": usage summaries are kept with it."));
            return;
        }
        // Address, token and liveness flag are copied here, so the request itself needs nothing
        // from the context while it runs.
        const auto root = getSettings().getValue ("accountServiceUrl");
        auto token = getAccountSignIn();
        auto alive = liveness.token;
        usageClock->runRequest ([root, token, alive, callback] (const KeepGoing& keepGoing)
        {
            const auto reply = UsageClock::callAccount (root, token, "varn/usage", {}, keepGoing);
            juce::MessageManager::callAsync ([reply, alive, callback]
            {
                // This runs on the message thread, where the context is also destroyed, so it
                // can't disappear between this test and the callback.
                if (! alive->load())
                    return;
                // On failure the body is either a plain text, when no access token could be had,
                // or the service's object with an "error" member; the message takes whichever is
                // there.
                if (reply.isSuccess())
                    callback (juce::JSON::toString (reply.body, false, 15), {});
                else
                    callback ({}, tr ("Varn couldn't get them: {0}", reply.body.isString() ? reply.body.toString() : reply.getError()));
            });
        });
    }

    void AppContext::deleteUsageData (std::function<void (int, const juce::String&)> callback)
    {
        // What is waiting on this computer is cleared first, before the sign-in is looked at. This
        // part works without an account, and the message for signed-out users relies on it.
        if (usageStats != nullptr)
            usageStats->clear();
        if (getAccountSignIn().isEmpty())
        {
            callback (0, signInFirst (" to delete what's kept with it. What was waiting on this computer has been deleted."));
            return;
        }
        const auto root = getSettings().getValue ("accountServiceUrl");
        auto token = getAccountSignIn();
        auto alive = liveness.token;
        usageClock->runRequest ([root, token, alive, callback] (const KeepGoing& keepGoing)
        {
            // The empty object is passed on purpose: for `Account::callAuthorised` a void body
            // means a GET, and any other a POST.
            const auto reply = UsageClock::callAccount (root, token, "varn/usage/delete", juce::var (new juce::DynamicObject()), keepGoing);
            juce::MessageManager::callAsync ([reply, alive, callback]
            {
                if (! alive->load())
                    return;
                // An answer without a "deleted" member counts as success with 0 entries. The empty
                // second argument, not the number, is what tells the caller it worked.
                if (reply.isSuccess())
                    callback ((int) reply.body.getProperty ("deleted", 0), {});
                else
                    callback (0, tr ("Varn couldn't delete them: {0}", reply.body.isString() ? reply.body.toString() : reply.getError()));
            });
        });
    }

    juce::var AppContext::getUsageEnvironment() const
    {
        auto* object = new juce::DynamicObject();
        juce::var environment (object);
        object->setProperty ("varn", ProgramIdentity::getVersionText());
        object->setProperty ("os", juce::SystemStats::getOperatingSystemName());
        object->setProperty ("cpu", juce::SystemStats::getCpuModel());
        object->setProperty ("cores", juce::SystemStats::getNumCpus());
        // Rounded to whole gigabytes, since systems report a little less than is fitted: 16000 MB
        // is 15.6 and gives 16.
        object->setProperty ("memoryGB", juce::roundToInt (juce::SystemStats::getMemorySizeInMegabytes() / 1024.0));
       #if JUCE_ARM
        object->setProperty ("arch", "arm64");
       #else
        object->setProperty ("arch", juce::SystemStats::isOperatingSystem64Bit() ? "x86_64" : "x86");
       #endif
        object->setProperty ("language", juce::SystemStats::getUserLanguage());
        // The three audio members are present only while a device is open, so a reader must expect
        // them to be missing.
        if (auto* device = deviceManager.getCurrentAudioDevice())
        {
            object->setProperty ("audioDriver", device->getTypeName());
            object->setProperty ("sampleRate", device->getCurrentSampleRate());
            object->setProperty ("bufferSize", device->getCurrentBufferSizeSamples());
        }
        return environment;
    }

    // Writes one line per subject, and each line appears even when there is nothing to report, as
    // "no device", 0 or "none". The device line counts the outputs in use against those the device
    // names, for example "2 of 8 outputs on".
    juce::String AppContext::getDiagnosticInfo()
    {
        juce::String text;
        if (auto* device = deviceManager.getCurrentAudioDevice())
            text << "Audio: " << device->getTypeName() << ", " << device->getName() << ", "
                 << juce::String (device->getCurrentSampleRate()) << " Hz, " << device->getCurrentBufferSizeSamples()
                 << " samples, " << device->getActiveOutputChannels().countNumberOfSetBits() << " of "
                 << device->getOutputChannelNames().size() << " outputs on, latency "
                 << device->getOutputLatencyInSamples() << "\n";
        else
            text << "Audio: no device\n";

        text << "Named outputs: " << (transport != nullptr ? (int) transport->getOutputLayout().outputs.size() : 0) << "\n";

        juce::StringArray names;
        // Asks for the chain as playback would see it: the current document's, or the shared one
        // when none is open. Empty slots are skipped, so the names don't show which slot a plug-in
        // sits in.
        if (auto chain = getInsertsPtr())
            for (int slot = 0; slot < InsertChain::numSlots; ++slot)
                if (auto* plugin = chain->getPlugin (slot))
                    names.add (plugin->getName());
        text << "Inserts: " << (names.isEmpty() ? juce::String ("none") : names.joinIntoString (", ")) << "\n";

        text << "Known plug-ins: " << knownPluginList.getNumTypes() << "\n";
        return text;
    }
}
