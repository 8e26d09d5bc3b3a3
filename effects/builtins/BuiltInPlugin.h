#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace varn
{
    /** The base of every effect the program carries itself (its own effects and the mda ports).

        A built-in effect is an ordinary juce::AudioPluginInstance: chains, lists and menus list
        it through getIdentifiers, describe it through describe (format "Varn", file or
        identifier "varn:" plus the identifier), make it with create, and save it through the
        parameter tree's XML (root "Settings").

        The base owns the parameter tree, optional input and output level parameters with their
        ramped gain stages, two peak meters that the audio thread raises and the editor takes by
        exchange, stereo buses whose layouts must match, and the editor factory. A subclass adds
        its parameters, its engine and prepareToPlay, releaseResources and processBlock, keeping
        the order: input level, input peak, engine, output level, output peak.

        Threads: parameters are written on the message thread and read on the audio thread
        through their raw atomics; the last gains belong to the audio thread. */
    class BuiltInPlugin : public juce::AudioPluginInstance
    {
    public:
        /** Which level parameters the base adds and applies. */
        struct Levels
        {
            bool input = true;          // "levelIn", applied by applyInputLevel
            bool output = true;         // "levelOut", applied by applyOutputLevel
            bool none = false;          // no level controls at all; overrides both flags
            float minimumDb = -24.0f;
            float maximumDb = 12.0f;
        };

        using ParameterLayout = juce::AudioProcessorValueTreeState::ParameterLayout;
        using EditorFactory = std::function<std::unique_ptr<juce::AudioProcessorEditor> (BuiltInPlugin&)>;

        ~BuiltInPlugin() override;

        //==============================================================================
        /** Every built-in identifier in menu order: the own effects, then the mda ports. */
        static const juce::StringArray& getIdentifiers();
        /** The canonical identifier for a name given in any case, or an empty string. */
        static juce::String getIdentifier (const juce::String& name);
        /** A new effect, or null for an unknown name. */
        static std::unique_ptr<BuiltInPlugin> create (const juce::String& name);
        /** The description of a name, made once by creating the effect and cached for the process
            (an unknown name caches an empty description). Any thread. */
        static juce::PluginDescription describe (const juce::String& name);

        /** Makes the built-in effects known to plug-in hosting (its host, lists and copies); once,
            at start-up, before any plug-in is created. */
        static void installInPluginHosting();

        /** Set once at start-up, before any effect exists; until then effects get the generic editor. */
        static EditorFactory editorFactory;

        //==============================================================================
        /** Appends the level parameters that `levels` asks for to an effect's own layout. */
        static ParameterLayout withLevels (ParameterLayout layout, Levels levels);

        /** Applies a level parameter (dB) to the whole buffer, ramping linearly from `lastGain`
            across the block when it moved; at unity the buffer is left alone. Audio thread. */
        static void applyLevel (std::atomic<float>* level, float& lastGain, juce::AudioBuffer<float>& buffer) noexcept;
        /** Raises `peak` to the buffer's largest absolute sample; a cleared buffer counts as 0. */
        static void keepPeak (std::atomic<float>& peak, const juce::AudioBuffer<float>& buffer) noexcept;

        //==============================================================================
        virtual juce::String getMaker() const;
        virtual juce::String getCategory() const;
        /** What an editor shows in place of the settings when the effect cannot do its work in
            this build; empty when it can. */
        virtual juce::String getUnavailableMessage() const     { return {}; }

        //==============================================================================
        /** The raw value of a parameter, null when there is none. */
        std::atomic<float>* value (const juce::String& id) const;
        /** A parameter's current real value, 0 when there is none. */
        float get (const juce::String& id) const;
        /** Sets a parameter by its real value, notifying the host. Message thread. */
        void set (const juce::String& id, float newValue);
        /** Every parameter to its default, each inside a change gesture. */
        void resetToDefaults();

        /** The id of a per-band parameter, bands counted from 1: band 1's "Freq" is "b1Freq". */
        static juce::String band (int number, const juce::String& name);

        void applyInputLevel (juce::AudioBuffer<float>& buffer) noexcept   { applyLevel (inputLevel, lastInputGain, buffer); }
        void applyOutputLevel (juce::AudioBuffer<float>& buffer) noexcept  { applyLevel (outputLevel, lastOutputGain, buffer); }

        //==============================================================================
        const juce::String getName() const override { return identifier; }
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        bool hasEditor() const override { return true; }
        juce::AudioProcessorEditor* createEditor() override;
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock& destData) override;
        void setStateInformation (const void* data, int sizeInBytes) override;
        bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
        void fillInPluginDescription (juce::PluginDescription& description) const override;

        using juce::AudioPluginInstance::processBlock;

    protected:
        BuiltInPlugin (juce::String identifier, ParameterLayout layout);
        BuiltInPlugin (juce::String identifier, ParameterLayout layout, Levels levels);

        //==============================================================================
        // Parameter makers shared by every built-in effect (ids carry version hint 1).

        /** A float parameter whose text is the value with `decimals` fixed decimals (0: the
            shortest general form). */
        static std::unique_ptr<juce::AudioParameterFloat> number (const juce::String& id, const juce::String& name,
                                                                  juce::NormalisableRange<float> range, float defaultValue,
                                                                  const juce::String& unit, int decimals);
        static std::unique_ptr<juce::AudioParameterBool> toggle (const juce::String& id, const juce::String& name);
        static std::unique_ptr<juce::AudioParameterChoice> choice (const juce::String& id, const juce::String& name,
                                                                   const juce::StringArray& choices, int defaultIndex);
    public:
        //==============================================================================
        const juce::String identifier;
        juce::AudioProcessorValueTreeState parameters;
        std::atomic<float> inputPeak { 0.0f }, outputPeak { 0.0f };
        juce::String inputLevelId, outputLevelId;

    protected:
        std::atomic<float>* inputLevel = nullptr;
        std::atomic<float>* outputLevel = nullptr;
        float lastInputGain = 1.0f, lastOutputGain = 1.0f;

    private:
        static std::map<juce::String, juce::PluginDescription> descriptionCache;
        static std::mutex descriptionLock;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BuiltInPlugin)
    };
}
