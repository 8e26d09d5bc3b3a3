#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace varn
{
    /** The program's icons as drawables in a chosen colour: a few transport symbols drawn as
        paths, and the embedded line icons (VarnIcons: Lucide's and the program's own, all
        24 × 24 strokes in the current colour), some of them reached through capitalised
        command-picture names ("Open", "Save"). Message thread.
    */
    struct Icons
    {
        /** The icon of `key` in `colour`; null when the key names nothing. "Record" is always
            red except in the disabled grey. */
        static std::unique_ptr<juce::Drawable> get (const juce::String& key, juce::Colour colour);

        /** The embedded picture made from `fileName`; a null image when there is none. */
        static juce::Image getImage (const juce::String& fileName);

        /** The line icon a capitalised key stands for; the key itself when it is no alias. */
        static juce::String resolveAlias (const juce::String& key);
        /** Every alias key, and every embedded line icon's key, in table or file order. */
        static juce::StringArray getAliasKeys();
        static juce::StringArray getLineIconKeys();
    };
}
