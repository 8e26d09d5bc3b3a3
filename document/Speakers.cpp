/*
 * Translates between channel names and JUCE speaker types and decides how audio in one speaker
 * layout reaches another. Names become types through one fixed table, and the other functions work
 * on lists of types whose index is the channel number. From such a list come the WAV channel mask,
 * the stereo fold-down and the routing that place works out for a different set of outputs. For
 * six channels without names, guess listens to the audio to tell which order they are in. The
 * table is the only shared state and does not change once built.
 */
#include "document/Speakers.h"
#include "document/EditList.h"

#include <algorithm>
#include <cmath>

namespace varn::Speakers
{
    namespace
    {
        struct Speaker
        {
            ChannelType type;
            juce::String name;
            juce::StringArray aliases;   // lower case
        };

        // The numbers in this code are the values of juce::AudioChannelSet::ChannelType: 1 is
        // left, 4 the LFE, 10 the left side surround, 20 the left rear surround. Type 0 is
        // unknown.
        ChannelType typeOf (int number)   { return (ChannelType) number; }

        const std::vector<Speaker>& table()
        {
            // Built on the first call and then only read, so threads may share it and references
            // to it stay valid. Lookups take the first row that matches, so a new alias must not
            // already stand in another row.
            static const std::vector<Speaker> speakers {
                { typeOf (1), "L", { "left", "front left", "fl" } },
                { typeOf (2), "R", { "right", "front right", "fr" } },
                { typeOf (3), "C", { "center", "centre", "front center", "front centre", "fc" } },
                { typeOf (4), "LFE", { "lfe", "lfe1", "sub", "subwoofer", "low frequency", "lf" } },
                { typeOf (5), "Ls", { "ls", "left surround", "lsur", "sl" } },
                { typeOf (6), "Rs", { "rs", "right surround", "rsur", "sr" } },
                { typeOf (7), "Lc", { "lc", "left center", "left centre" } },
                { typeOf (8), "Rc", { "rc", "right center", "right centre" } },
                { typeOf (9), "Cs", { "cs", "center surround", "centre surround", "rear center", "bc" } },
                { typeOf (10), "Lss", { "lss", "left side", "side left" } },
                { typeOf (11), "Rss", { "rss", "right side", "side right" } },
                { typeOf (20), "Lsr", { "lsr", "lrs", "lr", "left rear", "rear left", "left back", "bl" } },
                { typeOf (21), "Rsr", { "rsr", "rrs", "rr", "right rear", "rear right", "right back", "br" } },
                { typeOf (22), "Lw", { "lw", "left wide", "wide left", "wl", "fwl" } },
                { typeOf (23), "Rw", { "rw", "right wide", "wide right", "wr", "fwr" } },
                { typeOf (13), "Ltf", { "ltf", "top front left", "left height", "lh", "tfl", "vhl" } },
                { typeOf (15), "Rtf", { "rtf", "top front right", "right height", "rh", "tfr", "vhr" } },
                { typeOf (14), "Ctf", { "ctf", "top front center", "top front centre", "center height", "ch", "tfc" } },
                { typeOf (12), "Ts", { "ts", "top center", "top centre", "top middle", "overhead", "oh", "tc" } },
                { typeOf (28), "Ltm", { "ltm", "top middle left", "top side left", "tsl" } },
                { typeOf (29), "Rtm", { "rtm", "top middle right", "top side right", "tsr" } },
                { typeOf (16), "Ltr", { "ltr", "top rear left", "top back left", "tbl", "trl" } },
                { typeOf (18), "Rtr", { "rtr", "top rear right", "top back right", "tbr", "trr" } },
                { typeOf (17), "Ctr", { "ctr", "top rear center", "top rear centre", "top back center", "tbc" } },
            };

            return speakers;
        }

        std::vector<ChannelType> typesOf (std::initializer_list<int> numbers)
        {
            std::vector<ChannelType> types;

            for (auto n : numbers)
                types.push_back (typeOf (n));

            return types;
        }

        // Keeps one name for each type, so the indexes still match the channels. A type that the
        // table lacks gives an empty name.
        juce::StringArray namesOf (const std::vector<ChannelType>& types)
        {
            juce::StringArray names;

            for (auto t : types)
                names.add (nameOf (t));

            return names;
        }

        int indexIn (const std::vector<ChannelType>& types, ChannelType type)
        {
            const auto found = std::find (types.begin(), types.end(), type);
            return found != types.end() ? (int) std::distance (types.begin(), found) : -1;
        }

        // The fold-down coefficients (left, right) of one speaker type.
        std::pair<float, float> foldCoefficients (ChannelType type)
        {
            // About 1 / √2, a drop of 3 dB: a centre signal sent to both sides at this gain keeps
            // its total power.
            constexpr float side = 0.7071f;

            switch ((int) type)
            {
                case 1: case 7:                                     return { 1.0f, 0.0f };
                case 2: case 8:                                     return { 0.0f, 1.0f };
                case 3: case 9:                                     return { side, side };
                case 12: case 14: case 17:                          return { 0.5f, 0.5f };
                case 5: case 10: case 13: case 16: case 20: case 22: case 28: return { side, 0.0f };
                case 6: case 11: case 15: case 18: case 21: case 23: case 29: return { 0.0f, side };
                // The LFE lands here along with unknown types, so neither is heard in the
                // fold-down.
                default:                                            return { 0.0f, 0.0f };
            }
        }

        // Adds to what the destination already holds, so a caller who wants only the fold-down
        // must clear it first. With a mono destination the right-hand part is left out.
        void addScaled (const juce::AudioBuffer<float>& source, int sourceChannel, int numSamples,
                        juce::AudioBuffer<float>& dest, int destChannel, int destStart, float gain)
        {
            if (gain != 0.0f && destChannel < dest.getNumChannels())
                dest.addFrom (destChannel, destStart, source, sourceChannel, 0, numSamples, gain);
        }
    }

    //==============================================================================
    ChannelType fromName (const juce::String& name)
    {
        // The aliases are compared exactly and are stored in lower case, so the name must be
        // lowered and trimmed first: " Front Left " finds L.
        const auto text = name.trim().toLowerCase();

        for (auto& speaker : table())
            if (text == speaker.name.toLowerCase() || speaker.aliases.contains (text))
                return speaker.type;

        return juce::AudioChannelSet::unknown;
    }

    std::vector<ChannelType> fromNames (const juce::StringArray& names, int count)
    {
        std::vector<ChannelType> types;

        // A StringArray gives an empty string for an index past its end, and an empty name is
        // unknown. A short list is thus filled up to count entries.
        for (int i = 0; i < count; ++i)
            types.push_back (fromName (names[i]));

        return types;
    }

    juce::String nameOf (ChannelType type)
    {
        for (auto& speaker : table())
            if (speaker.type == type)
                return speaker.name;

        return {};
    }

    juce::StringArray namesFor (const juce::AudioChannelSet& set)
    {
        if (set.isDiscreteLayout() || set.size() <= 2)
            return {};

        juce::StringArray names;

        for (auto type : set.getChannelTypes())
        {
            const auto name = nameOf (type);

            // One speaker without a name empties the whole list, so a caller gets a name for every
            // channel or none at all.
            if (name.isEmpty())
                return {};

            names.add (name);
        }

        return names;
    }

    juce::StringArray namesFor (Order51 order)
    {
        switch (order)
        {
            case Order51::film: return { "L", "C", "R", "Ls", "Rs", "LFE" };
            case Order51::dts:  return { "L", "R", "Ls", "Rs", "C", "LFE" };
            case Order51::wav:  break;
        }

        // The WAV order is also the answer for a value outside the enum.
        return { "L", "R", "C", "LFE", "Ls", "Rs" };
    }

    juce::String describe (Order51 order)
    {
        const char* suffix = order == Order51::film ? " (Film, Pro Tools)"
                           : order == Order51::dts  ? " (DTS)"
                                                    : " (WAV, SMPTE)";
        return namesFor (order).joinIntoString (" ") + suffix;
    }

    // True when the list can be used as a speaker layout: not empty, no unknown type and no type
    // twice. The fold-down and the WAV mask rely on this, since both take a type to stand for one
    // channel.
    bool isLayout (const std::vector<ChannelType>& types)
    {
        if (types.empty())
            return false;

        for (size_t i = 0; i < types.size(); ++i)
        {
            if (types[i] == juce::AudioChannelSet::unknown)
                return false;

            // Only later entries are searched, because earlier pairs have been compared already.
            if (std::find (types.begin() + (long) i + 1, types.end(), types[i]) != types.end())
                return false;
        }

        return true;
    }

    bool isHeight (ChannelType type)
    {
        switch ((int) type)
        {
            case 12: case 13: case 14: case 15: case 16: case 17: case 18: case 28: case 29: return true;
            default: return false;
        }
    }

    // The surrounds of one side, plain, side and rear, can replace one another. The result leaves
    // out the type itself and keeps the order of preference: for 20 it is 5, then 10. The loop
    // takes each group by value because the erase changes it.
    std::vector<ChannelType> standInsFor (ChannelType type)
    {
        for (auto group : { typesOf ({ 5, 10, 20 }), typesOf ({ 6, 11, 21 }) })
        {
            if (indexIn (group, type) >= 0)
            {
                std::erase (group, type);
                return group;
            }
        }

        return {};
    }

    std::vector<ChannelType> foldTargetsFor (ChannelType type)
    {
        switch ((int) type)
        {
            case 12:          return typesOf ({ 1, 2 });
            case 13: case 22: return typesOf ({ 1 });
            case 15: case 23: return typesOf ({ 2 });
            case 14:          return typesOf ({ 3, 1, 2 });
            case 16:          return typesOf ({ 20, 5, 10, 1 });
            case 18:          return typesOf ({ 21, 6, 11, 2 });
            case 17:          return typesOf ({ 9, 20, 5, 1 });
            case 28:          return typesOf ({ 10, 5, 1 });
            case 29:          return typesOf ({ 11, 6, 2 });
            default:          return {};
        }
    }

    //==============================================================================
    std::vector<ChannelType> standardFor (int count)
    {
        if (count <= 0)
            return {};

        // Fewer than 6 channels take the start of the 5.1 order, and from 8 on the 7.1 order is
        // used. What is left over becomes unknown: 7 channels are the six of 5.1 and one unknown,
        // 10 are the eight of 7.1 and two unknown. Such a list fails isLayout.
        const auto base = count < 8 ? typesOf ({ 1, 2, 3, 4, 5, 6 }) : typesOf ({ 1, 2, 3, 4, 10, 11, 20, 21 });
        std::vector<ChannelType> types (base.begin(), base.begin() + std::min ((int) base.size(), count));
        types.resize ((size_t) count, juce::AudioChannelSet::unknown);
        return types;
    }

    std::vector<std::pair<juce::String, juce::StringArray>> layoutsFor (int count)
    {
        std::vector<std::pair<juce::String, juce::StringArray>> layouts;

        if (count == 6)
        {
            for (auto order : { Order51::wav, Order51::film, Order51::dts })
                layouts.emplace_back (describe (order), namesFor (order));
        }
        else if (count == 8)
        {
            const std::pair<std::vector<ChannelType>, const char*> orders[] {
                { typesOf ({ 1, 2, 3, 4, 10, 11, 20, 21 }), " (SMPTE)" },
                { typesOf ({ 1, 3, 2, 10, 11, 20, 21, 4 }), " (Film, Pro Tools)" },
                { typesOf ({ 1, 2, 3, 4, 20, 21, 10, 11 }), " (WAV)" },
            };

            for (auto& [types, suffix] : orders)
            {
                const auto names = namesOf (types);
                layouts.emplace_back (names.joinIntoString (" ") + suffix, names);
            }
        }

        return layouts;
    }

    // Gives the speaker mask for a WAV header, or 0 when the channels cannot be described by one.
    // A WAV file holds its channels in ascending order of their mask bits, so only a list that is
    // sorted by type qualifies. The list is taken by value because the steps below rename some
    // surrounds to make it fit.
    int wavChannelMask (std::vector<ChannelType> types)
    {
        auto holds = [] (const std::vector<ChannelType>& list, int number) { return indexIn (list, typeOf (number)) >= 0; };
        auto replaceAll = [] (std::vector<ChannelType>& list, int from, int to)
        {
            std::replace (list.begin(), list.end(), typeOf (from), typeOf (to));
        };

        // Rear surrounds stand in for missing surrounds.
        if (! holds (types, 5))
            replaceAll (types, 20, 5);

        if (! holds (types, 6))
            replaceAll (types, 21, 6);

        // 6.1 audio whose surrounds follow the back centre.
        if (! std::is_sorted (types.begin(), types.end()) && ! holds (types, 10))
        {
            // Tried on a copy, so the list stays as it was if this does not help. 1, 2, 3, 4, 9,
            // 5, 6 becomes 1, 2, 3, 4, 9, 10, 11 and gives 0x70F. A list that already has type 10
            // is left out, as the renaming could make it appear twice.
            auto sides = types;
            replaceAll (sides, 5, 10);
            replaceAll (sides, 6, 11);

            if (std::is_sorted (sides.begin(), sides.end()))
                types = std::move (sides);
        }

        // Sorting alone would let equal neighbours pass, and they would set the same bit, leaving
        // fewer bits than channels. Type 18 is the highest with a bit in the mask.
        if (! isLayout (types) || ! std::is_sorted (types.begin(), types.end())
             || std::any_of (types.begin(), types.end(), [] (ChannelType t) { return (int) t > 18; }))
            return 0;

        int mask = 0;

        // Type t sets bit t - 1, so the 5.1 types 1 to 6 give 0x3F.
        for (auto t : types)
            mask |= 1 << ((int) t - 1);

        return mask;
    }

    // Tells the three 5.1 orders apart by ear: the position of the bass channel separates WAV from
    // the other two, and the likeness of the front channels separates film from DTS. Returns an
    // empty list whenever the evidence is unclear, so a caller must be ready for no answer.
    juce::StringArray guess (const EditList& list)
    {
        constexpr int channels = 6;
        const auto rate = list.getSampleRate();

        // Written as a negated comparison so that a rate that is not a number is refused too. Less
        // than one second of audio is too little to judge.
        if (list.getNumChannels() != channels || ! (rate > 0) || list.getLength() < (juce::int64) rate)
            return {};

        // At most a minute from the middle is measured, which bounds the time for long audio. Five
        // minutes at 48000 Hz are 14400000 frames, so n is 2880000 and first is 5760000.
        const auto n = std::min (list.getLength(), (juce::int64) (rate * 60.0));
        const auto first = (list.getLength() - n) / 2;

        // A one-pole low-pass at 150 Hz: a channel whose energy passes it almost whole is bass only.
        const auto k = std::exp (-2.0 * juce::MathConstants<double>::pi * 150.0 / rate);
        // The filter state y lives outside the block loop, so the low-pass runs on across block
        // borders instead of starting anew every 8192 frames.
        std::array<double, channels> y {}, energy {}, low {};
        double cross01 = 0.0, cross02 = 0.0;

        constexpr int blockSize = 8192;
        juce::AudioBuffer<float> block (channels, blockSize);

        for (juce::int64 done = 0; done < n; done += blockSize)
        {
            const auto count = (int) std::min ((juce::int64) blockSize, n - done);
            list.read (block, 0, first + done, count);

            for (int c = 0; c < channels; ++c)
            {
                const auto* x = block.getReadPointer (c);

                for (int i = 0; i < count; ++i)
                {
                    // Mixes the new sample with the previous output. At 48000 Hz k is about 0.98,
                    // so each sample moves the output by some 2 percent of the difference and fast
                    // changes are evened out.
                    y[(size_t) c] = x[i] + (y[(size_t) c] - x[i]) * k;
                    energy[(size_t) c] += (double) x[i] * x[i];
                    low[(size_t) c] += y[(size_t) c] * y[(size_t) c];
                }
            }

            const auto* x0 = block.getReadPointer (0);
            const auto* x1 = block.getReadPointer (1);
            const auto* x2 = block.getReadPointer (2);

            for (int i = 0; i < count; ++i)
            {
                cross01 += (double) x0[i] * x1[i];
                cross02 += (double) x0[i] * x2[i];
            }
        }

        int bassChannel = -1;

        for (int c = 0; c < channels; ++c)
        {
            // The first test keeps a silent channel from dividing 0 by 0, so silence never counts
            // as bass.
            if (energy[(size_t) c] > 0 && low[(size_t) c] / energy[(size_t) c] >= 0.9)
            {
                // With two bass channels there is no telling which is the LFE.
                if (bassChannel >= 0)
                    return {};

                bassChannel = c;
            }
        }

        // Of the three orders only WAV has the LFE at index 3; film and DTS both have it at index
        // 5. Any other index, or no bass channel at all, matches none of them.
        if (bassChannel == 3)
            return namesFor (Order51::wav);

        if (bassChannel != 5)
            return {};

        auto correlation = [] (double cross, double a, double b)
        {
            // A silent channel has no correlation to measure and counts as 0.
            return a * b > 0 ? cross / std::sqrt (a * b) : 0.0;
        };

        // Left is channel 0 in both orders, while right is channel 2 in film and channel 1 in DTS.
        // The one more like channel 0 is taken for the right: 0.2 for channel 1 and 0.6 for
        // channel 2 mean film. A tie also goes to film.
        const auto r01 = correlation (cross01, energy[1], energy[0]);
        const auto r02 = correlation (cross02, energy[0], energy[2]);
        return namesFor (r01 <= r02 ? Order51::film : Order51::dts);
    }

    //==============================================================================
    void foldDownToStereo (const juce::AudioBuffer<float>& source, int numChannels, int numSamples,
                           juce::AudioBuffer<float>& dest, int destStart, const juce::StringArray& channelNames)
    {
        auto types = fromNames (channelNames, numChannels);
        // Six channels whose names are missing, unknown or repeated are treated as 5.1 in WAV
        // order. With other counts such a list goes on as it is and ends in the alternating mix.
        if (numChannels == 6 && ! isLayout (types))
            types = standardFor (6);
        foldDownToStereo (source, types, numSamples, dest, destStart);
    }

    void foldDownToStereo (const juce::AudioBuffer<float>& source, const std::vector<ChannelType>& types,
                           int numSamples, juce::AudioBuffer<float>& dest, int destStart)
    {
        jassert (numSamples <= source.getNumSamples() && destStart + numSamples <= dest.getNumSamples());

        if (numSamples <= 0)
            return;

        if (isLayout (types))
        {
            // The list and the buffer may differ in size, so only channels that both have are
            // mixed.
            const auto channels = std::min ((int) types.size(), source.getNumChannels());
            float sumLeft = 0.0f, sumRight = 0.0f;

            for (int c = 0; c < channels; ++c)
            {
                const auto [left, right] = foldCoefficients (types[(size_t) c]);
                sumLeft += left;
                sumRight += right;
            }

            // The louder side sets one scale for both, which keeps the balance and stops
            // full-scale input from passing full scale. In 5.1 each side sums to 1 + 0.7071 +
            // 0.7071 = 2.4142, so the scale is about 0.414. The 1.0 in the maximum keeps a layout
            // with smaller sums from being made louder.
            const auto scale = 1.0f / std::max ({ sumLeft, 1.0f, sumRight });

            for (int c = 0; c < channels; ++c)
            {
                const auto [left, right] = foldCoefficients (types[(size_t) c]);
                addScaled (source, c, numSamples, dest, 0, destStart, left * scale);
                addScaled (source, c, numSamples, dest, 1, destStart, right * scale);
            }

            return;
        }

        // Unnamed channels alternate left and right, each side normalised by its channel count.
        const auto n = source.getNumChannels();
        // The count is that of the left side, which gets the extra channel when n is odd, and its
        // gain serves both sides: 4 channels give 2 and a gain of 0.7071, 5 channels give 3 and
        // about 0.577.
        const auto gain = (float) (1.0 / std::sqrt ((double) ((n + 1) / 2)));

        for (int c = 0; c < n; ++c)
            addScaled (source, c, numSamples, dest, c % 2, destStart, gain);
    }

    std::vector<Placement> place (const std::vector<ChannelType>& source, const std::vector<ChannelType>& target, int count)
    {
        std::vector<Placement> result (source.size());
        std::vector<bool> used ((size_t) std::max (0, count), false);

        auto usableIndex = [&] (ChannelType type)
        {
            const auto index = indexIn (target, type);
            // The target may name more channels than there are outputs, so an index of count or
            // more is treated as missing. Without this, used would be read past its end.
            return index >= 0 && index < count ? index : -1;
        };

        auto take = [&] (size_t channel, int index, float gain)
        {
            result[channel].outputs[0] = index;
            result[channel].gains[0] = gain;
            used[(size_t) index] = true;
        };

        std::vector<size_t> kept;

        // Exact matches are settled for all channels before any replacement is sought. Otherwise a
        // rear surround listed early could take the output of a plain surround that comes later. A
        // second channel of the same type finds its output used and waits with the rest.
        for (size_t i = 0; i < source.size(); ++i)
        {
            const auto index = usableIndex (source[i]);

            if (index >= 0 && ! used[(size_t) index])
                take (i, index, 1.0f);
            else
                kept.push_back (i);
        }

        for (auto i : kept)
        {
            const auto type = source[i];
            bool placed = false;

            for (auto standIn : standInsFor (type))
            {
                const auto index = usableIndex (standIn);

                if (index >= 0 && ! used[(size_t) index])
                {
                    take (i, index, 1.0f);
                    placed = true;
                    break;
                }
            }

            if (placed)
                continue;

            // Folded speakers share their targets, so these are not marked used.
            const bool isTopMiddle = (int) type == 12;
            // Counts the outputs fed so far and is also the next free slot in the placement.
            int fed = 0;

            for (auto foldTarget : foldTargetsFor (type))
            {
                const auto index = usableIndex (foldTarget);

                if (index < 0)
                    continue;

                result[i].outputs[(size_t) fed] = index;
                // The top middle speaker is split over two outputs at 0.5 each; the other types go
                // to one output at 0.7071. These are the gains of the stereo fold-down for height
                // speakers too.
                result[i].gains[(size_t) fed] = isTopMiddle ? 0.5f : 0.7071f;

                // With a 5.1 target, type 16 finds no 20, takes 5 at index 4 and stops there. Type
                // 12 goes on until it has fed both left and right.
                if (++fed == (isTopMiddle ? 2 : 1))
                    break;
            }

            if (fed > 0)
                continue;

            // Reached by channels with no speaker to go to, such as one with an unknown name: it
            // gets the first output that no channel has to itself, at full gain.
            const auto free = std::find (used.begin(), used.end(), false);

            if (free == used.end())
                break;

            take (i, (int) std::distance (used.begin(), free), 1.0f);
        }

        return result;
    }
}
