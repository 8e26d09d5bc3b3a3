/*
 * Tests the mda ports made by MdaPlugin::create and by the built-in factory: their names, level
 * controls, channel layouts, mono handling, reset and saved state. The audio tests run a buffer
 * through a port in place and compare it with an untouched copy of the input or with the output of
 * a second port. Where two ports are compared exactly, both must get the same settings, input and
 * block lengths.
 */
#include "PortTestSupport.h"

namespace varn::test
{
    namespace
    {


        // Lists the parameter ids in the processor's own order, so callers can check positions as
        // well as presence. The cast to a reference throws for a parameter that carries no id,
        // which fails the test instead of skipping that parameter.
        juce::StringArray idsOf (juce::AudioProcessor& processor)
        {
            juce::StringArray ids;
            for (auto* p : processor.getParameters())
                ids.add (dynamic_cast<juce::AudioProcessorParameterWithID&> (*p).getParameterID());
            return ids;
        }
    }

    TEST (MdaPlugin, NamesRunInTableOrder)
    {
        auto& names = MdaPlugin::getNames();
        ASSERT_EQ (names.size(), 34);
        EXPECT_EQ (names[0], "mda Ambience");
        EXPECT_EQ (names[1], "mda Bandisto");
        EXPECT_EQ (names[2], "mda BeatBox");
        EXPECT_EQ (names[32], "mda VocInput");
        EXPECT_EQ (names[33], "mda Vocoder");
        // Compares addresses: both calls have to return the same list, not two equal copies.
        EXPECT_EQ (&names, &MdaPlugin::getNames());
    }

    TEST (MdaPlugin, CreatesByExactNameOnly)
    {
        // Near misses that must all be refused: wrong case, no prefix, an empty name and a
        // trailing space.
        for (auto* name : { "mda limiter", "Limiter", "", "mda Limiter " })
            EXPECT_EQ (MdaPlugin::create (name), nullptr) << name;

        for (auto& name : MdaPlugin::getNames())
        {
            auto port = MdaPlugin::create (name);
            ASSERT_NE (port, nullptr) << name;
            EXPECT_EQ (port->getName(), name);
            EXPECT_EQ (port->getMaker(), "mda");
        }

        struct Case { const char* name; const char* category; };
        for (auto c : { Case { "mda Limiter", "Dynamics" }, Case { "mda Ambience", "Reverb" },
                        Case { "mda Bandisto", "Distortion" }, Case { "mda TestTone", "Generator" } })
            EXPECT_EQ (MdaPlugin::create (c.name)->getCategory(), c.category) << c.name;
    }

    TEST (MdaPlugin, TheBuiltInFactoryMakesPortsInAnyCase)
    {
        // Unlike MdaPlugin::create, which refuses "mda limiter", this factory ignores case, and
        // the port still reports the name as spelled in the table.
        auto port = BuiltInPlugin::create ("MDA LIMITER");
        ASSERT_NE (port, nullptr);
        EXPECT_EQ (port->getName(), "mda Limiter");

        auto description = BuiltInPlugin::describe ("mda Ambience");
        EXPECT_EQ (description.manufacturerName, "mda");
        EXPECT_EQ (description.category, "Reverb");
        EXPECT_TRUE (BuiltInPlugin::getIdentifiers().contains ("mda Vocoder"));
    }

    TEST (MdaPlugin, LevelsFollowTheOwnOutputList)
    {
        auto limiter = MdaPlugin::create ("mda Limiter");
        auto ids = idsOf (*limiter);
        // The limiter has an output parameter of its own, so only levelIn is added, after the
        // port's own parameters.
        EXPECT_EQ (ids, juce::StringArray ({ "thresh", "output", "attack", "release", "knee", "levelIn" }));
        // The range of the level controls differs between ports: -20 to 20 here, -24 to 12 for mda
        // Dynamics below.
        auto& in = parameter (*limiter, "levelIn").getNormalisableRange();
        EXPECT_EQ (in.start, -20.0f);
        EXPECT_EQ (in.end, 20.0f);

        auto dynamics = MdaPlugin::create ("mda Dynamics");
        ids = idsOf (*dynamics);
        // Ten parameters of its own come first, at 0 to 9, and the two level controls follow at 10
        // and 11.
        ASSERT_EQ (ids.size(), 12);
        EXPECT_EQ (ids.indexOf ("levelIn"), 10);
        EXPECT_EQ (ids.indexOf ("levelOut"), 11);
        for (auto* id : { "levelIn", "levelOut" })
        {
            auto& range = parameter (*dynamics, id).getNormalisableRange();
            EXPECT_EQ (range.start, -24.0f);
            EXPECT_EQ (range.end, 12.0f);
        }

        // Every port with an own output control gets the input level only.
        for (auto* name : { "mda Ambience", "mda Combo", "mda Degrade", "mda Overdrive", "mda Shepard", "mda Transient" })
        {
            auto port = MdaPlugin::create (name);
            EXPECT_TRUE (idsOf (*port).contains ("levelIn")) << name;
            EXPECT_FALSE (idsOf (*port).contains ("levelOut")) << name;
        }
    }

    TEST (MdaPlugin, AcceptsEqualMonoOrStereoOnly)
    {
        auto port = MdaPlugin::create ("mda Dynamics");
        auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out) {
            juce::AudioProcessor::BusesLayout l;
            l.inputBuses.add (in);
            l.outputBuses.add (out);
            return l;
        };
        using Set = juce::AudioChannelSet;
        EXPECT_TRUE (port->checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
        EXPECT_TRUE (port->checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
        EXPECT_FALSE (port->checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
        EXPECT_FALSE (port->checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));

        // The list of input buses is empty here, so the layout has to be refused without an input
        // to compare with the output.
        juce::AudioProcessor::BusesLayout noInput;
        noInput.outputBuses.add (Set::stereo());
        EXPECT_FALSE (port->checkBusesLayoutSupported (noInput));
    }

    // A mono block is the mean of the two outputs of the channel run as a stereo pair,
    // for a port whose channels differ (MultiBand's width) and one that writes both alike.
    TEST (MdaPlugin, MonoIsTheMeanOfTheStereoOutputs)
    {
        for (auto* name : { "mda MultiBand", "mda Envelope", "mda Ambience", "mda Transient" })
        {
            auto input = noise (1, 3000, 0.5f);

            // Both channels get the same noise, which is the stereo equivalent of the mono block
            // processed below.
            auto stereoPort = makePort (name);
            setValue (*stereoPort, "levelIn", -3.0f);
            juce::AudioBuffer<float> pair (2, input.getNumSamples());
            pair.copyFrom (0, 0, input, 0, 0, input.getNumSamples());
            pair.copyFrom (1, 0, input, 0, 0, input.getNumSamples());
            run (*stereoPort, pair, 700);

            // A second port with the same level and block length as the first. The comparison is
            // exact, so a difference in either could already make it fail.
            auto monoPort = makePort (name);
            setValue (*monoPort, "levelIn", -3.0f);
            auto mono = input;
            run (*monoPort, mono, 700); // longer than the prepared 512: the scratch grows

            // Outputs of 0.2 and 0.4 in the pair, for example, must give 0.3 in the mono block.
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (mono.getSample (0, i), (pair.getSample (0, i) + pair.getSample (1, i)) * 0.5f) << name << " " << i;
        }
    }

    TEST (MdaPlugin, ChannelsPastTheSecondAreOnlyLevelled)
    {
        auto port = makePort ("mda Ambience", 44100.0, 256);
        auto input = noise (4, 256, 0.5f);
        auto buffer = input;
        setValue (*port, "levelIn", -6.0f);
        run (*port, buffer, 256); // ramps from 0 dB
        // The first pass has used up the level ramp but also overwritten the buffer, so the input
        // is copied in again for a pass with constant gain.
        buffer = input;
        run (*port, buffer, 256); // then a steady -6 dB

        // -6 dB is a factor of about 0.501, so a sample of 0.4 on the third or fourth channel must
        // come out near 0.2.
        auto gain = std::pow (10.0f, -6.0f / 20.0f);
        for (int c = 2; c < 4; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_FLOAT_EQ (buffer.getSample (c, i), input.getSample (c, i) * gain);
        EXPECT_GT (maxDifference (buffer.getReadPointer (0), input.getReadPointer (0), 256), 0.01f);
    }

    TEST (MdaPlugin, TailResetAndState)
    {
        EXPECT_EQ (MdaPlugin::create ("mda Ambience")->getTailLengthSeconds(), 0.5);
        EXPECT_EQ (MdaPlugin::create ("mda Limiter")->getTailLengthSeconds(), 0.0);

        // The state is kept by parameter id and restores into a fresh port.
        auto port = MdaPlugin::create ("mda Ambience");
        setValue (*port, "size", 3.25f);
        setValue (*port, "mix", 40.0f);
        setValue (*port, "levelIn", -4.5f);
        juce::MemoryBlock state;
        port->getStateInformation (state);

        // Neither port has had prepareToPlay called by this test, so saving and restoring must
        // work without it.
        auto fresh = MdaPlugin::create ("mda Ambience");
        fresh->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_NEAR (fresh->get ("size"), 3.25f, 1e-5f);
        EXPECT_NEAR (fresh->get ("mix"), 40.0f, 1e-4f);
        EXPECT_NEAR (fresh->get ("levelIn"), -4.5f, 1e-4f);

        // reset() clears the tail: an impulse's reverb is gone.
        auto reverb = makePort ("mda Ambience");
        auto impulse = silence (2, 512);
        impulse.setSample (0, 0, 1.0f);
        run (*reverb, impulse);
        reverb->reset();
        // The input is silent, so any sample other than zero could only come from sound kept from
        // before the reset. The check is for exact zero, and 4096 frames leave time for a delayed
        // remainder to appear.
        auto after = silence (2, 4096);
        run (*reverb, after);
        EXPECT_EQ (after.getMagnitude (0, 4096), 0.0f);
    }
}
