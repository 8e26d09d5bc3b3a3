/*
 * Runs short phrases through interpretRequest and the PartWords helpers to pin down which part of
 * a mix a text refers to. The first test reads the finished recipe, so it covers the part, the
 * action and the leftover text together, while the other two call the name helpers directly. No
 * audio or analysis is involved: the analysis pointer is null, and the track names a request can
 * refer to are passed as a list.
 */
#include "assistant/PartWords.h"
#include "assistant/RuleInterpreter.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // Flattens the optional part into one string so that a table row can state it: "none" when
        // there is no part, and "all but " before the name when the part is inverted. Names in
        // listedWith are not shown.
        juce::String partOf (const char* request, const juce::StringArray& names = {})
        {
            const auto r = interpretRequest (request, nullptr, names);
            return r.part ? (r.part->allBut ? "all but " : "") + r.part->name : juce::String ("none");
        }
    }

    TEST (PartWords, PartsFoundInRequests)
    {
        struct Case { const char* request; juce::StringArray names; const char* part; };
        // A stem word alone is not enough: "a voice" and "less bass" choose no part, but "mute the
        // bass" does. An instrumental is all but the vocals, so everything but the instrumental
        // turns back into plain vocals. With a track called A, the "a" of "a copy" stays an
        // article, while "track a" picks the track.
        const Case cases[] {
            { "isolate the voice", {}, "vocals" },
            { "a voice", {}, "none" },
            { "less bass", {}, "none" },
            { "mute the bass", {}, "bass" },
            { "everything but the vocals", {}, "all but vocals" },
            { "instrumental only", {}, "all but vocals" },
            { "everything but the instrumental", {}, "vocals" },
            { "turn the music down", {}, "all but vocals" },
            { "make a copy louder", { "A" }, "none" },
            { "solo track a", { "A" }, "A" },
            { "mute a and b", { "A", "B" }, "A" },
        };
        for (auto& c : cases)
            EXPECT_EQ (partOf (c.request, c.names), c.part) << c.request;

        const auto instrumental = interpretRequest ("instrumental only", nullptr, {});
        EXPECT_EQ (instrumental.partAction, EffectRecipe::isolate);
        EXPECT_EQ (interpretRequest ("everything but the instrumental", nullptr, {}).partAction, EffectRecipe::none);

        // Two different stems don't fit one recipe: the first is kept and the second is reported
        // with the reason. Naming the same stem twice leaves nothing to report.
        const auto two = interpretRequest ("mute the drums and the piano", nullptr, {});
        EXPECT_EQ (two.part->name, "drums");
        EXPECT_EQ (two.notUnderstood, juce::StringArray ("the piano (one part at a time)"));
        EXPECT_TRUE (interpretRequest ("mute the drums and the drums", nullptr, {}).notUnderstood.isEmpty());

        // Track names differ from stems here: the first goes into name and the rest into
        // listedWith, so code that acts on the part has to read both.
        const auto listed = interpretRequest ("mute tracks A and B", nullptr, { "A", "B" });
        ASSERT_TRUE (listed.part.has_value());
        EXPECT_EQ (listed.part->name, "A");
        EXPECT_EQ (listed.part->listedWith, juce::StringArray ("B"));
        EXPECT_EQ (listed.partAction, EffectRecipe::remove);
    }

    TEST (PartWords, NamesListedTogether)
    {
        // "and" continues a list, but ", then" starts a new clause, so Drums is not returned for
        // it. Case is ignored when the names are looked up.
        const juce::StringArray names { "Vocals", "Drums", "Bass" };
        EXPECT_EQ (findPartsListedWith ("mute the vocals and drums", "Vocals", names), juce::StringArray ("Drums"));
        EXPECT_TRUE (findPartsListedWith ("mute the vocals, then the drums", "Vocals", names).isEmpty());
        EXPECT_TRUE (findPartsListedWith ("mute the vocals", "Vocals", {}).isEmpty());
    }

    TEST (PartWords, TrackAndChannelNamesAgainstParts)
    {
        struct Case { const char* name; const char* part; bool matches; };
        // Numbers, plurals, channel suffixes and words around the part's name are tolerated.
        const Case cases[] {
            { "Vocals 1", "vocals", true },
            { "BGVs", "vocals", false },
            { "Lead Vox 2", "vocals", true },
            { "Drums (L)", "drums", true },
            { "Rhythm Guitars", "guitar", true },
            { "Pianos", "piano", true },
            { "Guest", "Guest", true },
            { "Host", "Guest", false },
        };
        for (auto& c : cases)
        {
            EffectRecipe::Part part;
            part.name = c.part;
            EXPECT_EQ (nameMatchesPart (c.name, part), c.matches) << c.name;
        }
        // isStem depends on the exact spelling: "Vocals" with a capital is a track's name, not the
        // stem.
        EffectRecipe::Part vocals;
        vocals.name = "Vocals";
        EXPECT_FALSE (vocals.isStem());
        vocals.name = "other";
        EXPECT_TRUE (vocals.isStem());
        // These sizes are exact, so adding a synonym or an example request means changing the
        // number here too.
        EXPECT_EQ (getStemSynonyms ("vocals").size(), 19);
        EXPECT_EQ (getStemSynonyms ("other"), juce::StringArray ("other"));
        EXPECT_EQ (getExampleRequests().size(), 13);
    }
}
