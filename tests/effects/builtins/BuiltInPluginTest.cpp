/*
 * Checks the base class of the built-in effects through a minimal subclass that runs input level,
 * input peak, output level and output peak in that order. The first tests look at the parameters,
 * bus layouts and saved state the base supplies. The next ones feed constant or noise buffers
 * through the level and peak stages, where the last gain and the held peak carry over from block
 * to block. The rest go through the static functions that list, create, describe and look up
 * effects by name, with no instance at hand.
 */
#include "effects/builtins/BuiltInPlugin.h"

#include "../SignalTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace varn
{
    namespace
    {
        // The smallest effect: one parameter of its own and the base's stages in the base's order.
        class TestEffect final : public BuiltInPlugin
        {
        public:
            // The layout comes from a static function because it is an argument to the base
            // constructor, so it is built before any part of this object exists.
            explicit TestEffect (Levels levels = {})
                : BuiltInPlugin ("Test Effect", makeLayout(), levels)
            {
            }

            static ParameterLayout makeLayout()
            {
                ParameterLayout layout;
                // The last number of the range is its skew, which puts about 632 Hz at half
                // travel: 20 + 19980 * 0.5^(1 / 0.19885139). That is close to the geometric mean
                // of the two ends, so octaves take roughly equal travel around it.
                layout.add (number (band (1, "Freq"), "Band 1 Frequency", { 20.0f, 20000.0f, 0.1f, 0.19885139f },
                                    1000.0f, "Hz", 0));
                layout.add (toggle ("flag", "Flag"));
                return layout;
            }

            // Nothing in processBlock depends on sample rate or block size, which is why the tests
            // below can process without preparing first.
            void prepareToPlay (double, int) override {}
            void releaseResources() override {}

            void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
            {
                // The order matters to the meters: the input peak is read after the input gain and
                // before the output gain, so with levelIn at -6 dB it shows the lowered signal.
                applyInputLevel (buffer);
                keepPeak (inputPeak, buffer);
                applyOutputLevel (buffer);
                keepPeak (outputPeak, buffer);
            }
        };

        juce::AudioBuffer<float> noise (int channels, int frames)  { return test::whiteNoise (channels, frames, -12.0, 1); }

        // What every built-in effect's description holds.
        void expectBuiltInDescription (const juce::PluginDescription& d, const juce::String& name, const juce::String& category)
        {
            EXPECT_EQ (d.name, name);
            EXPECT_EQ (d.descriptiveName, name);
            EXPECT_EQ (d.pluginFormatName, "Varn");
            EXPECT_EQ (d.category, category);
            EXPECT_EQ (d.manufacturerName, "Ostrel");
            EXPECT_EQ (d.version, "8.0");
            EXPECT_EQ (d.fileOrIdentifier, "varn:" + name);
            // The id is computed from the name alone, so renaming an effect would change both this
            // number and the identifier above.
            EXPECT_EQ (d.uniqueId, name.hashCode());
            EXPECT_EQ (d.deprecatedUid, d.uniqueId);
            EXPECT_FALSE (d.isInstrument);
            EXPECT_EQ (d.numInputChannels, 2);
            EXPECT_EQ (d.numOutputChannels, 2);
        }

        void process (BuiltInPlugin& effect, juce::AudioBuffer<float>& buffer)
        {
            // processBlock takes its MIDI by reference, so an empty buffer has to exist for the
            // call even though TestEffect ignores it.
            juce::MidiBuffer midi;
            effect.processBlock (buffer, midi);
        }

        // Compares the raw bytes channel by channel, which is stricter than comparing floats: 0.0f
        // and -0.0f count as different here.
        bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
        {
            // The shapes must be compared first, because the loop takes its channel count and
            // length from a and would otherwise read past the end of a smaller b.
            if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
                return false;
            for (int c = 0; c < a.getNumChannels(); ++c)
                if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                    return false;
            return true;
        }
    }

    TEST (BuiltInPlugin, LevelsDecideTheLevelParametersAndTheIdsTheFadersShow)
    {
        // One choice of levels with what follows from it: the ids reported for the two faders, and
        // whether the base adds a parameter of its own for each. Without a base parameter the id
        // falls back to "input" or "output".
        struct Case
        {
            BuiltInPlugin::Levels levels;
            const char* inputId;
            const char* outputId;
            bool hasLevelIn, hasLevelOut;
        };
        // The first two flags ask for levelIn and levelOut. The last row sets them both but also
        // the third, which wins: no level parameter is added and both ids are empty.
        const Case cases[] = {
            { {}, "levelIn", "levelOut", true, true },
            { { false, false, false, -24.0f, 12.0f }, "input", "output", false, false },
            { { true, false, false, -12.0f, 12.0f }, "levelIn", "output", true, false },
            { { true, true, true, -24.0f, 12.0f }, "", "", false, false },
        };

        for (const auto& c : cases)
        {
            TestEffect effect (c.levels);
            SCOPED_TRACE (juce::String (c.inputId) + "/" + c.outputId);
            // The fallback ids are names only. TestEffect has no parameter called "input" or
            // "output", and the base reports them all the same.
            EXPECT_EQ (effect.inputLevelId, c.inputId);
            EXPECT_EQ (effect.outputLevelId, c.outputId);
            EXPECT_EQ (effect.value ("levelIn") != nullptr, c.hasLevelIn);
            EXPECT_EQ (effect.value ("levelOut") != nullptr, c.hasLevelOut);

            // Level parameters come after the effect's own, levelIn first.
            const auto& parameters = effect.getParameters();
            // TestEffect brings two parameters of its own, so the four rows expect 4, 2, 3 and 2.
            // This has to stop the test on failure, since the code below indexes the list.
            ASSERT_EQ (parameters.size(), 2 + (c.hasLevelIn ? 1 : 0) + (c.hasLevelOut ? 1 : 0));
            if (c.hasLevelIn)
            {
                // Index 2 is the first place after "b1Freq" and "flag".
                auto* levelIn = dynamic_cast<juce::AudioParameterFloat*> (parameters[2]);
                ASSERT_NE (levelIn, nullptr);
                EXPECT_EQ (levelIn->paramID, "levelIn");
                EXPECT_EQ (levelIn->getName (100), "Input Level");
                // The range is the one handed in with the levels, so the third row must give -12
                // to 12 dB where a row with -24 would start lower.
                EXPECT_EQ (levelIn->range.start, c.levels.minimumDb);
                EXPECT_EQ (levelIn->range.end, c.levels.maximumDb);
                EXPECT_EQ (levelIn->getParameterID(), "levelIn");
                EXPECT_EQ (levelIn->getVersionHint(), 1);
                EXPECT_EQ (levelIn->get(), 0.0f);
            }
        }
    }

    TEST (BuiltInPlugin, ParametersWriteTheirDecimalsAndAreReadAndSetByRealValue)
    {
        TestEffect effect;
        auto* levelIn = effect.parameters.getParameter ("levelIn");
        auto* frequency = effect.parameters.getParameter ("b1Freq");

        // getText expects the normalised 0 to 1 position, so each real value is converted first.
        // The level keeps its decimal even when it is zero, while the frequency writes 632.5 with
        // one and 1000 without.
        EXPECT_EQ (levelIn->getText (levelIn->convertTo0to1 (-6.0f), 100), "-6.0");
        EXPECT_EQ (levelIn->getLabel(), "dB");
        EXPECT_EQ (frequency->getText (frequency->convertTo0to1 (632.5f), 100), "632.5");
        EXPECT_EQ (frequency->getText (frequency->convertTo0to1 (1000.0f), 100), "1000");

        effect.set ("b1Freq", 440.0f);
        // The tolerance is half of the 0.1 Hz step, which leaves room for the trip through the
        // skewed 0 to 1 range but not for a wrong step.
        EXPECT_NEAR (effect.get ("b1Freq"), 440.0f, 0.05f);
        effect.set ("levelIn", -7.26f); // snapped to the 0.1 dB step
        EXPECT_NEAR (effect.get ("levelIn"), -7.3f, 1.0e-4f);

        // Unknown ids: null, 0 and no change.
        EXPECT_EQ (effect.value ("nothing"), nullptr);
        // A 0 from get is therefore no proof that a parameter exists, because a real one can hold
        // 0 too. The null from value is what tells them apart.
        EXPECT_EQ (effect.get ("nothing"), 0.0f);
        effect.set ("nothing", 3.0f);

        // The level and the frequency still hold -7.3 and 440 from above, so with the flag
        // switched on the reset has three changed values to undo.
        effect.set ("flag", 1.0f);
        effect.resetToDefaults();
        EXPECT_EQ (effect.get ("flag"), 0.0f);
        EXPECT_EQ (effect.get ("levelIn"), 0.0f);
        EXPECT_NEAR (effect.get ("b1Freq"), 1000.0f, 0.05f);
    }

    TEST (BuiltInPlugin, OnlyMatchingLayoutsOfOneTo64ChannelsAreSupported)
    {
        TestEffect effect;
        // Builds one input and one output bus from plain channel counts. A count of 0 becomes a
        // disabled bus, since there is no channel set to ask for.
        auto layout = [] (int in, int out)
        {
            juce::AudioProcessor::BusesLayout l;
            l.inputBuses.add (in > 0 ? juce::AudioChannelSet::canonicalChannelSet (in) : juce::AudioChannelSet::disabled());
            l.outputBuses.add (out > 0 ? juce::AudioChannelSet::canonicalChannelSet (out) : juce::AudioChannelSet::disabled());
            return l;
        };
        // Discrete sets name no speakers, so they can be made with any count, which the two checks
        // at the limit of 64 need.
        auto discrete = [] (int n)
        {
            juce::AudioProcessor::BusesLayout l;
            l.inputBuses.add (juce::AudioChannelSet::discreteChannels (n));
            l.outputBuses.add (juce::AudioChannelSet::discreteChannels (n));
            return l;
        };

        EXPECT_FALSE (effect.isBusesLayoutSupported (layout (1, 2)));
        EXPECT_FALSE (effect.isBusesLayoutSupported (layout (2, 1)));
        // Input and output do match here. The layout is refused because it has no channels at all.
        EXPECT_FALSE (effect.isBusesLayoutSupported (layout (0, 0)));
        EXPECT_TRUE (effect.isBusesLayoutSupported (layout (1, 1)));
        EXPECT_TRUE (effect.isBusesLayoutSupported (layout (2, 2)));
        EXPECT_TRUE (effect.isBusesLayoutSupported (layout (6, 6)));
        EXPECT_TRUE (effect.isBusesLayoutSupported (discrete (64)));
        EXPECT_FALSE (effect.isBusesLayoutSupported (discrete (65)));

        // Buses as the base makes them: stereo in and out.
        EXPECT_EQ (effect.getTotalNumInputChannels(), 2);
        EXPECT_EQ (effect.getTotalNumOutputChannels(), 2);
        EXPECT_EQ (effect.getBus (true, 0)->getName(), "Input");
        EXPECT_EQ (effect.getBus (false, 0)->getName(), "Output");
    }

    TEST (BuiltInPlugin, ALevelChangeRampsAcrossTheNextBlockThenHolds)
    {
        TestEffect effect;
        // Set before the first block, yet the gain still starts from unity, so a level restored
        // before playback fades in across one block.
        effect.set ("levelIn", -6.0f);
        const float target = std::pow (10.0f, -6.0f / 20.0f);
        ASSERT_NEAR (target, 0.501187f, 1.0e-6f);

        constexpr int n = 256;
        // With every input sample at 1 the output is the gain itself, so the ramp can be read
        // straight from the buffer. The output level stays at 0 dB and adds nothing.
        juce::AudioBuffer<float> ones (2, n);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (ones.getWritePointer (c), 1.0f, n);

        auto block = ones;
        process (effect, block);
        // The ramp starts exactly at the old gain and stops one step short of the new one: 1.0 at
        // sample 0, about 0.7506 at 128 and 0.5031 at 255. The target 0.5012 is first reached at
        // the start of the next block.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR (block.getSample (c, i), 1.0f + (float) i * (target - 1.0f) / (float) n, 1.0e-6f) << i;

        block = ones;
        process (effect, block);
        // Compared exactly, because a settled level has to be one constant gain with no remainder
        // of the ramp in it.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (block.getSample (c, i), target) << i;

        // The output peak holds the largest value since it was last taken (the ramp's first
        // sample); taking it clears it, and the next block raises it again.
        EXPECT_EQ (effect.outputPeak.exchange (0.0f), 1.0f);
        block = ones;
        process (effect, block);
        EXPECT_EQ (effect.outputPeak.exchange (0.0f), target);
    }

    TEST (BuiltInPlugin, UnityLevelLeavesTheBufferBitIdentical)
    {
        TestEffect effect;
        const auto input = noise (2, 1000);
        auto buffer = input;
        // Both levels are at their default of 0 dB and the gain starts at unity, so neither stage
        // has anything to ramp or scale.
        process (effect, buffer);
        EXPECT_TRUE (bitIdentical (buffer, input));
        // getMagnitude gives the largest absolute sample over both channels, and the peak must be
        // that same float, not an approximation.
        EXPECT_EQ (effect.inputPeak.load(), input.getMagnitude (0, 1000));
    }

    TEST (BuiltInPlugin, PeaksOnlyRiseAndIgnoreClearedBuffers)
    {
        std::atomic<float> peak { 0.0f };
        juce::AudioBuffer<float> buffer (2, 64);
        // A new AudioBuffer has undefined contents, so it is cleared before a single sample is
        // placed. That sample is negative and in the second channel, which shows that the peak
        // takes absolute values and looks beyond the first channel.
        buffer.clear();
        buffer.setSample (1, 10, -0.75f); // writing through setSample marks the buffer as not clear
        BuiltInPlugin::keepPeak (peak, buffer);
        EXPECT_EQ (peak.load(), 0.75f);

        buffer.clear();
        buffer.setSample (0, 3, 0.5f);
        BuiltInPlugin::keepPeak (peak, buffer);
        EXPECT_EQ (peak.load(), 0.75f);

        buffer.clear();
        BuiltInPlugin::keepPeak (peak, buffer);
        EXPECT_EQ (peak.load(), 0.75f);

        // A cleared buffer through a level stage below unity stays untouched and flagged.
        float lastGain = 0.5f;
        std::atomic<float> level { -12.0f };
        BuiltInPlugin::applyLevel (&level, lastGain, buffer);
        EXPECT_TRUE (buffer.hasBeenCleared());
        // The remembered gain moves to 10^(-12 / 20) even though no sample was touched. When sound
        // returns, the stage therefore starts from the current level and not from the old 0.5.
        EXPECT_NEAR (lastGain, 0.251189f, 1.0e-6f);

        // At -100 dB and below the gain is exactly 0.
        level = -100.0f;
        BuiltInPlugin::applyLevel (&level, lastGain, buffer);
        // The formula alone would give 0.00001 at -100 dB, so a true zero needs a cutoff of its
        // own.
        EXPECT_EQ (lastGain, 0.0f);
    }

    TEST (BuiltInPlugin, StateRestoresOnAFreshInstanceAndForeignStateIsIgnored)
    {
        TestEffect source;
        // The three values all differ from their defaults, so a restore that did nothing could not
        // pass.
        source.set ("b1Freq", 2500.0f);
        source.set ("flag", 1.0f);
        source.set ("levelOut", 4.5f);
        juce::MemoryBlock state;
        source.getStateInformation (state);

        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "Settings");
        EXPECT_NE (xml->getChildByAttribute ("id", "b1Freq"), nullptr);

        TestEffect restored;
        restored.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_NEAR (restored.get ("b1Freq"), 2500.0f, 0.05f);
        EXPECT_EQ (restored.get ("flag"), 1.0f);
        EXPECT_EQ (restored.get ("levelOut"), 4.5f);

        // Another root, or bytes that are no state, change nothing.
        juce::XmlElement other ("Other");
        // The child has the same form as a real setting and 50 Hz lies within the range, so the
        // root's name is the one thing that can get it refused.
        auto* param = other.createNewChildElement ("PARAM");
        param->setAttribute ("id", "b1Freq");
        param->setAttribute ("value", 50.0);
        juce::MemoryBlock foreign;
        juce::AudioProcessor::copyXmlToBinary (other, foreign);
        restored.setStateInformation (foreign.getData(), (int) foreign.getSize());
        const char garbage[] = "not a state at all";
        restored.setStateInformation (garbage, (int) sizeof (garbage));
        restored.setStateInformation (nullptr, 0);
        // One check serves all three attempts: 50 would mean the foreign tree was taken, and 1000
        // that the settings fell back to their defaults.
        EXPECT_NEAR (restored.get ("b1Freq"), 2500.0f, 0.05f);
    }

    TEST (BuiltInPlugin, FillsItsDescriptionAsABuiltInEffect)
    {
        TestEffect effect;
        EXPECT_EQ (effect.getName(), "Test Effect");
        EXPECT_EQ (effect.getMaker(), "Ostrel");
        // TestEffect names no category, so this is what an effect gets from the base when it does
        // not choose one.
        EXPECT_EQ (effect.getCategory(), "Dynamics");

        expectBuiltInDescription (effect.getPluginDescription(), "Test Effect", "Dynamics");
    }

    TEST (BuiltInPlugin, TheOwnEffectsComeFirstInMenuOrder)
    {
        const auto& identifiers = BuiltInPlugin::getIdentifiers();
        ASSERT_GE (identifiers.size(), 3);
        EXPECT_EQ (identifiers[0], "Brimtone-6");
        EXPECT_EQ (identifiers[1], "Kelvane-1");
        EXPECT_EQ (identifiers[2], "Kelvane-3");

        // The ports' own tests cover the names that follow.
        for (const auto& identifier : { "Brimtone-6", "Kelvane-1", "Kelvane-3" })
        {
            // A listed name must also be one that create accepts, and the instance has to report
            // exactly that name.
            const auto effect = BuiltInPlugin::create (identifier);
            ASSERT_NE (effect, nullptr) << identifier;
            EXPECT_EQ (effect->getName(), identifier);
        }
    }

    TEST (BuiltInPlugin, DescribeFillsTheDescriptionOnce)
    {
        const auto d = BuiltInPlugin::describe ("Kelvane-3");
        expectBuiltInDescription (d, "Kelvane-3", "Dynamics");
        EXPECT_EQ (BuiltInPlugin::describe ("Brimtone-6").category, "EQ");

        // A second call is served from the cache (it would allocate a whole effect otherwise).
        EXPECT_TRUE (BuiltInPlugin::describe ("Kelvane-3").isDuplicateOf (d));
    }

    TEST (BuiltInPlugin, NamesFindTheirIdentifierInAnyCase)
    {
        struct Case { const char* name; const char* identifier; };
        // An empty identifier means not found. "De-reverb Speech" shows that the lookup does more
        // than ignore case, since it leads to a shorter identifier.
        const Case cases[] = {
            { "brimtone-6", "Brimtone-6" },
            { "BRIMTONE-6", "Brimtone-6" },
            { "kelvane-3", "Kelvane-3" },
            { "De-reverb Speech", "De-Reverb" },
            { "de-reverb", "De-Reverb" },
            { "Unknown", "" },
            { "", "" },
        };
        for (const auto& c : cases)
            EXPECT_EQ (BuiltInPlugin::getIdentifier (c.name), c.identifier) << c.name;

        EXPECT_EQ (BuiltInPlugin::create ("Unknown"), nullptr);
        EXPECT_EQ (BuiltInPlugin::create (""), nullptr);
        // describe returns a value and has no null to give, so an unknown name yields a blank
        // description that the caller has to recognise by its empty fields.
        EXPECT_TRUE (BuiltInPlugin::describe ("Unknown").name.isEmpty());
        EXPECT_TRUE (BuiltInPlugin::describe ("Unknown").fileOrIdentifier.isEmpty());
    }
}
