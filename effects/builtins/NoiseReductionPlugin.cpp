/*
 * Runs the spectral noise reduction engine as an effect and looks after its noise profile. A new
 * instance starts from the profile last learned in the program; learning replaces both that shared
 * profile and the instance's own, while restored state touches only the instance's own. Profile
 * changes go through setProfile, which updates the kept copy and the engine together under one
 * spin lock. The audio path only tries that lock, and it reads the settings afresh from the
 * parameter atomics for each block it processes.
 */
#include "effects/builtins/NoiseReductionPlugin.h"

#include "processing/analysis/Generator.h"
#include "document/XmlParser.h"
#include "document/Localization.h"

#include <mutex>

namespace varn
{
    namespace
    {
        using Profile = NoiseReductionPlugin::Profile;

        // Larger than any profile text (64 channels take about 175 kB); a bigger file is not ours.
        constexpr juce::int64 largestProfileFile = 1 << 20;

        /** The profile last learned anywhere in the program, as kept in the data folder's
            "Learned Noise.txt": read on first use, replaced by every learning. It is read
            again when the data folder has moved since. */
        class LearnedNoise
        {
        public:
            // Returns a copy, so a later replace() cannot change what the caller holds. A missing
            // or oversized file gives an empty profile, and that result is cached as well: the
            // file is not looked at again while its path stays the same.
            Profile get()
            {
                const std::lock_guard<std::mutex> hold (mutex);
                const auto file = NoiseReductionPlugin::getLearnedNoiseFile();

                if (! known || file != source)
                {
                    // The size test comes before the load, so an oversized file is not read into
                    // memory.
                    profile = file.existsAsFile() && file.getSize() <= largestProfileFile
                                ? Profile::fromString (file.loadFileAsString())
                                : Profile {};
                    source = file;
                    known = true;
                }

                return profile;
            }

            void replace (const Profile& learned)
            {
                const std::lock_guard<std::mutex> hold (mutex);
                source = NoiseReductionPlugin::getLearnedNoiseFile();
                profile = learned;
                // With source and known both set, get() answers from memory and does not depend on
                // the write below.
                known = true;

                // Kept for later runs; a failed write leaves this run's profile in place.
                source.getParentDirectory().createDirectory();
                source.replaceWithText (learned.toString(), false, false, "\r\n");
            }

        private:
            std::mutex mutex;
            juce::File source;
            bool known = false;
            Profile profile;
        };

        LearnedNoise& learnedNoise()
        {
            // Built at the first call, which the language runs once even when threads race for it,
            // and then shared by the effect's instances.
            static LearnedNoise instance;
            return instance;
        }

        // The shortest stretch of noise worth a profile, as the message to the user says.
        constexpr double shortestNoiseSeconds = 0.2;
    }

    std::function<bool (juce::AudioBuffer<float>&, double&, juce::String&)> NoiseReductionPlugin::getSelectedAudio;

    juce::File NoiseReductionPlugin::getLearnedNoiseFile()
    {
        return Generator::getVarnDataDirectory().getChildFile ("Learned Noise.txt");
    }

    BuiltInPlugin::ParameterLayout NoiseReductionPlugin::makeLayout()
    {
        // These ids are also the keys of the value() lookups in the constructor and of the saved
        // parameter state, so a renamed id has to change in the constructor too and no longer
        // matches older states.
        ParameterLayout layout;
        layout.add (number ("reduction", "Reduction", { 0.0f, 40.0f, 0.1f }, 15.0f, "dB", 1));
        layout.add (number ("threshold", "Threshold", { -6.0f, 6.0f, 0.1f }, 0.0f, "dB", 1));
        layout.add (number ("attack", "Attack", { 5.0f, 150.0f, 1.0f }, 20.0f, "ms", 0));
        layout.add (number ("release", "Release", { 5.0f, 150.0f, 1.0f }, 50.0f, "ms", 0));
        layout.add (toggle ("preserveAttacks", "Preserve Attacks"));
        layout.add (toggle ("noiseOnly", "Noise Only"));
        return layout;
    }

    NoiseReductionPlugin::NoiseReductionPlugin()
        : BuiltInPlugin ("Broadband Noise Reduction", makeLayout())
    {
        reduction = value ("reduction");
        threshold = value ("threshold");
        attack = value ("attack");
        release = value ("release");
        preserveAttacks = value ("preserveAttacks");
        noiseOnly = value ("noiseOnly");
        // Only a starting point: setStateInformation replaces it when the state carries a profile
        // of its own.
        setProfile (learnedNoise().get());
        setLatencySamples (BroadbandNoiseReduction::latency);
    }

    BroadbandNoiseReduction::Settings NoiseReductionPlugin::getSettings() const
    {
        BroadbandNoiseReduction::Settings s;
        s.reduction = reduction->load (std::memory_order_relaxed);
        s.threshold = threshold->load (std::memory_order_relaxed);
        s.attack = attack->load (std::memory_order_relaxed);
        s.release = release->load (std::memory_order_relaxed);
        // Toggles arrive as floats, so 0.5 divides off from on.
        s.preserveAttacks = preserveAttacks->load (std::memory_order_relaxed) > 0.5f;
        s.noiseOnly = noiseOnly->load (std::memory_order_relaxed) > 0.5f;
        return s;
    }

    //==============================================================================
    bool NoiseReductionPlugin::learnFromSelection (juce::String& error)
    {
        // Leaves error untouched, which is how the caller tells "nothing to ask" from a refusal
        // with a reason.
        if (! getSelectedAudio)
            return false;

        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        if (! getSelectedAudio (audio, rate, error))
            return false;

        auto learned = BroadbandNoiseReduction::learn (audio, rate);
        // Both tests are needed before anything is stored: a rejected selection leaves the shared
        // profile, its file and the engine as they were.
        if (learned.isEmpty() || learned.seconds < shortestNoiseSeconds)
        {
            error = tr ("Select at least a fifth of a second of the noise alone, then Learn.");
            return false;
        }

        // The shared copy has to be taken first, because the next line moves the profile away.
        learnedNoise().replace (learned);
        setProfile (std::move (learned));
        return true;
    }

    NoiseReductionPlugin::Profile NoiseReductionPlugin::getProfile() const
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        return profile;
    }

    void NoiseReductionPlugin::setProfile (Profile newProfile)
    {
        {
            const juce::SpinLock::ScopedLockType hold (lock);
            // Copied before the move, so that getProfile can answer without asking the engine.
            profile = newProfile;
            engine.setProfile (std::move (newProfile));
        }

        // Called after the inner scope has released the lock. JUCE's spin lock is not re-entrant,
        // so a listener that answered by asking for the state on this thread would otherwise wait
        // for ever in getProfile.
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
    }

    //==============================================================================
    void NoiseReductionPlugin::prepareToPlay (double sampleRate, int)
    {
        // Waits for the lock rather than trying it, since preparing must not be skipped.
        // getSettings takes no lock and can be called while it is held.
        const juce::SpinLock::ScopedLockType hold (lock);
        engine.setSettings (getSettings());
        // The engine is given at least one channel, even when the main input bus has none.
        engine.prepare (sampleRate, std::max (1, getMainBusNumInputChannels()));
    }

    void NoiseReductionPlugin::reset()
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        engine.reset();
    }

    void NoiseReductionPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    {
        juce::ScopedNoDenormals noDenormals;
        applyInputLevel (buffer);
        keepPeak (inputPeak, buffer);

        // While the message thread replaces the profile or prepares, the block passes as it is.
        const juce::SpinLock::ScopedTryLockType engineLock (lock);
        // Only the engine is skipped when the lock is taken; the input and output levels and both
        // peak meters still run, so the gain does not jump for that block.
        if (engineLock.isLocked())
        {
            engine.setSettings (getSettings());
            engine.process (buffer, 0, buffer.getNumSamples());
        }

        applyOutputLevel (buffer);
        keepPeak (outputPeak, buffer);
    }

    //==============================================================================
    void NoiseReductionPlugin::getStateInformation (juce::MemoryBlock& destData)
    {
        if (auto xml = parameters.copyState().createXml())
        {
            // The profile travels as an extra attribute on the root element of the parameter
            // state. getProfile takes the lock itself, so it must not be held here.
            xml->setAttribute ("noiseProfile", getProfile().toString());
            copyXmlToBinary (*xml, destData);
        }
    }

    void NoiseReductionPlugin::setStateInformation (const void* data, int sizeInBytes)
    {
        const auto xml = XmlParser::parsePluginState (data, (size_t) sizeInBytes);
        // State that does not parse or has another root tag changes nothing, neither parameters
        // nor profile.
        if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
            return;

        // Read first, then removed, so that the profile text does not become a property of the
        // live parameter tree.
        auto restored = Profile::fromString (xml->getStringAttribute ("noiseProfile"));
        xml->removeAttribute ("noiseProfile");
        parameters.replaceState (juce::ValueTree::fromXml (*xml));

        // An empty or unreadable profile keeps the one in use.
        if (! restored.isEmpty())
            setProfile (std::move (restored));
    }
}
