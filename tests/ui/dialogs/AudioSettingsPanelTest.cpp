/*
 * Checks how the audio settings panel edits the transport's output layout: a main pair and a list
 * of further outputs, each with a name, a first channel counted from zero and a width. The tests
 * act on the panel, by calling its methods or changing its boxes, and read the result from the
 * context it was given. A helper struct sets up the look, the context and the panel for a given
 * number of output channels.
 */
#include "ui/dialogs/AudioSettingsPanel.h"

#include "app/AppContext.h"
#include "app/ContextFixture.h"
#include "app/look/VarnLookAndFeel.h"
#include "audio/Transport.h"
#include "DisplaySupport.h"
#include "Pictures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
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
                // The panel goes while its look is still the default, and the default is cleared
                // before look itself is destroyed.
                panel.reset();
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            }

            AudioSettingsPanel& open()
            {
                panel = std::make_unique<AudioSettingsPanel> (context);
                return *panel;
            }

            juce::StringArray names() const
            {
                juce::StringArray list;
                // Writes name@channel and then the width, so Outputs 3+4@2x2 is a pair starting at
                // index 2.
                for (const auto& output : context.transport->outputLayout.outputs)
                    list.add (output.name + "@" + juce::String (output.channel) + "x" + juce::String (output.channels));
                return list;
            }

            VarnLookAndFeel look;
            test::ContextFixture fixture;
            // Made from fixture while the members are initialised, so fixture has to be declared
            // above it.
            AppContext& context { fixture.make() };
            std::unique_ptr<AudioSettingsPanel> panel;
        };
    }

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
        for (int i = 0; i < 5; ++i)
            panel.addOutput();
        // Main holds channels 0 and 1, so the pairs go to 2, 4 and 6. With all eight taken, a
        // further output gets the last channel alone, and the next one the same with a 2 added to
        // keep the names apart.
        EXPECT_EQ (p.names().joinIntoString (", "),
                   "Outputs 3+4@2x2, Outputs 5+6@4x2, Outputs 7+8@6x2, Output 8@7x1, Output 8 2@7x1");
        EXPECT_EQ (panel.getHeight(), base + 5 * 28);
        test::savePicture (panel.createComponentSnapshot (panel.getLocalBounds()), "settings-audio-outputs.png");

        // Renaming: blanks trimmed, "Main" refused.
        auto& first = *panel.getRows()[0];
        // The false sends no change message, so commit is what applies the text.
        first.name.setText (" Head ", false);
        panel.commit (0);
        EXPECT_EQ (p.context.transport->outputLayout.outputs[0].name, "Head");
        first.name.setText ("Main", false);
        panel.commit (0);
        EXPECT_EQ (p.context.transport->outputLayout.outputs[0].name, "Head");
        EXPECT_EQ (first.name.getText(), "Head");

        // A single channel: index 4 is the item 1005.
        first.channels.setSelectedId (1005, juce::sendNotificationSync);
        EXPECT_EQ (p.context.transport->outputLayout.outputs[0].channel, 4);
        EXPECT_EQ (p.context.transport->outputLayout.outputs[0].channels, 1);
    }

    TEST (AudioSettingsPanel, MovingMainOntoAnOutputMovesThatOutputToTheOldPair)
    {
        Panel p (8);
        auto& panel = p.open();
        panel.addOutput(); // Outputs 3+4
        // The item's id is the first channel plus one, so 3 stands for index 2. The output that
        // was there gets index 0, Main's old place.
        panel.chooseMain (3);
        EXPECT_EQ (p.context.transport->outputLayout.main, 2);
        EXPECT_EQ (p.context.transport->outputLayout.outputs[0].channel, 0);
        // The box may show the new pair only after messages have run.
        test::runMessagesUntil ([&] { return panel.getMainBox().getSelectedId() == 3; }, 2000);
        EXPECT_EQ (panel.getMainBox().getText(), "Outputs 3+4");
    }
}
