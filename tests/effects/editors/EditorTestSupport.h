#pragma once

#include "app/look/VarnLookAndFeel.h"
#include "effects/BuiltInPlugin.h"

#include "Pictures.h"

#include <gtest/gtest.h>

namespace varn::test
{
    /** The program's look installed as the default for one test, as start-up installs it. */
    struct InstalledLook
    {
        InstalledLook()
        {
            juce::LookAndFeel::setDefaultLookAndFeel (&look);
            juce::Typeface::clearTypefaceCache();
        }

        ~InstalledLook()
        {
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            juce::Typeface::clearTypefaceCache();
        }

        VarnLookAndFeel look;
    };

    inline juce::Image snapshot (juce::Component& component)
    {
        return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    }

    /** A mouse event on a component, as the mouse would send it. */
    inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position,
                                     juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1,
                                     juce::Point<float> downAt = {})
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &component, &component, now, downAt.isOrigin() ? position : downAt, now, clicks,
                                 false);
    }

    /** Counts the change gestures an effect's parameters begin and end. */
    struct GestureCounter : juce::AudioProcessorListener
    {
        explicit GestureCounter (juce::AudioProcessor& p) : processor (p)   { processor.addListener (this); }
        ~GestureCounter() override                                        { processor.removeListener (this); }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override   { ++begun[index]; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override     { ++ended[index]; }

        /** The count of begun gestures on a parameter id; -1 when some gesture is still open. */
        int pairsOn (BuiltInPlugin& plugin, const juce::String& id) const
        {
            auto* parameter = plugin.parameters.getParameter (id);
            if (parameter == nullptr)
                return 0;
            const int index = parameter->getParameterIndex();
            const auto b = begun.count (index) ? begun.at (index) : 0, e = ended.count (index) ? ended.at (index) : 0;
            return b == e ? b : -1;
        }

        int total() const
        {
            int n = 0;
            for (auto& [index, count] : begun)
                n += count;
            return n;
        }

        juce::AudioProcessor& processor;
        std::map<int, int> begun, ended;
    };

    /** Whether a display is there for windows of their own (bubbles, menus). */
    inline bool hasDisplay()
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    }
}
