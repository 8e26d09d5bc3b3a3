#include "ContextFixture.h"
#include "TestHost.h"

#include "app/ChordAudition.h"
#include "app/UsageStats.h"
#include "audio/OutputLayout.h"
#include "audio/Transport.h"
#include "document/Diagnostics.h"
#include "document/Document.h"
#include "plugins/InsertChain.h"
#include "plugins/PluginHost.h"

#include "SanitizerBuild.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    namespace
    {
        juce::StringArray lines (const juce::String& text)
        {
            return juce::StringArray::fromLines (text.trimEnd());
        }

        struct Counter final : juce::ChangeListener
        {
            void changeListenerCallback (juce::ChangeBroadcaster*) override { ++messages; }
            int messages = 0;
        };
    }

    TEST (AppContext, ComesUpHeadlessOnTheOfflineDeviceAndDescribesItself)
    {
        test::ContextFixture fixture;
        fixture.writeSettings ("audioDeviceState", test::ContextFixture::offlineDeviceState());
        auto& context = fixture.make();

        const auto info = lines (context.getDiagnosticInfo());
        ASSERT_EQ (info.size(), 4) << context.getDiagnosticInfo();
        EXPECT_TRUE (info[0].startsWith ("Audio: Offline, Offline, ")) << info[0];
        EXPECT_TRUE (info[0].endsWith (" 2 of 8 outputs on, latency 0")) << info[0];
        EXPECT_EQ (info[1], "Named outputs: 0");
        EXPECT_EQ (info[2], "Inserts: none");
        EXPECT_EQ (info[3], "Known plug-ins: 0");

        // Nothing on screen: the context opens no window.
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), 0);

        // The device starts without inputs, whatever the saved state said.
        EXPECT_TRUE (context.deviceManager.getCurrentAudioDevice()->getActiveInputChannels().isZero());

        EXPECT_EQ (context.machineId.length(), 32);
        EXPECT_TRUE (context.machineId.containsOnly ("0123456789abcdef")) << context.machineId;
        EXPECT_EQ (context.getPluginDeadMansPedalFile(), fixture.getSettingsFile().getSiblingFile ("PluginScanInProgress"));
        EXPECT_TRUE (context.pluginHost->getNames().contains ("Brimtone-6")) << context.pluginHost->getNames().joinIntoString (", ");
    }

    TEST (AppContext, InstallIdIsMadeOnceAndKept)
    {
        test::ContextFixture fixture;
        juce::String id;
        {
            auto& context = fixture.make();
            id = context.getInstallId();
            EXPECT_EQ (context.getInstallId(), id);
            fixture.context.reset();
        }
        ASSERT_EQ (id.length(), 13);
        EXPECT_TRUE (id.substring (0, 8).containsOnly ("0123456789abcdef")) << id;
        EXPECT_EQ (id[8], '-');
        EXPECT_TRUE (id.substring (9).containsOnly ("0123456789abcdef")) << id;

        EXPECT_EQ (fixture.make().getInstallId(), id);
    }

    TEST (AppContext, DocumentsPlayThroughTheSharedChainWhileInsertsAreShared)
    {
        test::ContextFixture fixture;
        auto& context = fixture.make();
        ASSERT_TRUE (context.options.sharedInserts);

        Document shared { EditList(), MarkerList() };
        context.attachDocument (shared);
        EXPECT_EQ (shared.getAppContext(), &context);
        EXPECT_EQ (shared.getExistingInserts(), context.sharedInsertChain);
        EXPECT_TRUE (shared.isInsertsShared());
        EXPECT_FALSE (shared.hasUnsavedSettings());

        auto options = context.options;
        options.sharedInserts = false;
        options.blend.lengthMs = 12.0;
        context.setOptions (options);

        Document own { EditList(), MarkerList() };
        context.attachDocument (own);
        EXPECT_FALSE (own.hasInserts());
        EXPECT_EQ (own.blendSettings.lengthMs, 12.0);

        // The chain in force follows the current document; its chain is a real insert chain.
        EXPECT_EQ (context.getInsertsPtr(), context.sharedInsertChain);
        test::TestHost host (context);
        host.currentDocument = [&own] { return &own; };
        const auto chain = context.getInsertsPtr();
        ASSERT_NE (chain, nullptr);
        EXPECT_NE (chain, context.sharedInsertChain);
        EXPECT_EQ (chain, own.getExistingInserts());
    }

    TEST (AppContext, PluginHostNamesWhatItCannotCreate)
    {
        test::ContextFixture fixture;
        auto& context = fixture.make();

        juce::String error;
        EXPECT_EQ (context.pluginHost->create ("No Such Thing", 48000.0, error), nullptr);
        EXPECT_TRUE (error.startsWith ("There's no plug-in called \"No Such Thing\". The plug-ins are ")) << error;

        error.clear();
        auto builtIn = context.pluginHost->create ("Brimtone-6", 48000.0, error);
        ASSERT_NE (builtIn, nullptr) << error;
        context.sharedInsertChain->setPlugin (0, std::move (builtIn));
        EXPECT_EQ (lines (context.getDiagnosticInfo())[2], "Inserts: " + context.sharedInsertChain->getPlugin (0)->getName());
    }

    TEST (AppContext, TimeUnitIsWrittenAndAnnouncedOnlyWhenItChanges)
    {
        test::ContextFixture fixture;
        auto& context = fixture.make();
        Counter counter;
        context.timeUnitChanged.addChangeListener (&counter);

        context.setTimeUnit (context.timeUnit);
        test::runMessagesUntil ([] { return false; }, 20);
        EXPECT_EQ (counter.messages, 0);
        EXPECT_FALSE (context.getSettings().containsKey ("timeUnit"));

        context.setTimeUnit (TimeUnit::samples);
        test::runMessagesUntil ([] { return false; }, 20);
        EXPECT_EQ (counter.messages, 1);
        EXPECT_EQ (context.getSettings().getIntValue ("timeUnit", -1), 0);
        context.timeUnitChanged.removeChangeListener (&counter);
    }

    TEST (AppContext, RecentFilesAreKeptInTheSettings)
    {
        test::ContextFixture fixture;
        const auto a = fixture.folder.file ("a.wav"), b = fixture.folder.file ("b.wav");
        {
            auto& context = fixture.make();
            context.addRecentFile (a);
            context.addRecentFile (b);
            context.removeRecentFile (a);
            fixture.context.reset();
        }
        auto& context = fixture.make();
        ASSERT_EQ (context.recentFiles.getNumFiles(), 1);
        EXPECT_EQ (context.recentFiles.getFile (0), b);
        context.clearRecentFiles();
        EXPECT_EQ (context.getSettings().getValue ("recentFiles"), "");
    }

    TEST (AppContext, UsageStatisticsLiveInTheUsersDataFolderAndCountErrorsShown)
    {
        test::ContextFixture fixture;
        // A test AI folder in the shared temporary folder does not move the user's data there.
        test::ScopedEnvironment shared ("VARN_AI_DIR", "/tmp/varn-shared-ai-folder");
        fixture.writeSettings ("sendUsageSummaries", "1");
        auto& context = fixture.make();

        ASSERT_NE (context.usageStats, nullptr);
        EXPECT_EQ (context.usageStats->getFile(), fixture.getDataFolder().getChildFile ("Usage.json"));
        EXPECT_EQ (context.usageStats->getCounts()["sessions"], 1.0);

        Diagnostics::errorShown ("Disk Full", "The disk is full.");
        EXPECT_EQ (context.usageStats->getCounts()["error: Disk Full"], 1.0);

        fixture.context.reset();
        EXPECT_TRUE (fixture.getDataFolder().getChildFile ("Usage.json").existsAsFile());
        // Once the context is gone, errors are no longer counted through it.
        Diagnostics::errorShown ("Later", "Nothing counts this.");
    }
}

namespace varn
{
    TEST (AppContext, KnownPlugInsAndToolPathsAreKeptInTheSettings)
    {
        test::ContextFixture fixture;
        juce::KnownPluginList saved;
        juce::PluginDescription effect, instrument;
        effect.name = "Fake Echo";
        effect.pluginFormatName = "VST3";
        effect.fileOrIdentifier = fixture.folder.file ("Fake Echo.vst3").getFullPathName();
        effect.uniqueId = 11;
        instrument = effect;
        instrument.name = "Fake Organ";
        instrument.isInstrument = true;
        instrument.uniqueId = 12;
        saved.addType (effect);
        saved.addType (instrument);
        saved.addToBlacklist ("/plugins/crashed.vst3");
        fixture.writeSettings ("knownPlugins", saved.createXml()->toString());

        auto& context = fixture.make();
        EXPECT_EQ (context.knownPluginList.getNumTypes(), 2);
        // Files that failed in scans of older versions get another chance, once.
        EXPECT_TRUE (context.knownPluginList.getBlacklistedFiles().isEmpty());
        EXPECT_EQ (context.getSettings().getIntValue ("pluginBlacklistVersion"), 1);
        EXPECT_TRUE (context.getDiagnosticInfo().contains ("Known plug-ins: 2\n"));

        const auto names = context.pluginHost->getNames();
        EXPECT_TRUE (names.contains ("Fake Echo"));
        EXPECT_FALSE (names.contains ("Fake Organ"));
        juce::String error;
        EXPECT_EQ (context.pluginHost->create ("fake echo", 48000.0, error), nullptr);
        EXPECT_TRUE (error.isNotEmpty());

        const auto demucs = fixture.folder.file ("demucs");
        ASSERT_TRUE (demucs.replaceWithText ("#!/bin/sh\n"));
        context.setDemucsPath (demucs);
        EXPECT_EQ (context.demucs.getProgram(), demucs);
        context.setFFmpegPath (fixture.folder.file ("no-ffmpeg-here"));
        context.knownPluginList.clear();
        context.saveKnownPlugins();

        const auto file = fixture.readSavedSettings();
        ASSERT_NE (file, nullptr);
        const auto text = file->toString();
        EXPECT_TRUE (text.contains ("demucsPath")) << text;
        EXPECT_TRUE (text.contains ("no-ffmpeg-here")) << text;
        EXPECT_FALSE (text.contains ("Fake Echo")) << text;
    }

    TEST (AppContext, AHostileSettingsFileIsReadWithinASecondOrSetAside)
    {
        // Each once hung the start before any window, or crashed it (50,000 nested elements).
        // A file that is no settings file is set aside; a file whose values are damaged or
        // huge is read, and those values serve as nothing worse than unusable text.
        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("../audio/hostile");
        const struct { const char* name; bool setAside; bool shrinks; } cases[] = {
            { "settings-file-hang.settings",               true,  true },
            { "settings-deep-50k.settings.gz",             true,  true },
            { "settings-audioDeviceState-hang.settings",   false, false },
            { "settings-knownPlugins-hang.settings",       false, false },
            { "settings-keyboardShortcuts-hang.settings",  false, false },
            { "settings-contentColours-100k.settings.gz",  false, false },
            { "settings-entities-quadratic.settings.gz",   false, true },   // a recentFiles of 3 MB
        };

        for (const auto& c : cases)
        {
            test::ContextFixture fixture;
            const auto settings = fixture.getSettingsFile();
            ASSERT_TRUE (settings.getParentDirectory().createDirectory());
            juce::MemoryBlock bytes;
            ASSERT_TRUE (folder.getChildFile (c.name).loadFileAsData (bytes)) << c.name;
            if (juce::String (c.name).endsWith (".gz"))
            {
                juce::MemoryInputStream packed (bytes, false);
                juce::GZIPDecompressorInputStream unpacked (&packed, false, juce::GZIPDecompressorInputStream::gzipFormat);
                juce::MemoryBlock plain;
                unpacked.readIntoMemoryBlock (plain);
                bytes = plain;
            }
            ASSERT_TRUE (settings.replaceWithData (bytes.getData(), bytes.getSize()));

            const auto start = juce::Time::getMillisecondCounterHiRes();
            auto& context = fixture.make();
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0) << c.name;

            const auto aside = settings.getSiblingFile ("Varn (damaged).settings");
            EXPECT_EQ (aside.existsAsFile(), c.setAside) << c.name;
            EXPECT_EQ (context.settingsSetAside.isNotEmpty(), c.setAside) << c.name << ": " << context.settingsSetAside;

            if (c.setAside)
            {
                EXPECT_EQ (aside.getSize(), (juce::int64) bytes.getSize()) << c.name;
                EXPECT_TRUE (context.settingsSetAside.contains (aside.getFullPathName())) << c.name;
            }

            EXPECT_EQ (context.deviceManager.getCurrentAudioDeviceType(), "Offline") << c.name;
            EXPECT_EQ (context.knownPluginList.getNumTypes(), 0) << c.name;
            EXPECT_LE (context.recentFiles.getNumFiles(), 20) << c.name;

            // What is written back is the program's own, never what could not serve: the
            // recent files shrink to the list's own length.
            context.getSettings().setValue ("timeUnit", 3);
            const auto saveStart = juce::Time::getMillisecondCounterHiRes();
            ASSERT_TRUE (context.getSettings().save()) << c.name;
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - saveStart, 1000.0) << c.name;
            EXPECT_LT (settings.getSize(), c.shrinks ? 4096 : (juce::int64) bytes.getSize() + 4096) << c.name;
            EXPECT_FALSE (settings.loadFileAsString().contains ("xxxxxxxxxx<xxxxxxxxxx")) << c.name;
        }
    }

    TEST (AppContext, HugeSettingsComeUpWithinTwoSecondsAndWhatIsWrittenBackReadsBack)
    {
        // 100,000 known plug-ins (the class library's reader took minutes for a fifth of them);
        // six string settings of 10 MB, in all just under the file's limit (a window took 8 s,
        // and the opening dialog hung in the folder path); and the same of "x,é" and line
        // breaks, which were written back at 75 MB and so refused at the next start. Each value
        // as it stands in the file.
        const auto strings = [] (const char* unit)
        {
            const auto text = juce::String::fromUTF8 (unit);
            juce::MemoryOutputStream out;
            for (const auto* key : { "contentColours", "waveformTheme", "recentFiles", "toolbarButtons", "inspectorOrder", "lastOpenFolder" })
                out << "<VALUE name=\"" << key << "\" val=\"" << juce::String::repeatedString (text, (10 << 20) / (int) text.getNumBytesAsUTF8()) << "\"/>\n";
            return out.toString();
        };
        const auto plugins = []
        {
            juce::MemoryOutputStream out;
            out << "<VALUE name=\"knownPlugins\"><KNOWNPLUGINS>";
            for (int i = 0; i < 100000; ++i)
            {
                juce::PluginDescription d;
                d.name = d.descriptiveName = "Echo " + juce::String (i);
                d.pluginFormatName = "VST3";
                d.manufacturerName = "Maker " + juce::String (i % 40);
                d.fileOrIdentifier = "/usr/lib/vst3/Echo " + juce::String (i) + ".vst3";
                d.uniqueId = d.deprecatedUid = i;
                d.numOutputChannels = 2;
                out << d.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
            }
            out << "</KNOWNPLUGINS></VALUE>\n";
            return out.toString();
        };

        const struct { const char* name; juce::String values; int plugIns; } cases[] = {
            { "100,000 plug-ins",           plugins(), 100000 },
            { "six strings of 10 MB",       strings ("#a1b2c3,"), 0 },
            { "six of x, e-acute, breaks",  strings ("x,\xC3\xA9&#10;"), 0 },
        };

        for (const auto& c : cases)
        {
            test::ContextFixture fixture;
            const auto settings = fixture.getSettingsFile();
            ASSERT_TRUE (settings.getParentDirectory().createDirectory());
            ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n" + c.values + "</PROPERTIES>\n"));
            ASSERT_LT (settings.getSize(), (juce::int64) SettingsFile::maxBytes) << c.name;

            for (int start = 0; start < 2; ++start)
            {
                // The work of the start on all its threads: what a window waits for on a machine
                // that isn't loaded (the program's own test under the window manager times that).
                fixture.context.reset();
                const auto begun = test::processCpuMs();
                auto& context = fixture.make();
                EXPECT_LT (test::processCpuMs() - begun, VARN_SANITIZED_BUILD ? 20000.0 : 2000.0) << c.name;
                EXPECT_TRUE (context.settingsSetAside.isEmpty()) << c.name;
                EXPECT_EQ (context.knownPluginList.getNumTypes(), c.plugIns) << c.name;
                EXPECT_LE (context.getSettings().getValue ("lastOpenFolder").length(), 4096) << c.name;
                EXPECT_EQ (context.options.contentColours.toString(), ContentColours().toString()) << c.name;

                // Written back, it is no larger than the reader takes, and the next start reads it.
                context.getSettings().setValue ("timeUnit", 3 + start);
                const auto saving = test::threadCpuMs();
                ASSERT_TRUE (context.getSettings().save()) << c.name;
                EXPECT_LT (test::threadCpuMs() - saving, VARN_SANITIZED_BUILD ? 10000.0 : 1000.0) << c.name;
                EXPECT_LE (settings.getSize(), (juce::int64) SettingsFile::maxBytes) << c.name;
            }
            EXPECT_FALSE (settings.getSiblingFile ("Varn (damaged).settings").exists()) << c.name;
        }
    }

    TEST (AppContext, SettingsThatCantBeKeptAreSaidOnceAndTheScanKeepsNoCrashGuard)
    {
        test::ContextFixture fixture;
        // The settings folder can't be made: its parent is a file.
        ASSERT_TRUE (fixture.getSettingsFile().getParentDirectory().getParentDirectory().replaceWithText ("not a folder"));
        auto& context = fixture.make();
        EXPECT_FALSE (context.getSettings().canKeep());
        EXPECT_TRUE (context.describeSettingsNotKept().contains (context.getSettings().getWriteError())) << context.describeSettingsNotKept();
        EXPECT_EQ (context.getPluginDeadMansPedalFile(), juce::File());
        EXPECT_EQ (context.options.openDialogAtLaunch, AppContext::Options().openDialogAtLaunch);
    }

    TEST (AppContext, TheScanCrashGuardHasItsFolderOnAFreshProfile)
    {
        test::ContextFixture fixture;
        auto& context = fixture.make();
        ASSERT_FALSE (fixture.getSettingsFile().exists());
        const auto guard = context.getPluginDeadMansPedalFile();
        EXPECT_TRUE (guard.getParentDirectory().isDirectory());
        EXPECT_TRUE (guard.replaceWithText ("scanning"));
    }

    TEST (AppContext, AnXmlLikeTextValueIsKeptAsTextWithTheOtherSettings)
    {
        test::ContextFixture fixture;
        const auto settings = fixture.getSettingsFile();
        ASSERT_TRUE (settings.getParentDirectory().createDirectory());
        ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                               "  <VALUE name=\"exportRegionsPrefix\" val=\"&lt;A&gt;&lt;??&gt;X\"/>\n"
                                               "  <VALUE name=\"timeUnit\" val=\"4\"/>\n</PROPERTIES>\n"));
        auto& context = fixture.make();
        EXPECT_TRUE (context.settingsSetAside.isEmpty());
        EXPECT_EQ (context.getSettings().getValue ("exportRegionsPrefix"), "<A><??>X");
        EXPECT_EQ ((int) context.timeUnit, 4);
        ASSERT_TRUE (context.getSettings().save());

        SettingsFile reread;
        juce::String error;
        ASSERT_TRUE (reread.open (settings, error)) << error;
        EXPECT_EQ (reread.getValue ("exportRegionsPrefix"), "<A><??>X");
        EXPECT_EQ (reread.getIntValue ("timeUnit"), 4);
    }
}

