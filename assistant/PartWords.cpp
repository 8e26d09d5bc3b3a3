/*
 * Ties the words of an English request to the parts of the audio they name. Fixed tables, built on
 * first use, map everyday words to stems and hold the small words around them. Request text and
 * track names are cut into the same lower-case tokens, so that names listed together in one phrase
 * can be found. A track or channel name is then matched to a recipe's part by its own name, by the
 * names listed with it, or by the stem's synonyms.
 */
#include "assistant/PartWords.h"

#include <map>

namespace varn
{
    bool EffectRecipe::Part::isStem() const
    {
        static const juce::StringArray stems { "vocals", "drums", "bass", "guitar", "piano", "other" };
        return stems.contains (name);   // with case: a track called "Vocals" is no stem
    }

    // A row with true names its stem by what is left without it: "instrumental" stands for
    // everything but the vocals. A stem may have several rows, so a reader must go through them
    // all.
    const std::vector<StemWords>& getStemWords()
    {
        static const std::vector<StemWords> words {
            { "vocals", false,
              { "lead vocals", "backing vocals", "lead vocal", "vocals", "vocal", "vox", "singers", "singer", "singing",
                "dialogue", "dialog", "narration", "narrator" },
              { "voices", "voice", "speech", "speakers", "speaker", "talking" } },
            { "vocals", true, { "instrumental", "accompaniment", "backing track", "background music", "music bed" },
              { "music", "instruments", "band", "backing" } },
            { "drums", false, { "drum kit", "drums", "drum", "percussion" }, { "kit", "beat" } },
            { "bass", false, { "bass guitar", "bass line", "bassline" }, { "bass" } },
            { "guitar", false, { "guitars", "guitar" }, {} },
            { "piano", false, { "keyboards", "keyboard", "piano" }, { "keys" } },
        };
        return words;
    }

    // An unknown list name gives an empty list, not an error, so a misspelt one simply matches
    // nothing.
    const juce::StringArray& getPartWordList (const char* listName)
    {
        static const std::map<juce::String, juce::StringArray> lists {
            { "strong", { "on", "onto", "to", "in", "into", "for", "from", "of", "just", "only", "isolate", "extract", "solo",
                          "mute", "but", "except", "than", "keep" } },
            { "determiners", { "the", "my", "our", "your", "his", "her", "their" } },
            { "kinds", { "channel", "channels", "track", "tracks", "speaker", "speakers" } },
            { "prepositions", { "on", "onto", "to", "in", "into", "for", "from", "of" } },
            { "excepting", { "but", "except", "than" } },
            { "joins", { ",", "&", "/", "+", "and", "the" } },
            { "instructions", { "make", "add", "remove", "turn", "apply", "put", "boost", "cut", "reduce", "increase",
                                "decrease", "fix", "clean", "compress", "normalize", "normalise", "fade", "reverse", "eq",
                                "give", "take", "get", "less", "more", "too", "silence", "delete", "mute", "isolate",
                                "brighten", "darken", "lower", "raise", "bring", "can", "could", "please", "louder",
                                "quieter", "brighter", "darker", "warmer", "invert", "lose", "kill", "tame", "de-ess" } },
        };
        // Static because a reference to it is returned.
        static const juce::StringArray none;
        auto found = lists.find (listName);
        return found != lists.end() ? found->second : none;
    }

    namespace
    {
        // Words of letters, digits and apostrophes; each of , & + / is a token of its own.
        juce::StringArray tokens (const juce::String& text)
        {
            // "Lead Vox, Kick-2" becomes "lead", "vox", ",", "kick", "2": the hyphen separates
            // words but is no token.
            juce::StringArray result;
            juce::String word;
            const auto lower = text.toLowerCase();
            for (auto p = lower.getCharPointer(); ! p.isEmpty(); ++p)
            {
                const auto c = *p;
                if (juce::CharacterFunctions::isLetterOrDigit (c) || c == '\'')
                {
                    word += c;
                    continue;
                }
                if (word.isNotEmpty())
                    result.add (word);
                word.clear();
                if (c == ',' || c == '&' || c == '+' || c == '/')
                    result.add (juce::String::charToString (c));
            }
            // The last word has no separator after it to store it.
            if (word.isNotEmpty())
                result.add (word);
            return result;
        }
    }

    // Goes through the text once, gathering names linked by join words into groups, then returns
    // the others from the first group of two or more that holds name. For "mute Kick, Snare and
    // Bass" and the name "Snare" the result is "Kick" and "Bass"; it is empty when name stands
    // alone or isn't found.
    juce::StringArray findPartsListedWith (const juce::String& text, const juce::String& name, const juce::StringArray& names)
    {
        struct Entry { juce::StringArray tokens; juce::String name; };
        std::vector<Entry> entries;
        // A name without tokens, such as "--", must stay out: it would match at every place and
        // the loop below would never move on.
        for (auto& n : names)
            if (auto t = tokens (n); ! t.isEmpty())
                entries.push_back ({ t, n.trim() });
        // Longest first, so that "Lead Vox 2" is tried before "Lead Vox"; names of equal length
        // keep the order given.
        std::stable_sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) { return a.tokens.size() > b.tokens.size(); });

        const auto& joins = getPartWordList ("joins");
        const auto words = tokens (text);
        std::vector<juce::StringArray> groups;
        std::optional<juce::StringArray> open;
        // Whether a real join has come since the last name.
        bool afterJoin = false;
        for (int i = 0; i < words.size();)
        {
            const Entry* match = nullptr;
            for (auto& e : entries)
            {
                if (i + e.tokens.size() > words.size())
                    continue;
                bool same = true;
                for (int k = 0; k < e.tokens.size() && same; ++k)
                    same = words[i + k] == e.tokens[k];
                if (same) { match = &e; break; }
            }
            if (match != nullptr)
            {
                // Two names side by side with no join are separate mentions, so the first group
                // ends here.
                if (open && ! afterJoin)
                {
                    groups.push_back (*open);
                    open.reset();
                }
                if (! open)
                    open = juce::StringArray();
                open->add (match->name);
                afterJoin = false;
                // Steps over the whole name, so its later words can't match a shorter name again.
                i += match->tokens.size();
                continue;
            }
            if (joins.contains (words[i]))
            {
                // "the" neither ends a list nor links it: "Kick and the Snare" is one group, "Kick
                // the Snare" two.
                if (words[i] != "the")
                    afterJoin = true;
            }
            else
            {
                // Any other word ends the list, as "but" does in "mute Kick but keep Snare".
                if (open)
                    groups.push_back (*open);
                open.reset();
                afterJoin = false;
            }
            ++i;
        }
        // A list that runs to the end of the text is still open.
        if (open)
            groups.push_back (*open);

        const auto wanted = name.trim();
        for (auto& g : groups)
        {
            // A name mentioned alone first doesn't end the search; a later list may hold it.
            if (g.size() < 2 || ! g.contains (wanted, true))
                continue;
            juce::StringArray result;
            for (auto& n : g)
                if (! n.equalsIgnoreCase (wanted) && ! result.contains (n, true))
                    result.add (n);
            return result;
        }
        return {};
    }

    // The stem's own name comes first, then its words and cue words. Rows with allBut are left
    // out, since they name the opposite. An unknown stem gives just itself.
    juce::StringArray getStemSynonyms (const juce::String& stem)
    {
        juce::StringArray result { stem };
        for (auto& row : getStemWords())
            if (! row.allBut && row.name == stem)
                for (auto* list : { &row.words, &row.cueWords })
                    for (auto& w : *list)
                        if (! result.contains (w))
                            result.add (w);
        return result;
    }

    // Doesn't look at allBut: true means that the name is the named part, even when the request is
    // for everything else.
    bool nameMatchesPart (const juce::String& trackOrChannelName, const EffectRecipe::Part& part)
    {
        auto n = trackOrChannelName.toLowerCase();
        // Digits and separators become spaces, so "02_Lead-Vox" is searched as "lead vox".
        for (auto* c = "_-.:/()[]0123456789"; *c != 0; ++c)
            n = n.replaceCharacter ((juce::juce_wchar) *c, ' ');
        // The spaces at both ends let whole words be found at the edges too: " bass " is in "Bass
        // DI" but not in "Bassoon".
        n = " " + n + " ";
        if (n.trim() == part.name.toLowerCase().trim())
            return true;
        // Compared as written, digits included, so a listed "Gtr 1" doesn't take in "Gtr 2".
        for (auto& listed : part.listedWith)
            if (trackOrChannelName.trim().equalsIgnoreCase (listed.trim()))
                return true;
        // Synonyms count only for stems. The added "s" also accepts plurals the table lacks, such
        // as "beats".
        if (part.isStem())
            for (auto& s : getStemSynonyms (part.name))
                if (n.contains (" " + s + " ") || n.contains (" " + s + "s "))
                    return true;
        return false;
    }

    juce::StringArray getExampleRequests()
    {
        // Not passed through TRANS, as the requests themselves are read in English.
        return { "make it brighter", "add a little reverb", "less boomy", "sound like a telephone", "more bass and compress it",
                 "large hall reverb", "less harsh", "remove rumble", "louder without clipping", "warmer, with gentle compression",
                 "silence all the umms", "delete every \"basically\"", "podcast loudness" };
    }
}
