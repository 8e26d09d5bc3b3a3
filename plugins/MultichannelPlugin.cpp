/*
 * Runs one plug-in over a document of any channel count by splitting the channels into routes,
 * each with a speaker set and the document channels that feed it. setChannels plans the routes,
 * gives the first to the plug-in itself and a copy to each further one, and installs them as
 * instances; prepare sizes their buffers, and process feeds them. As a listener on the plug-in,
 * the object passes its parameter and state changes on to the copies. One lock guards the
 * instances. The audio path only tries that lock, so a change of set-up lets audio through
 * unprocessed instead of stalling it.
 */
#include "plugins/MultichannelPlugin.h"

#include "document/Localization.h"
#include "document/Speakers.h"

#include <algorithm>
#include <optional>

namespace varn
{
    namespace
    {
        using ChannelType = juce::AudioChannelSet::ChannelType;
        using Route = MultichannelPlugin::Route;

        // plan takes the pairs in this order, so the first one present goes to the plug-in itself
        // and the later ones to copies. A channel without its partner falls through to a route of
        // its own.
        constexpr std::pair<ChannelType, ChannelType> stereoPairs[] = {
            { juce::AudioChannelSet::left, juce::AudioChannelSet::right },
            { juce::AudioChannelSet::leftCentre, juce::AudioChannelSet::rightCentre },
            { juce::AudioChannelSet::leftSurround, juce::AudioChannelSet::rightSurround },
            { juce::AudioChannelSet::leftSurroundSide, juce::AudioChannelSet::rightSurroundSide },
            { juce::AudioChannelSet::leftSurroundRear, juce::AudioChannelSet::rightSurroundRear },
            { juce::AudioChannelSet::wideLeft, juce::AudioChannelSet::wideRight },
            { juce::AudioChannelSet::topFrontLeft, juce::AudioChannelSet::topFrontRight },
            { juce::AudioChannelSet::topSideLeft, juce::AudioChannelSet::topSideRight },
            { juce::AudioChannelSet::topRearLeft, juce::AudioChannelSet::topRearRight },
            { juce::AudioChannelSet::bottomFrontLeft, juce::AudioChannelSet::bottomFrontRight },
            { juce::AudioChannelSet::proximityLeft, juce::AudioChannelSet::proximityRight },
        };

        // Low-frequency channels are handled apart: plan tries a layout without them first, and
        // leaves them out when it splits into pairs and single channels.
        bool isLfe (ChannelType type) { return type == juce::AudioChannelSet::LFE || type == juce::AudioChannelSet::LFE2; }

        // Without mono support the channel feeds both sides of a stereo instance. process later
        // averages the two outputs back into that one channel, which keeps the level: 0.5 on both
        // sides gives 0.5 again.
        void planMono (const MultichannelPlugin::LayoutTest& supports, int c, std::vector<Route>& routes)
        {
            if (supports (juce::AudioChannelSet::mono()))
                routes.push_back ({ juce::AudioChannelSet::mono(), { c } });
            else
                routes.push_back ({ juce::AudioChannelSet::stereo(), { c, c } });
        }

        // Two mono instances are used only if stereo is refused and mono accepted. If both are
        // refused, the stereo route stays, and prepareInstance leaves the plug-in in the layout it
        // has.
        void planPair (const MultichannelPlugin::LayoutTest& supports, int a, int b, std::vector<Route>& routes)
        {
            if (! supports (juce::AudioChannelSet::stereo()) && supports (juce::AudioChannelSet::mono()))
            {
                routes.push_back ({ juce::AudioChannelSet::mono(), { a } });
                routes.push_back ({ juce::AudioChannelSet::mono(), { b } });
            }
            else
            {
                routes.push_back ({ juce::AudioChannelSet::stereo(), { a, b } });
            }
        }

        // One route over a speaker set, each of its channels fed by the first document channel
        // of that speaker type.
        Route routeFor (const juce::AudioChannelSet& set, const std::vector<ChannelType>& types)
        {
            // The position in the list is the plug-in's channel and the value is the document's.
            // For a document ordered left, centre, right, the set lists left, right, centre, so
            // the route is 0, 2, 1. Each type of the set must occur in types, which holds for the
            // sets that plan builds from them.
            Route route { set, {} };
            for (auto type : set.getChannelTypes())
                route.channels.push_back ((int) (std::find (types.begin(), types.end(), type) - types.begin()));
            return route;
        }

        // Starts from the processor's present layout to keep its number of buses, since JUCE
        // refuses a layout with another count.
        juce::AudioProcessor::BusesLayout layoutWith (const juce::AudioProcessor& processor, const juce::AudioChannelSet& set)
        {
            // The set goes on the main buses; any further bus (a side chain) is switched off.
            auto layout = processor.getBusesLayout();
            for (auto* buses : { &layout.inputBuses, &layout.outputBuses })
                for (int i = 0; i < buses->size(); ++i)
                    buses->getReference (i) = i == 0 ? set : juce::AudioChannelSet::disabled();
            return layout;
        }

        // The layout the processor takes for the set: the set itself or, for mono and stereo,
        // the same number of discrete channels (JUCE's LV2 host describes plain ports that
        // way); null when it takes neither.
        std::optional<juce::AudioProcessor::BusesLayout> acceptedLayout (const juce::AudioProcessor& processor,
                                                                         const juce::AudioChannelSet& set)
        {
            // The set goes on the first input and the first output bus, so a processor that lacks
            // either, such as an instrument without audio input, cannot be used.
            if (processor.getBusCount (true) < 1 || processor.getBusCount (false) < 1)
                return std::nullopt;
            auto layout = layoutWith (processor, set);
            if (processor.checkBusesLayoutSupported (layout))
                return layout;
            if (set.size() <= 2)
            {
                layout = layoutWith (processor, juce::AudioChannelSet::discreteChannels (set.size()));
                if (processor.checkBusesLayoutSupported (layout))
                    return layout;
            }
            return std::nullopt;
        }
    }

    //==============================================================================
    MultichannelPlugin::MultichannelPlugin (juce::AudioPluginInstance& p, CopyFactory factory)
        : plugin (p), makeCopy (std::move (factory))
    {
        plugin.addListener (this);
    }

    MultichannelPlugin::~MultichannelPlugin()
    {
        cancelPendingUpdate();
        plugin.removeListener (this);
        const juce::ScopedLock sl (lock);
        // Only the copies are owned here. The first instance points to the plug-in passed to the
        // constructor, which must outlive this object.
        for (auto& instance : instances)
            if (instance->copy != nullptr)
                instance->copy->releaseResources();
        instances.clear();
    }

    //==============================================================================
    std::vector<Route> MultichannelPlugin::plan (const LayoutTest& supports, int n, const std::vector<ChannelType>& types)
    {
        // Prefers one instance for the whole layout and splits only when the plug-in refuses it.
        // Take left, right, centre, LFE and two surrounds: with 5.0 accepted there is one route 0,
        // 1, 2, 4, 5. With stereo and mono only, there are the pairs 0, 1 and 4, 5 and the single
        // channel 2, and channel 3 stays dry. A document channel is never in two routes, which
        // process relies on.
        std::vector<Route> routes;
        if (n < 1)
            return routes;
        if (n == 1)
        {
            planMono (supports, 0, routes);
            return routes;
        }
        if (n == 2)
        {
            planPair (supports, 0, 1, routes);
            return routes;
        }

        // Speaker types count only if there is one for each channel and they form a layout;
        // otherwise the channels are treated as unnamed below.
        if ((int) types.size() == n && Speakers::isLayout (types))
        {
            juce::Array<ChannelType> withoutLfe, all;
            for (auto t : types)
            {
                all.add (t);
                if (! isLfe (t))
                    withoutLfe.add (t);
            }
            for (const auto& candidate : { juce::AudioChannelSet::channelSetWithChannels (withoutLfe),
                                           juce::AudioChannelSet::channelSetWithChannels (all) })
            {
                // Sets of one or two channels are left to the pair and mono routes below. For 2.1,
                // the set without LFE has size 2 and is passed over, but the full set of 3 is
                // still tried.
                if (candidate.size() >= 3 && supports (candidate))
                {
                    routes.push_back (routeFor (candidate, types));
                    return routes;
                }
            }

            // Marking the LFE channels as taken in advance keeps them out of both loops below.
            std::vector<bool> taken ((size_t) n, false);
            for (int c = 0; c < n; ++c)
                taken[(size_t) c] = isLfe (types[(size_t) c]);
            const auto firstOf = [&] (ChannelType type)
            {
                const auto it = std::find (types.begin(), types.end(), type);
                return it == types.end() ? -1 : (int) (it - types.begin());
            };
            for (const auto& [leftType, rightType] : stereoPairs)
            {
                const int l = firstOf (leftType), r = firstOf (rightType);
                if (l >= 0 && r >= 0 && ! taken[(size_t) l] && ! taken[(size_t) r])
                {
                    planPair (supports, l, r, routes);
                    taken[(size_t) l] = taken[(size_t) r] = true;
                }
            }
            // What is left is the centre and any channel whose partner is missing.
            for (int c = 0; c < n; ++c)
                if (! taken[(size_t) c])
                    planMono (supports, c, routes);
            return routes;
        }

        const auto discrete = juce::AudioChannelSet::discreteChannels (n);
        if (supports (discrete))
        {
            Route route { discrete, {} };
            for (int c = 0; c < n; ++c)
                route.channels.push_back (c);
            routes.push_back (std::move (route));
            return routes;
        }
        // Neighbours are paired by index: five channels give 0, 1 and 2, 3, and the last one goes
        // alone.
        for (int c = 0; c + 1 < n; c += 2)
            planPair (supports, c, c + 1, routes);
        if (n % 2 == 1)
            planMono (supports, n - 1, routes);
        return routes;
    }

    bool MultichannelPlugin::supports (const juce::AudioChannelSet& set) const
    {
        return acceptedLayout (plugin, set).has_value();
    }

    //==============================================================================
    void MultichannelPlugin::setChannels (int count, std::vector<ChannelType> types)
    {
        // Works in three stages: the old instances are taken apart under the lock, routes and
        // copies are made without it because loading a plug-in can be slow, and the result is
        // installed under it again. Existing copies go to the pool, so changing the channel count
        // loads only the copies still lacking.
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> pool;
        double rate;
        int size;
        {
            const juce::ScopedLock sl (lock);
            numChannels = count;
            channelTypes = std::move (types);
            for (auto& instance : instances)
                if (instance->copy != nullptr)
                    pool.push_back (std::move (instance->copy));
            // With no instances, process leaves the audio as it is until install has run.
            instances.clear();
            // Asked below while inactive, since an active plug-in cannot answer for other layouts.
            plugin.releaseResources();
            rate = sampleRate;
            size = blockSize;
        }

        const auto routes = plan ([this] (const juce::AudioChannelSet& set) { return supports (set); },
                                  count, channelTypes);

        // The first route uses the plug-in itself, so three routes need two copies. The test for
        // no routes must come before the subtraction, which would wrap to a huge unsigned number.
        if (makeCopy && ! routes.empty() && pool.size() < routes.size() - 1)
        {
            juce::MemoryBlock state;
            plugin.getStateInformation (state);
            while (pool.size() < routes.size() - 1)
            {
                // When no further copy can be made, the loop ends and install works with those
                // there are.
                auto copy = makeCopy();
                if (copy == nullptr)
                    break;
                // Before the first prepare no rate is known, so 48000 stands in. install prepares
                // the copy again once there is a real one.
                copy->prepareToPlay (rate > 0 ? rate : 48000.0, size);
                if (state.getSize() > 0)
                    copy->setStateInformation (state.getData(), (int) state.getSize());
                // A state may miss parameters set since the plug-in last ran (JUCE's LV2 host).
                const auto& from = plugin.getParameters();
                const auto& to = copy->getParameters();
                // Values are matched by index, and the smaller count bounds the loop in case the
                // copy lists fewer parameters.
                for (int i = 0; i < juce::jmin (from.size(), to.size()); ++i)
                    to[i]->setValue (from[i]->getValue());
                pool.push_back (std::move (copy));
            }
        }

        {
            const juce::ScopedLock sl (lock);
            install (routes, pool);
        }
        // Copies that the new routes do not need are released and destroyed outside the lock, so
        // process does not miss a block for it.
        for (auto& spare : pool)
            if (spare != nullptr)
                spare->releaseResources();
        pool.clear();
    }

    void MultichannelPlugin::install (const std::vector<Route>& routes, std::vector<std::unique_ptr<juce::AudioPluginInstance>>& pool)
    {
        // The caller holds the lock. Route 0 goes to the plug-in and route j to copy j - 1 of the
        // pool, so if copies run short it is the last routes that drop out.
        for (size_t j = 0; j < routes.size(); ++j)
        {
            auto instance = std::make_unique<Instance>();
            if (j == 0)
            {
                instance->processor = &plugin;
            }
            else
            {
                if (j - 1 >= pool.size())
                    break; // no copy: the rest of the routes pass dry
                instance->copy = std::move (pool[j - 1]);
                instance->processor = instance->copy.get();
            }
            instance->set = routes[j].set;
            instance->channels = routes[j].channels;
            // Groups the plug-in's output positions by document channel. A pair 4, 5 gives two
            // entries with one position each; a doubled channel 2, 2 gives one entry with
            // positions 0 and 1, which process averages.
            for (int p = 0; p < (int) instance->channels.size(); ++p)
            {
                const int c = instance->channels[(size_t) p];
                auto it = std::find_if (instance->outputs.begin(), instance->outputs.end(), [c] (const auto& o) { return o.first == c; });
                if (it == instance->outputs.end())
                    instance->outputs.push_back ({ c, { p } });
                else
                    it->second.push_back (p);
            }
            // Without a rate yet, prepare does this later for all instances.
            if (sampleRate > 0)
                prepareInstance (*instance, sampleRate, blockSize);
            instances.push_back (std::move (instance));
        }
        // Entries moved into instances are now null; removing them leaves just the spares for the
        // caller.
        pool.erase (std::remove (pool.begin(), pool.end(), nullptr), pool.end());
    }

    void MultichannelPlugin::prepareInstance (Instance& instance, double rate, int size)
    {
        // The caller holds the lock, and may be preparing the instance for the first time or
        // again. Releasing comes first, because a plug-in must be inactive to change its layout,
        // and the layout comes before prepareToPlay, which needs the final channel count.
        auto& p = *instance.processor;
        p.releaseResources();
        if (const auto layout = acceptedLayout (p, instance.set))
            p.setBusesLayout (*layout);
        p.setNonRealtime (nonRealtime);
        p.setRateAndBufferSizeDetails (rate, size);
        // Some formats rebuild the plug-in here from a state that misses parameters set since
        // it last ran (JUCE's LV2 host does): they are set again afterwards.
        std::vector<float> values;
        for (auto* parameter : p.getParameters())
            values.push_back (parameter->getValue());
        p.prepareToPlay (rate, size);
        const auto& parameters = p.getParameters();
        for (int i = 0; i < juce::jmin (parameters.size(), (int) values.size()); ++i)
            if (parameters[i]->getValue() != values[(size_t) i])
                parameters[i]->setValue (values[(size_t) i]);
        instance.prepared = true;

        // processBlock uses the same channels for input and output, so the buffer must hold the
        // larger of the two, and the route as well. A route of one channel on a plug-in with two
        // outputs needs two.
        const int channels = juce::jmax ((int) instance.channels.size(), p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
        // Compared with the recorded size, not with the buffer's own, because process shortens the
        // buffer for a last chunk.
        if (channels != instance.bufferChannels || size != instance.bufferSamples)
        {
            instance.buffer.setSize (channels, size);
            instance.bufferChannels = channels;
            instance.bufferSamples = size;
        }
        else
        {
            instance.buffer.setSize (channels, size, false, false, true); // back from a short chunk
        }

        // The value -1 sends process through the work buffer.
        instance.inPlaceFirst = -1;
        const int routeSize = (int) instance.channels.size();
        // Searches for the first neighbour that is not one higher; finding none means an unbroken
        // run. Channels 4, 5 qualify, but 0, 2, 1 and a doubled 2, 2 do not. Only a run can be
        // handed over as a slice of the document's own channel pointers.
        const bool consecutive = routeSize > 0 && std::adjacent_find (instance.channels.begin(), instance.channels.end(),
                                                                      [] (int a, int b) { return b != a + 1; }) == instance.channels.end();
        // Below 32 channels a buffer refers to outside channels without allocating.
        if (consecutive && routeSize < 32 && channels == routeSize
            && p.getTotalNumInputChannels() == routeSize && p.getTotalNumOutputChannels() == routeSize)
            instance.inPlaceFirst = instance.channels.front();

        // A host's or plug-in's first block after preparation may allocate (JUCE's VST3 host
        // sizes its bus tables then): one silent block here keeps that off the audio thread.
        instance.buffer.clear();
        midi.clear();
        p.processBlock (instance.buffer, midi);
        midi.clear();
        instance.buffer.clear();
    }

    void MultichannelPlugin::prepare (double rate, int size)
    {
        const juce::ScopedLock sl (lock);
        // Kept for later: install prepares new instances with these values, and setChannels uses
        // them for new copies.
        sampleRate = rate;
        blockSize = size;
        for (auto& instance : instances)
            prepareInstance (*instance, rate, size);
    }

    void MultichannelPlugin::release()
    {
        const juce::ScopedLock sl (lock);
        for (auto& instance : instances)
        {
            instance->processor->releaseResources();
            // The instance keeps its route and buffer. copyStateToCopies reads this flag to
            // prepare a released copy before giving it a state.
            instance->prepared = false;
        }
    }

    void MultichannelPlugin::reset()
    {
        const juce::ScopedLock sl (lock);
        for (auto& instance : instances)
            instance->processor->reset();
    }

    void MultichannelPlugin::setNonRealtime (bool offline)
    {
        const juce::ScopedLock sl (lock);
        // Remembered as well as applied, because prepareInstance sets it on instances that come
        // later.
        nonRealtime = offline;
        for (auto& instance : instances)
            instance->processor->setNonRealtime (offline);
    }

    int MultichannelPlugin::getLatencySamples() const
    {
        const juce::ScopedLock sl (lock);
        // The instances run side by side, so the slowest one determines the figure; with none it
        // is 0.
        int latency = 0;
        for (auto& instance : instances)
            latency = juce::jmax (latency, instance->processor->getLatencySamples());
        return latency;
    }

    //==============================================================================
    void MultichannelPlugin::process (juce::AudioBuffer<float>& buffer, int start, int n)
    {
        // The audio thread must not wait. If the lock is taken, the whole block passes through
        // unchanged.
        const juce::ScopedTryLock sl (lock);
        if (! sl.isLocked() || n <= 0)
            return;

        const int documentChannels = buffer.getNumChannels();
        // Since routes share no document channel, no instance reads what another has just written,
        // and a channel in no route keeps its audio.
        for (auto& instance : instances)
        {
            auto& work = instance->buffer;
            // The capacity is the step of the loops below, so an instance whose buffer has no
            // samples has to be skipped: a step of 0 would never end.
            const int capacity = instance->bufferSamples;
            if (capacity <= 0)
                continue;
            const int channels = instance->bufferChannels;
            const int outs = instance->processor->getTotalNumOutputChannels();

            // The direct way saves copying in and out. The count is checked here because the block
            // may have fewer channels than the routes were planned for.
            if (const int first = instance->inPlaceFirst; first >= 0 && first + channels <= documentChannels)
            {
                // The plug-in never gets more samples than it was prepared for: 1000 samples at a
                // capacity of 512 run as 512 and 488.
                for (int offset = 0; offset < n; offset += capacity)
                {
                    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers() + first, channels,
                                                   start + offset, juce::jmin (capacity, n - offset));
                    midi.clear();
                    instance->processor->processBlock (view, midi);
                }
                continue;
            }

            for (int offset = 0; offset < n; offset += capacity)
            {
                const int length = juce::jmin (capacity, n - offset);
                // The buffer's own storage is large enough: this only re-lays its channel
                // pointers, so no chunk length allocates.
                if (work.getNumSamples() != length)
                    work.setSize (channels, length, false, false, true);
                for (int p = 0; p < channels; ++p)
                {
                    // Plug-in channels beyond the route get -1 and so, like document channels that
                    // the block lacks, silence instead of leftovers from the last chunk.
                    const int c = p < (int) instance->channels.size() ? instance->channels[(size_t) p] : -1;
                    if (juce::isPositiveAndBelow (c, documentChannels))
                        work.copyFrom (p, 0, buffer, c, start + offset, length);
                    else
                        work.clear (p, 0, length);
                }

                midi.clear();
                instance->processor->processBlock (work, midi);

                for (const auto& [c, positions] : instance->outputs)
                {
                    // A document channel for which the plug-in has no output keeps its dry audio
                    // instead of being overwritten.
                    if (c >= documentChannels || positions.empty() || positions.front() >= outs)
                        continue;
                    // The first position replaces the dry audio and the others are added to it, so
                    // the division afterwards covers processed signals only. Outputs 0.6 and 0.2
                    // give 0.8, halved to 0.4.
                    buffer.copyFrom (c, start + offset, work, positions.front(), 0, length);
                    int summed = 1;
                    for (size_t k = 1; k < positions.size(); ++k)
                    {
                        if (positions[k] < outs)
                        {
                            buffer.addFrom (c, start + offset, work, positions[k], 0, length);
                            ++summed;
                        }
                    }
                    if (summed > 1)
                        buffer.applyGain (c, start + offset, length, 1.0f / (float) summed);
                }
            }
        }
    }

    //==============================================================================
    void MultichannelPlugin::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
    {
        // This can be called on the audio thread, so it does not wait. A change that finds the
        // lock taken is not lost: the update copies the whole state later, this value with it.
        const juce::ScopedTryLock sl (lock);
        if (! sl.isLocked())
        {
            triggerAsyncUpdate();
            return;
        }
        for (auto& instance : instances)
        {
            // An instance without a copy is the plug-in itself, where the change came from.
            if (instance->copy == nullptr)
                continue;
            const auto& params = instance->copy->getParameters();
            if (juce::isPositiveAndBelow (index, params.size()))
                params[index]->setValue (value);
        }
    }

    void MultichannelPlugin::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
    {
        // Such changes have no parameter index to pass on, so the whole state is copied. That is
        // put off to the message thread, as reading a state can be slow.
        if (details.programChanged || details.nonParameterStateChanged)
            triggerAsyncUpdate();
    }

    void MultichannelPlugin::handleAsyncUpdate()
    {
        // Several triggers before this runs are merged into one call, so a burst of changes costs
        // a single copy of the state.
        copyStateToCopies();
    }

    void MultichannelPlugin::copyStateToCopies()
    {
        {
            // Checked first because reading the state is wasted when there are no copies. The lock
            // is then given up while the plug-in writes its state, so that audio keeps running.
            const juce::ScopedLock sl (lock);
            if (std::none_of (instances.begin(), instances.end(), [] (const auto& i) { return i->copy != nullptr; }))
                return;
        }
        juce::MemoryBlock state;
        plugin.getStateInformation (state);

        // The instances may have changed in between, so the loop goes through those installed now.
        const juce::ScopedLock sl (lock);
        for (auto& instance : instances)
        {
            if (instance->copy == nullptr)
                continue;
            if (! instance->prepared)
                prepareInstance (*instance, sampleRate > 0 ? sampleRate : 48000.0, blockSize);
            if (state.getSize() > 0)
                instance->copy->setStateInformation (state.getData(), (int) state.getSize());
        }
    }

    //==============================================================================
    juce::String MultichannelPlugin::channelName (int channel) const
    {
        // The caller passes a channel from 0 to numChannels - 1. Without a usable speaker name,
        // channel 2 is called "Ch 3".
        if ((int) channelTypes.size() == numChannels && channelTypes[(size_t) channel] != juce::AudioChannelSet::unknown)
            if (auto name = Speakers::nameOf (channelTypes[(size_t) channel]); name.isNotEmpty())
                return name;
        return "Ch " + juce::String (channel + 1);
    }

    juce::String MultichannelPlugin::describe() const
    {
        const juce::ScopedLock sl (lock);
        // Mono and stereo need no explanation, so they give an empty text, as does a state without
        // instances.
        if (numChannels < 3 || instances.empty())
            return {};

        // Collects the channels that reach an instance; those left over are listed as dry. Five
        // unnamed channels in pairs with only one copy available read, untranslated, "Multi-mono:
        // Ch 1 Ch 2 | Ch 3 Ch 4 (Ch 5 dry)".
        std::vector<bool> used ((size_t) numChannels, false);
        juce::StringArray parts;
        for (const auto& instance : instances)
        {
            juce::StringArray names;
            for (const auto& [c, positions] : instance->outputs)
            {
                if (juce::isPositiveAndBelow (c, numChannels))
                {
                    names.add (channelName (c));
                    used[(size_t) c] = true;
                }
            }
            parts.add (names.joinIntoString (" "));
        }

        auto text = instances.size() == 1 ? tr ("As {0} channels", instances.front()->set.size())
                                          : tr ("Multi-mono: {0}", parts.joinIntoString (" | "));
        juce::StringArray dry;
        for (int c = 0; c < numChannels; ++c)
            if (! used[(size_t) c])
                dry.add (channelName (c));
        if (! dry.isEmpty())
            text = tr ("{0} ({1} dry)", text, dry.joinIntoString (" "));
        return text;
    }

    //==============================================================================
    int MultichannelPlugin::getNumInstances() const
    {
        const juce::ScopedLock sl (lock);
        return (int) instances.size();
    }

    juce::AudioPluginInstance* MultichannelPlugin::getInstance (int index) const
    {
        // Index 0 is the plug-in itself, the others are copies, and an index out of range gives
        // null. This object keeps ownership, and a later setChannels may destroy a copy, so the
        // pointer must not be held beyond that.
        const juce::ScopedLock sl (lock);
        return juce::isPositiveAndBelow (index, (int) instances.size()) ? instances[(size_t) index]->processor : nullptr;
    }

    std::vector<Route> MultichannelPlugin::getRoutes() const
    {
        // Returns the routes that were installed, which are fewer than planned when copies were
        // lacking.
        const juce::ScopedLock sl (lock);
        std::vector<Route> routes;
        for (const auto& instance : instances)
            routes.push_back ({ instance->set, instance->channels });
        return routes;
    }
}
