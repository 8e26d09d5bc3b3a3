/*
 * Tests four restoration effects made through BuiltInPlugin::create: their listing and latency,
 * how parameters reach the engines, saved state, allocation while processing, and an offline
 * render through an InsertChain. The usual path is to create an effect with make, set its
 * parameters, call prepareToPlay and then send audio through it in place with play or
 * processBlock. Tests that learn noise first build a LearningFixture, which supplies the selection
 * through the static NoiseReductionPlugin::getSelectedAudio and points the data folder at a
 * temporary one. The fixture has to exist before the effect does, because a new effect starts with
 * whatever noise was learned last.
 */
#include "effects/builtins/ClickAndCracklePlugin.h"
#include "effects/builtins/DereverbPlugin.h"
#include "effects/builtins/HumAndRumblePlugin.h"
#include "effects/builtins/NoiseReductionPlugin.h"

#include "document/EditList.h"
#include "document/ScratchSpace.h"
#include "document/Workspace.h"
#include "plugins/InsertChain.h"

#include "AllocationCounter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace varn
{
    namespace
    {
        // Creates an effect by name and hands it over as its concrete type. The type is checked
        // while the factory's pointer still owns the object, so an effect of another type is
        // destroyed and null comes back; a null from the factory takes the same path.
        template <typename Effect>
        std::unique_ptr<Effect> make (const char* name)
        {
            auto effect = BuiltInPlugin::create (name);
            if (dynamic_cast<Effect*> (effect.get()) == nullptr)
                return nullptr;
            // Ownership moves only here, after the check above has shown that the static_cast is
            // valid.
            return std::unique_ptr<Effect> (static_cast<Effect*> (effect.release()));
        }

        // Gaussian noise with mean zero and a standard deviation of rms, so its measured level
        // comes out close to rms. The same seed gives the same samples again, while the channels
        // are drawn one after another from one engine and so differ from each other.
        juce::AudioBuffer<float> noise (int channels, int frames, float rms, unsigned seed)
        {
            std::mt19937 engine (seed);
            std::normal_distribution<float> normal (0.0f, rms);
            juce::AudioBuffer<float> buffer (channels, frames);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < frames; ++i)
                    buffer.setSample (c, i, normal (engine));
            return buffer;
        }

        // Runs audio through the effect in place: each view points into the caller's channels, so
        // what processBlock writes lands in audio. The last view is cut to what remains, for
        // example 144000 frames give 281 blocks of 512 and one of 128. The effect must already be
        // prepared for at least block frames.
        void play (juce::AudioProcessor& effect, juce::AudioBuffer<float>& audio, int block = 512)
        {
            juce::MidiBuffer midi;
            for (int start = 0; start < audio.getNumSamples(); start += block)
            {
                juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), start,
                                               std::min (block, audio.getNumSamples() - start));
                effect.processBlock (view, midi);
            }
        }

        // Saves the effect's state and reads one attribute from its XML. The text "(missing)"
        // keeps an absent attribute apart from one saved as an empty string, which is what an
        // effect without a noise profile is expected to write.
        juce::String stateAttribute (juce::AudioProcessor& effect, const char* name)
        {
            juce::MemoryBlock state;
            effect.getStateInformation (state);
            const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
            return xml != nullptr && xml->hasAttribute (name) ? xml->getStringAttribute (name) : "(missing)";
        }

        /** Moves the data folder to a fresh one and installs a selection source for learning. */
        struct LearningFixture
        {
            // Declared before dataHome, which needs its path; members are destroyed in reverse
            // order, so the folder also outlives the variable that points to it.
            test::TempFolder home;
            test::ScopedEnvironment dataHome { "XDG_DATA_HOME", home.get().getFullPathName().toRawUTF8() };
            test::ScopedEnvironment aiDir { "VARN_AI_DIR", nullptr };
            juce::AudioBuffer<float> selection;
            juce::String selectionError;

            LearningFixture()
            {
                // Reads the fixture's fields at the time of each call, so a test changes the
                // selection by assigning to them between calls. A non-empty selectionError makes
                // the call fail with that text; otherwise the selection is handed over as 48 kHz
                // audio.
                NoiseReductionPlugin::getSelectedAudio = [this] (juce::AudioBuffer<float>& audio, double& rate, juce::String& error)
                {
                    if (selectionError.isNotEmpty())
                    {
                        error = selectionError;
                        return false;
                    }
                    audio = selection;
                    rate = 48000.0;
                    return true;
                };
            }

            // The installed function holds a pointer to this fixture, so it must not stay
            // installed after the fixture is gone.
            ~LearningFixture()  { NoiseReductionPlugin::getSelectedAudio = nullptr; }
        };
    }

    TEST (RestorationPlugins, AreListedAfterTheOwnEffectsWithTheirLatencies)
    {
        struct Case { const char* identifier; int latency; bool levels; };
        // The De-Reverb latency depends on the build: 1024 frames with a network, none without
        // one.
        const Case cases[] = { { "Broadband Noise Reduction", 1024, true }, { "Click & Crackle", 4651, false },
                               { "Hum & Rumble", 512, true },
                               { "De-Reverb", DereverbPlugin::hasNetwork() ? 1024 : 0, true } };

        const auto& identifiers = BuiltInPlugin::getIdentifiers();
        // The loop below reads entries 3 to 6, so a shorter list has to stop the test here.
        ASSERT_GE (identifiers.size(), 7);

        for (int i = 0; i < 4; ++i)
        {
            const auto& c = cases[i];
            EXPECT_EQ (identifiers[3 + i], c.identifier);
            // Created from the lower-case name, so the factory's lookup has to ignore case.
            auto effect = BuiltInPlugin::create (juce::String (c.identifier).toLowerCase());
            ASSERT_NE (effect, nullptr) << c.identifier;
            EXPECT_EQ (effect->getCategory(), "Restoration");
            EXPECT_EQ (BuiltInPlugin::describe (c.identifier).category, "Restoration");
            // The latency has to be right before prepareToPlay and still the same after preparing
            // at 44.1 kHz. The levels column says whether the effect has a levelIn parameter;
            // Click & Crackle has none, its single parameter being checked at the end.
            EXPECT_EQ (effect->getLatencySamples(), c.latency) << c.identifier;
            EXPECT_EQ (effect->value ("levelIn") != nullptr, c.levels) << c.identifier;

            effect->prepareToPlay (44100.0, 512);
            EXPECT_EQ (effect->getLatencySamples(), c.latency) << c.identifier;
        }

        // A name that is not the listed one still resolves to the listed identifier.
        EXPECT_EQ (BuiltInPlugin::getIdentifier ("De-reverb Speech"), "De-Reverb");
        EXPECT_EQ (make<ClickAndCracklePlugin> ("Click & Crackle")->getParameters().size(), 1);
    }

    TEST (RestorationPlugins, DereverbWithoutANetworkSaysSoAndChangesNothing)
    {
        auto effect = make<DereverbPlugin> ("De-Reverb");
        ASSERT_NE (effect, nullptr);
        EXPECT_EQ (DereverbPlugin::getNoNetworkMessage(),
                   "De-Reverb has no trained network in this build, so it leaves the audio unchanged.");

        effect->prepareToPlay (96000.0, 512);
        // Which half of the test runs depends on the build. With a network only the latency is
        // checked, and it doubles from the 1024 listed above because the frame grows with the
        // sample rate.
        if (DereverbPlugin::hasNetwork())
        {
            EXPECT_EQ (effect->getLatencySamples(), 2048);   // the engine's frame at 96 kHz
            return;
        }

        // With no latency, output frame i belongs to input frame i, so the two can be compared
        // sample by sample and must match exactly.
        EXPECT_EQ (effect->getLatencySamples(), 0);
        const auto input = noise (2, 8192, 0.1f, 1);
        auto output = input;
        play (*effect, output);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 8192; ++i)
                ASSERT_EQ (output.getSample (c, i), input.getSample (c, i));
    }

    TEST (RestorationPlugins, NoiseProfileIsLearnedKeptAndShared)
    {
        LearningFixture fixture;
        auto first = make<NoiseReductionPlugin> ("Broadband Noise Reduction");
        ASSERT_NE (first, nullptr);
        // Nothing has been learned in the fixture's fresh data folder, so the profile starts empty
        // and is saved as an empty attribute.
        EXPECT_TRUE (first->getProfile().isEmpty());
        EXPECT_EQ (stateAttribute (*first, "noiseProfile"), "");

        // Learning needs an installed source, a selection, and a fifth of a second of noise.
        juce::String error;
        {
            // Kept so that the fixture's function can be put back; the learning further down still
            // needs it.
            const auto source = NoiseReductionPlugin::getSelectedAudio;
            NoiseReductionPlugin::getSelectedAudio = nullptr;
            EXPECT_FALSE (first->learnFromSelection (error));
            NoiseReductionPlugin::getSelectedAudio = source;
        }

        fixture.selectionError = "Select some of the noise alone first.";
        EXPECT_FALSE (first->learnFromSelection (error));
        EXPECT_EQ (error, "Select some of the noise alone first.");
        fixture.selectionError.clear();

        // 4800 frames at 48 kHz are 0.1 s, half of the 9600 that a fifth of a second takes. A
        // refused attempt must leave both the profile and the learned noise file untouched.
        fixture.selection = noise (1, 4800, 0.01f, 2);
        EXPECT_FALSE (first->learnFromSelection (error));
        EXPECT_EQ (error, "Select at least a fifth of a second of the noise alone, then Learn.");
        EXPECT_TRUE (first->getProfile().isEmpty());
        EXPECT_FALSE (NoiseReductionPlugin::getLearnedNoiseFile().exists());

        // A full second is long enough. The same text must then appear in the profile, in the
        // saved state and in the file.
        fixture.selection = noise (1, 48000, 0.01f, 3);
        ASSERT_TRUE (first->learnFromSelection (error)) << error;
        const auto learned = first->getProfile().toString();
        EXPECT_TRUE (learned.startsWith ("nr1:1.000:1:"));
        EXPECT_EQ (stateAttribute (*first, "noiseProfile"), learned);

        const auto file = NoiseReductionPlugin::getLearnedNoiseFile();
        EXPECT_EQ (file, fixture.home.get().getChildFile ("Varn/Learned Noise.txt"));
        EXPECT_EQ (file.loadFileAsString(), learned);

        // A later effect starts with it; so does a later run, which reads the file.
        auto second = make<NoiseReductionPlugin> ("Broadband Noise Reduction");
        EXPECT_EQ (second->getProfile().toString(), learned);

        // State with a profile of its own restores it; an empty or broken one keeps the current.
        juce::MemoryBlock state;
        first->getStateInformation (state);
        // Noise ten times as strong as the first, so that second gets a profile of its own and
        // restoring the saved state has a visible change to make.
        fixture.selection = noise (2, 48000, 0.1f, 4);
        ASSERT_TRUE (second->learnFromSelection (error));
        EXPECT_NE (second->getProfile().toString(), learned);
        second->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (second->getProfile().toString(), learned);

        // By now second holds the learned profile again. Each text replaces only the noiseProfile
        // attribute in a state that is otherwise genuine, so the test can tell a rejected profile
        // from a rejected state: reduction must still arrive as 30.
        for (const char* text : { "", "nr1:1.000:1:garbage" })
        {
            first->set ("reduction", 30.0f);
            juce::MemoryBlock other;
            first->getStateInformation (other);
            auto xml = juce::AudioProcessor::getXmlFromBinary (other.getData(), (int) other.getSize());
            xml->setAttribute ("noiseProfile", text);
            juce::AudioProcessor::copyXmlToBinary (*xml, other);

            second->setStateInformation (other.getData(), (int) other.getSize());
            EXPECT_EQ (second->getProfile().toString(), learned) << text;
            EXPECT_FLOAT_EQ (second->get ("reduction"), 30.0f);   // the parameters still restore
        }
    }

    TEST (RestorationPlugins, NoiseReductionTakesTheLearnedNoiseDown)
    {
        LearningFixture fixture;
        auto effect = make<NoiseReductionPlugin> ("Broadband Noise Reduction");
        // Learned from other samples than the ones processed below (seed 5 against 6) but at the
        // same level, so the reduction has to come from the noise's character and not from an
        // identical signal.
        fixture.selection = noise (2, 96000, 0.01f, 5);
        juce::String error;
        ASSERT_TRUE (effect->learnFromSelection (error)) << error;
        effect->set ("reduction", 20.0f);
        effect->prepareToPlay (48000.0, 512);

        const auto input = noise (2, 3 * 48000, 0.01f, 6);
        auto output = input;
        play (*effect, output);
        // The first second is skipped, which keeps the 1024 frames of latency and the start of
        // processing out of the measurement. The remaining 96000 frames reach the end of the
        // buffer.
        const float before = input.getRMSLevel (0, 48000, 96000);
        const float after = output.getRMSLevel (0, 48000, 96000);
        // Noise of 0.01 RMS should come out near 0.001, anywhere from 18.5 to 21.5 dB down.
        EXPECT_NEAR (juce::Decibels::gainToDecibels (after / before), -20.0f, 1.5f);

        // Noise Only gives what was taken away: 1 − 10^(−20/20) of the noise.
        effect->set ("noiseOnly", 1.0f);
        auto removed = input;
        // Clears what the first run left in the effect, so that its audio does not leak into the
        // second.
        effect->reset();
        play (*effect, removed);
        // With the noise kept at a tenth, 0.9 of it was removed, and 20 log10 (0.9) is -0.915 dB.
        EXPECT_NEAR (juce::Decibels::gainToDecibels (removed.getRMSLevel (0, 48000, 96000) / before), -0.915f, 0.3f);
    }

    TEST (RestorationPlugins, HumParametersReachTheEngine)
    {
        auto effect = make<HumAndRumblePlugin> ("Hum & Rumble");
        ASSERT_NE (effect, nullptr);
        effect->prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;

        // Sends one silent block through the effect. The parameters reach the engine during
        // processBlock, so each change needs a run before the engine's fields are read.
        const auto run = [&]
        {
            block.clear();
            effect->processBlock (block, midi);
        };

        // Nothing has been set yet, so this block carries the parameters' default values to the
        // engine.
        run();
        EXPECT_EQ (effect->engine.frequency, 60.0);
        EXPECT_EQ (effect->engine.harmonics, 3);
        EXPECT_DOUBLE_EQ (effect->engine.q, 20.0);
        EXPECT_DOUBLE_EQ (effect->engine.depthDb, 20.0);
        EXPECT_FALSE (effect->engine.rumble);

        effect->set ("harmonics", 20.0f);
        effect->set ("tilt", 50.0f);
        run();
        EXPECT_EQ (effect->engine.harmonics, 20);
        // The parameter is in percent and the engine takes a fraction, so 50 becomes 0.5.
        EXPECT_DOUBLE_EQ (effect->engine.tilt, 0.5);

        auto* rumble = effect->parameters.getParameter ("rumble");
        struct Case { float set; float value; const char* text; bool on; };
        // Settings of 5 and 15 both fall to 0, which reads "Off" and switches the engine's rumble
        // filter off, while 100 and 500 are kept as they are and switch it on.
        for (const auto& c : { Case { 5.0f, 0.0f, "Off", false }, Case { 15.0f, 0.0f, "Off", false },
                               Case { 100.0f, 100.0f, "100 Hz", true }, Case { 500.0f, 500.0f, "500 Hz", true } })
        {
            effect->set ("rumble", c.set);
            run();
            EXPECT_NEAR (effect->get ("rumble"), c.value, 1.0e-3f) << c.set;
            EXPECT_EQ (rumble->getCurrentValueAsText(), c.text) << c.set;
            EXPECT_EQ (effect->engine.rumble, c.on) << c.set;
            EXPECT_NEAR (effect->engine.rumbleFrequency, c.value, 1.0e-3) << c.set;
        }

        // The range has a gap: only the very bottom of the control gives 0, and even a position of
        // 0.000001 has to land above 20 Hz. Without the gap a slider could rest on a frequency
        // that counts as neither off nor usable.
        const auto range = HumAndRumblePlugin::getRumbleRange();
        for (float v : { 1.0e-6f, 0.01f, 0.5f, 1.0f })
            EXPECT_GT (range.convertFrom0to1 (v), 20.0f) << v;
        EXPECT_EQ (range.convertFrom0to1 (0.0f), 0.0f);
    }

    TEST (RestorationPlugins, HumKeepsItsAdvancedViewInItsState)
    {
        auto effect = make<HumAndRumblePlugin> ("Hum & Rumble");
        EXPECT_FALSE (effect->isAdvanced());
        effect->setAdvanced (true);
        effect->set ("frequency", 50.0f);
        EXPECT_EQ (stateAttribute (*effect, "advanced"), "1");

        juce::MemoryBlock state;
        effect->getStateInformation (state);
        // A new effect starts outside the advanced view, as checked above, so finding it on
        // afterwards shows that the state carried it.
        auto fresh = make<HumAndRumblePlugin> ("Hum & Rumble");
        fresh->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_TRUE (fresh->isAdvanced());
        EXPECT_FLOAT_EQ (fresh->get ("frequency"), 50.0f);
    }

    TEST (RestorationPlugins, ClickAmountReachesTheEngine)
    {
        auto effect = make<ClickAndCracklePlugin> ("Click & Crackle");
        effect->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        juce::MidiBuffer midi;

        // The amount is a percentage and the engine holds a fraction: 25 has to arrive as 0.25
        // after one block.
        for (float amount : { 0.0f, 25.0f, 100.0f })
        {
            effect->set ("amount", amount);
            effect->processBlock (block, midi);
            EXPECT_FLOAT_EQ (effect->engine.amount.load(), amount / 100.0f);
        }
    }

    TEST (RestorationPlugins, ProcessBlocksNeverAllocate)
    {
        if (! test::ScopedAllocationCount::isAvailable())
            GTEST_SKIP() << "allocations cannot be counted in this build";

        LearningFixture fixture;
        fixture.selection = noise (2, 48000, 0.01f, 7);

        for (const char* name : { "Broadband Noise Reduction", "Click & Crackle", "Hum & Rumble", "De-Reverb" })
        {
            auto effect = BuiltInPlugin::create (name);
            juce::String error;
            // The fixture's fresh folder leaves this effect without a profile. Learning one first
            // means the blocks counted below are processed with a profile in place.
            if (auto* nr = dynamic_cast<NoiseReductionPlugin*> (effect.get()))
            {
                ASSERT_TRUE (nr->learnFromSelection (error));
            }

            effect->prepareToPlay (48000.0, 512);
            auto audio = noise (2, 48000, 0.1f, 8);
            juce::MidiBuffer midi;
            auto* moved = effect->getParameters()[0];

            long allocations = 0;
            // Only whole blocks are played: 93 of them cover 47616 of the 48000 frames, and the
            // last 384 are left out.
            for (int start = 0, b = 0; start + 512 <= audio.getNumSamples(); start += 512, ++b)
            {
                // A parameter moved every block, as automation would.
                moved->setValueNotifyingHost ((float) (b % 10) / 10.0f);
                juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, 512);
                // Made after the parameter has moved, so what the notification allocates is not
                // charged to processBlock.
                test::ScopedAllocationCount counter;
                effect->processBlock (view, midi);
                allocations += counter.get();
            }

            EXPECT_EQ (allocations, 0) << name;
        }
    }

    TEST (RestorationPlugins, RenderOfflineInAChainWithTheirDelayRemoved)
    {
        // A 1 kHz tone with 60 Hz hum through Click & Crackle (at 0, a pure delay of 4651) and
        // Hum & Rumble (512 more): with the chain's compensation the tone comes out where it
        // went in, and the hum is 20 dB down.
        const double rate = 48000.0;
        const int frames = 4 * 48000;
        juce::AudioBuffer<float> input (2, frames), tone (2, frames);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
            {
                const double t = i / rate;
                // The tone is kept on its own as the reference, and the input is this tone plus
                // the hum.
                tone.setSample (c, i, (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t)));
                input.setSample (c, i, tone.getSample (c, i)
                                         + (float) (0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * t)));
            }

        InsertChain chain;
        auto click = BuiltInPlugin::create ("Click & Crackle");
        // Sets the amount to 0 before the chain takes ownership of the effect.
        click->getParameters()[0]->setValueNotifyingHost (0.0f);
        chain.setPlugin (0, std::move (click));
        chain.setPlugin (1, BuiltInPlugin::create ("Hum & Rumble"));

        test::TempFolder folder;
        ScratchSpace scratch (folder.get());
        auto writer = scratch.createWriter (2, rate);
        const auto source = EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (input, rate));
        ASSERT_TRUE (chain.render (source, *writer, true, {}, nullptr, 0));
        const auto rendered = EditList::fromWorkspace (writer->finish());
        // The two delays add up to 5163 frames, and none of them may lengthen the result.
        ASSERT_EQ (rendered.getLength(), frames);

        juce::AudioBuffer<float> output (2, frames);
        rendered.read (output, 0, 0, frames);

        // Past the hum fit's fade-in: what is left beside the tone is the hum 20 dB down.
        double error = 0.0;
        // Also leaves out the last 6000 frames, a little more than the chain's total delay of
        // 5163.
        const int from = 48000, to = frames - 6000;
        for (int i = from; i < to; ++i)
            error += std::pow (output.getSample (0, i) - tone.getSample (0, i), 2.0);
        // Measured against the mean square of the hum, 0.1 squared over 2 or 0.005, so hum reduced
        // by 20 dB gives about -20. Misplaced audio shows up too: a tone one frame late leaves an
        // error of about 0.039 peak, which is roughly -8 dB and fails the limit.
        const double residualDb = 10.0 * std::log10 (error / (to - from) / (0.1 * 0.1 / 2.0));
        EXPECT_LT (residualDb, -19.0);
    }
}
