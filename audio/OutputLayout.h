#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace varn
{
    /** The user's named output groups of the audio device, kept in the settings as JSON
        under "outputLayout". A source whose output control names a group plays there
        instead of on the main outputs. */
    struct OutputLayout
    {
        /** One group: a single device output or a pair starting at `channel`. */
        struct Output
        {
            juce::String name;      // never empty and never "Main"
            int channel = 0;        // first device output, 0..255
            int channels = 2;       // 1 or 2

            bool operator== (const Output&) const = default;
        };

        std::vector<Output> outputs;    // in the user's order, names unique
        int main = 0;                   // first device output of the main outputs; even, 0..254

        bool operator== (const OutputLayout&) const = default;

        const Output* find (const juce::String& name) const;

        /** "Output 3", or "Outputs 3+4" for a pair. */
        static juce::String describeChannels (int first, int count);

        juce::String toJson() const;
        /** Never fails: unusable entries are dropped, numbers clamped, and text that is not
            a layout gives the default layout. */
        static OutputLayout fromJson (const juce::String& text);
    };

    /** One destination the playback source fills: the main outputs (empty name) or a group. */
    struct OutputRoute
    {
        juce::String name;
        std::vector<int> channels;      // indices into the callback's buffer of active outputs

        bool operator== (const OutputRoute&) const = default;
    };

    /** The main route first, then one route per group whose outputs are all active.
        Bit i of `active` is set when device output i is active. */
    std::vector<OutputRoute> makeOutputRoutes (const OutputLayout& layout, const juce::BigInteger& active);
}
