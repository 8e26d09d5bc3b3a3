#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace varn
{
    /** Runs one plug-in over every channel of a document, whatever layouts the plug-in takes.

        The channels are planned as one multichannel layout, as stereo pairs and mono channels,
        or as a mix; every route after the first runs on a copy of the plug-in (multi-mono),
        and channels that no route takes pass through dry. The copies follow the main plug-in's
        parameters and state. The main plug-in belongs to the caller and must outlive the runner.

        Threads: `process` runs on the audio thread or a render thread and only try-locks the
        runner's lock, leaving the block dry when it is busy; it allocates nothing. Every other
        operation belongs to the thread that the plug-in's format allows set-up on (the message
        thread for hosted plug-ins). The insert chain's lock is always taken before this one. */
    class MultichannelPlugin final : public juce::AudioProcessorListener,
                                     private juce::AsyncUpdater
    {
    public:
        using ChannelType = juce::AudioChannelSet::ChannelType;
        using CopyFactory = std::function<std::unique_ptr<juce::AudioPluginInstance>()>;
        using LayoutTest = std::function<bool (const juce::AudioChannelSet&)>;

        /** One instance's layout, and for each channel of the layout (in its order) the
            document channel that feeds it; a channel may feed two sides of a layout. */
        struct Route
        {
            juce::AudioChannelSet set;
            std::vector<int> channels;

            bool operator== (const Route& other) const { return set == other.set && channels == other.channels; }
        };

        /** `makeCopy` makes one more instance of the plug-in, or null; it may be empty. */
        MultichannelPlugin (juce::AudioPluginInstance& plugin, CopyFactory makeCopy);
        ~MultichannelPlugin() override;

        //==============================================================================
        /** Plans the routes for the channels and installs an instance per route. */
        void setChannels (int numChannels, std::vector<ChannelType> types);
        void prepare (double sampleRate, int blockSize);
        void release();
        void reset();
        void setNonRealtime (bool nonRealtime);

        /** The largest latency of any instance, in samples. */
        int getLatencySamples() const;

        /** Processes the document channels of the range in place. Audio thread; never blocks. */
        void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

        /** The routing in words for three or more channels ("As 5 channels (LFE dry)"); empty
            for one or two channels. */
        juce::String describe() const;

        /** The routes for n channels with those speaker types, given which layouts the plug-in
            takes. */
        static std::vector<Route> plan (const LayoutTest& supports, int numChannels, const std::vector<ChannelType>& types);

        //==============================================================================
        int getNumInstances() const;
        /** The instance's processor: the main plug-in for 0, a copy after it; null past the end. */
        juce::AudioPluginInstance* getInstance (int index) const;
        /** The installed routes, in order. */
        std::vector<Route> getRoutes() const;

        //==============================================================================
        void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;

    private:
        struct Instance
        {
            juce::AudioPluginInstance* processor = nullptr;
            std::unique_ptr<juce::AudioPluginInstance> copy;
            juce::AudioChannelSet set;
            std::vector<int> channels;
            std::vector<std::pair<int, std::vector<int>>> outputs;
            juce::AudioBuffer<float> buffer;
            int bufferChannels = 0, bufferSamples = 0; // what `buffer` was sized for
            // The route is a run of document channels the plug-in takes as they stand (in and
            // out): it processes them in place, without the work buffer. -1 when not.
            int inPlaceFirst = -1;
            bool prepared = false;
        };

        void handleAsyncUpdate() override;
        void copyStateToCopies();
        bool supports (const juce::AudioChannelSet& set) const;
        void install (const std::vector<Route>& routes, std::vector<std::unique_ptr<juce::AudioPluginInstance>>& pool);
        void prepareInstance (Instance& instance, double rate, int size);
        juce::String channelName (int channel) const;

        juce::AudioPluginInstance& plugin;
        CopyFactory makeCopy;
        std::vector<std::unique_ptr<Instance>> instances;
        std::vector<ChannelType> channelTypes;
        int numChannels = 2;
        double sampleRate = 0;
        int blockSize = 512;
        bool nonRealtime = false;
        juce::MidiBuffer midi;
        juce::CriticalSection lock;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultichannelPlugin)
    };
}
