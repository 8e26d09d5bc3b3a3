#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** The sections of a song and their names. Section regions are told from other regions by
        their names alone, so `kindOf` is what the editor, the analysis on open and the overview
        strip use to recognise them. Pure functions, safe on any thread (also while painting). */
    class SongStructure
    {
    public:
        enum Kind
        {
            none = 0,
            intro = 1,
            verse = 2,
            preChorus = 3,
            chorus = 4,
            bridge = 5,
            instrumental = 6,
            outro = 7,
            section = 8     // a part without a musical role, named "Section " and a letter
        };

        /** One found section: [start, end) in samples, its similarity group, role and name. */
        struct Section
        {
            juce::int64 start = 0;
            juce::int64 end = 0;
            int group = 0;
            Kind kind = none;
            juce::String name;
        };

        /** "Intro" … "Section"; empty for none and for any value outside the kinds. */
        static juce::String getName (int kind);

        /** The kind a marker or region name names, ignoring case, the blanks around it and a
            trailing number ("Chorus 2", "verse 12"); none when it names none ("Section 3",
            "Take 1"). */
        static Kind kindOf (const juce::String& name);

        SongStructure() = delete;
    };
}
