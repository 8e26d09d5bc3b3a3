/*
 * Runs the audio settings panel against an AppContext with an offline device, and against a real
 * JACK server where jackd is installed. The tests call the panel's own entry points, such as
 * addOutput, commit and chooseMain, then read the result back from the transport's output layout,
 * which is the state both sides share. Device changes, triggered clicks and row rebuilds arrive
 * through the message loop, so the tests pump it before checking what depends on them. The default
 * look and feel is global to the process: it is installed before a panel exists and cleared after
 * that panel is gone.
 */
#include "controls/dialogs/AudioSettingsPanel.h"

#include "app/AppContext.h"
#include "app/ContextFixture.h"
#include "app/look/VarnLookAndFeel.h"
#include "audio/Transport.h"
#include "DisplaySupport.h"
#include "Pictures.h"
#include "TestSupport.h"
#include "JackServer.h"

#include <gtest/gtest.h>

#include <functional>

namespace varn
{
    namespace
    {
        // Holds the look, the context and the panel for one test, with the given number of outputs
        // and no inputs. Members are built in declaration order and destroyed in reverse, so the
        // look outlives the fixture, and the fixture outlives the panel that uses its context.
        struct Panel
        {
            explicit Panel (int outputs) : fixture (0, outputs)
            {
                test::prepareDisplay();
                juce::LookAndFeel::setDefaultLookAndFeel (&look);
                fixture.writeSettings ("audioDeviceState", test::ContextFixture::offlineDeviceState());
            }
            ~Panel()
            {
                // The panel goes first, while the look and the context it refers to still exist.
                // The default look is then cleared before the look member is destroyed, so JUCE is
                // not left pointing at it.
                panel.reset();
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            }

            AudioSettingsPanel& open()
            {
                panel = std::make_unique<AudioSettingsPanel> (context);
                return *panel;
            }

            // Flattens the layout to text such as "Outputs 3+4@2x2": the name, the zero-based
            // first channel, then the channel count. One string comparison then checks naming,
            // placement and order together.
            juce::StringArray names() const
            {
                juce::StringArray list;
                for (const auto& output : context.transport->getOutputLayout().outputs)
                    list.add (output.name + "@" + juce::String (output.channel) + "x" + juce::String (output.channels));
                return list;
            }

            VarnLookAndFeel look;
            test::ContextFixture fixture;
            // Initialised from fixture, so it has to stay declared after it.
            AppContext& context { fixture.make() };
            std::unique_ptr<AudioSettingsPanel> panel;
        };
    }

    // With two outputs Main takes both and nothing is left to assign, so the choice and the Add
    // button are disabled and the tooltip gives the reason.
    TEST (AudioSettingsPanel, TwoOutputsLeaveMainFixed)
    {
        Panel p (2);
        ASSERT_NE (p.context.deviceManager.getCurrentAudioDevice(), nullptr);
        auto& panel = p.open();
        EXPECT_EQ (panel.getMainBox().getText(), "Outputs 1+2");
        EXPECT_FALSE (panel.getMainBox().isEnabled());
        EXPECT_FALSE (panel.getAddButton().isEnabled());
        EXPECT_EQ (panel.getAddButton().getTooltip(), "This interface has only outputs 1+2 (Main).");
    }

    TEST (AudioSettingsPanel, AddedOutputsTakeTheFreeChannelsAndMainMovesThemAside)
    {
        Panel p (8);
        auto& panel = p.open();
        ASSERT_TRUE (panel.getAddButton().isEnabled());
        const auto base = panel.getHeight();
        // Main holds channels 0 and 1, so the first three additions take the pairs at 2, 4 and 6.
        // With no pair left, the fourth and fifth share the last channel, 7, as mono outputs, and
        // the fifth gets a " 2" suffix to keep the names distinct.
        for (int i = 0; i < 5; ++i)
            panel.addOutput();
        EXPECT_EQ (p.names().joinIntoString (", "),
                   "Outputs 3+4@2x2, Outputs 5+6@4x2, Outputs 7+8@6x2, Output 8@7x1, Output 8 2@7x1");
        // A row adds 28 px, so five rows make the panel 140 px taller instead of squeezing what
        // was there.
        EXPECT_EQ (panel.getHeight(), base + 5 * 28);
        test::savePicture (panel.createComponentSnapshot (panel.getLocalBounds()), "settings-audio-outputs.png");

        // Renaming: blanks trimmed, "Main" refused.
        auto& first = *panel.getRows()[0];
        // Set without a notification, so the explicit commit (0) is what carries the text into the
        // layout.
        first.name.setText (" Head ", false);
        panel.commit (0);
        EXPECT_EQ (p.context.transport->getOutputLayout().outputs[0].name, "Head");
        first.name.setText ("Main", false);
        panel.commit (0);
        // The refused name leaves the layout as it was, and the field goes back to the stored name
        // instead of showing one that isn't in use.
        EXPECT_EQ (p.context.transport->getOutputLayout().outputs[0].name, "Head");
        EXPECT_EQ (first.name.getText(), "Head");

        // A single channel: index 4 is the item 1005.
        first.channels.setSelectedId (1005, juce::sendNotificationSync);
        // Channels are zero-based here, so item 1005 gives channel 4, shown to the user as output
        // 5. The width drops from a pair to one channel.
        EXPECT_EQ (p.context.transport->getOutputLayout().outputs[0].channel, 4);
        EXPECT_EQ (p.context.transport->getOutputLayout().outputs[0].channels, 1);
    }

    // Add Output puts the keyboard in the new output's name, and the device's change message
    // that follows, rebuilding the rows, leaves it there: typing names the output.
    TEST (AudioSettingsPanel, AnAddedOutputsNameKeepsTheKeyboardForTyping)
    {
        Panel p (8);
        auto& panel = p.open();
        panel.setTopLeftPosition (100, 100);
        // Keyboard focus needs a native window, so unlike in the other tests the panel goes on the
        // desktop.
        panel.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        panel.setVisible (true);
        // A condition that stays false pumps messages for the whole time given, which lets the
        // window settle.
        test::runMessagesUntil ([] { return false; }, 100);

        // triggerClick only posts the click, so the row appears once the message loop has run.
        panel.getAddButton().triggerClick();
        ASSERT_TRUE (test::runMessagesUntil ([&] { return panel.getRows().size() == 1; }, 2000));
        // The message is delivered asynchronously; the 300 ms that follow give it time to arrive
        // and the rows time to be rebuilt before typing starts.
        p.context.deviceManager.sendChangeMessage();
        test::runMessagesUntil ([] { return false; }, 300);

        auto* peer = panel.getPeer();
        ASSERT_NE (peer, nullptr);
        // Keys go to the window's peer and from there to whatever has the focus. The test doesn't
        // click into the field, so the name changes only if the focus survived the rebuild. The
        // result is "Phones" alone, so typing has to replace the suggested name, not extend it.
        for (auto character : juce::String ("Phones"))
            peer->handleKeyPress (juce::KeyPress (0, juce::ModifierKeys(), character));
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        test::runMessagesUntil ([] { return false; }, 100);
        EXPECT_EQ (p.names().joinIntoString (", "), "Phones@2x2");
        panel.removeFromDesktop();
    }

    TEST (AudioSettingsPanel, MovingMainOntoAnOutputMovesThatOutputToTheOldPair)
    {
        Panel p (8);
        auto& panel = p.open();
        panel.addOutput(); // Outputs 3+4
        // Item ids of the Main box are the zero-based first channel plus one: id 3 is channel 2.
        // The output that held channels 2 and 3 is swapped to channel 0, so the two never overlap.
        panel.chooseMain (3);
        EXPECT_EQ (p.context.transport->getOutputLayout().main, 2);
        EXPECT_EQ (p.context.transport->getOutputLayout().outputs[0].channel, 0);
        // The layout changes at once but the box follows through the message loop, hence the wait
        // before its text is read.
        test::runMessagesUntil ([&] { return panel.getMainBox().getSelectedId() == 3; }, 2000);
        EXPECT_EQ (panel.getMainBox().getText(), "Outputs 3+4");
    }
}

namespace varn
{
    // Chooses a rate and buffer, clicks Test and measures what the offline device captured. A tone
    // generated for some other rate would come out at the wrong pitch and fail the last check.
    TEST (AudioSettingsPanel, TestPlaysTheToneOnTheChosenRateAndBuffer)
    {
        Panel p (2);
        auto& manager = p.context.deviceManager;
        auto setup = manager.getAudioDeviceSetup();
        setup.sampleRate = 44100;
        setup.bufferSize = 256;
        // setAudioDeviceSetup returns an error text, so an empty string means that the setup was
        // accepted.
        ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
        auto* device = dynamic_cast<OfflineDevice*> (manager.getCurrentAudioDevice());
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getCurrentSampleRate(), 44100.0);
        EXPECT_EQ (device->getCurrentBufferSizeSamples(), 256);

        auto& panel = p.open();
        juce::TextButton* testButton = nullptr;
        // A std::function, because the lambda has to name itself to descend into the children. It
        // walks the whole tree and leaves testButton null if no button reads "Test".
        std::function<void (juce::Component&)> search = [&] (juce::Component& c)
        {
            for (auto* child : c.getChildren())
            {
                if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == "Test")
                    testButton = b;
                search (*child);
            }
        };
        search (panel);
        ASSERT_NE (testButton, nullptr);

        // Room for one second at 44100 Hz, set before the click so that the start of the tone is
        // captured.
        device->setCaptureCapacity (44100);
        testButton->triggerClick();
        ASSERT_TRUE (test::runMessagesUntil ([&] { return device->getCaptured().getNumSamples() >= 44100; }, 10000));
        const auto captured = device->getCaptured();

        // One second of a sine: its peak and its rising zero crossings.
        EXPECT_NEAR (captured.getMagnitude (0, 0, captured.getNumSamples()), 0.5f, 0.01f);
        int start = 0;
        // Skips the silence before the tone. If the capture were silent throughout, start would
        // reach the end and length would be 0, which the assertion below stops before the
        // division.
        while (start < captured.getNumSamples() && std::abs (captured.getSample (0, start)) < 1e-6f)
            ++start;
        // Measures half a second at most: 22050 samples of 440 Hz hold about 220 cycles, and 220 *
        // 44100 / 22050 = 440. One crossing more or less shifts the result by 2 Hz, so the
        // tolerance of 5 allows for two.
        const int length = juce::jmin (22050, captured.getNumSamples() - start);
        ASSERT_GT (length, 11025) << "the tone is shorter than a quarter of a second";
        int rising = 0;
        // Starts one past start because it looks at the sample before. Only a step from below zero
        // to zero or above counts, so a cycle adds one.
        for (int i = start + 1; i < start + length; ++i)
            rising += captured.getSample (0, i - 1) < 0.0f && captured.getSample (0, i) >= 0.0f;
        EXPECT_NEAR (rising * 44100.0 / length, 440.0, 5.0);
    }

    // Asks for a server with 8 playback channels at 48000 Hz and 256 frames, then expects the
    // context's device to report those same numbers. It is skipped where the server can't be
    // started.
    TEST (AudioSettingsPanel, JackOffersTheServersOutputsRateAndBuffer)
    {
        test::JackServer server ({ "-r", "48000", "-p", "256", "-P", "8" });
        if (! server.started)
            GTEST_SKIP() << "jackd is not installed";
        auto jack = server.waitForDevices();
        ASSERT_NE (jack, nullptr) << "the JACK server did not come up";

        test::prepareDisplay();
        VarnLookAndFeel look;
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        {
            test::ContextFixture fixture (0, 2);
            // Set before make(), which builds the context these types are for. The JACK type is
            // moved out of the captured pointer, so the hook can supply it only once.
            AppContext::addDeviceTypesForTesting = [&jack] (juce::AudioDeviceManager& manager)
            {
                manager.addAudioDeviceType (std::make_unique<OfflineDeviceType> (0, 2));
                manager.addAudioDeviceType (std::move (jack));
            };
            auto& context = fixture.make();
            // A loaded machine can keep the server from answering the first look in time: look
            // again a second later, as the settings do for a user.
            auto isJack = [&]
            {
                auto* d = context.deviceManager.getCurrentAudioDevice();
                return d != nullptr && d->getTypeName() == "JACK";
            };
            // Up to ten tries of at most a second each, ending as soon as the JACK device is the
            // current one.
            for (int look = 0; look < 10 && ! isJack(); ++look)
            {
                context.deviceManager.setCurrentAudioDeviceType ("JACK", true);
                test::runMessagesUntil (isJack, 1000);
            }
            ASSERT_TRUE (isJack());

            auto* device = context.deviceManager.getCurrentAudioDevice();
            EXPECT_EQ (device->getOutputChannelNames().size(), 8);
            EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
            EXPECT_EQ (device->getCurrentBufferSizeSamples(), 256);

            AudioSettingsPanel panel (context);
            EXPECT_TRUE (panel.getAddButton().isEnabled());
            for (int i = 0; i < 3; ++i)
                panel.addOutput();
            ASSERT_EQ (context.transport->getOutputLayout().outputs.size(), 3u);
            // Three pairs after Main start at channels 2, 4 and 6, so the last one ends on the
            // eighth output.
            EXPECT_EQ (context.transport->getOutputLayout().outputs.back().channel, 6);
        }
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // The context and the panel exist before the server runs, so the first look at the JACK type
    // has nothing to find. Choosing JACK afterwards has to pick up the new server.
    TEST (AudioSettingsPanel, AJackServerStartedLaterIsFoundWhenJackIsChosen)
    {
        // The false keeps the server from starting here; start() is called further down, once the
        // panel is open.
        test::JackServer server ({ "-r", "48000", "-p", "256" }, false);
        if (! test::JackServer::isInstalled())
            GTEST_SKIP() << "jackd is not installed";

        test::prepareDisplay();
        VarnLookAndFeel look;
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        {
            test::ContextFixture fixture (0, 2);
            AppContext::addDeviceTypesForTesting = [] (juce::AudioDeviceManager& manager)
            {
                manager.addAudioDeviceType (std::make_unique<OfflineDeviceType> (0, 2));
                manager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_JACK()));
            };
            auto& context = fixture.make();
            // Not used by name again, but it has to stay alive while JACK is chosen, as the open
            // settings would be.
            AudioSettingsPanel panel (context);

            server.start();
            ASSERT_NE (server.waitForDevices(), nullptr) << "the JACK server did not come up";
            context.deviceManager.setCurrentAudioDeviceType ("JACK", true);
            // JACK is chosen just once above, and this loop merely waits. Any further attempt has
            // to come from the program itself, unlike in the test before, which asks again on its
            // own.
            EXPECT_TRUE (test::runMessagesUntil ([&]
            {
                auto* device = context.deviceManager.getCurrentAudioDevice();
                return device != nullptr && device->getTypeName() == "JACK";
            }, 10000));
            if (auto* device = context.deviceManager.getCurrentAudioDevice())
                EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
        }
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
}
