/*
 * Finds which speaker each output of an ALSA device feeds. The device's shown name is first
 * resolved to a PCM id, the PCM is opened briefly to query its channel maps, and the chosen map is
 * translated to JUCE channel types. Every step that finds nothing leads to an empty list, not an
 * error. ALSA handles and lists are released by hand, so an early return added between acquiring
 * and releasing one would leak it.
 */
#include "platform/DeviceSpeakers.h"

#include <alsa/asoundlib.h>

namespace varn
{
    namespace
    {
        using Type = juce::AudioChannelSet::ChannelType;

        // ALSA allocates the hint text and leaves it to the caller to free; a null result, for a
        // hint that is not there, becomes an empty string.
        juce::String hintValue (void* hint, const char* key)
        {
            juce::String value;
            if (char* text = snd_device_name_get_hint (hint, key))
            {
                value = juce::String::fromUTF8 (text);
                free (text);
            }
            return value;
        }

        // Turns the name shown for an ALSA device back into a PCM id, the way the device list made it.
        juce::String findPcmId (const juce::String& deviceName)
        {
            // A name with a colon, such as "hw:0,0", is taken to be a PCM id already and returned
            // unchanged, as are the two plain ids.
            if (deviceName.containsChar (':') || deviceName == "default" || deviceName == "pulse")
                return deviceName;

            juce::String found;
            void** hints = nullptr;
            if (snd_device_name_hint (-1, "pcm", &hints) == 0)
            {
                for (void** h = hints; *h != nullptr && found.isEmpty(); ++h)
                {
                    const auto id = hintValue (*h, "NAME");
                    // ALSA descriptions can span several lines; they are joined with "; " to
                    // compare with the one-line device name.
                    auto desc = hintValue (*h, "DESC").replace ("\n", "; ");
                    if (id.isNotEmpty() && (desc == deviceName || id == deviceName))
                        found = id;
                }
                snd_device_name_free_hint (hints);
            }
            if (found.isNotEmpty())
                return found;

            // Starting from -1 makes snd_card_next give the first card, and it sets -1 again after
            // the last, which ends the loop. This search runs only when no hint matched.
            for (int card = -1; snd_card_next (&card) == 0 && card >= 0 && found.isEmpty();)
            {
                snd_ctl_t* ctl = nullptr;
                // A card that can't be opened is passed over, and the loop condition moves on to
                // the next one.
                if (snd_ctl_open (&ctl, ("hw:" + juce::String (card)).toRawUTF8(), SND_CTL_NONBLOCK) < 0)
                    continue;

                snd_ctl_card_info_t* info = nullptr;
                // Both info structures are on the stack until the function returns, so they must
                // not be freed.
                snd_ctl_card_info_alloca (&info);
                snd_pcm_info_t* pcmInfo = nullptr;
                snd_pcm_info_alloca (&pcmInfo);

                if (snd_ctl_card_info (ctl, info) >= 0)
                {
                    juce::String cardName (snd_ctl_card_info_get_name (info));
                    for (int device = -1; snd_ctl_pcm_next_device (ctl, &device) >= 0 && device >= 0;)
                    {
                        snd_pcm_info_set_device (pcmInfo, (unsigned int) device);
                        snd_pcm_info_set_subdevice (pcmInfo, 0);
                        snd_pcm_info_set_stream (pcmInfo, SND_PCM_STREAM_PLAYBACK);
                        // A prefix match, so the shown name may carry more text after the card and
                        // PCM names. Card "USB Audio" with PCM "Output" matches "USB Audio,
                        // Output; Front".
                        if (snd_ctl_pcm_info (ctl, pcmInfo) >= 0
                            && deviceName.startsWith (cardName + ", " + snd_pcm_info_get_name (pcmInfo)))
                        {
                            // Card 1, device 0 becomes "hw:1,0". The break leaves only the device
                            // loop, so the control handle is still closed.
                            found = "hw:" + juce::String (card) + "," + juce::String (device);
                            break;
                        }
                    }
                }
                snd_ctl_close (ctl);
            }
            return found;
        }
    }

    // The result keeps the order of the outputs and stops at the shorter of the two lengths: six
    // positions with numChannels 2 give two types, and two positions with numChannels 6 also give
    // two.
    std::vector<Type> DeviceSpeakers::fromAlsaPositions (const std::vector<unsigned int>& positions, int numChannels)
    {
        std::vector<Type> types;
        for (size_t i = 0; i < positions.size() && (int) i < numChannels; ++i)
        {
            switch (positions[i])
            {
                case SND_CHMAP_FL:   types.push_back (juce::AudioChannelSet::left); break;
                case SND_CHMAP_FR:   types.push_back (juce::AudioChannelSet::right); break;
                case SND_CHMAP_FC:
                case SND_CHMAP_MONO: types.push_back (juce::AudioChannelSet::centre); break;
                case SND_CHMAP_LFE:  types.push_back (juce::AudioChannelSet::LFE); break;
                // ALSA names the surround pair of 5.1 "rear"; with sides present they are the rears of 7.1.
                case SND_CHMAP_RL:   types.push_back (juce::AudioChannelSet::leftSurround); break;
                case SND_CHMAP_RR:   types.push_back (juce::AudioChannelSet::rightSurround); break;
                case SND_CHMAP_FLC:  types.push_back (juce::AudioChannelSet::leftCentre); break;
                case SND_CHMAP_FRC:  types.push_back (juce::AudioChannelSet::rightCentre); break;
                case SND_CHMAP_RC:   types.push_back (juce::AudioChannelSet::centreSurround); break;
                case SND_CHMAP_SL:   types.push_back (juce::AudioChannelSet::leftSurroundSide); break;
                case SND_CHMAP_SR:   types.push_back (juce::AudioChannelSet::rightSurroundSide); break;
                case SND_CHMAP_RLC:  types.push_back (juce::AudioChannelSet::leftSurroundRear); break;
                case SND_CHMAP_RRC:  types.push_back (juce::AudioChannelSet::rightSurroundRear); break;
                // An unmatched position still takes an entry, otherwise the speakers after it
                // would move to the wrong outputs.
                default:             types.push_back (juce::AudioChannelSet::unknown); break;
            }
        }
        return types;
    }

    std::vector<Type> DeviceSpeakers::get (const juce::String& deviceName, int numChannels)
    {
        if (numChannels < 1 || deviceName.isEmpty())
            return {};

        const auto id = findPcmId (deviceName);
        if (id.isEmpty())
            return {};

        snd_pcm_t* pcm = nullptr;
        // Non-blocking mode makes a busy device fail at once instead of holding up the caller.
        if (snd_pcm_open (&pcm, id.toRawUTF8(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
            return {};

        // The device's preferred map: the one with exactly the channels asked for, else the widest.
        std::vector<unsigned int> positions;
        if (auto** maps = snd_pcm_query_chmaps (pcm))
        {
            const snd_pcm_chmap_t* best = nullptr;
            for (auto** m = maps; *m != nullptr; ++m)
            {
                const auto& map = (*m)->map;
                // For 2 channels and maps of 8 then 2, the 8 is held first, then the exact 2
                // replaces it and the loop stops. For 4 channels and maps of 2, 8 and 6, the 8 is
                // left at the end.
                if (best == nullptr || (int) map.channels == numChannels
                    || ((int) best->channels != numChannels && map.channels > best->channels))
                    best = &map;
                if ((int) best->channels == numChannels)
                    break;
            }
            // The positions are copied out here because best points into the list freed just
            // below.
            if (best != nullptr)
                positions.assign (best->pos, best->pos + best->channels);
            snd_pcm_free_chmaps (maps);
        }
        snd_pcm_close (pcm);

        return fromAlsaPositions (positions, numChannels);
    }
}
