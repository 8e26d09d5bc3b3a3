#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** Which Inspector sections exist, the order they stack in, which ones the user hid and
        which ones float in palettes of their own; shared by every Inspector through the
        options. Sections are known by a fixed English key (compared case-sensitively). A
        plain value; the lists need not be valid, `getOrder` repairs the order on every use. */
    struct InspectorLayout
    {
        juce::StringArray order;    // the user's order as last arranged; may be incomplete
        juce::StringArray hidden;
        juce::StringArray floating;

        /** The 13 section keys; the section commands are numbered by this table. */
        static const juce::StringArray& getSectionKeys();
        static const juce::StringArray& getUsualOrder();

        /** Every section key exactly once: the user's order, with missing keys placed after
            their usual predecessors. */
        juce::StringArray getOrder() const;
        /** The order without hidden and floating sections. */
        juce::StringArray getDocked() const;

        void setShown (const juce::String& key, bool shown);
        void tearOff (const juce::String& key);
        /** Docks a section as docked section number `index` (out of range: after the last). */
        void dock (const juce::String& key, int index);

        /** Splits at "|", dropping blank entries. */
        static juce::StringArray fromString (const juce::String& text);
        static juce::String toString (const juce::StringArray& keys);

        bool operator== (const InspectorLayout& other) const
        {
            return order == other.order && hidden == other.hidden && floating == other.floating;
        }
        bool operator!= (const InspectorLayout& other) const     { return ! operator== (other); }
    };
}
