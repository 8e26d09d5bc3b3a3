#pragma once

#include "app/look/VarnLookAndFeel.h"
#include "effects/builtins/BuiltInPlugin.h"

#include "InstalledLook.h"
#include "Pictures.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace varn::test
{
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

    /** Plays blocks of a signal (sample index → value, both channels) through an effect at
        48 kHz, so that its meters and displays have something to show. */
    inline void play (BuiltInPlugin& effect, const std::function<float (int)>& signal, int blocks = 40)
    {
        effect.setPlayConfigDetails (2, 2, 48000.0, 512);
        effect.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        int t = 0;
        for (int n = 0; n < blocks; ++n)
        {
            for (int i = 0; i < 512; ++i, ++t)
            {
                const float value = signal (t);
                for (int c = 0; c < 2; ++c)
                    block.setSample (c, i, value);
            }
            effect.processBlock (block, midi);
        }
    }

    /** A sine of a frequency at 48 kHz, for play. */
    inline std::function<float (int)> tone (float frequency, float amplitude)
    {
        return [=] (int t) { return amplitude * std::sin (juce::MathConstants<float>::twoPi * frequency * (float) t / 48000.0f); };
    }

    /** Whether a display is there for windows of their own (bubbles, menus). */
    inline bool hasDisplay()
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    }
}
