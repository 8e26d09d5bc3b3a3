#include "platform/gui/XEventPump.h"

#include "DisplaySupport.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        struct Counting : juce::Component
        {
            int paints = 0;
            void paint (juce::Graphics& g) override
            {
                ++paints;
                g.fillAll (juce::Colours::darkgrey);
            }
        };
    }

    // An idle window under a menu-like window that goes away: JUCE's own XSync after the
    // destroy reads the Expose into Xlib's queue, where nothing would handle it until some
    // other event came.
    TEST (XEventPump, AWindowUncoveredByAClosedMenuIsRepaintedWithoutFurtherEvents)
    {
        test::prepareDisplay();
        XEventPump::start();

        Counting base;
        base.setOpaque (true);
        base.setBounds (100, 100, 400, 300);
        base.addToDesktop (0);
        base.setVisible (true);
        ASSERT_TRUE (test::runMessagesUntil ([&base] { return base.paints > 0; }, 5000));

        auto menu = std::make_unique<Counting>();
        menu->setOpaque (true);
        menu->setBounds (150, 150, 200, 150);
        menu->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        menu->setVisible (true);
        ASSERT_TRUE (test::runMessagesUntil ([&menu] { return menu->paints > 0; }, 5000));
        test::runMessagesUntil ([] { return false; }, 200);

        for (int round = 0; round < 3; ++round)
        {
            const int before = base.paints;
            menu.reset();
            EXPECT_TRUE (test::runMessagesUntil ([&] { return base.paints > before; }, 3000))
                << "the uncovered area is painted again (round " << round << ")";

            menu = std::make_unique<Counting>();
            menu->setOpaque (true);
            menu->setBounds (150 + 20 * round, 150, 200, 150);
            menu->addToDesktop (juce::ComponentPeer::windowIsTemporary);
            menu->setVisible (true);
            test::runMessagesUntil ([&menu] { return menu->paints > 0; }, 5000);
            test::runMessagesUntil ([] { return false; }, 100);
        }
        // A loaded window manager may still be sending; the queue must drain, not stay full.
        EXPECT_TRUE (test::runMessagesUntil ([] { return ! XEventPump::checkNow(); }, 2000)) << "nothing left waiting";
    }
}
