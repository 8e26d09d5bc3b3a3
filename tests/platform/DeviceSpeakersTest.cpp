/*
 * Checks how ALSA channel map positions translate into JUCE speaker types, and what a device
 * lookup gives for names that match no device. The translation takes a plain vector of positions,
 * so testing it needs no sound hardware.
 */
#include "platform/DeviceSpeakers.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

namespace varn
{
    TEST (DeviceSpeakers, AlsaPositionsBecomeSpeakerTypes)
    {
        using S = juce::AudioChannelSet;
        struct Case { std::vector<unsigned int> positions; int channels; std::vector<S::ChannelType> expected; };
        // The RL/RR pair becomes the plain surrounds, SL/SR the side pair and RLC/RRC the rear
        // pair. A position with no counterpart still takes its slot as unknown, so index 3 of the
        // result stays channel 3.
        const Case cases[] = {
            { { SND_CHMAP_FL, SND_CHMAP_FR }, 2, { S::left, S::right } },
            { { SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_RL, SND_CHMAP_RR, SND_CHMAP_FC, SND_CHMAP_LFE }, 6,
              { S::left, S::right, S::leftSurround, S::rightSurround, S::centre, S::LFE } },
            { { SND_CHMAP_FLC, SND_CHMAP_FRC, SND_CHMAP_RC, SND_CHMAP_SL, SND_CHMAP_SR, SND_CHMAP_RLC, SND_CHMAP_RRC }, 7,
              { S::leftCentre, S::rightCentre, S::centreSurround, S::leftSurroundSide, S::rightSurroundSide,
                S::leftSurroundRear, S::rightSurroundRear } },
            { { SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_TFL, SND_CHMAP_NA }, 4, { S::left, S::right, S::unknown, S::unknown } },
            { { SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_FC }, 2, { S::left, S::right } }, // only the channels asked for
            { { SND_CHMAP_FL }, 2, { S::left } },                                     // stops at the layout's end
        };
        for (const auto& c : cases)
            EXPECT_EQ (DeviceSpeakers::fromAlsaPositions (c.positions, c.channels), c.expected);
    }

    TEST (DeviceSpeakers, UnknownDevicesReportNoLayout)
    {
        // Two channels are asked for, yet no default stereo layout is made up.
        EXPECT_TRUE (DeviceSpeakers::get ("No such device anywhere", 2).empty());
        EXPECT_TRUE (DeviceSpeakers::get ("", 2).empty());
        EXPECT_TRUE (DeviceSpeakers::get ("hw:99,0", 2).empty());
    }
}
