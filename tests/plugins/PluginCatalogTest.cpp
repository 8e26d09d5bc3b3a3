/*
 * Fixes the rules by which plug-ins are sorted into categories, remembered as recent, folded into
 * library entries and searched. The plugin() helper makes plain descriptions, so the results
 * depend on names, makers, formats and category texts alone. PluginLibrary::build() turns a list
 * of descriptions into ordered entries, and the library tests then read these, choose a version
 * from them or pass them to search().
 */
#include "plugins/PluginCatalog.h"
#include "plugins/PluginLibrary.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using Category = PluginCatalog::Category;

        // The identifier is put together from maker, name and format, so descriptions that differ
        // in one of these stay distinct. "Squash" by "Acme" as LV2 becomes
        // "/plugins/Acme/Squash.lv2", and both ids are the hash of that text.
        juce::PluginDescription plugin (const juce::String& name, const juce::String& maker, const juce::String& format,
                                        const juce::String& category = {}, bool instrument = false)
        {
            juce::PluginDescription d;
            d.name = d.descriptiveName = name;
            d.manufacturerName = maker;
            d.pluginFormatName = format;
            d.category = category;
            d.isInstrument = instrument;
            d.fileOrIdentifier = "/plugins/" + maker + "/" + name + "." + format.toLowerCase();
            d.uniqueId = d.deprecatedUid = (int) d.fileOrIdentifier.hashCode();
            return d;
        }

        juce::StringArray namesOf (const std::vector<PluginLibrary::Entry>& entries)
        {
            juce::StringArray names;
            for (const auto& e : entries)
                names.add (e.name);
            return names;
        }
    }

    TEST (PluginCatalog, TakesTheFirstSourceThatKnowsACategory)
    {
        struct Case { const char* name; const char* formatCategory; Category expected; };
        // Names are matched by whole words, which also end where a capital starts a new one:
        // "SuperEQ" holds "EQ", but "EQ8" and "Gates" match nothing. When several rows match, the
        // earlier row wins, so "Vocal Compressor" is vocal and not dynamics. Parts of the format's
        // category are trimmed and compared without regard to case.
        const Case cases[] = {
            { "Thing", "Fx|EQ", Category::eqFilter },             // Fx names nothing, EQ does
            { "Thing", "Fx|Dynamics|EQ", Category::dynamics },    // the first part that names one
            { "Thing", " fx | reverb ", Category::reverb },
            { "Pro-DS", "", Category::dynamics },                 // the product table
            { "FabFilter Pro-Q 3", "Fx|Dynamics", Category::eqFilter }, // a product beats the format
            { "Gain Staging", "", Category::utility },            // the whole word "gain"
            { "Again", "", Category::other },                     // no such word, and no fragment
            { "Vocal Compressor", "", Category::vocal },           // the rows' order decides
            { "Dynamic EQ", "", Category::dynamics },
            { "De-Esser", "", Category::restoration },
            { "Loudness Meter", "", Category::metering },
            { "EQFilter", "", Category::eqFilter },
            { "SuperEQ", "", Category::eqFilter },                // "Super" and "EQ"
            { "EQ8", "", Category::other },                       // one word, "eq8"
            { "Noise Gate", "", Category::dynamics },
            { "Gates", "", Category::other },
            { "!!! ---", "", Category::other },
        };
        // The empty list means that no other format of the plug-in is there to lend a category.
        for (const auto& c : cases)
            EXPECT_EQ (PluginCatalog::getCategory (plugin (c.name, "Maker", "VST3", c.formatCategory), {}), c.expected)
                << c.name << " / " << c.formatCategory;
    }

    TEST (PluginCatalog, AnotherFormatOfThePluginLendsItsCategory)
    {
        // The two count as one plug-in: the maker's name is taken off the front of "Acme Squash",
        // and "Acme Audio GmbH" matches "Acme". The LV2 version's own "Plugin" names no category,
        // so the VST3 version supplies dynamics. The stranger has the same name but another maker,
        // and its delay must not be used even though it comes first.
        const auto vst3 = plugin ("Acme Squash", "Acme Audio GmbH", "VST3", "Fx|Dynamics");
        const auto lv2 = plugin ("Squash", "Acme", "LV2", "Plugin");
        const auto stranger = plugin ("Squash", "Other", "VST3", "Fx|Delay");
        EXPECT_EQ (PluginCatalog::getBareName (vst3), "squash");
        EXPECT_EQ (PluginCatalog::getCategory (lv2, { stranger, lv2, vst3 }), Category::dynamics);
        EXPECT_EQ (PluginCatalog::getCategory (lv2, { stranger, lv2 }), Category::other);
        EXPECT_EQ (PluginCatalog::getName (Category::pitchTime), "Pitch & Time");
        // A value outside the enum still gets a name instead of reading past the known ones.
        EXPECT_EQ (PluginCatalog::getName ((Category) 42), "Other");
    }

    TEST (PluginCatalog, KeepsTheFourLatestPluginsNewestFirst)
    {
        // Lines are trimmed, which also removes the carriage return, and blank ones are dropped.
        // The second "a" is ignored in favour of the first, and the limit of four then cuts off
        // "e".
        auto recent = PluginCatalog::RecentPlugins::fromString ("a\n  \nb\na\r\nc \nd\ne\n");
        EXPECT_EQ (recent.identifiers, juce::StringArray ("a", "b", "c", "d"));
        // Adding a known identifier moves it to the front and lengthens nothing.
        recent.add ("c");
        EXPECT_EQ (recent.identifiers, juce::StringArray ("c", "a", "b", "d"));
        // A new identifier pushes out the oldest, here "d". The empty one added next changes
        // nothing.
        recent.add ("e");
        recent.add ({});
        EXPECT_EQ (recent.toString(), "e\nc\na\nb");
        // Identifiers are compared with case, so "A" is new beside "a" and pushes out "b".
        recent.add ("A");
        EXPECT_EQ (recent.identifiers, juce::StringArray ("A", "e", "c", "a"));
    }

    //==============================================================================
    TEST (PluginLibrary, SplitsChannelVersionsAndMakerSuffixes)
    {
        struct Case { const char* name; const char* rest; int value; };
        // The value is 1 for mono, 2 for stereo and 0 for a name without a channel version. Forms
        // that go from mono to stereo count as mono. A name that is nothing but the word, such as
        // "Stereo", keeps it, as otherwise no name would be left.
        const Case cases[] = {
            { "Squash Mono/Stereo", "Squash", 1 }, { "Squash (m->s)", "Squash", 1 }, { "Squash mono", "Squash", 1 },
            { " Squash Stereo ", "Squash", 2 },    { "Squash (s)", "Squash", 2 },    { "Squash", "Squash", 0 },
            { "Stereo", "Stereo", 0 },             { " Mono", "Mono", 0 },           { "Stereophonic", "Stereophonic", 0 },
        };
        for (const auto& c : cases)
        {
            // Starting from -1 shows that the function also writes the 0 for names without a
            // version.
            int value = -1;
            EXPECT_EQ (PluginLibrary::splitChannelVersion (c.name, value), c.rest) << c.name;
            EXPECT_EQ (value, c.value) << c.name;
        }
        // The key is lower case, without punctuation, outer spaces or the company ending, so
        // differing spellings of one maker meet in one key.
        EXPECT_EQ (PluginLibrary::getMakerKey ("Waves Inc."), "waves");
        EXPECT_EQ (PluginLibrary::getMakerKey ("  Plug-In Co. "), "plugin");
        EXPECT_EQ (PluginLibrary::getMakerKey ("Example.com"), "example");
        EXPECT_EQ (PluginLibrary::getMakerKey ("Acme, Ltd."), "acme");
    }

    TEST (PluginLibrary, FoldsFormatsAndChannelVersionsIntoOneEntry)
    {
        // The three Squash descriptions share maker key and bare name and become one entry, which
        // takes its category from the one version that names it. The piano is marked as an
        // instrument and gets no entry.
        const juce::Array<juce::PluginDescription> known {
            plugin ("Squash Stereo", "Acme Inc.", "VST3", "Fx|Dynamics"),
            plugin ("Squash Mono", "Acme", "VST3"),
            plugin ("Squash", "Acme", "AudioUnit"),
            plugin ("Grand Piano", "Acme", "VST3", "Instrument", true),
            plugin ("Echo Box", "Acme", "LV2"),
        };
        const auto library = PluginLibrary::build (known, {});
        ASSERT_EQ (namesOf (library), juce::StringArray ("Echo Box", "Squash"));
        const auto& squash = library[1];
        EXPECT_EQ (squash.key, "acme/squash");
        EXPECT_EQ (squash.maker, "Acme");  // two spellings against one
        EXPECT_EQ (squash.category, Category::dynamics);
        EXPECT_EQ (squash.descriptions.size(), 3u);
        // Each format is named once, although two of the three descriptions are VST3.
        EXPECT_EQ (squash.describeFormats(), "VST3, AU");
        EXPECT_TRUE (squash.hasIdentifier (known[1].createIdentifierString()));
        EXPECT_FALSE (squash.hasIdentifier (known[3].createIdentifierString()));

        struct Case { const char* format; int channels; const char* chosen; };
        // The format is matched first and the channel version second: AudioUnit with one channel
        // gives plain "Squash", although a mono version exists as VST3. A format the entry lacks
        // leaves the choice to the channels, and six channels take the stereo version.
        const Case cases[] = {
            { "VST3", 1, "Squash Mono" }, { "VST3", 2, "Squash Stereo" }, { "VST3", 6, "Squash Stereo" },
            { "AudioUnit", 1, "Squash" },  { "LV2", 1, "Squash Mono" },    { "LV2", 2, "Squash Stereo" },
        };
        for (const auto& c : cases)
            EXPECT_EQ (squash.choose (c.format, c.channels).name, c.chosen) << c.format << " " << c.channels;

        // The format outweighs the channel version.
        const auto odd = PluginLibrary::build ({ plugin ("Duo Stereo", "X", "AudioUnit"), plugin ("Duo Mono", "X", "VST3") }, {});
        EXPECT_EQ (odd[0].choose ("VST3", 2).name, "Duo Mono");
    }

    TEST (PluginLibrary, BuiltInsLeadAndInstrumentsNeverShow)
    {
        const juce::Array<juce::PluginDescription> builtIns { plugin ("Zeta-9", "Ostrel", "Varn"), plugin ("mda Delay", "mda", "Varn") };
        const juce::Array<juce::PluginDescription> known {
            plugin ("beta 10", "B", "VST3"), plugin ("Beta 9", "B", "VST3"), plugin ("Alpha", "", "VST3"),
            plugin ("Alpha Synth", "A", "VST3", "Instrument|Synth", true),
        };
        // Built-ins come first in the order given. The others are sorted by name without regard to
        // case and with numbers read as numbers, so "Beta 9" stands before "beta 10".
        const auto library = PluginLibrary::build (known, builtIns);
        EXPECT_EQ (namesOf (library), juce::StringArray ("Zeta-9", "mda Delay", "Alpha", "Beta 9", "beta 10"));
        // The entry shows "Varn" instead of the maker in the description, and its key follows,
        // while the second built-in keeps "mda".
        EXPECT_EQ (library[0].maker, "Varn");
        EXPECT_EQ (library[0].key, "varn/zeta9");
        EXPECT_TRUE (library[1].builtIn);
        EXPECT_EQ (library[1].maker, "mda");
        EXPECT_EQ (library[1].category, Category::delay);
        EXPECT_EQ (library[2].maker, "(Unknown)");
        // build() has already left the instrument out, so search() cannot bring it back, though
        // its name and category both hold the word.
        EXPECT_TRUE (PluginLibrary::search (library, "synth").empty());
    }

    TEST (PluginLibrary, SearchFindsEveryWordAndRanksNameStartsFirst)
    {
        const juce::Array<juce::PluginDescription> known {
            plugin ("Tape Echo", "Acme", "VST3"), plugin ("Echo Plex", "Acme", "VST3"),
            plugin ("Multiecho", "Acme", "VST3"), plugin ("Space Room", "Echo Works", "VST3", "Fx|Reverb"),
        };
        const auto library = PluginLibrary::build (known, {});
        const auto names = [&] (const juce::String& query)
        {
            juce::StringArray result;
            for (const auto* entry : PluginLibrary::search (library, query))
                result.add (entry->name);
            return result;
        };
        // The order runs from a name that starts with the word, over a later word of the name and
        // a match inside a word, to a match in the maker alone.
        EXPECT_EQ (names ("echo"), juce::StringArray ("Echo Plex", "Tape Echo", "Multiecho", "Space Room"));
        // Every word must be found, but each may match in a different place: here "echo" in the
        // maker and "reverb" in the category.
        EXPECT_EQ (names ("  ECHO  reverb "), juce::StringArray ("Space Room"));
        EXPECT_EQ (names ("\"tape echo\""), juce::StringArray ("Tape Echo"));
        EXPECT_EQ (names ("room delay"), juce::StringArray());
        // A query of nothing but white space finds nothing, not the whole library.
        EXPECT_EQ (names (" \t "), juce::StringArray());
    }
}
