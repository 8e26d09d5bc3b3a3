/*
 * Runs plug-in scans through the plug-in UI and checks what is added, what is left out and what
 * the user is told. The tests lay out VST3 bundles in a temporary folder, point the formats'
 * search path settings at it and give the known list a scanner that works in a separate process,
 * for which this same binary is started. After a scan starts, messages run until ui.scan is null
 * again; the outcome is then read from the known list and the box on screen. Scanner and paths
 * have to be set before the scan starts, and the worker is shut down before the context goes.
 */
#include "controls/plugins/BackgroundScan.h"

#include "app/AppContext.h"
#include "app/look/VarnLookAndFeel.h"
#include "plugins/PluginScanner.h"

#include "app/ContextFixture.h"
#include "AlertTestSupport.h"
#include "WindowTestSupport.h"
#include "TestPaths.h"

namespace varn
{
    namespace
    {
        // This binary is its own scan worker, as the program is.
        [[maybe_unused]] const bool servesAsWorker = test::setChildProcessEntry (&PluginScanner::runAsWorkerIfRequested);

        // Writes the file in which a VST3 bundle describes its classes, creating the bundle's
        // folders on the way. A failed ASSERT ends this helper but not the test that called it.
        void writeModuleInfo (const juce::File& bundle, const juce::String& json)
        {
            const auto file = bundle.getChildFile ("Contents/Resources/moduleinfo.json");
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            ASSERT_TRUE (file.replaceWithText (json));
        }

        // Builds module information with one audio class per entry and a controller class after
        // them. { "Instrument", "Fx|Delay" } gives three classes: two audio ones and the
        // controller. The list must have at least one entry, because the controller is joined on
        // with a comma.
        juce::String classesOf (std::initializer_list<const char*> subCategories)
        {
            juce::String classes;
            for (const auto* sub : subCategories)
                classes << (classes.isEmpty() ? "" : ",") << "{\"Category\": \"Audio Module Class\", \"Sub Categories\": [\"" << sub << "\"]}";
            return "{\"Classes\": [" + classes + ", {\"Category\": \"Component Controller Class\"}]}";
        }
    }

    TEST (BackgroundScan, InstrumentsAreToldByTheirModuleInformation)
    {
        test::TempFolder folder;
        const auto synth = folder.file ("Synth.vst3"), both = folder.file ("Both.vst3"), plain = folder.file ("Plain.vst3");
        writeModuleInfo (synth, classesOf ({ "Instrument|Synth" }));
        writeModuleInfo (both, classesOf ({ "Instrument", "Fx|Delay" }));
        // A bundle without module information, about which nothing can be told in advance.
        plain.getChildFile ("Contents").createDirectory();

        EXPECT_TRUE (PluginUI::BackgroundScan::isInstrument (synth.getFullPathName()));
        // One class that is no instrument is enough for the bundle to count as an effect, so a
        // plug-in that is both isn't left out of the scan.
        EXPECT_FALSE (PluginUI::BackgroundScan::isInstrument (both.getFullPathName()));
        EXPECT_FALSE (PluginUI::BackgroundScan::isInstrument (plain.getFullPathName()));
        // Audio Units have no bundle to read here: the answer comes from the type code in the
        // identifier, aumu for an instrument and aufx for an effect. That lets this run on any
        // platform.
        EXPECT_TRUE (PluginUI::BackgroundScan::isInstrument ("AudioUnit:Synths/aumu,abcd,efgh"));
        EXPECT_FALSE (PluginUI::BackgroundScan::isInstrument ("AudioUnit:Effects/aufx,abcd,efgh"));
    }

    TEST (BackgroundScan, LeavesInstrumentsOutAndSaysHowManyWereAdded)
    {
        test::prepareDisplay();
        VarnLookAndFeel look;
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        {
            // The inner block destroys the UI and the context while the look is still installed;
            // it is reset and destroyed after them.
            test::ContextFixture fixture;
            auto& context = fixture.make();
            ASSERT_FALSE (context.options.scanInstruments);
            // The folder is made by hand, because the scan's record of the plug-in being tried
            // can't be written into one that doesn't exist.
            context.getPluginDeadMansPedalFile().getParentDirectory().createDirectory();
            context.knownPluginList.setCustomScanner (PluginScanner::createOutOfProcessScanner());

            const auto plugins = fixture.folder.file ("vst3");
            // One real effect and one bundle that merely claims to be an instrument: the scan
            // should add the first and skip the second, which gives the two counts of 1 below.
            ASSERT_TRUE (juce::File (test::testGainBundle()).copyDirectoryTo (plugins.getChildFile ("TestGain.vst3")));
            writeModuleInfo (plugins.getChildFile ("Synth.vst3"), classesOf ({ "Instrument|Synth" }));

            juce::AudioPluginFormat* vst3 = nullptr;
            for (auto* format : context.formatManager.getFormats())
                if (format->getName() == "VST3")
                    vst3 = format;
            ASSERT_NE (vst3, nullptr);
            // The setting is kept per format, here "lastPluginScanPath_VST3". It keeps the scan to
            // the test's folder, so plug-ins installed on the machine don't change the counts.
            context.getSettings().setValue ("lastPluginScanPath_" + vst3->getName(), juce::FileSearchPath (plugins.getFullPathName()).toString());

            // A question already up (the crash report at start-up) is answered before the scan's box shows.
            auto question = std::make_unique<juce::AlertWindow> ("Earlier Question", "", juce::MessageBoxIconType::NoIcon);
            question->addButton ("OK", 1);
            // Modal, but not set to delete itself when dismissed: the unique_ptr owns it, and the
            // test destroys it further down.
            question->enterModalState (true);

            PluginUI ui (context);
            ui.startScan ({ vst3 });
            ASSERT_NE (ui.scan, nullptr);
            // The scan object may already be gone when the condition is next looked at, so either
            // state ends the wait. For the same reason the skipped count is read only if the
            // object is still there.
            ASSERT_TRUE (test::runMessagesUntil ([&] { return ui.scan == nullptr || ui.scan->finished; }, 60000));
            if (ui.scan != nullptr)
            {
                EXPECT_EQ (ui.scan->skipped.load(), 1);
            }

            ASSERT_TRUE (test::runMessagesUntil ([&] { return ui.scan == nullptr; }, 5000));
            // Gives a box that wrongly pushes in front time to appear. The single modal component
            // must then still be the earlier question.
            test::runMessagesUntil ([] { return false; }, 600);
            EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
            EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), question.get());
            question->exitModalState (1);
            // Destroyed before the wait below, since waitForAlert() accepts any visible alert
            // window and could return this one.
            question.reset();

            auto* alert = test::waitForAlert();
            ASSERT_NE (alert, nullptr);
            EXPECT_EQ (alert->getName(), "Plug-In Scan Finished");
            EXPECT_TRUE (test::allText (*alert).contains ("1 new plug-in was added.")) << test::allText (*alert);
            EXPECT_EQ (ui.scan, nullptr);
            EXPECT_EQ (context.knownPluginList.getNumTypes(), 1);
            test::closeAlerts();
            PluginScanner::shutdownWorker();
        }
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    TEST (BackgroundScan, AScanThatAddsNothingShowsItsReportInTheBox)
    {
        test::prepareDisplay();
        VarnLookAndFeel look;
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        {
            test::ContextFixture fixture;
            auto& context = fixture.make();
            context.getPluginDeadMansPedalFile().getParentDirectory().createDirectory();
            context.knownPluginList.setCustomScanner (PluginScanner::createOutOfProcessScanner());

            // A bundle whose module is no module: the worker finds nothing in it.
            const auto plugins = fixture.folder.file ("vst3");
            // The file has the place and name of a Linux VST3 module, so it is found as a
            // candidate, but its text can't be loaded as a library.
            const auto module = plugins.getChildFile ("Broken.vst3/Contents/x86_64-linux/Broken.so");
            ASSERT_TRUE (module.getParentDirectory().createDirectory());
            ASSERT_TRUE (module.replaceWithText ("not a shared object"));

            juce::AudioPluginFormat* vst3 = nullptr;
            for (auto* format : context.formatManager.getFormats())
                if (format->getName() == "VST3")
                    vst3 = format;
            ASSERT_NE (vst3, nullptr);
            context.getSettings().setValue ("lastPluginScanPath_" + vst3->getName(), juce::FileSearchPath (plugins.getFullPathName()).toString());

            PluginUI ui (context);
            ui.startScan ({ vst3 });
            // A long limit, because a worker process has to be started before the bundle can be
            // tried.
            ASSERT_TRUE (test::runMessagesUntil ([&] { return ui.scan == nullptr; }, 60000));

            auto* alert = test::waitForAlert();
            ASSERT_NE (alert, nullptr);
            EXPECT_TRUE (test::allText (*alert).contains ("No new plug-ins were found. Some plug-in files weren't added. "
                                                          "Varn's log has the details (Help > Send Diagnostic Report)."))
                << test::allText (*alert);

            // The report is shown within the box itself, as a child of the alert, and carries the
            // same text that the scanner gives for its last scan.
            ASSERT_NE (ui.reportEditor, nullptr);
            EXPECT_EQ (ui.reportEditor->getParentComponent(), alert);
            EXPECT_EQ (ui.reportEditor->getText(), PluginScanner::describeLastScan());
            EXPECT_TRUE (ui.reportEditor->getText().contains ("Broken"));
            EXPECT_TRUE (ui.reportEditor->isMultiLine() && ui.reportEditor->isReadOnly());
            EXPECT_FALSE (ui.reportEditor->isCaretVisible());
            EXPECT_EQ (ui.reportEditor->getWidth(), 560);
            EXPECT_EQ (ui.reportEditor->getHeight(), 300);

            // The manager is closed, so the box offers it.
            EXPECT_NE (test::findButton (*alert, "OK"), nullptr);
            // Checked along with OK because this button depends on the manager being closed, as it
            // is in this test.
            EXPECT_NE (test::findButton (*alert, "Plug-In Manager"), nullptr);
            test::picture (*alert, "scan-finished-report.png");
            test::closeAlerts();
            PluginScanner::shutdownWorker();
        }
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    TEST (BackgroundScan, AtStartUpNewPlugInFoldersAreScannedQuietlyAndOnlyOnce)
    {
        test::prepareDisplay();
        VarnLookAndFeel look;
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        {
            test::ContextFixture fixture;
            auto& context = fixture.make();
            context.getPluginDeadMansPedalFile().getParentDirectory().createDirectory();
            context.knownPluginList.setCustomScanner (PluginScanner::createOutOfProcessScanner());

            // Every format looks into a folder of the test's own; one holds the test plug-in.
            const auto plugins = fixture.folder.file ("vst3");
            ASSERT_TRUE (juce::File (test::testGainBundle()).copyDirectoryTo (plugins.getChildFile ("TestGain.vst3")));
            for (auto* format : context.formatManager.getFormats())
            {
                // Each format gets a folder, an empty one for those other than VST3, so that
                // changes in the machine's own plug-in folders can't set off a scan.
                const auto folder = format->getName() == "VST3" ? plugins : fixture.folder.file ("empty-" + format->getName());
                folder.createDirectory();
                context.getSettings().setValue ("lastPluginScanPath_" + format->getName(), juce::FileSearchPath (folder.getFullPathName()).toString());
            }

            PluginUI ui (context);
            ui.scanNewFolders();
            // The scan doesn't have to exist when scanNewFolders() returns. Waiting first for it
            // to appear matters: ui.scan is null beforehand too, so the wait for its end would
            // otherwise pass at once.
            ASSERT_TRUE (test::runMessagesUntil ([&] { return ui.scan != nullptr; }, 10000)) << "no scan at start-up";
            ASSERT_TRUE (test::runMessagesUntil ([&] { return ui.scan == nullptr; }, 60000));
            // LV2 lists the system's bundles whatever its folders say, so only the test plug-in is asked for.
            bool testGainKnown = false;
            for (const auto& type : context.knownPluginList.getTypes())
                testGainKnown = testGainKnown || type.fileOrIdentifier.contains ("TestGain.vst3");
            EXPECT_TRUE (testGainKnown);
            auto* alert = test::waitForAlert();
            ASSERT_NE (alert, nullptr) << "a scan that added plug-ins says so";
            test::closeAlerts();
            // What the folders held is remembered in the settings; the calls below are judged
            // against it.
            EXPECT_TRUE (context.getSettings().getValue (PluginUI::foldersSeenKey).isNotEmpty());

            // Nothing new: no scan.
            ui.scanNewFolders();
            // That nothing happens can be shown only by waiting, so messages run for the full 1.5
            // seconds before the check.
            test::runMessagesUntil ([] { return false; }, 1500);
            EXPECT_EQ (ui.scan, nullptr);

            // Something new in a plug-in folder: scanned again, and quietly when it adds nothing.
            ASSERT_TRUE (plugins.getChildFile ("Read Me.txt").replaceWithText ("not a plug-in"));
            ui.scanNewFolders();
            ASSERT_TRUE (test::runMessagesUntil ([&] { return ui.scan != nullptr; }, 10000));
            ASSERT_TRUE (test::runMessagesUntil ([&] { return ui.scan == nullptr; }, 60000));
            test::runMessagesUntil ([] { return false; }, 300);
            // No box may be up, in contrast to the first scan, which added a plug-in and said so.
            EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
            test::closeAlerts();

            context.getSettings().setValue ("scanNewPlugInFolders", false);
            // Another new file makes the folder differ again. Without it the absence of a scan
            // would prove nothing about the setting.
            ASSERT_TRUE (plugins.getChildFile ("More.txt").replaceWithText ("more"));
            ui.scanNewFolders();
            test::runMessagesUntil ([] { return false; }, 1500);
            EXPECT_EQ (ui.scan, nullptr) << "switched off";
            PluginScanner::shutdownWorker();
        }
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
}
