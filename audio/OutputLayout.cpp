/*
 * Turns saved output groups into the buffer channels that playback fills. fromJson reads a layout
 * and enforces its rules, toJson writes the same keys back, and makeOutputRoutes joins a layout
 * with the device's active outputs. Layouts count device outputs while routes count places among
 * the active ones; bufferIndexOf converts the first into the second.
 */
#include "audio/OutputLayout.h"

#include "document/JsonParser.h"

#include <cmath>

namespace varn
{
    namespace
    {
        // Settings files are outside input: clamp as a double first, since converting an
        // out-of-range double straight to int is undefined.
        int readClampedInt (const juce::var& value, int lowest, int highest)
        {
            const auto number = (double) value;

            // NaN would pass through jlimit unchanged, as its comparisons are false, and must not
            // reach the cast.
            if (std::isnan (number))
                return lowest;

            return (int) juce::jlimit ((double) lowest, (double) highest, number);
        }

        // Inactive outputs take no channel in the buffer, so the index is the number of active
        // outputs below this one: with 0, 1, 4 and 5 active, output 4 has index 2. Whether the
        // output itself is active is for the caller to check.
        int bufferIndexOf (const juce::BigInteger& active, int output)
        {
            return output > 0 ? active.getBitRange (0, output).countNumberOfSetBits() : 0;
        }
    }

    //==============================================================================
    const OutputLayout::Output* OutputLayout::find (const juce::String& name) const
    {
        // The pointer returned goes into `outputs` and is invalid once that vector changes.
        for (auto& output : outputs)
            if (output.name == name)
                return &output;

        return nullptr;
    }

    juce::String OutputLayout::describeChannels (int first, int count)
    {
        if (count <= 1)
            return "Output " + juce::String (first + 1);

        return "Outputs " + juce::String (first + 1) + "+" + juce::String (first + 2);
    }

    juce::String OutputLayout::toJson() const
    {
        juce::Array<juce::var> groups;

        for (auto& output : outputs)
        {
            auto* group = new juce::DynamicObject();
            group->setProperty ("name", output.name);
            group->setProperty ("channel", output.channel);
            group->setProperty ("channels", output.channels);
            groups.add (juce::var (group));
        }

        auto* root = new juce::DynamicObject();
        root->setProperty ("main", main);
        root->setProperty ("outputs", groups);
        return juce::JSON::toString (juce::var (root), true, 15);
    }

    OutputLayout OutputLayout::fromJson (const juce::String& text)
    {
        OutputLayout layout;
        juce::var parsed;

        if (JsonParser::parse (text, parsed).failed())
            return layout;

        // A bare array is taken as the list of groups; main then stays 0.
        const auto* groups = parsed.isArray() ? parsed.getArray() : nullptr;

        // var::isObject is true for arrays too.
        if (parsed.getDynamicObject() != nullptr)
        {
            const auto main = readClampedInt (parsed["main"], 0, 254);
            // Rounds down to an even output, so 5 becomes 4.
            layout.main = main - main % 2;
            groups = parsed["outputs"].getArray();
        }

        if (groups == nullptr)
            return layout;

        for (auto& group : *groups)
        {
            Output output;
            output.name = group["name"].toString().trim();
            output.channel = readClampedInt (group["channel"], 0, 255);

            const auto& channels = group["channels"];
            // A missing entry means a pair. Otherwise 2 and above give 2, anything lower gives 1.
            output.channels = channels.isVoid() || readClampedInt (channels, 0, 2) >= 2 ? 2 : 1;

            // Of two entries with the same trimmed name the first wins.
            if (output.name.isEmpty() || output.name == "Main" || layout.find (output.name) != nullptr)
                continue;

            layout.outputs.push_back (std::move (output));
        }

        return layout;
    }

    //==============================================================================
    std::vector<OutputRoute> makeOutputRoutes (const OutputLayout& layout, const juce::BigInteger& active)
    {
        std::vector<OutputRoute> routes;

        OutputRoute mainRoute;
        // The main route runs from here through the highest active output. With 0, 1, 4 and 5
        // active, main 4 gives indices 2 and 3, while main 2 is inactive and falls back to 0,
        // giving 0 to 3. With nothing active the highest bit is -1 and the route stays empty, but
        // it is still added.
        const auto start = active[layout.main] ? layout.main : 0;
        const auto highest = active.getHighestBit();

        for (int i = start; i <= highest; ++i)
            if (active[i])
                mainRoute.channels.push_back (bufferIndexOf (active, i));

        routes.push_back (std::move (mainRoute));

        for (auto& output : layout.outputs)
        {
            OutputRoute route { output.name, {} };

            for (int i = output.channel; i < output.channel + output.channels; ++i)
                if (active[i])
                    route.channels.push_back (bufferIndexOf (active, i));

            // A pair with one inactive output collects one channel instead of two and gets no
            // route.
            if ((int) route.channels.size() == output.channels)
                routes.push_back (std::move (route));
        }

        return routes;
    }
}
