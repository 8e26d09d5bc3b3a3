/*
 * Drives the insert lights from a real insert chain and the speed button from a real transport.
 * The first test changes the chain, ticks the lights so that they read it again, then compares
 * tooltip, light states and single pixels of a double-size snapshot; after that it sends clicks
 * and looks at the menus asked for and the commands performed. The second test checks the label
 * texts, then runs the menu items' actions directly and reads the result back from the transport,
 * so no menu has to open.
 */
#include "controls/InsertLights.h"
#include "controls/SpeedButton.h"

#include "app/AppContext.h"
#include "audio/Transport.h"
#include "plugins/InsertChain.h"

#include "CommandsFixture.h"
#include "ContextFixture.h"
#include "Pictures.h"
#include "SilentProcessor.h"
#include "app/TestHost.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // A silent plugin whose description carries the name it was built with, so that slots can
        // be told apart by name.
        struct Named final : test::SilentProcessor<juce::AudioPluginInstance>
        {
            explicit Named (const juce::String& n) : test::SilentProcessor<juce::AudioPluginInstance> (n) {}
            void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = name; }
        };

        // The var shares ownership of the reference-counted object, so the plain new needs no
        // matching delete.
        juce::var slotNamed (const juce::String& name)
        {
            auto* o = new juce::DynamicObject();
            o->setProperty ("name", name);
            return juce::var (o);
        }
    }

    TEST (InsertLights, ShowTheChainInForce)
    {
        // Declared first so that it goes last: the command target's destructor still uses the
        // manager inside the context.
        test::ContextFixture fixture;
        auto& context = fixture.make();
        test::AllCommands commands (context.commandManager);
        auto& chain = *context.sharedInsertChain;

        InsertLights lights (context);
        lights.setSize (165, 30);
        EXPECT_EQ (lights.getTooltip(), "Inserts: none. Click one for its menu.");
        for (int slot = 0; slot < 8; ++slot)
            EXPECT_EQ (lights.getLightState (slot), InsertLights::empty);
        // Ticks before drawing, so the picture shows the chain as it is now. The snapshot is at
        // scale 2, which is why pixel positions below are component positions doubled.
        const auto pictureOf = [&] (const char* name)
        {
            lights.tick();
            auto image = lights.createComponentSnapshot (lights.getLocalBounds(), true, 2.0f);
            test::savePicture (image, juce::String ("insert-lights-") + name + ".png");
            return image;
        };
        auto image = pictureOf ("empty");
        // The power icon dimmed to 0.35 over the background.
        int brightest = 0;
        // Scans the power icon's strip, x 296 to 319 in the doubled picture, for its strongest
        // blue. Dimmed to 0.35 over 0x2a the icon gives about 42 + 213 * 0.35 = 116, between the
        // limits of 80 and 127; an undimmed icon would pass the upper one and a missing icon stay
        // under the lower one.
        for (int y = 0; y < 60; ++y)
            for (int x = (165 - 17) * 2; x < (165 - 5) * 2; ++x)
                brightest = std::max (brightest, (int) image.getPixelAt (x, y).getBlue());
        EXPECT_LT (brightest, 0x2a + (int) ((0xff - 0x2a) * 0.4));
        EXPECT_GT (brightest, 0x50);

        chain.setChannels (2, {});
        // Slots count from 0 here and from 1 in the tooltip, so slot 2 reads "3 Kel".
        chain.setPlugin (0, std::make_unique<Named> ("Brim"));
        chain.setPlugin (2, std::make_unique<Named> ("Kel"));
        chain.setBypassed (2, true);
        chain.setMissing (4, slotNamed ("Lost Verb"));
        lights.tick();
        EXPECT_EQ (lights.getTooltip(), "Inserts: 1 Brim, 3 Kel (bypassed), 5 Lost Verb (missing). Click one for its menu.");
        EXPECT_EQ (lights.getLightState (0), InsertLights::active);
        EXPECT_EQ (lights.getLightState (2), InsertLights::bypassed);
        EXPECT_EQ (lights.getLightState (4), InsertLights::missing);
        image = pictureOf ("mixed");
        const auto centreOf = [&] (int slot) { return (lights.getLightBounds (slot).getCentre() * 2.0f).toInt(); };
        EXPECT_EQ (image.getPixelAt (centreOf (0).x, centreOf (0).y), juce::Colour (0xff4f7cff));
        EXPECT_EQ (image.getPixelAt (centreOf (2).x, centreOf (2).y), juce::Colour (0xff2f3a5c));
        // In the doubled picture this is 8 pixels along and 1 down from the light's corner, on its
        // top edge. The wide tolerance of 60 allows for a blended edge pixel.
        const auto missingEdge = (lights.getLightBounds (4).getTopLeft() * 2.0f).toInt() + juce::Point<int> (8, 1);
        EXPECT_TRUE (test::closeTo (image.getPixelAt (missingEdge.x, missingEdge.y), juce::Colour (0xffe0a060), 60));

        // Bypass-all shows every occupied light bypassed; only slot 3 says so itself.
        chain.setBypassAll (true);
        lights.tick();
        EXPECT_EQ (lights.getLightState (0), InsertLights::bypassed);
        EXPECT_TRUE (lights.getTooltip().contains ("1 Brim, 3 Kel (bypassed)"));
        image = pictureOf ("bypassed");
        EXPECT_EQ (image.getPixelAt (centreOf (0).x, centreOf (0).y), juce::Colour (0xff2f3a5c));

        chain.setBypassAll (false);
        commands.disabled.insert (CommandIds::bounce);
        pictureOf ("no-bounce");

        // A click opens the nearest light's menu, the lower one on a tie.
        std::vector<int> asked;
        test::TestHost host (context);
        // Notes which slot was asked for and hands back an empty menu.
        host.insertMenu = [&] (int slot) { asked.push_back (slot); return juce::PopupMenu(); };
        // The midpoint of lights 2 and 3 is equally far from both, so it tests the tie.
        const auto between = (lights.getLightBounds (2).getCentreX() + lights.getLightBounds (3).getCentreX()) / 2.0f;
        lights.mouseDown (test::clickAt (lights, { between, 15.0f }));
        lights.mouseDown (test::clickAt (lights, { 18.0f, 15.0f }));
        EXPECT_EQ (asked, (std::vector<int> { 2, 0 }));

        // An unavailable Bounce does nothing; the power button bypasses at once.
        lights.mouseDown (test::clickAt (lights, lights.getBounceBounds().getCentre()));
        lights.mouseDown (test::clickAt (lights, lights.getPowerBounds().getCentre()));
        // Waits for the bypass command to arrive. The Bounce click came first, so a Bounce that
        // got through would make the list differ from the single id expected.
        test::runMessagesUntil ([&] { return ! commands.performed.empty(); }, 2000);
        EXPECT_EQ (commands.performed, (std::vector<int> { CommandIds::bypassAllInserts }));
        chain.setPlugin (0, nullptr);
        chain.setPlugin (2, nullptr);
    }

    TEST (SpeedButton, TextsAndMenu)
    {
        // Spelled as UTF-8 bytes and wrapped, because a juce::String made from a plain char
        // pointer expects ASCII.
        const juce::String minus (juce::CharPointer_UTF8 ("\xe2\x88\x92"));
        EXPECT_EQ (SpeedButton::speedText (0.75), "75%");
        EXPECT_EQ (SpeedButton::pitchText (0), "Pitch 0");
        EXPECT_EQ (SpeedButton::pitchText (7), "Pitch +7 (P5)");
        EXPECT_EQ (SpeedButton::pitchText (-3), "Pitch " + minus + "3 (m3)");
        EXPECT_EQ (SpeedButton::intervalName (13), "13 st");
        // The sign plays no part in an interval's name. Zero has an empty name, which is why
        // "Pitch 0" carries no brackets.
        EXPECT_EQ (SpeedButton::intervalName (-12), "P8");
        EXPECT_EQ (SpeedButton::intervalName (0), "");

        test::ContextFixture fixture;
        auto& context = fixture.make();
        auto& transport = *context.transport;
        SpeedButton button (transport);
        button.setSize (78, 36);

        // Copies the items out, since the menus passed in are temporaries that end with the
        // calling statement. A copied item has its own copy of the submenu.
        const auto itemsOf = [] (const juce::PopupMenu& menu)
        {
            std::vector<juce::PopupMenu::Item> items;
            for (juce::PopupMenu::MenuItemIterator i (menu); i.next();)
                items.push_back (i.getItem());
            return items;
        };
        // The indices used below follow from this order: header 0, speeds 1 to 12, separator 13,
        // pitches 14, separator 15, normal 16. Normal is disabled while speed and pitch are
        // already at their defaults.
        auto items = itemsOf (button.buildMenu());
        ASSERT_EQ (items.size(), 17u);     // header, 12 speeds, separator, pitches, separator, normal
        EXPECT_TRUE (items[9].isTicked);   // 100%
        EXPECT_FALSE (items.back().isEnabled);
        EXPECT_EQ (items[14].text, "Pitch 0");

        std::vector<juce::String> used;
        button.onUsed = [&] (const juce::String& text) { used.push_back (text); };
        items[4].action();                 // 75%
        auto pitches = itemsOf (*items[14].subMenu);
        // The pitches run downwards from +12 at index 0 to -12 at index 24, so index 15 is 12 - 15
        // = -3.
        ASSERT_EQ (pitches.size(), 25u);
        EXPECT_EQ (pitches[15].text, minus + "3 semitones  (m3)");
        pitches[15].action();
        EXPECT_DOUBLE_EQ (transport.getSpeed(), 0.75);
        EXPECT_DOUBLE_EQ (transport.getPitch(), -3.0);
        // The reported text has a plain hyphen, unlike the minus sign of the menu.
        EXPECT_EQ (used, (std::vector<juce::String> { "speed: 75%", "pitch: -3" }));

        items = itemsOf (button.buildMenu());
        EXPECT_EQ (items[14].text, "Pitch " + minus + "3 (m3)");
        EXPECT_TRUE (itemsOf (*items[14].subMenu)[15].isTicked);
        EXPECT_TRUE (items.back().isEnabled);
        // The new values count as shown only once the button has painted them, which taking the
        // snapshot does.
        EXPECT_FALSE (button.showsCurrentValues());
        auto image = button.createComponentSnapshot (button.getLocalBounds(), true, 2.0f);
        test::savePicture (image, "speed-button.png");
        EXPECT_TRUE (button.showsCurrentValues());

        items.back().action();
        EXPECT_DOUBLE_EQ (transport.getSpeed(), 1.0);
        EXPECT_DOUBLE_EQ (transport.getPitch(), 0.0);
    }
}
