#pragma once

#include "effects/builtins/BuiltInPlugin.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace varn
{
    /** The common base of the ports of the mda effects: a built-in plug-in with the maker "mda",
        input and output level controls after the port's own parameters, and a block driver
        that refreshes the port's coefficients once per block and hands it a left and a right
        channel (a mono block runs as two equal channels and takes their mean).

        A port implements `update()` (parameters to coefficients), `resetState()` (clears what
        it carries from sample to sample) and `process()` (the per-sample work). Ports are made
        only through `create`, by their table name; each port class is private to its file.

        Everything but the parameters' atomic values and the sample-rate cell belongs to the
        thread that renders audio through the port. */
    class MdaPlugin : public BuiltInPlugin
    {
    public:
        /** A rate shared with the parameters' text functions: 44100 until the port is prepared. */
        using SampleRateCell = std::shared_ptr<std::atomic<double>>;

        MdaPlugin (const juce::String& name, const char* category,
                   juce::AudioProcessorValueTreeState::ParameterLayout layout, SampleRateCell sampleRateCell);

        //==============================================================================
        /** The names of all ports, "mda Ambience" to "mda Vocoder". */
        static const juce::StringArray& getNames();

        /** A new port whose table name equals `name` exactly, or null. */
        static std::unique_ptr<MdaPlugin> create (const juce::String& name);

        //==============================================================================
        void prepareToPlay (double sampleRate, int maximumBlockSize) override;
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
        using BuiltInPlugin::processBlock;
        double getTailLengthSeconds() const override { return tailLength; }
        void reset() override { resetState(); }
        bool isBusesLayoutSupported (const BusesLayout& layout) const override;
        juce::String getMaker() const override { return "mda"; }
        juce::String getCategory() const override { return category; }

        //==============================================================================
        // Parameter builders of the ports' layouts; every id has version 1.
        using Parameter = std::unique_ptr<juce::RangedAudioParameter>;
        using ToText = std::function<juce::String (float)>;
        using FromText = std::function<float (const juce::String&)>;

        /** A continuous linear value shown with `decimals` places. */
        static Parameter number (const juce::String& id, const juce::String& name, float min, float max,
                                 float defaultValue, const juce::String& unit, int decimals);
        /** As `number`, over a skewed range. */
        static Parameter skewed (const juce::String& id, const juce::String& name, float min, float max,
                                 float defaultValue, const juce::String& unit, int decimals, float skew,
                                 bool symmetric);
        static Parameter toggle (const juce::String& id, const juce::String& name, bool defaultValue);
        static Parameter choice (const juce::String& id, const juce::String& name,
                                 const juce::StringArray& items, int defaultIndex);
        /** A raw 0 to 1 setting shown as the quantity it stands for; typed text goes through
            `fromText` (limited to 0 to 1) when there is one. */
        static Parameter shown (const juce::String& id, const juce::String& name, float defaultValue,
                                const juce::String& unit, ToText toText, FromText fromText = {});

        /** A new cell holding 44100. */
        static SampleRateCell makeSampleRateCell();

    protected:
        //==============================================================================
        virtual void update() = 0;
        virtual void resetState() = 0;
        virtual void process (float* left, float* right, int n) = 0;

        // Parameters by their place in the port's layout (the ports keep an enum beside it),
        // so the audio thread never looks an id up.

        /** The raw value: the plain value, a choice's index, 0 or 1 for a toggle. */
        float raw (int parameter) const noexcept { return rawValues[(size_t) parameter]->load (std::memory_order_relaxed); }
        /** A choice's index: the raw value rounded. */
        int index (int parameter) const noexcept { return juce::roundToInt (raw (parameter)); }
        /** The parameter's own 0 to 1 position. */
        float normalised (int parameter) const;
        /** The processor's sample rate, or 44100 when it is not above 0. */
        double currentRate() const;

        double tailLength = 0.0;

    private:
        const char* category;
        SampleRateCell sampleRateCell;
        juce::AudioBuffer<float> monoScratch;
        std::vector<std::atomic<float>*> rawValues;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MdaPlugin)
    };

    //==============================================================================
    // The ports' factories, one per source file.
    std::unique_ptr<MdaPlugin> createMdaAmbience();
    std::unique_ptr<MdaPlugin> createMdaBandisto();
    std::unique_ptr<MdaPlugin> createMdaBeatBox();
    std::unique_ptr<MdaPlugin> createMdaCombo();
    std::unique_ptr<MdaPlugin> createMdaDeEss();
    std::unique_ptr<MdaPlugin> createMdaDegrade();
    std::unique_ptr<MdaPlugin> createMdaDelay();
    std::unique_ptr<MdaPlugin> createMdaDetune();
    std::unique_ptr<MdaPlugin> createMdaDither();
    std::unique_ptr<MdaPlugin> createMdaDubDelay();
    std::unique_ptr<MdaPlugin> createMdaDynamics();
    std::unique_ptr<MdaPlugin> createMdaEnvelope();
    std::unique_ptr<MdaPlugin> createMdaImage();
    std::unique_ptr<MdaPlugin> createMdaLeslie();
    std::unique_ptr<MdaPlugin> createMdaLimiter();
    std::unique_ptr<MdaPlugin> createMdaLooplex();
    std::unique_ptr<MdaPlugin> createMdaLoudness();
    std::unique_ptr<MdaPlugin> createMdaMultiBand();
    std::unique_ptr<MdaPlugin> createMdaOverdrive();
    std::unique_ptr<MdaPlugin> createMdaRePsycho();
    std::unique_ptr<MdaPlugin> createMdaRezFilter();
    std::unique_ptr<MdaPlugin> createMdaRingMod();
    std::unique_ptr<MdaPlugin> createMdaRoundPan();
    std::unique_ptr<MdaPlugin> createMdaShepard();
    std::unique_ptr<MdaPlugin> createMdaSplitter();
    std::unique_ptr<MdaPlugin> createMdaStereo();
    std::unique_ptr<MdaPlugin> createMdaSubSynth();
    std::unique_ptr<MdaPlugin> createMdaTalkBox();
    std::unique_ptr<MdaPlugin> createMdaTestTone();
    std::unique_ptr<MdaPlugin> createMdaThruZero();
    std::unique_ptr<MdaPlugin> createMdaTracker();
    std::unique_ptr<MdaPlugin> createMdaTransient();
    std::unique_ptr<MdaPlugin> createMdaVocInput();
    std::unique_ptr<MdaPlugin> createMdaVocoder();
}
