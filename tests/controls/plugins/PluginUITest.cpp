/*
 * Checks how a document's inserts are restored from their saved form, and how sets of inserts are
 * saved, loaded and deleted through their dialogs. Restoring is watched over by note files: one is
 * written while plug-ins load or first play and removed when that went well, so a note still there
 * at the next opening means that the last run died, and the user is asked before the inserts load
 * again. Tests put notes and known plug-ins in place first, then make the UI, start an action and
 * run messages until an alert or a change in the chain appears.
 */
#include "controls/plugins/PluginUI.h"

#include "app/AppContext.h"
#include "app/look/VarnLookAndFeel.h"
#include "effects/builtins/BuiltInPlugin.h"
#include "plugins/InsertChain.h"
#include "plugins/InsertSets.h"

#include "app/ContextFixture.h"
#include "AlertTestSupport.h"
#include "DisplaySupport.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

namespace varn::test
{
    namespace
    {
        // Builds the saved form of one slot: the plug-in's description as single-line XML, and its
        // bypass state. The returned var shares ownership of the object, so nothing has to delete
        // it.
        juce::var entryFor (const juce::PluginDescription& description, bool bypassed = false)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("plugin", description.createXml()->toString (juce::XmlElement::TextFormat().singleLine()));
            entry->setProperty ("bypassed", bypassed);
            return entry;
        }

        juce::var setupOf (std::initializer_list<std::pair<int, juce::var>> slots, bool bypassAll = false)
        {
            juce::Array<juce::var> array;
            // The array must have its full size before slots are set, because setting past the end
            // of a JUCE array appends: slot 2 would otherwise land at index 0. Slots that aren't
            // given stay void.
            array.resize (InsertChain::numSlots);
            for (auto& [slot, entry] : slots)
                array.set (slot, entry);
            // The state of the whole chain follows the last slot, as one extra element at index
            // numSlots.
            auto* object = new juce::DynamicObject();
            object->setProperty ("bypassAll", bypassAll);
            array.add (object);
            return array;
        }

        juce::PluginDescription describeTestGain()
        {
            juce::VST3PluginFormat format;
            juce::OwnedArray<juce::PluginDescription> found;
            format.findAllTypesForFile (found, test::testGainBundle());
            EXPECT_FALSE (found.isEmpty());
            // An empty result is already recorded as a failure above; returning a blank
            // description avoids reading the first element of an empty array.
            return found.isEmpty() ? juce::PluginDescription() : *found[0];
        }

        class PluginUITest : public ::testing::Test
        {
        protected:
            void SetUp() override
            {
                juce::LookAndFeel::setDefaultLookAndFeel (&look);
                BuiltInPlugin::installInPluginHosting();
                // Keeps the sets that a test saves inside the fixture's temporary folder; TearDown
                // puts the root back, since it outlasts the fixture.
                InsertSets::setRootForTesting (fixture.folder.file ("Insert Sets"));
            }
            void TearDown() override
            {
                ui.reset();
                InsertSets::setRootForTesting ({});
                // Open boxes are closed while the look is still the default, before it is taken
                // away and destroyed with the fixture.
                closeAlerts();
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            }

            // Left to each test rather than done in SetUp, so that a note from an earlier run can
            // be on disk before the UI exists.
            PluginUI& makeUI()
            {
                ui = std::make_unique<PluginUI> (context);
                return *ui;
            }

            // Has to be the folder that the UI's own guard uses, or the note left below would not
            // be found.
            juce::File notesFolder() const { return fixture.getDataFolder().getChildFile ("Opening Inserts"); }

            /** A note as a run that died would leave it. */
            void leaveNote (const juce::File& document, PluginRestoreGuard::Stage stage, const juce::String& plugin)
            {
                // This guard goes out of scope without being told that the stage ended, so its
                // note stays on disk, just as after a crash.
                PluginRestoreGuard guard (notesFolder());
                guard.begin (document, stage);
                guard.setPlugin (document, plugin);
            }

            // Before anything opens JUCE's display connection.
            const bool displayReady = (prepareDisplay(), true);
            VarnLookAndFeel look;   // the boxes as the program draws them
            ContextFixture fixture;
            AppContext& context = fixture.make();
            std::unique_ptr<PluginUI> ui;
            const juce::File song { fixture.folder.file ("Song.varn") };
        };
    }

    TEST_F (PluginUITest, ACrashWhileLoadingAsksAndOpeningWithoutInsertsKeepsTheirSetup)
    {
        const auto testGain = describeTestGain();
        // The plug-in is known, so the question that follows comes from the note and not from a
        // missing plug-in.
        context.knownPluginList.addType (testGain);
        leaveNote (song, PluginRestoreGuard::Stage::loading, "TestGain, Insert 3");

        auto& plugins = makeUI();
        auto chain = context.getInsertsPtr();
        ASSERT_NE (chain, nullptr);
        int restored = 0;
        // Restoring goes on after the call returns, so this count is how the test learns that it
        // is done.
        chain->onRestored = [&] { ++restored; };

        // Slot 2 is what the user sees as Insert 3, the name in the note. Both bypass states are
        // set to show that they survive.
        const auto setup = setupOf ({ { 2, entryFor (testGain, true) } }, true);
        plugins.restoreInserts (chain, setup, song);

        auto* question = waitForAlert();
        ASSERT_NE (question, nullptr);
        EXPECT_EQ (question->getName(), "Open Without Its Inserts?");
        picture (*question, "restore-question.png");
        const auto text = allText (*question);
        EXPECT_TRUE (text.contains ("the last time \"Song.varn\" was opened, while loading its inserts (TestGain, Insert 3).")) << text;

        press (*question, "Open Without Inserts");
        ASSERT_TRUE (runUntil ([&] { return restored == 1; }));
        // Leaving the inserts out doesn't lose them: the slot stays empty but still knows the
        // plug-in's name, and the chain keeps its bypass state.
        EXPECT_EQ (chain->getPlugin (2), nullptr);
        EXPECT_TRUE (chain->isLeftOut (2));
        EXPECT_EQ (chain->getMissingName (2), "TestGain");
        EXPECT_TRUE (chain->isBypassAll());

        // The note was consumed: the next restore asks nothing and loads the plug-in.
        chain->setBypassAll (false);
        plugins.restoreInserts (chain, setup, song);
        ASSERT_TRUE (runUntil ([&] { return chain->getPlugin (2) != nullptr; }));
        EXPECT_EQ (chain->getPlugin (2)->getName(), "TestGain");
        EXPECT_TRUE (chain->isBypassed (2));
        EXPECT_TRUE (chain->isBypassAll());
        EXPECT_EQ (restored, 2);
        EXPECT_FALSE (plugins.restoreGuard->isActive (song));
    }

    TEST_F (PluginUITest, BuiltInsAloneWriteALoadingNoteButNeverAPlayingOne)
    {
        struct NoteWatch : InsertChain::Listener
        {
            juce::File note;
            juce::StringArray seen;
            void insertChanging (int, juce::AudioPluginInstance*, juce::AudioPluginInstance*) override
            {
                // The note exists only while the plug-ins load, so it has to be read from inside
                // the restore, at the moment a slot changes.
                seen.add (note.loadFileAsString());
            }
        };

        auto& plugins = makeUI();
        auto chain = context.getInsertsPtr();
        NoteWatch watch;
        watch.note = plugins.restoreGuard->getNote (song);
        chain->listeners.add (&watch);

        plugins.restoreInserts (chain, setupOf ({ { 0, entryFor (BuiltInPlugin::describe ("Kelvane-1")) } }), song);
        // The watcher is a local object and the chain outlives it, so it must be removed before
        // the test ends.
        chain->listeners.remove (&watch);

        // No messages are run before this check: a built-in plug-in is in its slot by the time the
        // restore call returns.
        ASSERT_NE (chain->getPlugin (0), nullptr);
        ASSERT_FALSE (watch.seen.isEmpty());
        // A note is the document's path, the stage and the plug-in, separated by tabs. The last
        // part is left unchecked here.
        EXPECT_TRUE (watch.seen[0].startsWith (song.getFullPathName() + "\tloading\t")) << watch.seen[0];
        EXPECT_FALSE (watch.note.exists());
        // An empty callback means that playing won't write a note; the chain holds no plug-in from
        // outside.
        EXPECT_FALSE ((bool) chain->onPlay);
    }

    TEST_F (PluginUITest, HalfASecondOfPlayThenTwoSecondsStoppedEndsThePlayingNote)
    {
        const auto testGain = describeTestGain();
        context.knownPluginList.addType (testGain);
        auto& plugins = makeUI();
        auto chain = context.getInsertsPtr();

        plugins.restoreInserts (chain, setupOf ({ { 0, entryFor (testGain) } }), song);
        // The play callback is set once the plug-in has loaded, and by then the loading note must
        // be gone.
        ASSERT_TRUE (runUntil ([&] { return (bool) chain->onPlay; }));
        const auto note = plugins.restoreGuard->getNote (song);
        EXPECT_FALSE (note.exists());

        chain->onPlay();
        ASSERT_TRUE (note.existsAsFile());
        EXPECT_EQ (note.loadFileAsString(), song.getFullPathName() + "\tplaying\t");

        // The time played is measured in samples, so the device's own rate is used; 44100 stands
        // in when no device is open.
        double rate = 44100.0;
        if (auto* device = context.deviceManager.getCurrentAudioDevice())
            rate = device->getCurrentSampleRate();
        // The count is raised by hand in place of real playback: at 44100 this adds 22050 samples,
        // half a second. It then stands still, which the watch takes as stopped, and the note goes
        // within the 4 seconds allowed.
        chain->processedSamples += (juce::int64) (rate / 2);
        EXPECT_TRUE (runUntil ([&] { return ! note.exists(); }, 4000));
        // Half a second is too short to settle the matter, so the callback stays and the next play
        // is watched as well.
        EXPECT_TRUE ((bool) chain->onPlay);

        // The next play writes a new note; a whole second through the inserts ends the watch.
        chain->onPlay();
        EXPECT_TRUE (note.existsAsFile());
        chain->processedSamples += (juce::int64) rate;
        // The limit of one second is shorter than the two seconds of standing still, so here the
        // note must have ended because enough samples went through. The watch is then over, and
        // the callback is cleared.
        EXPECT_TRUE (runUntil ([&] { return ! note.exists(); }, 1000));
        EXPECT_FALSE ((bool) chain->onPlay);
    }

    TEST_F (PluginUITest, PluginsOutsideTheKnownListAreNeverLoadedAndReportedMissing)
    {
        // A bundle whose module aborts when asked for its factory: loading it would end the test.
        const auto bundle = fixture.folder.file ("crash.vst3");
        // This is where a VST3 bundle keeps its module on 64-bit Linux, so an attempt to load the
        // bundle would really reach it.
        const auto module = bundle.getChildFile ("Contents/x86_64-linux/crash.so");
        ASSERT_TRUE (module.getParentDirectory().createDirectory());
        ASSERT_TRUE (juce::File (test::scanCrashModule()).copyFileTo (module));

        juce::PluginDescription crash;
        crash.name = "Crash";
        crash.pluginFormatName = "VST3";
        crash.fileOrIdentifier = bundle.getFullPathName();
        crash.uniqueId = 1234;
        // The second missing plug-in differs in that its file doesn't exist at all.
        auto other = crash;
        other.name = "Elsewhere";
        other.fileOrIdentifier = "/tmp/nowhere/Elsewhere.vst3";

        // The known list holds TestGain; a description with its name but another file is not it.
        const auto testGain = describeTestGain();
        context.knownPluginList.addType (testGain);
        // Everything matches the known TestGain except the file, which is the aborting bundle.
        // Matching by name or id alone would let it through and end the test.
        auto impostor = testGain;
        impostor.fileOrIdentifier = bundle.getFullPathName();

        auto& plugins = makeUI();
        auto chain = context.getInsertsPtr();

        plugins.restoreInserts (chain, setupOf ({ { 1, entryFor (crash) } }), song);
        auto* one = waitForAlert();
        ASSERT_NE (one, nullptr);
        EXPECT_EQ (one->getName(), "A Plug-In Isn't Installed");
        EXPECT_TRUE (allText (*one).contains ("\"Song\" uses a plug-in that isn't installed:\n\nCrash (Insert 2)\n\nIt plays without it.")) << allText (*one);
        picture (*one, "missing-plugin.png");
        EXPECT_EQ (chain->getMissingName (1), "Crash");
        press (*one, "OK");

        // Two missing plug-ins give one alert with a plural title, which lists them in slot order:
        // slots 0 and 4 as Inserts 1 and 5.
        plugins.restoreInserts (chain, setupOf ({ { 0, entryFor (impostor) }, { 4, entryFor (other) } }), song);
        auto* two = waitForAlert();
        ASSERT_NE (two, nullptr);
        EXPECT_EQ (two->getName(), "Plug-Ins Aren't Installed");
        EXPECT_TRUE (allText (*two).contains ("uses plug-ins that aren't installed:\n\nTestGain (Insert 1)\nElsewhere (Insert 5)\n\n")) << allText (*two);
        picture (*two, "missing-plugins.png");
        press (*two, "OK");
        EXPECT_EQ (chain->getPlugin (0), nullptr);
        // With nothing loaded, no note may stay behind, or the next opening would ask about a
        // crash that didn't happen.
        EXPECT_FALSE (plugins.restoreGuard->getNote (song).exists());
    }

    TEST_F (PluginUITest, ADamagedInsertEntryOpensAtOnceAsAMissingPlugIn)
    {
        // The bytes that made the class library's XML parser loop forever, as a project's slot.
        auto* damaged = new juce::DynamicObject();
        damaged->setProperty ("plugin", "<A><?" "?>X");
        auto& plugins = makeUI();
        auto chain = context.getInsertsPtr();

        const auto start = juce::Time::getMillisecondCounterHiRes();
        plugins.restoreInserts (chain, setupOf ({ { 2, juce::var (damaged) } }), song);
        // Only the restore call is timed, before any waiting for the alert, so a parser stuck on
        // the text would show here.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
        auto* alert = waitForAlert();
        ASSERT_NE (alert, nullptr);
        // No name can be read from the damaged entry, so the general name "Plug-In" takes its
        // place in the alert and in the slot.
        EXPECT_TRUE (allText (*alert).contains ("Plug-In (Insert 3)")) << allText (*alert);
        press (*alert, "OK");
        EXPECT_EQ (chain->getPlugin (2), nullptr);
        EXPECT_EQ (chain->getMissingName (2), "Plug-In");
    }

    TEST_F (PluginUITest, InsertSetsSaveThroughTheirDialogLoadAndDelete)
    {
        auto& plugins = makeUI();
        auto chain = context.getInsertsPtr();

        plugins.saveInsertSet();   // no insert: no dialog
        // Messages run for a moment first, so that a dialog opened with a delay would be on the
        // desktop by the time it is searched.
        runUntil ([] { return false; }, 50);
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            EXPECT_EQ (dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)), nullptr);

        chain->setPlugin (0, BuiltInPlugin::create ("Kelvane-1"));
        chain->setPlugin (3, BuiltInPlugin::create ("Brimtone-6"));
        chain->setBypassed (3, true);
        plugins.saveInsertSet();
        auto* dialog = waitForAlert();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getName(), "Save Insert Set");
        ASSERT_NE (dialog->getTextEditor ("name"), nullptr);
        // The spaces around the name must be trimmed: the set is listed as "Mastering" below.
        dialog->getTextEditor ("name")->setText ("  Mastering  ");
        picture (*dialog, "save-insert-set.png");
        press (*dialog, "Save");

        ASSERT_TRUE (runUntil ([] { return InsertSets::getNames().contains ("Mastering"); }));
        EXPECT_EQ (plugins.getInsertSetName(), "Mastering");

        // Loading empties the chain first, then makes the set's plug-ins again.
        chain->setPlugin (5, BuiltInPlugin::create ("mda Delay"));
        // Cleared so that the name seen after loading must have been set by the load.
        plugins.setInsertSetName (*chain, {});
        plugins.loadInsertSet ("Mastering");
        ASSERT_TRUE (runUntil ([&] { return chain->getPlugin (3) != nullptr; }));
        EXPECT_EQ (chain->getPlugin (0)->getName(), "Kelvane-1");
        EXPECT_TRUE (chain->isBypassed (3));
        EXPECT_EQ (chain->getPlugin (5), nullptr);
        EXPECT_EQ (plugins.getInsertSetName(), "Mastering");

        // The menu ticks it and offers to delete it; deleting it ticks none.
        juce::PopupMenu menu;
        plugins.addInsertSetItems (menu);
        // Points into the menu above, which therefore has to stay alive and unchanged while the
        // submenu is searched.
        const juce::PopupMenu* sets = nullptr;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == "Load Insert Set")
                sets = it.getItem().subMenu.get();
        ASSERT_NE (sets, nullptr);
        std::function<void()> deleteAction;
        bool ticked = false;
        for (juce::PopupMenu::MenuItemIterator it (*sets); it.next();)
        {
            if (it.getItem().text == "Mastering")
                ticked = it.getItem().isTicked;
            // The action is copied out and called after the loop, once the tick has been checked.
            // It only opens the question; the set is deleted when that is confirmed.
            if (it.getItem().text == "Delete \"Mastering\"...")
                deleteAction = it.getItem().action;
        }
        EXPECT_TRUE (ticked);
        ASSERT_TRUE ((bool) deleteAction);
        deleteAction();
        auto* confirm = waitForAlert();
        ASSERT_NE (confirm, nullptr);
        EXPECT_EQ (confirm->getName(), "Delete the Insert Set \"Mastering\"?");
        press (*confirm, "Delete");
        ASSERT_TRUE (runUntil ([] { return ! InsertSets::getNames().contains ("Mastering"); }));
        EXPECT_TRUE (plugins.getInsertSetName().isEmpty());

        // A set that cannot be read leaves the chain as it was.
        plugins.loadInsertSet ("Mastering");
        auto* error = waitForAlert();
        ASSERT_NE (error, nullptr);
        EXPECT_EQ (error->getName(), "Couldn't Load the Insert Set");
        press (*error, "OK");
        EXPECT_NE (chain->getPlugin (0), nullptr);
    }
}
