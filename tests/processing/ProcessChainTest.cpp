/*
 * Exercises a chain of processing steps, itself run as one process, through the shared render
 * entry point. Small fake processes in a registry of their own record what reaches them, which
 * isolates the chain's own rules; the built-in processes serve where real audio results matter.
 * The checks cover completed step parameters, length changes, exact audio, shared progress, empty
 * intermediates, failure and cancel. The fakes record into one static list, so a test that reads
 * it has to clear it first.
 */
#include "ProcessTestSupport.h"

#include "processing/ProcessChain.h"
#include "processing/ProcessRegistry.h"

using namespace varn;
using namespace varn::test;

namespace
{
    // The id doubles as the title, and the fields not set here keep their ProcessInfo defaults.
    ProcessInfo describe (const char* id, bool changesLength = false)
    {
        ProcessInfo info;
        info.id = id;
        info.title = id;
        info.changesLength = changesLength;
        return info;
    }

    /** Passes its input through and notes the length it was given. */
    class Probe : public BlockProcess
    {
    public:
        // Static because the chain gets its steps from the registry, so a test has no handle on
        // the instances. Every Probe, Stretcher included, appends to this one list.
        static inline std::vector<juce::int64> lengths;

        // A function-local static outlives the instance, so the returned reference stays valid
        // after a step is destroyed.
        const ProcessInfo& getInfo() const override { static const auto info = describe ("PROB"); return info; }

        // One entry is added per prepare call, which makes the list's size the number of Probe
        // steps that ran.
        void prepare (const juce::NamedValueSet&, int, double, juce::int64 length) override { lengths.push_back (length); }
        void processBlock (juce::AudioBuffer<float>&, int, juce::int64) override {}
    };

    // Declares that it changes the length but inherits Probe's pass-through, so it tests the flag
    // and not a longer output.
    class Stretcher : public Probe
    {
    public:
        const ProcessInfo& getInfo() const override { static const auto info = describe ("LONG", true); return info; }
    };

    // Succeeds without touching the writer, which makes its result zero frames long.
    class Nothing : public AudioProcess
    {
    public:
        const ProcessInfo& getInfo() const override { static const auto info = describe ("EMPT"); return info; }

        bool render (const EditList&, const juce::NamedValueSet&, WorkspaceWriter&, const ProgressCallback&) override
        {
            return true;
        }
    };

    // Holds nothing but the three fakes, so a chain built on it cannot pick up a built-in process.
    ProcessRegistry fakes()
    {
        ProcessRegistry registry;
        registry.add<Probe>();
        registry.add<Stretcher>();
        registry.add<Nothing>();
        return registry;
    }

    // With no values the parameters stay empty, which leaves the chain to fill in the defaults.
    ProcessStep step (const char* id, std::initializer_list<std::pair<const char*, juce::var>> values = {})
    {
        ProcessStep s { id, {} };
        for (const auto& [key, value] : values)
            s.params.set (key, value);
        return s;
    }

    // Renders the chain over the whole source. The process parameters are empty because each step
    // carries its own. Without a progress callback nothing can cancel the render.
    std::optional<EditList> renderChain (ProcessChain& chain, const EditList& source, Scratch& scratch,
                                         juce::String& error, const ProgressCallback& progress = {})
    {
        return renderProcess (chain, {}, source, { 0, source.getLength() }, scratch.space, progress, error);
    }
}

// Construction alone completes the steps; the first chain is never rendered, so its unknown step
// does no harm here.
TEST (ProcessChain, DescribesItselfAndCompletesTheSteps)
{
    const auto registry = ProcessRegistry::createWithBuiltIns();
    Scratch scratch;
    // One step with a partial set of parameters, one that the registry does not know, and one with
    // no parameters at all.
    ProcessChain chain (registry, { step ("NORM", { { "level", -3.0 } }), step ("ZZZZ", { { "a", 1 } }), step ("GAEN") },
                        scratch.space, "Brighten");

    const auto& info = chain.getInfo();
    EXPECT_EQ (info.id, "CHAN");
    EXPECT_EQ (info.title, "Brighten");
    EXPECT_EQ (info.category, "Effects");
    EXPECT_TRUE (info.inScripts);
    EXPECT_FALSE (info.changesLength);
    EXPECT_TRUE (info.parameters.empty());

    const auto& steps = chain.getSteps();
    // The given level survives while the two missing parameters of NORM are added, so completing
    // must not overwrite what a step already holds.
    EXPECT_EQ ((double) steps[0].params["level"], -3.0);
    EXPECT_EQ ((double) steps[0].params["unit"], 0.0);
    EXPECT_EQ ((double) steps[0].params["percent"], 100.0);
    EXPECT_EQ (steps[1].params.size(), 1) << "an unknown step is left as it is";
    // ProcessInfo::getDefaultParams would give a curve as text such as "0:0;1:0"; the completed
    // step holds a double instead.
    EXPECT_TRUE (steps[2].params["gain"].isDouble()) << "a curve default is completed as a plain number";

    // Leaves out the unknown step, which would make the render fail, and shows that the completed
    // parameters also work in practice.
    ProcessChain runnable (registry, { step ("NORM", { { "level", -3.0 } }), step ("GAEN") }, scratch.space, "Level");
    // The peak is 0.5 at frame 10. A level of -3 dB asks for 10^(-3/20), about 0.708, so the audio
    // is scaled by roughly 1.416 and the envelope's default leaves it there.
    const auto source = makeList (makeBuffer (1, 100, [] (int, int i) { return i == 10 ? 0.5 : 0.1; }));
    juce::String error;
    const auto result = renderChain (runnable, source, scratch, error);
    ASSERT_TRUE (result.has_value()) << error;
    EXPECT_NEAR (readAll (*result).getMagnitude (0, 0, 100), std::pow (10.0, -3.0 / 20.0), 1e-5);
}

TEST (ProcessChain, ChangesLengthWhenAnyStepDoes)
{
    const auto registry = fakes();
    Scratch scratch;

    // One step that changes the length is enough, wherever it stands. Nothing is rendered: the
    // answer comes from the descriptions.
    EXPECT_TRUE (ProcessChain (registry, { step ("PROB"), step ("LONG"), step ("PROB") }, scratch.space, "x").getInfo().changesLength);
    EXPECT_FALSE (ProcessChain (registry, { step ("PROB"), step ("EMPT") }, scratch.space, "x").getInfo().changesLength);
}

TEST (ProcessChain, WithoutStepsCopiesTheInput)
{
    const auto registry = fakes();
    Scratch scratch;
    ProcessChain chain (registry, {}, scratch.space, "Copy");

    // 70000 frames exceed the 65536-frame block of BlockProcess, so a copy that stopped after one
    // such block would fall short.
    const auto input = noise (2, 70000);
    juce::String error;
    const auto result = renderChain (chain, makeList (input), scratch, error);
    ASSERT_TRUE (result.has_value()) << error;

    const auto output = readAll (*result);
    ASSERT_EQ (output.getNumSamples(), 70000);
    // Compares bytes, not values within a tolerance: an empty chain must not alter a single bit.
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (output.getReadPointer (c), input.getReadPointer (c), 70000 * sizeof (float)), 0);
}

// Guards against the chain adding rounding or conversion of its own: the same gain is rendered
// through it and directly, then compared byte for byte.
TEST (ProcessChain, OneStepMatchesTheProcessItself)
{
    const auto registry = ProcessRegistry::createWithBuiltIns();
    Scratch scratch;
    const auto source = makeList (noise (2, 5000));

    ProcessChain chain (registry, { step ("GAIN", { { "gain", -6.0 } }) }, scratch.space, "Quieter");
    juce::String error;
    const auto viaChain = renderChain (chain, source, scratch, error);
    ASSERT_TRUE (viaChain.has_value()) << error;

    juce::NamedValueSet params;
    params.set ("gain", -6.0);
    const auto direct = renderAll (*registry.create ("GAIN"), source, params);

    const auto chained = readAll (*viaChain);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (chained.getReadPointer (c), direct.getReadPointer (c), 5000 * sizeof (float)), 0);
}

TEST (ProcessChain, RunsStepsInOrderAndSharesOutTheProgress)
{
    const auto registry = ProcessRegistry::createWithBuiltIns();
    Scratch scratch;
    ProcessChain chain (registry, { step ("GAIN", { { "gain", 6.0 } }), step ("INVT"), step ("REVS") }, scratch.space, "Three");

    const auto input = noise (1, 1000);
    std::vector<double> reports;
    juce::String error;
    const auto result = renderChain (chain, makeList (input), scratch, error, [&] (double f) { reports.push_back (f); return true; });
    ASSERT_TRUE (result.has_value()) << error;

    // Computed in float because the comparison below is exact. 6 dB gives 10^0.3, about 1.995.
    const auto gain = std::pow (10.0f, 6.0f * 0.05f);
    const auto output = readAll (*result);
    // Reversal pairs output 0 with input 999, and the minus sign comes from the inversion.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (output.getSample (0, i), -(input.getSample (0, 999 - i) * gain));

    // Each step starts at its share; intermediate steps and the whole render end at theirs.
    const std::vector<double> expected { 0.0, 1.0 / 3, 1.0 / 3, 2.0 / 3, 2.0 / 3, 1.0 };
    // 1000 frames fit in one block, so a step reports 0 and 1 on its own scale. Step k of three
    // maps these to k/3 and (k+1)/3, which is why 1/3 and 2/3 appear twice.
    ASSERT_EQ (reports.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_DOUBLE_EQ (reports[i], expected[i]);

    // The one file left belongs to the final result, which is still alive here.
    EXPECT_EQ (scratch.countFiles(), 1) << "intermediate scratch audio is released";
}

TEST (ProcessChain, AnEmptyIntermediateResultGoesStraightToTheLastStep)
{
    const auto registry = fakes();
    Scratch scratch;
    ProcessChain chain (registry, { step ("EMPT"), step ("PROB"), step ("PROB") }, scratch.space, "x");

    // Entries from other tests in the same run would otherwise be counted, since the list is
    // static.
    Probe::lengths.clear();
    juce::String error;
    const auto result = renderChain (chain, makeList (noise (1, 100)), scratch, error);
    ASSERT_TRUE (result.has_value()) << error;
    EXPECT_EQ (result->getLength(), 0);
    // The single entry shows that the middle Probe was skipped and the last one was prepared with
    // length 0. An empty intermediate is thus not refused the way renderProcess refuses an empty
    // source.
    EXPECT_EQ (Probe::lengths, (std::vector<juce::int64> { 0 }));
}

TEST (ProcessChain, FailsOnAnUnknownStepAndStopsOnCancel)
{
    const auto registry = ProcessRegistry::createWithBuiltIns();
    Scratch scratch;
    const auto source = makeList (noise (1, 100000));

    {
        // The unknown step comes second, so a valid step before it does not save the render, and
        // the message names the missing id.
        ProcessChain chain (registry, { step ("INVT"), step ("NOPE") }, scratch.space, "Broken...");
        juce::String error;
        EXPECT_FALSE (renderChain (chain, source, scratch, error).has_value());
        EXPECT_EQ (error, "Varn has no process called \"NOPE\".");
    }

    {
        ProcessChain chain (registry, { step ("INVT"), step ("NORM"), step ("INVT") }, scratch.space, "Cancelled");
        // Starts with old text to prove that a cancel clears the message instead of leaving it
        // untouched.
        juce::String error = "stale";
        // The second of three steps covers 1/3 to 2/3 of the progress, so refusing from 0.4 on
        // cancels inside it, after the first step has completed.
        EXPECT_FALSE (renderChain (chain, source, scratch, error, [] (double f) { return f < 0.4; }).has_value());
        EXPECT_TRUE (error.isEmpty());
    }

    // Covers both renders above: neither the finished intermediate audio nor a half-written file
    // may remain.
    EXPECT_EQ (scratch.countFiles(), 0);
}
