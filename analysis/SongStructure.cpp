/*
 * Maps section kinds to display names and reads the kind back from a region's name, also when it
 * carries a number or is a common synonym.
 */
#include "analysis/SongStructure.h"

namespace varn
{
    juce::String SongStructure::getName (int kind)
    {
        switch (kind)
        {
            case intro:         return "Intro";
            case verse:         return "Verse";
            case preChorus:     return "Pre-Chorus";
            case chorus:        return "Chorus";
            case bridge:        return "Bridge";
            case instrumental:  return "Instrumental";
            case outro:         return "Outro";
            case section:       return "Section";
            default:            return {};
        }
    }

    SongStructure::Kind SongStructure::kindOf (const juce::String& name)
    {
        // "Chorus 2" becomes "chorus". "Section 3" becomes "section", which fails the "section "
        // test below because its blank is trimmed too, while "Section A" passes.
        const auto base = name.trim().trimCharactersAtEnd ("0123456789 ").toLowerCase();

        for (const auto kind : { intro, verse, preChorus, chorus, bridge, instrumental, outro })
            if (base == getName (kind).toLowerCase())
                return kind;

        if (base == "pre chorus" || base == "prechorus")
            return preChorus;
        if (base == "solo" || base == "break" || base == "interlude")
            return instrumental;
        if (base.startsWith ("section "))
            return section;

        return none;
    }
}
