#pragma once

#include "controls/CommandStatusWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace varn
{
    class AppContext;

    /** The toolbar's view of the insert chain in force: eight lights for the slots, a mark
        for the insert-set menu at the left and Bounce and bypass-all buttons at the right. The
        menus come from the plug-in side through the context's hooks; an empty hook makes its
        click do nothing. Looks at the chain whenever the commands' states may have changed (a
        change of the chain in force, of its slots or of the front document says so). Message
        thread only.
    */
    class InsertLights : public juce::Component,
                         public juce::SettableTooltipClient
    {
    public:
        enum LightState { empty = 0, active, bypassed, missing };

        explicit InsertLights (AppContext& context);
        ~InsertLights() override;

        /** One look at the chain; repaints when anything shown changed. */
        void tick();

        juce::Rectangle<float> getLightBounds (int slot) const;
        juce::Rectangle<float> getSetsBounds() const;
        juce::Rectangle<float> getPowerBounds() const;
        juce::Rectangle<float> getBounceBounds() const;

        /** The slot a click at x opens: the light whose centre is nearest (the lower on a tie). */
        int getSlotAt (float x) const;
        int getLightState (int slot) const         { return states[(size_t) slot]; }

        juce::String getTooltip() override;
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        AppContext& context;
        std::array<int, 8> states {};
        bool allBypassed = false, hasEntries = false, bounceAvailable = false;
        std::unique_ptr<juce::Drawable> powerOn, powerOff, bounceOn, bounceOff;
        juce::String tickTooltip;
        std::unique_ptr<CommandStatusWatch> commandsWatch;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InsertLights)
    };
}
