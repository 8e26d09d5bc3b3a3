/*
 * Drives the colour settings through the component and reads the results from the saved settings
 * and the context's options. Theme choices and picks are synchronous and can be checked at once,
 * while optionsChanged reaches its listeners through the message loop. The steps build on each
 * other: the pick makes the theme custom, and the next choice of a built-in theme undoes that.
 */
#include "controls/dialogs/WaveformColors.h"

#include "app/AppContext.h"
#include "app/ContextFixture.h"
#include "app/look/ContentColours.h"
#include "app/look/VarnLookAndFeel.h"
#include "DisplaySupport.h"
#include "Pictures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    TEST (Colors, APickMakesTheThemeCustomAndABuiltInOneReplacesIt)
    {
        test::prepareDisplay();
        VarnLookAndFeel look;
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        {
            test::ContextFixture fixture;
            auto& context = fixture.make();
            ColorsComponent colors (context);
            // Only the width is chosen here; the height is the one the component gave itself.
            colors.setSize (640, colors.getHeight());
            auto& waveform = colors.waveform;
            waveform.getThemeBox().setSelectedId (2, juce::sendNotificationSync); // Graphite
            EXPECT_EQ (context.getSettings().getValue ("waveformTheme"), "Graphite");

            waveform.picked (2, juce::Colour (0x80ff0000)); // Markers, half transparent
            const auto saved = context.getSettings().getValue ("waveformTheme");
            EXPECT_TRUE (saved.startsWith ("Custom")) << saved;
            EXPECT_EQ (waveform.getTheme().name, "Custom");
            EXPECT_EQ (WaveformTheme::fromString (saved).getPicked (2), juce::Colour (0xffff0000)) << "picks are opaque";
            // Item 10 is in the list only while the theme is custom: it appears with the pick and
            // is gone again once item 1 is selected.
            EXPECT_EQ (waveform.getThemeBox().indexOfItemId (10) >= 0, true) << "Custom is listed";
            test::savePicture (colors.createComponentSnapshot (colors.getLocalBounds()), "settings-colors.png");

            waveform.getThemeBox().setSelectedId (1, juce::sendNotificationSync);
            EXPECT_EQ (context.getSettings().getValue ("waveformTheme"), "Varn");
            EXPECT_LT (waveform.getThemeBox().indexOfItemId (10), 0);

            waveform.getShading().setValue (0.8, juce::sendNotificationSync);
            EXPECT_DOUBLE_EQ (context.getSettings().getDoubleValue ("selectionShading"), 0.8);

            // Reset restores the content colours in one option change.
            colors.content.picked (1, juce::Colour (0x4000ff00));
            EXPECT_EQ (context.options.contentColours.sections[1], juce::Colour (0xff00ff00));
            test::runMessagesUntil ([] { return false; }, 100); // the pick's own change arrives first
            int changes = 0;
            // Counts callbacks, not settings changed. Changes sent before the loop runs are merged
            // into one callback, so a result of 2 would mean that the reset was announced in
            // separate deliveries.
            struct Counter : juce::ChangeListener
            {
                int& n;
                explicit Counter (int& c) : n (c) {}
                void changeListenerCallback (juce::ChangeBroadcaster*) override { ++n; }
            } counter (changes);
            context.optionsChanged.addChangeListener (&counter);
            colors.content.getResetButton().triggerClick();
            test::runMessagesUntil ([] { return false; }, 100);
            // The counter is a local object, so it has to be taken off the list before it goes out
            // of scope.
            context.optionsChanged.removeChangeListener (&counter);
            EXPECT_EQ (changes, 1);
            EXPECT_EQ (context.options.contentColours.toString(), ContentColours().toString());
            // This call takes no context, so what it applies doesn't go away with the fixture. It
            // puts the first built-in theme and a shading of 0.5 back after the 0.8 set above.
            applyWaveformTheme (WaveformTheme::getThemes().front(), 0.5f);
        }
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
}
