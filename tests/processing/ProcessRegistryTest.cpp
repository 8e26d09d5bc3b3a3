/*
 * Pins down the registry's contents and its lookup rules. The built-in set is compared with
 * literal tables of ids, order, parameters and presets, so adding or moving a process means
 * updating them. The remaining tests check that lookup is by exact id, that instances are new
 * while descriptions are shared, and that the earliest registration answers for an id.
 */
#include "ProcessTestSupport.h"

#include "processing/ChannelProcesses.h"
#include "processing/ProcessRegistry.h"

using namespace varn;
using namespace varn::test;

TEST (ProcessRegistry, HoldsTheFirstNineProcessesInMenuOrder)
{
    const auto registry = ProcessRegistry::createWithBuiltIns();
    const auto& all = registry.getDescriptions();

    struct Row { const char* id; const char* title; const char* category; size_t parameters; };

    const Row rows[] = {
        { "GAIN", "Change Gain...", "Gain", 1 },    { "GAEN", "Gain Envelope...", "Gain", 1 },
        { "NORM", "Normalize...", "Gain", 3 },      { "FAIN", "Fade In...", "Gain", 1 },
        { "FAOU", "Fade Out...", "Gain", 1 },       { "INVT", "Invert", "Convert", 0 },
        { "SWAP", "Swap Channels", "Convert", 0 },  { "REVS", "Reverse", "Effects", 0 },
        { "RDCO", "Remove DC Offset", "Repair", 0 },
    };

    // At least, not exactly: more processes follow these nine. As an ASSERT it also stops the test
    // before the loop could index past the end.
    ASSERT_GE (all.size(), std::size (rows));

    for (size_t i = 0; i < std::size (rows); ++i)
    {
        EXPECT_EQ (all[i].id, rows[i].id);
        EXPECT_EQ (all[i].title, rows[i].title);
        EXPECT_EQ (all[i].category, rows[i].category);
        EXPECT_EQ (all[i].parameters.size(), rows[i].parameters) << rows[i].id;
        EXPECT_TRUE (all[i].inScripts);
        EXPECT_FALSE (all[i].changesLength);
        // The index of an id is its position in the descriptions, so GAIN is 0 and RDCO is 8.
        EXPECT_EQ (registry.indexOf (rows[i].id), (int) i);
        // The expected value is true for every row but row 1, so this demands presets for GAEN and
        // none for the others.
        EXPECT_EQ (all[i].presets.empty(), i != 1) << "only GAEN has presets";
    }
}

TEST (ProcessRegistry, EveryBuiltInKeepsTheMenuOrder)
{
    // Every built-in process, each once, in this order.
    const juce::StringArray menu { "GAIN", "GAEN", "NORM", "FAIN", "FAOU", "INVT", "SWAP", "REVS", "RDCO",
                                   "EQUA", "COMP", "VERB", "LUFS",
                                   "RAPY", "HROT", "MODU", "AMPF", "DCLP", "NRMS", "BOOM", "PANR",
                                   "PTDR", "TICV", "TICP", "PHVC", "IVRB", "CNVL" };
    const juce::StringArray changeLength { "PTDR", "TICV", "PHVC", "IVRB", "CNVL" };

    const auto registry = ProcessRegistry::createWithBuiltIns();
    // Together with the strictly rising positions below, equal counts prove a complete match: 27
    // descriptions can only climb through 27 places by taking each one once.
    EXPECT_EQ ((int) registry.getDescriptions().size(), menu.size());
    int previous = -1;

    for (const auto& info : registry.getDescriptions())
    {
        // indexOf gives -1 for an unknown id, which is not above the starting value of -1 and so
        // fails even for the first description.
        const auto position = menu.indexOf (info.id);
        EXPECT_GT (position, previous) << info.id << " is unknown, repeated or out of order";
        // Taking the maximum keeps one unknown id from lowering the mark and hiding a later
        // repeat.
        previous = std::max (previous, position);

        EXPECT_TRUE (info.inScripts) << info.id;
        EXPECT_EQ (info.changesLength, changeLength.contains (info.id)) << info.id;
        // Ties the stored description to the factory: the instance made for an id must report that
        // same id.
        EXPECT_EQ (registry.create (info.id)->getInfo().id, info.id);
    }
}

TEST (ProcessRegistry, DescribesTheParametersAndPresets)
{
    const auto registry = ProcessRegistry::createWithBuiltIns();

    // These references and the pointers from find lead into the registry, so it must stay alive
    // while they are used.
    const auto& norm = registry.find ("NORM")->parameters;
    EXPECT_EQ (norm[0].choices, juce::StringArray ({ "dB", "Percent" }));
    // The condition refers to the index of the chosen unit: 0 is "dB", so the dBFS level shows for
    // that choice.
    EXPECT_EQ (norm[1].shownWhen, "unit=0");
    EXPECT_EQ (norm[1].unit, "dBFS");
    EXPECT_EQ (norm[2].defaultValue, 100.0);
    EXPECT_EQ (norm[2].minimum, 0.1);

    const auto* gaen = registry.find ("GAEN");
    EXPECT_TRUE (gaen->parameters[0].isCurve);
    EXPECT_EQ (gaen->parameters[0].maximum, 12.0);
    EXPECT_EQ (registry.find ("GAIN")->parameters[0].maximum, 24.0);
    // The envelope's default, given as curve text, is the same flat curve as its "Flat" preset
    // below.
    EXPECT_EQ (gaen->getDefaultParams()["gain"].toString(), "0:0;1:0");

    const char* presets[][2] = { { "Swell", "0:-60;0.5:0;1:-60" },
                                 { "Dip in the Middle", "0:0;0.2:-12;0.8:-12;1:0" },
                                 { "Fade In and Out", "0:-60;0.1:0;0.9:0;1:-60" },
                                 { "Flat", "0:0;1:0" } };
    ASSERT_EQ (gaen->presets.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (gaen->presets[i].name, presets[i][0]);
        EXPECT_EQ (gaen->presets[i].params["gain"].toString(), presets[i][1]);
    }

    EXPECT_EQ (registry.find ("FAOU")->parameters[0].choices,
               juce::StringArray ({ "Linear", "Equal Power", "Exponential", "S-Curve" }));
}

TEST (ProcessRegistry, CreatesFreshInstancesByExactId)
{
    const auto registry = ProcessRegistry::createWithBuiltIns();

    const auto a = registry.create ("GAIN");
    const auto b = registry.create ("GAIN");
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    // Two renders must not share state, hence separate objects; the description is constant and
    // may be one object, which the address comparison below checks.
    EXPECT_NE (a.get(), b.get());
    EXPECT_EQ (a->getInfo().id, "GAIN");
    EXPECT_EQ (&a->getInfo(), &b->getInfo()) << "built-in descriptions are shared";

    // Wrong case, a trailing space and unknown text all give null, so there is no trimming or case
    // folding.
    for (const auto* id : { "gain", "GAIN ", "", "XXXX" })
        EXPECT_EQ (registry.create (id), nullptr) << id;

    EXPECT_EQ (ProcessRegistry().create ("GAIN"), nullptr);
}

TEST (ProcessRegistry, TheFirstRegistrationOfAnIdWins)
{
    ProcessRegistry registry;
    int made = 0;
    // The counter reveals which factory runs. It reaches 1 at once, because add needs an instance
    // to obtain the description.
    registry.add ([&] { ++made; return std::unique_ptr<AudioProcess> (std::make_unique<Invert>()); });
    EXPECT_EQ (made, 1) << "add asks the factory once for the description";

    registry.add<Invert>();
    registry.add<Reverse>();
    // A repeated id is kept in the list, not dropped: two INVT entries and one REVS make 3. Lookup
    // then stops at the first.
    EXPECT_EQ (registry.getDescriptions().size(), 3u);
    EXPECT_EQ (registry.indexOf ("INVT"), 0);

    (void) registry.create ("INVT");
    // The rise from 1 to 2 shows that create used the counting factory; the second INVT
    // registration would have left it at 1.
    EXPECT_EQ (made, 2);
}
