/*
 * Works out which Inspector sections are docked, and in which order, from the three lists `order`,
 * `hidden` and `floating`. `order` may be partial or out of date, so getOrder completes it from
 * the usual order, getDocked filters that result, and dock stores a full order again. The lists
 * travel to and from the settings as text.
 */
#include "app/InspectorLayout.h"

namespace varn
{
    const juce::StringArray& InspectorLayout::getSectionKeys()
    {
        // Command ids count along this list, so a new section belongs at the end; inserting one
        // earlier would shift saved shortcuts to other sections.
        static const juce::StringArray keys { "Signal", "History", "Processing Assistant", "Generate", "Transcript",
                                              "Selection", "Inserts", "Marker", "Problems", "Analysis", "File",
                                              "Video", "Region" };
        return keys;
    }

    const juce::StringArray& InspectorLayout::getUsualOrder()
    {
        // Must hold the same keys as getSectionKeys, because getOrder drops a key it does not find
        // here.
        static const juce::StringArray keys { "Video", "Signal", "History", "Processing Assistant", "Generate",
                                              "Transcript", "Selection", "Inserts", "Marker", "Region", "Problems",
                                              "Analysis", "File" };
        return keys;
    }

    juce::StringArray InspectorLayout::getOrder() const
    {
        const auto& usual = getUsualOrder();
        juce::StringArray result;
        // Unknown keys are skipped, and of repeated ones the first counts.
        for (const auto& key : order)
            if (usual.contains (key) && ! result.contains (key))
                result.add (key);

        // A missing section goes right behind the one before it in the usual order. From "File,
        // Signal", Video goes to the front, then History follows Signal, giving Video, File,
        // Signal, History and so on.
        for (int i = 0; i < usual.size(); ++i)
        {
            if (result.contains (usual[i]))
                continue;
            int insertAt = 0;
            for (int j = i - 1; j >= 0; --j)
            {
                const int at = result.indexOf (usual[j]);
                if (at >= 0)
                {
                    insertAt = at + 1;
                    break;
                }
            }
            result.insert (insertAt, usual[i]);
        }
        return result;
    }

    juce::StringArray InspectorLayout::getDocked() const
    {
        juce::StringArray result;
        for (const auto& key : getOrder())
            if (! hidden.contains (key) && ! floating.contains (key))
                result.add (key);
        return result;
    }

    // The floating mark is left alone, so a floating section that is hidden and shown again still
    // floats.
    void InspectorLayout::setShown (const juce::String& key, bool shown)
    {
        if (shown)
            hidden.removeString (key);
        else
            hidden.addIfNotAlreadyThere (key);
    }

    void InspectorLayout::tearOff (const juce::String& key)
    {
        floating.addIfNotAlreadyThere (key);
        hidden.removeString (key);
    }

    // `index` counts the docked sections without the moved one, while `order` also holds hidden
    // and floating ones, so the place is found through the neighbour's key. With A, hidden B and
    // C, docking at 1 gives A, B, key, C.
    void InspectorLayout::dock (const juce::String& key, int index)
    {
        floating.removeString (key);
        hidden.removeString (key);

        auto newOrder = getOrder();
        newOrder.removeString (key);
        auto docked = getDocked();
        docked.removeString (key);

        // The unsigned cast turns a negative index into a huge one, so a single comparison sends
        // both kinds of out-of-range index to the place after the last docked section.
        if ((unsigned int) index < (unsigned int) docked.size())
            newOrder.insert (newOrder.indexOf (docked[index]), key);
        else if (! docked.isEmpty())
            newOrder.insert (newOrder.indexOf (docked[docked.size() - 1]) + 1, key);
        else
            newOrder.add (key);

        order = newOrder;
    }

    juce::StringArray InspectorLayout::fromString (const juce::String& text)
    {
        juce::StringArray keys;
        keys.addTokens (text, "|", {});
        // Runs backwards so that removing an entry does not shift those still to be checked.
        for (int i = keys.size(); --i >= 0;)
            if (keys[i].trim().isEmpty())
                keys.remove (i);
        return keys;
    }

    juce::String InspectorLayout::toString (const juce::StringArray& keys)
    {
        return keys.joinIntoString ("|");
    }
}
