/*
 * Checks the room table and the impulse responses made from it by measuring them: length, energy,
 * likeness of the two channels, rate of decay and place of the early reflections. Most tests pick
 * rooms by index, so they rely on the table order that the first test pins down. The noise in a
 * response is the same on each call, which is what lets the last test subtract one response from
 * another to lay the reflections bare.
 */
#include "processing/Spaces.h"

#include <gtest/gtest.h>

#include <cmath>

namespace varn::test
{
    namespace
    {
        // Ten times the log of the mean square equals 20 times the log of the RMS. The window must
        // lie inside the buffer and hold at least one frame.
        double rmsDb (const juce::AudioBuffer<float>& b, int channel, double fromSeconds, double seconds, double rate)
        {
            const int start = (int) (fromSeconds * rate), n = (int) (seconds * rate);
            double sum = 0.0;
            for (int i = start; i < start + n; ++i)
                sum += (double) b.getSample (channel, i) * b.getSample (channel, i);
            return 10.0 * std::log10 (sum / n);
        }

        double energy (const juce::AudioBuffer<float>& b)
        {
            double sum = 0.0;
            for (int c = 0; c < b.getNumChannels(); ++c)
                for (int i = 0; i < b.getNumSamples(); ++i)
                    sum += (double) b.getSample (c, i) * b.getSample (c, i);
            return sum;
        }
    }

    TEST (Spaces, TableHoldsTheEightRoomsInOrder)
    {
        const juce::StringArray expected { "Small Room", "Studio Room", "Chamber", "Plate",
                                           "Concert Hall", "Large Hall", "Church", "Cathedral" };
        const auto& rooms = Spaces::getAll();
        ASSERT_EQ ((int) rooms.size(), 8);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (rooms[(size_t) i].name, expected[i]);
        EXPECT_EQ (rooms[3].earlyWindow, 0.0);
        EXPECT_EQ (&Spaces::getAll(), &rooms);
    }

    TEST (Spaces, ImpulsesHaveTheirLengthAndUnitEnergyAndRepeat)
    {
        for (double rate : { 22050.0, 44100.0, 96000.0 })
            for (const auto& room : Spaces::getAll())
            {
                SCOPED_TRACE (room.name + " at " + juce::String (rate));
                const auto ir = Spaces::make (room, rate);
                EXPECT_EQ (ir.getNumChannels(), 2);
                EXPECT_EQ (ir.getNumSamples(), (int) (rate * room.decay * 1.2));
                // The sum runs over both channels, so 2.0 stands for an energy of 1 a channel.
                EXPECT_NEAR (energy (ir), 2.0, 1e-3);
                if (rate == 44100.0)
                {
                    const auto again = Spaces::make (room, rate);
                    EXPECT_EQ (0, std::memcmp (ir.getReadPointer (1), again.getReadPointer (1), sizeof (float) * (size_t) ir.getNumSamples()));
                }
            }

        EXPECT_EQ (Spaces::make (Spaces::getAll()[7], 48000.0).getNumSamples(), (int) (48000.0 * 7.2));
    }

    TEST (Spaces, ChannelsDiffer)
    {
        const auto ir = Spaces::make (Spaces::getAll()[4], 48000.0);
        double cross = 0.0;
        for (int i = 0; i < ir.getNumSamples(); ++i)
            cross += (double) ir.getSample (0, i) * ir.getSample (1, i);
        // Two identical channels sharing a total energy of 2 would give 1 here, and unrelated
        // noise gives a value near 0.
        EXPECT_LT (std::abs (cross), 0.5); // each channel carries its own noise at width 0.85
    }

    TEST (Spaces, TailFallsSixtyDecibelsPerDecayTime)
    {
        // Where the colouring cutoff has reached its 300 Hz floor, the level falls only by the decay.
        struct Case { int room; double from, to; };
        // Each pair is the start of two 0.2 s windows. Both must come after the cutoff has settled
        // and before the response ends.
        for (const auto& c : { Case { 7, 3.4, 6.6 }, Case { 6, 2.6, 4.3 }, Case { 5, 2.1, 3.4 } })
        {
            const auto& room = Spaces::getAll()[(size_t) c.room];
            SCOPED_TRACE (room.name);
            const double rate = 48000.0;
            const auto ir = Spaces::make (room, rate);
            for (int ch = 0; ch < 2; ++ch)
            {
                // Taking the difference cancels the overall level, so the normalising does not
                // matter. For a decay of 6 s, windows 3.2 s apart should differ by 60 * 3.2 / 6 =
                // 32 dB.
                const double fall = rmsDb (ir, ch, c.from, 0.2, rate) - rmsDb (ir, ch, c.to, 0.2, rate);
                EXPECT_NEAR (fall, 60.0 * (c.to - c.from) / room.decay, 1.5);
            }
        }
    }

    TEST (Spaces, EarlyReflectionsAreSpikesInsideTheirWindow)
    {
        // The same room without reflections has the same noise, so only the spikes differ.
        const double rate = 48000.0;
        for (const auto& room : Spaces::getAll())
        {
            SCOPED_TRACE (room.name);
            auto plain = room;
            plain.earlyWindow = 0.0;
            const auto ir = Spaces::make (room, rate);
            const auto reference = Spaces::make (plain, rate);
            // Both responses are normalised, so the reflections change the level of the noise too.
            // The last frame is past the early window and holds noise alone, so its ratio gives
            // the factor that makes the two noises cancel.
            const double scale = ir.getSample (0, ir.getNumSamples() - 1) / (double) reference.getSample (0, ir.getNumSamples() - 1);

            int spikes = 0, first = ir.getNumSamples(), last = -1;
            for (int i = 0; i < ir.getNumSamples(); ++i)
                if (std::abs (ir.getSample (0, i) - scale * reference.getSample (0, i)) > 1e-4)
                {
                    ++spikes;
                    first = std::min (first, i);
                    last = std::max (last, i);
                }

            if (room.earlyWindow == 0.0)
                EXPECT_EQ (spikes, 0);
            else
            {
                // Counts differing frames, so reflections falling on the same frame would count as
                // one.
                EXPECT_GE (spikes, 10);
                EXPECT_LE (spikes, 14);
                // The window is in milliseconds, and nothing may come in its first 8 percent: a 50
                // ms window at 48 kHz would allow frames 192 to 2399.
                EXPECT_GE (first, (int) (rate * 0.08 * room.earlyWindow / 1000.0));
                EXPECT_LT (last, (int) (rate * room.earlyWindow / 1000.0));
            }
        }
    }
}
