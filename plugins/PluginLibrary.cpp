/*
 * Folds plug-in descriptions into one entry per plug-in, orders the entries and searches them.
 * build gives each effect a key made of maker and bare name, gathers the known ones with equal
 * keys in one entry and sorts those behind the built-in effects. search then ranks the entries by
 * typed words, and choose picks which description of an entry to load. The two suffix tables help
 * decide what counts as the same plug-in, so a change there regroups the library. Nothing is kept
 * between calls.
 */
#include "plugins/PluginLibrary.h"

#include "plugins/BuiltInEffects.h"

#include <algorithm>
#include <map>

namespace varn
{
    namespace
    {
        struct ChannelSuffix
        {
            const char* suffix;
            // 1 for mono, 2 for stereo; 0 is left for names that match no row.
            int value;
        };

        // Mono-in, stereo-out versions count as mono; "Mono/Stereo" is tried before "Stereo".
        const ChannelSuffix channelSuffixes[] = {
            { " Mono/Stereo", 1 }, { " (Mono/Stereo)", 1 }, { " M/S", 1 }, { " (m->s)", 1 }, { " Mono", 1 },
            { " (Mono)", 1 }, { " (m)", 1 }, { " Stereo", 2 }, { " (Stereo)", 2 }, { " (s)", 2 },
        };

        // Lower case, because getMakerKey compares them with lower-cased text.
        const char* const makerSuffixes[] = { ".com", ", inc.", ", inc", " inc.", " inc", ", llc", " llc", ", ltd.",
                                              " ltd.", " ltd", " gmbh", " corp.", " corporation", " co." };

        // Drops spaces, punctuation and accented letters, so "EQ-8 Pro" and "eq8 pro" both give
        // "eq8pro".
        juce::String lettersAndDigits (const juce::String& text)
        {
            return text.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789");
        }

        int channelVersion (const juce::PluginDescription& description)
        {
            int value = 0;
            PluginLibrary::splitChannelVersion (description.name, value);
            return value;
        }
    }

    //==============================================================================
    bool PluginLibrary::Entry::hasIdentifier (const juce::String& identifier) const
    {
        return std::any_of (descriptions.begin(), descriptions.end(),
                            [&] (const auto& d) { return d.createIdentifierString() == identifier; });
    }

    juce::String PluginLibrary::Entry::describeFormats() const
    {
        juce::StringArray formats;
        for (const auto& d : descriptions)
            formats.addIfNotAlreadyThere (getFormatShortName (d.pluginFormatName));
        return formats.joinIntoString (", ");
    }

    const juce::PluginDescription& PluginLibrary::Entry::choose (const juce::String& preferredFormat, int channels) const
    {
        jassert (! descriptions.empty());
        // The format outweighs the channel version. With VST3 preferred and one channel, a VST3
        // mono version scores 12, a VST3 without a suffix 11, a VST3 stereo 10 and an LV2 mono 2.
        const auto score = [&] (const juce::PluginDescription& d)
        {
            const int version = channelVersion (d);
            const int wanted = channels == 1 ? 1 : 2;
            return (d.pluginFormatName == preferredFormat ? 10 : 0) + (version == wanted ? 2 : version == 0 ? 1 : 0);
        };
        const auto* best = &descriptions.front();
        // Only a higher score replaces the best, so the description met first wins a tie. The
        // returned reference points into this entry and lasts no longer than it does.
        for (const auto& d : descriptions)
            if (score (d) > score (*best))
                best = &d;
        return *best;
    }

    //==============================================================================
    juce::String PluginLibrary::splitChannelVersion (const juce::String& name, int& value)
    {
        const auto trimmed = name.trim();
        // At most one suffix goes: "Comp (s)" gives "Comp" and 2. A plug-in called just "Stereo"
        // keeps its name and gets 0, since the suffixes begin with a space.
        for (const auto& s : channelSuffixes)
        {
            const juce::String suffix (s.suffix);
            if (trimmed.endsWithIgnoreCase (suffix) && suffix.length() < trimmed.length())
            {
                value = s.value;
                return trimmed.dropLastCharacters (suffix.length()).trim();
            }
        }
        value = 0;
        return trimmed;
    }

    juce::String PluginLibrary::getMakerKey (const juce::String& manufacturer)
    {
        auto text = manufacturer.trim().toLowerCase();
        // The loop goes on after a match, so a later suffix can go too: "Acme Co., Ltd." loses ",
        // ltd." and then " co.", which leaves "acme".
        for (const auto* suffix : makerSuffixes)
            if (text.endsWith (suffix))
                text = text.dropLastCharacters (juce::String (suffix).length()).trim();
        return lettersAndDigits (text);
    }

    juce::String PluginLibrary::getFormatShortName (const juce::String& formatName)
    {
        return formatName == "AudioUnit" ? juce::String ("AU") : formatName;
    }

    juce::String PluginLibrary::getKey (const juce::PluginDescription& description)
    {
        if (description.pluginFormatName == BuiltInEffects::formatName)
            return "varn/" + lettersAndDigits (description.name);
        int value = 0;
        return getMakerKey (description.manufacturerName) + "/" + lettersAndDigits (splitChannelVersion (description.name, value));
    }

    //==============================================================================
    std::vector<PluginLibrary::Entry> PluginLibrary::build (const juce::Array<juce::PluginDescription>& known,
                                                            const juce::Array<juce::PluginDescription>& builtIns)
    {
        std::vector<Entry> entries;
        // These entries are not put into byKey below, so a known plug-in with an equal key gets
        // its own entry instead of folding into a built-in effect.
        for (const auto& d : builtIns)
            entries.push_back ({ getKey (d), d.name, d.manufacturerName == "Ostrel" ? juce::String ("Varn") : d.manufacturerName,
                                 PluginCatalog::getCategory (d, {}), true, { d } });
        const auto firstFolded = (std::ptrdiff_t) entries.size();

        juce::Array<juce::PluginDescription> effects;
        for (const auto& d : known)
            if (! d.isInstrument)
                effects.add (d);

        // One odd spelling of a maker must not split its plug-ins: the commonest spelling
        // shows, the first in string order on a tie.
        std::map<juce::String, std::map<juce::String, int>> spellings;
        // Counts descriptions, not plug-ins: "Acme" twice and "Acme Inc." once share the key
        // "acme" with counts 2 and 1, so all three show "Acme".
        for (const auto& d : effects)
            ++spellings[getMakerKey (d.manufacturerName)][d.manufacturerName.trim()];
        std::map<juce::String, juce::String> makers;
        for (const auto& [key, counts] : spellings)
        {
            // The map runs in string order and max_element returns the first of equal maxima,
            // which gives the tie rule above.
            const auto best = std::max_element (counts.begin(), counts.end(),
                                                [] (const auto& a, const auto& b) { return a.second < b.second; });
            makers[key] = best->first.isEmpty() ? juce::String ("(Unknown)") : best->first;
        }

        // Holds indexes rather than pointers, because push_back can move the entries. The sort
        // makes the indexes stale, so all folding must be done before it.
        std::map<juce::String, size_t> byKey;
        for (const auto& d : effects)
        {
            const auto key = getKey (d);
            if (const auto found = byKey.find (key); found != byKey.end())
            {
                entries[found->second].descriptions.push_back (d);
                continue;
            }
            int value = 0;
            byKey[key] = entries.size();
            entries.push_back ({ key, splitChannelVersion (d.name, value), makers[getMakerKey (d.manufacturerName)],
                                 PluginCatalog::getCategory (d, effects), false, { d } });
        }

        std::sort (entries.begin() + firstFolded, entries.end(), [] (const Entry& a, const Entry& b)
        {
            // Natural order ignores case here and compares digits as numbers, so "EQ 2" comes
            // before "EQ 10".
            if (const auto byName = a.name.compareNatural (b.name, false); byName != 0)
                return byName < 0;
            return a.maker.compareIgnoreCase (b.maker) < 0;
        });
        return entries;
    }

    std::vector<const PluginLibrary::Entry*> PluginLibrary::search (const std::vector<Entry>& entries, const juce::String& query)
    {
        juce::StringArray tokens;
        // JUCE keeps the quotes in a quoted token; the words inside are what was typed.
        for (const auto& token : juce::StringArray::fromTokens (query.toLowerCase().trim(), " \t", "\""))
            if (const auto word = token.removeCharacters ("\""); word.isNotEmpty())
                tokens.add (word);
        // A blank query finds nothing rather than everything.
        if (tokens.isEmpty())
            return {};

        std::vector<std::pair<const Entry*, int>> matches;
        for (const auto& entry : entries)
        {
            const auto name = entry.name.toLowerCase();
            const auto haystack = name + " " + entry.maker.toLowerCase() + " " + PluginCatalog::getName (entry.category).toLowerCase();
            int score = 0;
            bool all = true;
            for (const auto& token : tokens)
            {
                if (! haystack.contains (token))
                {
                    all = false;
                    break;
                }
                // Only the name earns points; a word found just in the maker or category adds 0.
                // For "comp", "Comp One" gets 3, "Bus Comp" 2 and "Decomp" 1, and the points of
                // several words add up.
                score += name.startsWith (token) ? 3 : name.contains (" " + token) ? 2 : name.contains (token) ? 1 : 0;
            }
            if (all)
                matches.emplace_back (&entry, score);
        }
        // A stable sort keeps entries of equal score in the order of the library.
        std::stable_sort (matches.begin(), matches.end(), [] (const auto& a, const auto& b) { return a.second > b.second; });

        // The pointers lead into the caller's vector and go stale when it is changed or destroyed.
        std::vector<const Entry*> result;
        for (const auto& m : matches)
            result.push_back (m.first);
        return result;
    }
}
