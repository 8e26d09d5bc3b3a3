/*
 * Checks how the toolbar places its buttons and moves the rest to an overflow menu, and how the
 * transport panel turns gain, command state and playback into what it shows. The tests run on a
 * context from ContextFixture, with AllCommands as the command target where buttons matter and a
 * generated sine as the document where meters do. Most changes reach the components through
 * messages, so a test changes the state and then runs messages until the effect appears or time
 * runs out. Metering depends on a panel really showing, which is why those tests put it in a Shown
 * window.
 */
#include "ui/TransportPanel.h"
#include "ui/VarnToolbar.h"

#include "app/AppContext.h"
#include "app/look/VarnLookAndFeel.h"
#include "audio/Transport.h"
#include "document/Document.h"
#include "controls/ToolbarItems.h"

#include "CommandsFixture.h"
#include "ContextFixture.h"
#include "DisplaySupport.h"
#include "Pictures.h"
#include "audio/AudioTestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        /** A window on the display holding one component, so it is showing. */
        struct Shown
        {
            // Only the position of bounds is used: the window takes its size from the content,
            // which must be sized beforehand.
            explicit Shown (juce::Component& content, juce::Rectangle<int> bounds)
            {
                test::prepareDisplay();
                // The caller keeps ownership, so the content must be declared before the Shown and
                // outlive it.
                window.setContentNonOwned (&content, true);
                window.setTopLeftPosition (bounds.getPosition());
                window.setVisible (true);
                // A timeout isn't reported here. A test that depends on the content showing has to
                // check that itself.
                test::runMessagesUntil ([&] { return content.isShowing(); }, 5000);
            }

            ~Shown() { window.clearContentComponent(); }

            // The last argument puts the window on the desktop, without which its content could
            // never count as showing.
            juce::DocumentWindow window { "Test", juce::Colours::black, 0, true };
        };

        // The snapshot paints the component directly, so this also works for one that was never
        // put in a window.
        juce::Image pictureOf (juce::Component& c, const juce::String& name)
        {
            auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
            test::savePicture (image, name);
            return image;
        }

        std::vector<int> commandsOf (const juce::PopupMenu& menu)
        {
            std::vector<int> ids;
            // The iterator starts before the first item, so next() has to run before getItem() is
            // read.
            for (juce::PopupMenu::MenuItemIterator i (menu); i.next();)
                ids.push_back (i.getItem().itemID);
            return ids;
        }

        juce::AudioBuffer<float> sine (int channels, int n, double rate, double hz, float amplitude)
        {
            juce::AudioBuffer<float> b (channels, n);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    b.setSample (c, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));
            return b;
        }
    }

    TEST (VarnToolbar, DefaultsFitAtTheirIdealWidthAndOverflowInOrder)
    {
        // The look must outlive the components that use it, hence the inner block and the reset
        // after it. The other tests that set a look follow the same pattern.
        VarnLookAndFeel look;
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        {
            test::ContextFixture fixture;
            auto& context = fixture.make();
            test::AllCommands commands (context.commandManager);
            // Set before the toolbar is made, so the saved pictures have a ticked and a disabled
            // command to show.
            commands.ticked.insert (CommandIds::selectTool);
            commands.disabled.insert (CommandIds::redo);

            VarnToolbar toolbar (context);
            ASSERT_EQ (toolbar.getNumButtons(), 32);
            EXPECT_EQ (toolbar.getGroupStarts().size(), 9u);
            // The three numbers belong together: a change to the default buttons or their grouping
            // can move the ideal width, and the exact-fit check below uses the same 1276.
            EXPECT_EQ (toolbar.getIdealWidth(), 1276);

            toolbar.setSize (1276, 36);
            EXPECT_TRUE (toolbar.getHiddenCommands().isEmpty());
            EXPECT_FALSE (toolbar.getOverflowButton().isVisible());
            EXPECT_TRUE (toolbar.getInsertLights().isVisible());
            // The lights sit just before Settings..., the last button.
            EXPECT_EQ (toolbar.getInsertLights().getRight() + 12, toolbar.getButton (31).getX());
            pictureOf (toolbar, "toolbar-1276.png");

            // Both widths are below the ideal 1276, so some buttons must give way each time.
            for (int width : { 900, 800 })
            {
                SCOPED_TRACE (width);
                toolbar.setSize (width, 36);
                std::vector<int> hidden;
                int shown = 0;
                for (int i = 0; i < toolbar.getNumButtons(); ++i)
                {
                    auto& button = toolbar.getButton (i);
                    if (button.isVisible())
                    {
                        // shown counts the visible buttons so far and equals i only while none
                        // before it is hidden. With 0 and 1 visible, 2 hidden and 3 visible, it
                        // would be 2 at index 3 and fail.
                        EXPECT_EQ (shown, i);       // a prefix: no gap in the middle
                        // The right end is kept free for the overflow button: at width 900 the
                        // buttons end by 864 and the overflow button starts at 866.
                        EXPECT_LE (button.getRight(), width - 36);
                        ++shown;
                    }
                    else
                        hidden.push_back (button.getCommandID());
                }
                // Without this, two empty lists would satisfy the comparison that follows.
                EXPECT_FALSE (hidden.empty());
                // Comparing the vectors checks the order as well: the menu lists the hidden
                // commands as they stand in the toolbar.
                EXPECT_EQ (commandsOf (toolbar.buildOverflowMenu()), hidden);
                EXPECT_TRUE (toolbar.getOverflowButton().isVisible());
                EXPECT_EQ (toolbar.getOverflowButton().getX(), width - 34);
            }
            // The toolbar still has the last width of the loop, so 800 has to stay last there.
            pictureOf (toolbar, "toolbar-800.png");

            int changes = 0;
            toolbar.onButtonsChanged = [&] { ++changes; };
            auto options = context.options;
            // An option that has nothing to do with the buttons must not announce a change of
            // buttons.
            options.scrubMs = 80.0;
            context.setOptions (options);
            // Something that must not happen can't be waited for, so the full 100 ms run to give a
            // late callback its chance.
            test::runMessagesUntil ([] { return false; }, 100);
            EXPECT_EQ (changes, 0);

            options.toolbarButtons = getDefaultToolbarButtons (context);
            options.toolbarButtons.removeString ("cut");
            context.setOptions (options);
            test::runMessagesUntil ([&] { return changes > 0; }, 2000);
            // The first wait ends at the first callback. This one leaves time for a second, which
            // would show that one change had been announced twice.
            test::runMessagesUntil ([] { return false; }, 100);
            EXPECT_EQ (changes, 1);
            EXPECT_EQ (toolbar.getNumButtons(), 31);

            // Without Settings... the lights come after the last button.
            options.toolbarButtons = juce::StringArray { "open", "save" };
            context.setOptions (options);
            ASSERT_TRUE (test::runMessagesUntil ([&] { return toolbar.getNumButtons() == 2; }, 2000));
            // The ideal width is asked for again, as it now belongs to two buttons. That leaves no
            // overflow to affect where the lights go.
            toolbar.setSize (toolbar.getIdealWidth(), 36);
            EXPECT_EQ (toolbar.getInsertLights().getX(), toolbar.getButton (1).getRight() + 1);
        }
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // The bottom of the slider, -60 dB, stands for silence: it gives a gain of exactly 0, where
    // the plain formula would give 10^(-60/20) = 0.001.
    TEST (TransportPanel, VolumeTextsAndSliderGain)
    {
        // The text uses the true minus sign, not a hyphen. juce::String needs to be told that the
        // bytes are UTF-8.
        const juce::String minus (juce::CharPointer_UTF8 ("\xe2\x88\x92"));
        EXPECT_EQ (TransportPanel::volumeText (-60.0), minus + juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e")) + " dB");
        EXPECT_EQ (TransportPanel::volumeText (0.0), "0.0 dB");
        EXPECT_EQ (TransportPanel::volumeText (0.1), "+0.1 dB");
        // The colour changes only above 0 dB; 0.0 itself keeps the plain one.
        EXPECT_EQ (TransportPanel::volumeColour (0.1), juce::Colour (0xffffb020));
        EXPECT_EQ (TransportPanel::volumeColour (0.0), juce::Colour (0xffd9dbdf));
        EXPECT_EQ (TransportPanel::gainToDb (0.0f), -60.0);
        // 20 * log10(0.5) = -6.0206.
        EXPECT_NEAR (TransportPanel::gainToDb (0.5f), -6.0206, 1e-3);

        test::ContextFixture fixture;
        auto& context = fixture.make();
        auto& transport = *context.transport;
        // Set before the panel is made, so the slider has to take its first value from the
        // transport.
        transport.setGain (0.0f);
        TransportPanel panel (context, {});
        EXPECT_EQ (panel.getVolumeSlider().getValue(), -60.0);

        // The synchronous notification sets the gain before setValue returns: 10^(-6/20) =
        // 0.50119.
        panel.getVolumeSlider().setValue (-6.0, juce::sendNotificationSync);
        EXPECT_NEAR (transport.getGain(), 0.50119f, 1e-4);
        panel.getVolumeSlider().setValue (-60.0, juce::sendNotificationSync);
        EXPECT_EQ (transport.getGain(), 0.0f);

        // A gain set elsewhere shows within a tick.
        transport.setGain (1.0f);
        // One tick is run by hand, so the check doesn't depend on whether a timer is running.
        panel.timerCallback();
        EXPECT_EQ (panel.getVolumeSlider().getValue(), 0.0);

        // A panel narrower than its slices squeezes them to nothing, never below.
        panel.setSize (300, 56);
        EXPECT_GE (panel.getLeftMeter().getWidth(), 0);
        EXPECT_EQ (panel.getVolumeSlider().getWidth(), 0);
        EXPECT_TRUE (panel.getVolumeTextArea().isEmpty());
    }

    TEST (TransportPanel, ButtonsFollowTheCommandTargetInFront)
    {
        VarnLookAndFeel look;
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        {
            // The panel is made before any document gives its commands a target, as at start-up.
            test::ContextFixture fixture;
            auto& context = fixture.make();
            TransportPanel panel (context, {});
            panel.setSize (1000, 64);
            for (int i = 0; i < 6; ++i)
                EXPECT_FALSE (panel.getButton (i).isEnabled()) << i;

            // Held by pointer so the test can destroy the target halfway through, as closing a
            // document would.
            auto commands = std::make_unique<test::AllCommands> (context.commandManager);
            commands->disabled.insert (CommandIds::goToEnd);
            // The command manager tells its listeners through a message, not within this call, so
            // the buttons change only once messages run.
            context.commandManager.commandStatusChanged();
            EXPECT_TRUE (test::runMessagesUntil ([&] { return panel.getButton (1).isEnabled(); }, 2000));
            // Button 0 shows that the target enables more than Play, and button 2 that a command
            // the target disables stays grey.
            EXPECT_TRUE (panel.getButton (0).isEnabled());
            EXPECT_FALSE (panel.getButton (2).isEnabled());
            pictureOf (panel, "transport-buttons-enabled.png");

            // A click on Play now reaches the command.
            panel.getButton (1).triggerClick();
            EXPECT_TRUE (test::runMessagesUntil ([&] { return ! commands->performed.empty(); }, 2000));
            // Stops the test here if nothing was performed, because front() on an empty container
            // is undefined.
            ASSERT_FALSE (commands->performed.empty());
            EXPECT_EQ (commands->performed.front(), CommandIds::playPause);

            // The target goes with its document: the buttons go grey again.
            commands.reset();
            context.commandManager.commandStatusChanged();
            EXPECT_TRUE (test::runMessagesUntil ([&] { return ! panel.getButton (1).isEnabled(); }, 2000));
        }
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // Two states are followed: isMetering says whether the meters are at work, isTicking whether
    // the panel's timer runs. Both must be off when nothing sounds, so that an idle panel costs no
    // regular work.
    TEST (TransportPanel, MetersTickOnlyWhileSomethingSoundsAndUntilTheyHaveSettled)
    {
        VarnLookAndFeel look;
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        {
            test::ContextFixture fixture (2, 2);
            auto& context = fixture.make();
            test::AllCommands commands (context.commandManager);
            TransportPanel panel (context, [] { return juce::String ("0:00.000"); });
            panel.setSize (1000, 64);
            Shown window (panel, { 20, 20, 1000, 64 });

            // Idle from the start: the device runs, plays silence, and nothing ticks.
            test::runMessagesUntil ([] { return false; }, 300);
            EXPECT_FALSE (panel.isMetering());
            EXPECT_FALSE (panel.isTicking());

            // The document holds one second of sound, of which play() gets the first 24000 frames,
            // half a second.
            Document doc (test::listOf (sine (2, 48000, 48000, 1000, 0.5f), 48000), {}, {});
            context.transport->play (doc, { 0, 24000 }, false, 0, {});
            EXPECT_TRUE (test::runMessagesUntil ([&] { return panel.isMetering() && panel.getLeftMeter().getPeakFraction() > 0.5f; }, 3000));

            // Half a second of sound, then the meters hold, fall and stop.
            ASSERT_TRUE (test::runMessagesUntil ([&] { return ! context.transport->isPlaying(); }, 5000));
            // The sound has ended but the meters are still above zero, so metering must outlast
            // playback.
            EXPECT_TRUE (panel.isMetering());
            EXPECT_TRUE (test::runMessagesUntil ([&] { return ! panel.isMetering(); }, 10000));
            // Exactly zero: if metering stopped any earlier, the bar would stay frozen part of the
            // way up.
            EXPECT_EQ (panel.getLeftMeter().getPeakFraction(), 0.0f);
            EXPECT_FALSE (panel.isTicking());

            // Idle, a gain set elsewhere (the other panel's slider) shows at once.
            context.transport->setGain (0.5f);
            // With no timer running, the new gain can only arrive by notification. A gain of 0.5
            // is -6.0206 dB, so the sum comes out near 0.
            EXPECT_TRUE (test::runMessagesUntil ([&] { return std::abs (panel.getVolumeSlider().getValue() + 6.0206) < 0.1; }, 1000));
            EXPECT_FALSE (panel.isTicking());
        }
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // Two panels share one transport. Only a panel that is showing, and whose ownsPlayback doesn't
    // say no, may move its meters.
    TEST (TransportPanel, MetersFollowThePlaybackTheWindowOwns)
    {
        VarnLookAndFeel look;
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        {
            test::ContextFixture fixture (2, 2);
            auto& context = fixture.make();
            test::AllCommands commands (context.commandManager);
            // Both the command's tick and the option are set to looping, so the two agree when the
            // state of button 4 is checked.
            commands.ticked.insert (CommandIds::useLoopInPlayback);
            auto options = context.options;
            options.loopPlayback = true;
            context.setOptions (options);

            TransportPanel panel (context, [] { return juce::String ("0:01.250"); });
            panel.setSize (1000, 64);
            // Sized but never given a window at first, so it differs from the other panel in not
            // showing.
            TransportPanel hidden (context, {});
            hidden.setSize (1000, 64);
            Shown window (panel, { 20, 20, 1000, 64 });
            ASSERT_TRUE (panel.isShowing());
            EXPECT_FALSE (hidden.isShowing());

            // Ten seconds of sound, since the playback has to last through the checks below; one
            // of them expects it to be still running.
            Document doc (test::listOf (sine (2, 480000, 48000, 1000, 0.5f), 48000), {}, {});
            context.transport->play (doc, { 0, 480000 }, false, 0, {});
            // The meter spans 96 dB, from 0 at the bottom to 1 at full scale. An amplitude of 0.5
            // is 6.0206 dB below the top, which gives about 0.937.
            const auto expected = 1.0f - 6.0206f / 96.0f;
            // Within half a second of the first sound the device delivers (its start-up is not
            // the meter's).
            ASSERT_TRUE (test::runMessagesUntil ([&] { return panel.getLeftMeter().getPeakFraction() > 0.0f; }, 5000));
            EXPECT_TRUE (test::runMessagesUntil ([&] { return std::abs (panel.getLeftMeter().getPeakFraction() - expected) < 0.01f; }, 500))
                << panel.getLeftMeter().getPeakFraction();
            // The same transport is sounding, yet a panel that isn't showing keeps its meters at
            // zero.
            EXPECT_EQ (hidden.getLeftMeter().getPeakFraction(), 0.0f);
            test::runMessagesUntil ([] { return false; }, 200);
            EXPECT_TRUE (panel.getButton (1).lit);
            EXPECT_TRUE (panel.getButton (4).getToggleState());
            auto image = pictureOf (panel, "transport-playing.png");
            EXPECT_EQ (panel.getClock().text, "0:01.250");

            // A window that doesn't own the playback shows Play unlit and its meters falling.
            panel.ownsPlayback = [] { return false; };
            // The meters have to fall although the transport plays on, which the check on
            // isPlaying() below confirms.
            EXPECT_TRUE (test::runMessagesUntil ([&] { return panel.getLeftMeter().getPeakFraction() == 0.0f; }, 3000));
            EXPECT_FALSE (panel.getButton (1).lit);
            EXPECT_TRUE (context.transport->isPlaying());

            // The other way round: the first panel hidden and the second shown, only the second meters.
            panel.ownsPlayback = nullptr;
            // With ownsPlayback unset again, as it was at the start, being hidden is the only
            // thing that still keeps this panel from metering.
            window.window.setVisible (false);
            {
                // In a block of its own, so this window lets go of the panel before the test ends.
                Shown other (hidden, { 20, 120, 1000, 64 });
                ASSERT_TRUE (hidden.isShowing());
                EXPECT_FALSE (panel.isShowing());
                EXPECT_TRUE (test::runMessagesUntil ([&] { return std::abs (hidden.getLeftMeter().getPeakFraction() - expected) < 0.01f; }, 3000))
                    << hidden.getLeftMeter().getPeakFraction();
                EXPECT_EQ (panel.getLeftMeter().getPeakFraction(), 0.0f);
            }
            // doc is destroyed first when this block ends, ahead of the panels and the context, so
            // playback is stopped while it still exists.
            context.transport->stop();
        }
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
}
