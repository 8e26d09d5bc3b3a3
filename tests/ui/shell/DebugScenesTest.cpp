/*
 * Runs the debug scenes through showDebugDialog on a started shell and checks what each one leaves
 * behind: document state, undo history, modal windows, main windows or lines in the log. Many
 * scenes open their window later from the message loop, so the tests pump messages until the
 * window appears, and close it before going on or ending. State is read through the front document
 * or the application, while windows are reached through JUCE's modal component manager, whose
 * index 0 is the topmost modal. The lookups behind the scenes, such as findCommandByName and
 * processParameters, are also called directly with edge cases.
 */
#include "ShellFixture.h"

#include "app/CommandTable.h"
#include "ui/shell/DebugScenes.h"
#include "effects/builtins/BrimtonePlugin.h"
#include "plugins/InsertChain.h"
#include "document/Diagnostics.h"
#include "processing/ProcessRegistry.h"
#include "ui/RecordWindow.h"
#include "controls/dialogs/ProcessDialog.h"

#include "Pictures.h"

#include <gtest/gtest.h>

namespace varn
{
    using test::ShellFixture;

    namespace
    {
        // Reads the whole log from disk at each call, so a polling condition sees lines written
        // since its last look. A file that can't be read gives an empty string, which simply
        // contains nothing.
        juce::String logText()
        {
            return Diagnostics::getFolder().getChildFile (Diagnostics::logFileName).loadFileAsString();
        }

        // Searches depth first, the root before its children, and returns the first label or
        // button whose text matches exactly, or nullptr. Hidden components are found too. The
        // result still belongs to the tree, so it is good only while the window lives.
        juce::Component* findText (juce::Component& root, const juce::String& text)
        {
            if (auto* label = dynamic_cast<juce::Label*> (&root); label != nullptr && label->getText() == text)
                return label;
            if (auto* button = dynamic_cast<juce::Button*> (&root); button != nullptr && button->getButtonText() == text)
                return button;
            for (auto* child : root.getChildren())
                if (auto* found = findText (*child, text))
                    return found;
            return nullptr;
        }
    }

    // The file lasts three minutes at 8000 Hz, 1440000 samples, so the last marker at 132.5
    // seconds, sample 1060000, still lies inside it.
    TEST (ShellDebugScenes, MarkersSceneAddsEightMarkersAsOneUndoStep)
    {
        ShellFixture shell;
        auto& app = shell.start();
        app.openFile (shell.writeAudio ("three minutes.wav", 1, 8000.0, 180 * 8000));
        ASSERT_TRUE (shell.waitForLoads());
        auto* document = app.getFrontDocument();
        ASSERT_NE (document, nullptr);

        app.showDebugDialog ("markers");
        const auto markers = document->getState()->markers.markers;
        ASSERT_EQ (markers.size(), 8u);
        for (int n = 0; n < 8; ++n)
        {
            // Marker spacing is 2.5 * 8000 = 20000 samples, so the first positions are 920000,
            // 940000 and 960000. The products are whole numbers and the cast drops nothing.
            EXPECT_EQ (markers[(size_t) n].position, (juce::int64) ((115.0 + 2.5 * n) * 8000.0));
            EXPECT_EQ (markers[(size_t) n].name, "Marker " + juce::String (n + 1));
        }
        EXPECT_EQ (document->getHistory().back().name, "markers");

        // A single undo has to take away the eight markers together; had they been added one by
        // one, seven would remain. It also leaves the document without markers for the looper
        // scene.
        ASSERT_TRUE (document->undo());
        EXPECT_TRUE (document->getState()->markers.markers.empty());

        // The looper scene sets a two-second loop at one minute as its own step.
        app.showDebugDialog ("perpetual");
        const auto loop = document->getState()->markers.loop;
        ASSERT_TRUE (loop.has_value());
        EXPECT_EQ (loop->range, juce::Range<juce::int64> (60 * 8000, 62 * 8000));
        EXPECT_EQ (document->getHistory().back().name, "loop");
        shell.settle (200);
        // Closes the topmost modal until none is left, since one scene may stack several. Modal
        // callbacks arrive through the message loop, so messages run after each exit before the
        // next look.
        while (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
        {
            modal->exitModalState (0);
            shell.settle (100);
        }

        // The loop tuner scene opens the tuner on two seconds from a third of the way in.
        app.showDebugDialog ("looptuner");
        EXPECT_TRUE (test::runMessagesUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }, 3000));
        while (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
        {
            modal->exitModalState (0);
            shell.settle (100);
        }
    }

    // The text after the colon names the plug-in to load. The scene must put it into the first
    // insert slot and set its parameters; the four values checked are a sample of the curve,
    // compared with a tolerance because they are floats.
    TEST (ShellDebugScenes, PluginSceneLoadsTheEqWithItsCurve)
    {
        ShellFixture shell;
        auto& app = shell.start();
        app.showDebugDialog ("plugin:Brimtone-6");
        auto* chain = shell.context().getInserts();
        ASSERT_NE (chain, nullptr);
        auto* eq = dynamic_cast<BrimtonePlugin*> (chain->getPlugin (0));
        ASSERT_NE (eq, nullptr);
        const std::pair<const char*, float> expected[] = { { "b1Shape", 5 }, { "b1Freq", 60 }, { "b3Gain", -6 }, { "b6Freq", 14000 } };
        for (const auto& [id, value] : expected)
            EXPECT_NEAR (eq->value (id)->load(), value, 0.01f) << id;

        app.showDebugDialog ("plugin-categories");
        const auto log = logText();
        EXPECT_TRUE (log.contains ("Menu: ")) << "the insert menu of slot 1 is logged";
    }

    // Names match without regard to case, trailing dots or surrounding spaces, but the whole name
    // must agree: "Save As Nothing" gives 0 although it begins with a command's name. "..." has
    // nothing left once its dots are gone and gives 0 like the empty name.
    TEST (ShellDebugScenes, MenuScenesFindCommandsByNameAndPointAtThem)
    {
        ShellFixture shell;
        auto& app = shell.start();

        struct Case { const char* name; int id; };
        const Case cases[] = {
            { "Save As", CommandIds::saveAs }, { "save as...", CommandIds::saveAs }, { "SAVE AS", CommandIds::saveAs },
            { "Tile Windows", CommandIds::tileWindows }, { "Open", CommandIds::open },
            { "PREFERENCES..", CommandIds::settings }, { " preferences ", CommandIds::settings }, { "Settings...", CommandIds::settings },
            { "Inserts Section", CommandIds::firstInspectorSection + 6 }, { "Bypass Insert 2", CommandIds::firstInsertBypass + 1 },
            { "Save As Nothing", 0 }, { "Nothing Like It", 0 }, { "", 0 }, { "...", 0 },
        };
        for (const auto& c : cases)
            EXPECT_EQ (VarnApplication::findCommandByName (c.name), c.id) << c.name;
        // The table above compares against the constants and would follow a renumbering unnoticed.
        // The literal number pins the id itself, because key maps already saved refer to it.
        EXPECT_EQ (VarnApplication::findCommandByName ("PREFERENCES.."), 0x10C01) << "the id saved key maps hold";

        // The underscore stands for the space in the command's name.
        app.showDebugDialog ("menu:Save_As");
        EXPECT_TRUE (test::runMessagesUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }, 3000))
            << "a pop-up shows where Save As... is";
        auto* popup = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        ASSERT_NE (popup, nullptr);
        test::savePicture (popup->createComponentSnapshot (popup->getLocalBounds()), "shell-menu-item-popup.png");
        // Dismissed menus leave the modal stack through the message loop, so the test waits for it
        // to empty before the shell is torn down.
        juce::PopupMenu::dismissAllActiveMenus();
        EXPECT_TRUE (test::runMessagesUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 3000));
    }

    TEST (ShellDebugScenes, TheEqSceneTakesItsCurveAndUnknownNamesDoNothing)
    {
        ShellFixture shell;
        auto& app = shell.start();

        const auto* eq = shell.context().processRegistry.find ("EQUA");
        ASSERT_NE (eq, nullptr);
        const auto defaults = eq->getDefaultParams();
        // Starts from the process's defaults and replaces the values the scene wants to show,
        // seven of them for this EQ.
        const auto values = DebugScenes::processParameters (*eq);
        const std::map<juce::String, double> changed = {
            { "lowCut", 40 }, { "lowShelfGain", 3 }, { "mid1Freq", 300 }, { "mid1Gain", -4 },
            { "mid2Gain", 2.5 }, { "mid2Q", 2 }, { "highShelfGain", 2 },
        };
        // Equal sizes rule out additional parameters, and the loop then compares by name: lowCut
        // must be 40, while a name missing from the map must keep its default. The loop walks the
        // default names, so a key in the map is compared only if the process has it.
        EXPECT_EQ (values.size(), defaults.size());
        for (int i = 0; i < defaults.size(); ++i)
        {
            const auto key = defaults.getName (i).toString();
            const auto found = changed.find (key);
            EXPECT_DOUBLE_EQ ((double) values[key], found != changed.end() ? found->second : (double) defaults[key]) << key;
        }
        // The scene opens the EQ's dialog with that curve.
        app.showDebugDialog ("process:EQUA");
        ASSERT_TRUE (test::runMessagesUntil ([] { return ProcessSettingsComponent::getFront() != nullptr; }, 3000));
        auto* dialog = ProcessSettingsComponent::getFront();
        EXPECT_DOUBLE_EQ ((double) dialog->getParams()["lowCut"], 40.0);
        EXPECT_DOUBLE_EQ ((double) dialog->getParams()["highShelfGain"], 2.0);
        test::savePicture (dialog->createComponentSnapshot (dialog->getLocalBounds()), "debug-process-equa.png");
        dialog->pressCancel();
        EXPECT_TRUE (test::runMessagesUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 3000));

        // A process without scene values of its own comes back with its defaults untouched.
        const auto* normalize = shell.context().processRegistry.find ("NORM");
        ASSERT_NE (normalize, nullptr);
        EXPECT_EQ (DebugScenes::processParameters (*normalize), normalize->getDefaultParams());

        // Lets what the EQ dialog left pending finish before the windows are counted. The second
        // wait gives a wrongly opened window time to appear. "Markers" is among the names because
        // scene names, unlike command names, are case sensitive.
        shell.settle (200);
        const auto windows = app.getMainWindows().size();
        for (const auto* name : { "settings-nope", "no such scene", "Markers", "" })
            app.showDebugDialog (name);
        shell.settle (200);
        EXPECT_EQ (app.getMainWindows().size(), windows);
        EXPECT_EQ (app.getNumDocuments(), 0);
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    }

    // A step covers 50 counts: 49 is still step 1, 50 begins step 2, and 199 is the last count of
    // step 4.
    TEST (ShellDebugScenes, ProgressSceneCountsStepsAndCancelIsLogged)
    {
        EXPECT_EQ (DebugScenes::progressStatus (0), "Step 1 of 4");
        EXPECT_EQ (DebugScenes::progressStatus (49), "Step 1 of 4");
        EXPECT_EQ (DebugScenes::progressStatus (50), "Step 2 of 4");
        EXPECT_EQ (DebugScenes::progressStatus (199), "Step 4 of 4");

        ShellFixture shell;
        auto& app = shell.start();
        app.showDebugDialog ("progress");

        juce::Component* window = nullptr;
        // The window can appear before its text does, so the condition waits for both and fetches
        // the pointer anew at each poll. It is kept for the picture and the search for the button.
        ASSERT_TRUE (test::runMessagesUntil ([&]
        {
            window = juce::ModalComponentManager::getInstance()->getModalComponent (0);
            return window != nullptr && findText (*window, "Step 1 of 4") != nullptr;
        }, 5000));
        test::savePicture (window->createComponentSnapshot (window->getLocalBounds()), "debug-progress.png");

        auto* cancel = dynamic_cast<juce::Button*> (findText (*window, "Cancel"));
        ASSERT_NE (cancel, nullptr);
        // triggerClick posts the click instead of running it, so the log line can only come once
        // messages are pumped.
        cancel->triggerClick();
        EXPECT_TRUE (test::runMessagesUntil ([] { return logText().contains ("Testing Progress: cancelled"); }, 5000));
    }

    TEST (ShellDebugScenes, WindowScenesMakeTheirDocumentsAndWindows)
    {
        ShellFixture shell;
        auto& app = shell.start();

        // Has the application fill in the command's info and reads the disabled flag from it,
        // which is how a menu learns whether to grey an item.
        auto isActive = [&app] (int id)
        {
            juce::ApplicationCommandInfo info (id);
            app.getCommandInfo (id, info);
            return (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
        };
        EXPECT_FALSE (isActive (CommandIds::quickInsert)) << "no document to insert into";

        app.showDebugDialog ("manytabs");
        EXPECT_TRUE (isActive (CommandIds::quickInsert));
        ASSERT_EQ (app.getMainWindows().size(), 1u);
        EXPECT_EQ (app.getMainWindows()[0]->getMainComponent().getNumDocuments(), 24);

        auto& first = *app.getMainWindows()[0];
        // Taken before the scene runs, because the second window is expected to end up with the
        // opposite of this state.
        const bool inspectorBefore = first.getMainComponent().isInspectorShown();
        // Makes two documents: the first joins the 24 tabs already open, giving 25, and the second
        // goes into a new window.
        app.showDebugDialog ("inspectors");
        ASSERT_EQ (app.getMainWindows().size(), 2u);
        auto& second = *app.getMainWindows()[1];
        EXPECT_EQ (first.getMainComponent().getNumDocuments(), 25);
        EXPECT_EQ (second.getMainComponent().getNumDocuments(), 1) << "the second new document lands in the new window";
        // Moved 300 right and 200 down, then kept on the screen as every window taking a document is.
        const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        // (A new window starts centred at 1200 x 760; the first one fills the screen.)
        const auto centred = juce::Rectangle<int> (1200, 760).withCentre (screen.getCentre());
        // On a 1920 x 1080 area the centred rectangle starts at 360, 160 and the shift moves it to
        // 660, 360. Its bottom edge would then be 1120, below the screen, so the expectation goes
        // through placeInside too.
        EXPECT_EQ (second.getBounds(), VarnApplication::placeInside (centred.translated (300, 200), screen));
        EXPECT_NE (second.getMainComponent().isInspectorShown(), inspectorBefore) << "its Inspector is toggled";

        app.showDebugDialog ("record");
        ASSERT_NE (app.getRecordWindow(), nullptr);
        EXPECT_TRUE (app.getRecordWindow()->isVisible());
        app.getRecordWindow()->closeButtonPressed();
    }
    TEST (ShellDebugScenes, MarkerRegionAndSignalScenesOpenTheirWindowsOnTheDocument)
    {
        ShellFixture shell;
        auto& app = shell.start();
        app.openFile (shell.writeAudio ("scene.wav", 2, 44100.0, 44100));
        ASSERT_TRUE (shell.waitForLoads());
        auto* document = app.getFrontDocument();
        ASSERT_NE (document, nullptr);

        // An empty name stands for no modal at all, which closeModal relies on: it ends the
        // topmost window and waits until the name is empty. With nothing open it succeeds at once.
        const auto modalName = []
        {
            auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
            return modal != nullptr ? modal->getName() : juce::String();
        };
        const auto closeModal = [&]
        {
            if (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
                modal->exitModalState (0);
            return test::runMessagesUntil ([&] { return modalName().isEmpty(); }, 3000);
        };

        app.showDebugDialog ("marker");
        ASSERT_EQ (document->getState()->markers.markers.size(), 1u);
        EXPECT_EQ (document->getState()->markers.markers.front().name, "Verse");
        // The file is one second long, 44100 samples, so the marker falls on 14700, and the region
        // below runs from 11025 to 22050.
        EXPECT_EQ (document->getState()->markers.markers.front().position, 44100 / 3);
        EXPECT_TRUE (test::runMessagesUntil ([&] { return modalName() == "Edit Marker"; }, 3000)) << modalName();
        ASSERT_TRUE (closeModal());

        app.showDebugDialog ("region");
        ASSERT_EQ (document->getState()->markers.regions.size(), 1u);
        EXPECT_EQ (document->getState()->markers.regions.front().name, "Chorus");
        EXPECT_EQ (document->getState()->markers.regions.front().range, juce::Range<juce::int64> (44100 / 4, 44100 / 2));
        EXPECT_TRUE (test::runMessagesUntil ([&] { return modalName() == "Edit Region"; }, 3000)) << modalName();
        ASSERT_TRUE (closeModal());

        app.showDebugDialog ("signal");
        EXPECT_TRUE (test::runMessagesUntil ([&] { return modalName() == "Signal Displays"; }, 3000)) << modalName();
        ASSERT_TRUE (closeModal());
        // The two entries belong to the marker and region scenes, one step each.
        EXPECT_EQ (document->getHistory().size(), 2u) << "the signal window changes nothing";
    }
}
