/*
 * Checks the conversion between channel names and juce channel types and what is built on it:
 * common channel orders, WAV masks, the fold-down to stereo, the placement of channels on a
 * device's outputs and the guess of an unnamed six-channel order. Many layouts are written as text
 * such as "L R C" and turned into types by one helper. Order carries meaning: the same speakers in
 * another order give another description or mask. Where nothing fits, the answers here are an
 * empty list, an empty name, a mask of 0 or the unknown type.
 */
#include "document/Speakers.h"
#include "DocumentFixtures.h"

#include <gtest/gtest.h>

namespace varn
{
namespace
{
    using namespace Speakers;

    // Splits at spaces and keeps one entry per name. A name that isn't known, such as the "x" used
    // below, becomes unknown instead of being left out, so later channels keep their position. An
    // empty text gives an empty list.
    std::vector<ChannelType> types (const char* names)
    {
        const auto list = juce::StringArray::fromTokens (names, " ", "");
        return fromNames (list, list.size());
    }

    TEST (Speakers, NamesAndAliases)
    {
        // The type is the number of a juce channel type, with 0 for unknown. Case and outer spaces
        // don't count. "SL" reads as the plain left surround (5) but "bl" as the rear left (20).
        struct Case { const char* name; int type; };
        const Case cases[] {
            { "  Left Surround ", 5 }, { "SL", 5 }, { "bl", 20 }, { "Ch 3", 0 }, { "LFE", 4 },
            { "centre", 3 }, { "OH", 12 }, { "vhr", 15 }, { "top back center", 17 }, { "", 0 },
        };

        for (auto& c : cases)
            EXPECT_EQ ((int) fromName (c.name), c.type) << c.name;

        // The second argument is the number of channels wanted; the two without a name are filled
        // up with unknown.
        EXPECT_EQ (fromNames ({ "L", "R" }, 4), (std::vector<ChannelType> { juce::AudioChannelSet::left, juce::AudioChannelSet::right,
                                                                            juce::AudioChannelSet::unknown, juce::AudioChannelSet::unknown }));
        EXPECT_EQ (nameOf (juce::AudioChannelSet::leftSurroundRear), "Lsr");
        EXPECT_EQ (nameOf (juce::AudioChannelSet::LFE2), "");

        // Every short name reads back as its own type.
        for (int t = 1; t < 30; ++t)
        {
            // Types without a short name, such as LFE2, are skipped, since an empty name reads
            // back as unknown.
            if (auto name = nameOf ((ChannelType) t); name.isNotEmpty())
            {
                EXPECT_EQ ((int) fromName (name), t) << name;
            }
        }
    }

    TEST (Speakers, NamesForChannelSets)
    {
        // Names come back for the 5.1 set, while plain stereo, discrete channels and ambisonics
        // give none.
        EXPECT_EQ (namesFor (juce::AudioChannelSet::create5point1()), juce::StringArray ({ "L", "R", "C", "LFE", "Ls", "Rs" }));
        EXPECT_TRUE (namesFor (juce::AudioChannelSet::stereo()).isEmpty());
        EXPECT_TRUE (namesFor (juce::AudioChannelSet::discreteChannels (6)).isEmpty());
        EXPECT_TRUE (namesFor (juce::AudioChannelSet::ambisonic (1)).isEmpty());
    }

    TEST (Speakers, OrdersAndLayouts)
    {
        EXPECT_EQ (describe (Order51::wav), "L R C LFE Ls Rs (WAV, SMPTE)");
        EXPECT_EQ (describe (Order51::film), "L C R Ls Rs LFE (Film, Pro Tools)");
        EXPECT_EQ (describe (Order51::dts), "L R Ls Rs C LFE (DTS)");

        // Each entry pairs a label with its channel names. The order of the entries is part of the
        // check, since they are picked by index here.
        const auto six = layoutsFor (6);
        ASSERT_EQ (six.size(), 3u);
        EXPECT_EQ (six[1].second, namesFor (Order51::film));

        const auto eight = layoutsFor (8);
        ASSERT_EQ (eight.size(), 3u);
        // The first and last entries hold the same speakers and differ only in whether the side
        // pair or the rear pair comes first.
        EXPECT_EQ (eight[0].first, "L R C LFE Lss Rss Lsr Rsr (SMPTE)");
        EXPECT_EQ (eight[1].first, "L C R Lss Rss Lsr Rsr LFE (Film, Pro Tools)");
        EXPECT_EQ (eight[2].first, "L R C LFE Lsr Rsr Lss Rss (WAV)");
        EXPECT_TRUE (layoutsFor (7).empty());

        // Seven channels get the six of 5.1 in WAV order and one unknown; ten get the eight of 7.1
        // and two unknown. Channels beyond a usual layout are left open instead of being given a
        // speaker.
        EXPECT_EQ (standardFor (7), types ("L R C LFE Ls Rs x"));
        EXPECT_EQ (standardFor (10), types ("L R C LFE Lss Rss Lsr Rsr x x"));
        EXPECT_EQ (standardFor (2), types ("L R"));
        EXPECT_TRUE (standardFor (0).empty());
    }

    TEST (Speakers, LayoutsHeightsAndStandIns)
    {
        // A layout needs at least one channel, a known type for each, and no speaker twice.
        EXPECT_TRUE (isLayout (types ("L R C")));
        EXPECT_FALSE (isLayout ({}));
        EXPECT_FALSE (isLayout (types ("L R x")));
        EXPECT_FALSE (isLayout (types ("L R L")));

        EXPECT_TRUE (isHeight (juce::AudioChannelSet::topSideRight));
        EXPECT_FALSE (isHeight (juce::AudioChannelSet::LFE2));

        // The order of the list is the order of preference: a missing left side speaker is
        // replaced by Ls first and by Lsr only after that.
        EXPECT_EQ (standInsFor (juce::AudioChannelSet::leftSurroundSide), types ("Ls Lsr"));
        EXPECT_EQ (standInsFor (juce::AudioChannelSet::rightSurround), types ("Rss Rsr"));
        EXPECT_TRUE (standInsFor (juce::AudioChannelSet::centre).empty());
        EXPECT_EQ (foldTargetsFor (juce::AudioChannelSet::topRearCentre), types ("Cs Lsr Ls L"));
        EXPECT_TRUE (foldTargetsFor (juce::AudioChannelSet::left).empty());
    }

    TEST (Speakers, WavChannelMasks)
    {
        // The mask has one bit per speaker, and a WAV file stores its channels in the order of
        // those bits. Channels in another order can't be described by a mask and give 0.
        struct Case { const char* names; int mask; };
        // The first six speakers fill the low six bits, 0x3F. Lsr Rsr before Lss Rss adds 0x200
        // and 0x400 and gives 0x63F, but with the side pair first the bits would run backwards, so
        // the result is 0. After Cs (0x100) the surrounds take the side bits: 0x0F + 0x100 + 0x600
        // = 0x70F. Ltf and Rtf add 0x1000 and 0x4000.
        const Case cases[] {
            { "L R C LFE Ls Rs", 0x3F },
            { "L R C LFE Lsr Rsr", 0x3F },          // rear pair stands in for the surrounds
            { "L R C LFE Lsr Rsr Lss Rss", 0x63F },
            { "L R C LFE Lss Rss Lsr Rsr", 0 },
            { "L C R Ls Rs LFE", 0 },
            { "L R C LFE Cs Ls Rs", 0x70F },        // 6.1 with the surrounds after the back centre
            { "L R C LFE Ls Rs Lw Rw", 0 },
            { "L R C LFE Ls Rs Ltf Rtf", 0x503F },
            { "L R L", 0 },
            { "", 0 },
        };

        for (auto& c : cases)
            EXPECT_EQ (wavChannelMask (types (c.names)), c.mask) << c.names;
    }

    //==============================================================================
    struct FoldCase
    {
        const char* names;
        // Given apart from the names, since an unnamed source has none to count: the third case
        // has "" and 3 channels.
        int channels;
        std::vector<std::pair<float, float>> coefficients;  // (left, right) per source channel
    };

    TEST (Speakers, FoldDownToStereo)
    {
        // k is about 0.414. It scales the 5.1 case so that one side's coefficients, 1 + 0.7071 +
        // 0.7071 times k, add up to 1 and full-scale channels can't push the sum past full scale.
        const float k = 1.0f / (1.0f + 2.0f * 0.7071f);
        // With three unnamed channels the left side gets two, and h, about 0.707, keeps the sum of
        // their squares at 1. The right side uses the same factor for its single channel.
        const float h = 1.0f / std::sqrt (2.0f);

        const FoldCase cases[] {
            { "L R C LFE Ls Rs", 6, { { k, 0 }, { 0, k }, { 0.7071f * k, 0.7071f * k }, { 0, 0 }, { 0.7071f * k, 0 }, { 0, 0.7071f * k } } },
            { "L R", 2, { { 1, 0 }, { 0, 1 } } },
            { "", 3, { { h, 0 }, { 0, h }, { h, 0 } } },                    // unnamed: alternating sides
            { "", 2, { { 1, 0 }, { 0, 1 } } },
            { "C", 1, { { 0.7071f, 0.7071f } } },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.names);

            // Each source channel alone, to read off its coefficients.
            for (int channel = 0; channel < c.channels; ++channel)
            {
                // The impulse is at source frame 1 and the output starts at frame 2, so it has to
                // arrive at frame 3.
                juce::AudioBuffer<float> source (c.channels, 4), dest (2, 6);
                source.clear();
                source.setSample (channel, 1, 1.0f);
                dest.clear();
                // A value already in the output shows that the fold-down adds to what is there:
                // the left check expects 0.25 plus the coefficient.
                dest.setSample (0, 3, 0.25f);

                foldDownToStereo (source, types (c.names), 4, dest, 2);

                EXPECT_NEAR (dest.getSample (0, 3), 0.25f + c.coefficients[(size_t) channel].first, 1e-6f) << channel;
                EXPECT_NEAR (dest.getSample (1, 3), c.coefficients[(size_t) channel].second, 1e-6f) << channel;
                // Frame 1 is where the impulse would land if the start offset were ignored.
                EXPECT_EQ (dest.getSample (0, 1), 0.0f);   // nothing before destStart
            }
        }
    }

    TEST (Speakers, PlaceOntoDeviceSpeakers)
    {
        // A default Placement plays nowhere. A placement has room for two outputs, each with its
        // own gain; the helper below fills in just the first.
        const Placement none;
        auto at = [] (int output, float gain = 1.0f) { Placement p; p.outputs[0] = output; p.gains[0] = gain; return p; };

        // 7.1 onto 5.1: the side pair takes the surrounds, the rear pair finds nothing free.
        EXPECT_EQ (place (types ("L R C LFE Lss Rss Lsr Rsr"), types ("L R C LFE Ls Rs"), 6),
                   (std::vector<Placement> { at (0), at (1), at (2), at (3), at (4), at (5), none, none }));

        // Ts plays on both fold targets, used or not.
        Placement both;
        // One channel on two outputs, at half gain on each.
        both.outputs = { 0, 1 };
        both.gains = { 0.5f, 0.5f };
        EXPECT_EQ (place (types ("L R Ts"), types ("L R"), 2), (std::vector<Placement> { at (0), at (1), both }));

        // A height speaker folds into its side; an unmatched one takes the lowest free output.
        EXPECT_EQ (place (types ("L R Ltf Cs"), types ("L R C LFE"), 4),
                   (std::vector<Placement> { at (0), at (1), at (0, 0.7071f), at (2) }));

        // Only the first count target channels may be used.
        EXPECT_EQ (place (types ("L R C"), types ("L R C"), 2), (std::vector<Placement> { at (0), at (1), none }));
    }

    //==============================================================================
    // Six channels of one second at 8 kHz: a tone per channel, frequencies in Hz.
    EditList sixChannels (std::array<double, 6> frequencies, int numFrames = 8000, double rate = 8000.0)
    {
        // The tones have equal level, so a channel can stand out by its frequency alone.
        juce::AudioBuffer<float> buffer (6, numFrames);

        for (int c = 0; c < 6; ++c)
            for (int i = 0; i < numFrames; ++i)
                buffer.setSample (c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequencies[(size_t) c] * i / rate));

        return test::makeEditList (std::move (buffer), rate);
    }

    TEST (Speakers, GuessFindsTheLowFrequencyChannel)
    {
        // The 30 Hz tone is the only bass and sits at index 3, the place of the LFE in the WAV
        // order.
        EXPECT_EQ (guess (sixChannels ({ 1000, 1100, 1200, 30, 1300, 1400 })), namesFor (Order51::wav));

        // LFE last: the channel that follows channel 0 more decides between film and DTS.
        EXPECT_EQ (guess (sixChannels ({ 1000, 1700, 1000, 1200, 1300, 30 })), namesFor (Order51::film));
        // Channel 1 carries the same tone as channel 0, so the two are taken for left and right,
        // as in the DTS order. In the film case above it is channel 2 that matches, because the
        // centre lies between them.
        EXPECT_EQ (guess (sixChannels ({ 1000, 1000, 1700, 1200, 1300, 30 })), namesFor (Order51::dts));

        EXPECT_TRUE (guess (sixChannels ({ 1000, 1100, 1200, 1250, 1300, 1400 })).isEmpty());   // no bass channel
        EXPECT_TRUE (guess (sixChannels ({ 30, 1100, 1200, 30, 1300, 1400 })).isEmpty());       // two
        EXPECT_TRUE (guess (sixChannels ({ 1000, 1100, 30, 1250, 1300, 1400 })).isEmpty());     // not where an order puts it
        // 7999 frames at 8000 Hz are one frame short of a second; the same tones give a guess at
        // 8000 frames.
        EXPECT_TRUE (guess (sixChannels ({ 1000, 1100, 1200, 30, 1300, 1400 }, 7999)).isEmpty()); // under a second
        EXPECT_TRUE (guess (test::makeSineList (5, 8000, 8000.0)).isEmpty());
        // Two seconds are long enough, but in silence no channel has bass to stand out by.
        EXPECT_TRUE (guess (EditList::silence (6, 8000.0, 16000)).isEmpty());
    }
}
}
