/*
 * Maps a plug-in description to a menu category by matching text against constant tables, and
 * keeps a short list of recent identifiers. `getCategory` drives the lookup: each step returns
 * `Category::other` for "don't know", which sends control on to the next, weaker source, down to
 * guessing from the name. The maker key and bare name serve the step that borrows a category from
 * the same plug-in in another format. The tables are scanned from the top and the first hit wins,
 * so the order of their rows is part of the behaviour.
 */
#include "plugins/PluginCatalog.h"

#include <initializer_list>

namespace varn
{
    namespace
    {
        using Category = PluginCatalog::Category;

        struct FormatWord
        {
            const char* word;
            Category category;
        };

        // Compared with a whole "|"-separated part, ignoring case, so a word here must be the
        // complete term and not a fragment of it.
        const FormatWord formatWords[] = {
            { "EQ", Category::eqFilter },         { "Filter", Category::eqFilter },     { "Dynamics", Category::dynamics },
            { "Reverb", Category::reverb },       { "Delay", Category::delay },         { "Modulation", Category::modulation },
            { "Distortion", Category::distortion }, { "Pitch Shift", Category::pitchTime }, { "Restoration", Category::restoration },
            { "Analyzer", Category::metering },   { "Tools", Category::utility },       { "Spatial", Category::utility },
            { "Surround", Category::utility },    { "Up-Downmix", Category::utility },  { "Network", Category::utility },
            { "Vocals", Category::vocal },        { "Generator", Category::utility },   { "Mixer", Category::utility },
            { "Panner", Category::utility },
        };

        struct Product
        {
            Category category;
            std::initializer_list<const char*> words;
        };

        // The words are searched for inside the lower-cased name, so they must be lower case
        // themselves; a capital here would never match.
        const Product products[] = {
            { Category::eqFilter, { "pro-q", "simplon", "volcano", "ff micro" } },
            { Category::dynamics, { "pro-c", "pro-l", "pro-g", "pro-mb", "pro-ds" } },
            { Category::reverb, { "pro-r", "raum", "valhalla" } },
            { Category::delay, { "timeless" } },
            { Category::distortion, { "saturn", "decapitator", "avox warm" } },
            { Category::pitchTime, { "melodyne", "auto-key" } },
            { Category::restoration, { "tidewash", "unveil" } },
        };

        // The order matters: a de-esser is Restoration although it compresses, a vocal
        // compressor is Vocal, a dynamic EQ is Dynamics, a loudness meter is Metering.
        struct NameRule
        {
            // Fragments match anywhere in the lower-cased name, even inside a longer word. Whole
            // words must equal one result of `wordsOf`; they are for short terms that turn up by
            // chance in others, as "eq" does in "sequencer".
            Category category;
            std::initializer_list<const char*> fragments;
            std::initializer_list<const char*> wholeWords;
        };

        // A name that fits several rules takes the topmost: "Vocal Compressor" meets "vocal"
        // before "compress". Moving a row can therefore change the category of names that its own
        // words don't mention.
        const NameRule nameRules[] = {
            { Category::metering, { "meter", "analy", "insight", "scope", "spectrum", "loudness" }, {} },
            { Category::restoration, { "denois", "de-nois", "noise reduc", "noise remov", "declick", "de-click", "decrackl",
                                       "de-crackl", "declip", "de-clip", "dehum", "de-hum", "hum remov", "dereverb", "de-reverb",
                                       "deplosive", "de-plosive", "de-ess", "deess", "de-bleed", "repair", "restor", "isolat" }, {} },
            { Category::vocal, { "vocal", "avox", "autovox" }, {} },
            { Category::dynamics, { "compress", "limit", "expand", "dynamic", "leveler", "leveller", "maximi", "kelvane", "squeez",
                                    "transient", "ducker" }, { "gate" } },
            { Category::eqFilter, { "equaliz", "equalis", "filter", "shelf", "hipass", "lowpass", "highpass", "bandpass", "brimtone" },
              { "eq" } },
            { Category::reverb, { "reverb", "convol" }, {} },
            { Category::delay, { "delay", "echo" }, {} },
            { Category::modulation, { "chorus", "flang", "phaser", "tremolo", "vibrato", "modulat" }, {} },
            { Category::distortion, { "distort", "saturat", "overdrive", "fuzz", "bitcrush", "decimat" }, {} },
            { Category::pitchTime, { "pitch", "auto-tune", "stretch", "harmon", "varispeed", "formant" }, {} },
            { Category::utility, { "utility", "netsend", "roundtrip", "polarity", "imager", "mixer", "router", "crossover", "splitter" },
              { "gain", "trim", "panner" } },
        };

        juce::String lettersAndDigits (const juce::String& text)
        {
            // Lower-casing comes first because the retained set holds no capitals, which would
            // otherwise be dropped. Text with none of these characters gives an empty string.
            return text.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789");
        }

        /** The name's words, lower case: split at anything but letters and digits, before an
            upper-case letter that follows a lower-case one, and before the last capital of a
            run that a lower-case letter follows ("EQFilter" is "eq" and "filter"). */
        juce::StringArray wordsOf (const juce::String& name)
        {
            juce::StringArray words;
            juce::String current;
            const auto endWord = [&]
            {
                // Separators in a row, or one at either end of the name, call this with nothing
                // collected; the test keeps empty words out of the list.
                if (current.isNotEmpty())
                    words.add (current.toLowerCase());
                current.clear();
            };
            juce::juce_wchar previous = 0;
            for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
            {
                const auto c = *p;
                if (! juce::CharacterFunctions::isLetterOrDigit (c))
                    endWord();
                else
                {
                    const bool upper = juce::CharacterFunctions::isUpperCase (c), lower = juce::CharacterFunctions::isLowerCase (c);
                    // A lower-to-upper step starts a new word: "NoiseGate" gives "noise" and
                    // "gate". Digits are neither case, so they cause no split and "EQ3" stays the
                    // single word "eq3".
                    if (upper && previous != 0 && juce::CharacterFunctions::isLowerCase (previous))
                        endWord();
                    else if (lower && previous != 0 && juce::CharacterFunctions::isUpperCase (previous) && current.length() > 1)
                    {
                        // The last capital belongs to the word now starting. In "EQFilter",
                        // `current` is "EQF" when the "i" arrives: "F" is taken off, "eq" is
                        // stored, and "F" begins "filter". The length test above leaves a plain
                        // capitalised word such as "Filter" whole.
                        const auto moved = current.getLastCharacter();
                        current = current.dropLastCharacters (1);
                        endWord();
                        current = juce::String::charToString (moved);
                    }
                    current += juce::String::charToString (c);
                }
                previous = c;
            }
            // The last word has no separator after it, so it is stored here.
            endWord();
            return words;
        }
    }

    juce::String PluginCatalog::getName (Category category)
    {
        // Indexed by the enum's value, so the entries must stay in the order of `Category`.
        // `other` comes after `utility` and has no entry, which makes it fail the range test
        // below.
        static const char* const names[] = { "EQ & Filter", "Dynamics", "Reverb", "Delay", "Modulation", "Distortion",
                                             "Pitch & Time", "Restoration", "Vocal", "Metering & Analysis", "Utility" };
        const auto index = (int) category;
        return juce::isPositiveAndBelow (index, (int) std::size (names)) ? names[index] : "Other";
    }

    PluginCatalog::Category PluginCatalog::fromFormatCategory (const juce::String& formatCategory)
    {
        // The order of the parts decides, not that of the table: "Fx|Reverb|Delay" skips "Fx",
        // which no row has, and gives reverb.
        for (const auto& part : juce::StringArray::fromTokens (formatCategory, "|", {}))
            for (const auto& row : formatWords)
                if (part.trim().equalsIgnoreCase (row.word))
                    return row.category;
        return Category::other;
    }

    PluginCatalog::Category PluginCatalog::fromProduct (const juce::String& name)
    {
        const auto lower = name.toLowerCase();
        for (const auto& product : products)
            for (const auto* word : product.words)
                if (lower.contains (word))
                    return product.category;
        return Category::other;
    }

    PluginCatalog::Category PluginCatalog::fromName (const juce::String& name)
    {
        // A known product overrides the wording of its name. `getCategory` has already tried this
        // when it gets here, but direct callers have not.
        if (const auto product = fromProduct (name); product != Category::other)
            return product;
        const auto lower = name.toLowerCase();
        // Split from the original name, since the capitals that mark word boundaries are gone in
        // `lower`.
        const auto words = wordsOf (name);
        for (const auto& rule : nameRules)
        {
            // Both kinds of match are tried for one rule before the next rule is looked at, so a
            // whole word in an earlier rule beats a fragment in a later one.
            for (const auto* fragment : rule.fragments)
                if (lower.contains (fragment))
                    return rule.category;
            for (const auto* word : rule.wholeWords)
                if (words.contains (word))
                    return rule.category;
        }
        return Category::other;
    }

    PluginCatalog::Category PluginCatalog::getCategory (const juce::PluginDescription& description,
                                                        const juce::Array<juce::PluginDescription>& all)
    {
        if (const auto product = fromProduct (description.name); product != Category::other)
            return product;
        if (const auto own = fromFormatCategory (description.category); own != Category::other)
            return own;

        // From here on neither the product table nor the plug-in's own format gave an answer, so
        // another format of it is looked for.
        const auto bare = getBareName (description);
        const auto maker = getMakerKey (description);
        for (const auto& other : all)
        {
            // Only other formats can help; this also passes over the description itself when it is
            // in `all`.
            if (other.pluginFormatName == description.pluginFormatName)
                continue;
            const auto otherMaker = getMakerKey (other);
            // One key may be the start of the other, because formats can spell a maker
            // differently: "acme" and "acmeaudio" agree. Empty keys are refused first, since every
            // string starts with an empty one and unrelated makers would match.
            if (maker.isEmpty() || otherMaker.isEmpty() || ! (maker.startsWith (otherMaker) || otherMaker.startsWith (maker)))
                continue;
            if (getBareName (other) != bare)
                continue;
            // A twin whose category is unknown too doesn't end the search; a later one may still
            // have an answer.
            if (const auto twin = fromFormatCategory (other.category); twin != Category::other)
                return twin;
        }
        return fromName (description.name);
    }

    juce::String PluginCatalog::getMakerKey (const juce::PluginDescription& description)
    {
        // Trimming comes before the cut at the first space; with a leading space the first word
        // would otherwise be empty.
        return lettersAndDigits (description.manufacturerName.trim().upToFirstOccurrenceOf (" ", false, false));
    }

    juce::String PluginCatalog::getBareName (const juce::PluginDescription& description)
    {
        auto bare = lettersAndDigits (description.name);
        const auto maker = getMakerKey (description);
        // Takes the maker off the front, so "Acme Filter" by "Acme Audio" compares as "filter". A
        // plug-in named exactly like its maker keeps its name, as the length test prevents an
        // empty result.
        if (maker.isNotEmpty() && bare.startsWith (maker) && bare.length() > maker.length())
            bare = bare.substring (maker.length());
        return bare;
    }

    //==============================================================================
    void PluginCatalog::RecentPlugins::add (const juce::String& identifier)
    {
        if (identifier.isEmpty())
            return;
        // Removing an earlier entry first makes a repeated choice move to the front instead of
        // appearing twice: adding c to a, b, c, d gives c, a, b, d. Adding e to that then pushes
        // out d.
        identifiers.removeString (identifier);
        identifiers.insert (0, identifier);
        while (identifiers.size() > maxSize)
            identifiers.remove (identifiers.size() - 1);
    }

    PluginCatalog::RecentPlugins PluginCatalog::RecentPlugins::fromString (const juce::String& text)
    {
        RecentPlugins recent;
        for (auto line : juce::StringArray::fromLines (text))
        {
            line = line.trim();
            // Lines are appended, not passed to `add`, because the text is already newest first
            // and `add` would reverse it. Blank lines, repeats and entries beyond `maxSize` are
            // dropped, so stored text can't break the list's limits.
            if (line.isNotEmpty() && ! recent.identifiers.contains (line) && recent.identifiers.size() < maxSize)
                recent.identifiers.add (line);
        }
        return recent;
    }
}
