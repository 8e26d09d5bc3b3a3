/*
 * Converts between sample positions and time text in a chosen unit, names the units and picks the
 * spacing of ruler ticks. Formatting and parsing share one floor-based count of milliseconds or
 * frames: the parser uses it to check that the sample it returns shows the time that was typed.
 * Signs are split off first, so the counting works on magnitudes and negative positions mirror
 * positive ones. The frame rates live in one table, which the text, the parsing and the ticks all
 * consult.
 */
#include "document/TimeFormat.h"

#include "document/Localization.h"

#include <cmath>
#include <limits>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;

        struct FrameRate
        {
            int64 numerator = 0, denominator = 1;  // frames per second of audio, as a fraction
            // Frames counted per displayed second. At 29.97 fps this is 30 while the real rate is
            // 30000/1001, so an hour of that timecode lasts 3603.6 real seconds. Zero marks a unit
            // without frames.
            int perTimecodeSecond = 0;

            double perSecond() const { return (double) numerator / (double) denominator; }
        };

        FrameRate frameRateOf (TimeUnit unit)
        {
            switch (unit)
            {
                case TimeUnit::smpte24:     return { 24, 1, 24 };
                case TimeUnit::smpte25:     return { 25, 1, 25 };
                case TimeUnit::smpte2997:   return { 30000, 1001, 30 };
                case TimeUnit::smpte30:     return { 30, 1, 30 };
                case TimeUnit::cdFrames:    return { 75, 1, 75 };
                case TimeUnit::samples:
                case TimeUnit::minSecMs:    break;
            }

            return {};
        }

        bool isFrameUnit (TimeUnit unit) { return frameRateOf (unit).perTimecodeSecond > 0; }

        // floor (magnitude × numerator / (denominator × rate)), exact for whole rates so that
        // the first sample of every millisecond or frame shows that millisecond or frame.
        int64 unitsAt (juce::uint64 magnitude, int64 numerator, int64 denominator, double rate)
        {
            if (rate == std::floor (rate) && rate < 1.0e12)
            {
                // The product needs 128 bits, as a long position times 30000 can exceed 64. At
                // 44100 Hz, sample 44099 gives 44099000 / 44100 = 999 ms, and sample 44100 the
                // first full 1000.
                const auto n = (unsigned __int128) magnitude * (unsigned __int128) numerator;
                const auto d = (unsigned __int128) denominator * (unsigned __int128) (juce::uint64) rate;
                return (int64) (n / d);
            }

            return (int64) std::floor ((long double) magnitude * numerator / ((long double) denominator * rate));
        }

        // The whole milliseconds (minSecMs) or frames (frame units) that a position shows.
        int64 unitsShown (TimeUnit unit, juce::uint64 magnitude, double rate)
        {
            if (unit == TimeUnit::minSecMs)
                return unitsAt (magnitude, 1000, 1, rate);

            const auto frames = frameRateOf (unit);
            return unitsAt (magnitude, frames.numerator, frames.denominator, rate);
        }

        juce::String minSecMsText (int64 ms)
        {
            const auto minSec = juce::String::formatted ("%d:%02d.%03d", (int) (ms / 60000 % 60), (int) (ms / 1000 % 60), (int) (ms % 1000));

            if (ms < 3600000)
                return minSec;

            // Below ten minutes the minutes have one digit, so the text is padded to nine
            // characters once hours precede it: 3907250 ms becomes 1:05:07.250.
            return juce::String (ms / 3600000) + ":" + minSec.paddedLeft ('0', 9);
        }

        // A field of digits (with at most a fraction after the first ".") as a number;
        // nothing when it is too long to mean anything.
        std::optional<double> decimalField (const juce::String& field)
        {
            if (field.length() > 40)
                return {};

            return field.getDoubleValue();
        }

        // Reads up to the first point and drops any fraction; an empty field counts as 0. Expects
        // digits and points alone, which the character check in fromString ensures.
        std::optional<int64> wholeField (const juce::String& field)
        {
            int64 value = 0;

            for (auto p = field.getCharPointer(); ! p.isEmpty() && *p != '.'; ++p)
            {
                const int digit = (int) (*p - '0');

                // Tested before multiplying, because signed overflow is undefined.
                if (value > (std::numeric_limits<int64>::max() - digit) / 10)
                    return {};

                value = value * 10 + digit;
            }

            return value;
        }

        // Tick lengths in seconds. They must stay in ascending order, since the search takes the
        // first that is long enough.
        constexpr double tickSteps[] { 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10,
                                       15, 30, 60, 120, 300, 600, 900, 1800, 3600 };

        int64 roundAwayFromZero (double value)
        {
            return (int64) std::round (value);
        }

        // Larger than any position that fits an int64 once rounded.
        constexpr double positionLimit = 9.2e18;
    }

    juce::String TimeFormat::toString (int64 position, double sampleRate, TimeUnit unit)
    {
        if (sampleRate <= 0 || unit == TimeUnit::samples || ! std::isfinite (sampleRate))
            return juce::String (position);

        const juce::String sign (position < 0 ? "-" : "");
        // Negating as unsigned keeps the lowest int64 valid, whose positive counterpart does not
        // fit an int64.
        const auto magnitude = position < 0 ? (juce::uint64) 0 - (juce::uint64) position : (juce::uint64) position;

        if (unit == TimeUnit::minSecMs)
            return sign + minSecMsText (unitsShown (unit, magnitude, sampleRate));

        const auto rate = frameRateOf (unit);

        if (rate.perTimecodeSecond == 0)
            return juce::String (position);

        // At 25 fps and 48000 Hz, position 2929920 is frame 1526: 61 seconds and 1 frame, shown as
        // 00:01:01:01.
        const auto frames = unitsShown (unit, magnitude, sampleRate);
        const auto seconds = frames / rate.perTimecodeSecond;
        const auto f = (int) (frames % rate.perTimecodeSecond);

        // CD time has no hours field, so its minutes run on past 59.
        if (unit == TimeUnit::cdFrames)
            return sign + juce::String (seconds / 60).paddedLeft ('0', 2)
                        + juce::String::formatted (":%02d:%02d", (int) (seconds % 60), f);

        return sign + juce::String (seconds / 3600).paddedLeft ('0', 2)
                    + juce::String::formatted (":%02d:%02d:%02d", (int) (seconds / 60 % 60), (int) (seconds % 60), f);
    }

    std::optional<int64> TimeFormat::fromString (const juce::String& typed, double sampleRate, TimeUnit unit)
    {
        auto text = typed.trim();

        if (text.isEmpty() || ! text.containsOnly ("-0123456789:.;"))
            return {};

        const bool negative = text.startsWithChar ('-');
        text = text.removeCharacters ("-");

        juce::StringArray fields;

        // A lone minus sign leaves no text and so no fields, which both paths below refuse.
        if (text.isNotEmpty())
            fields.addTokens (text.replaceCharacter (';', ':'), ":", {});

        if (unit == TimeUnit::samples)
        {
            if (fields.size() != 1 || text.containsChar ('.'))
                return {};

            const auto value = wholeField (fields[0]);

            if (! value)
                return {};

            return negative ? -*value : *value;
        }

        if (sampleRate <= 0 || ! std::isfinite (sampleRate) || fields.isEmpty() || fields.size() > 4)
            return {};

        double seconds = 0;
        const auto rate = frameRateOf (unit);

        // A single field is plain seconds, fraction allowed, even in a frame unit: 90 means 90
        // seconds, not frame 90.
        if (unit == TimeUnit::minSecMs || fields.size() == 1 || ! isFrameUnit (unit))
        {
            for (const auto& field : fields)
            {
                const auto value = decimalField (field);

                if (! value)
                    return {};

                // Each further field shifts the earlier ones up by 60: 1:02:03.5 gives (1 × 60 +
                // 2) × 60 + 3.5 = 3723.5 seconds.
                seconds = seconds * 60 + *value;
            }
        }
        else
        {
            double whole = 0;

            // The last field is the frame number whatever the field count, so 1:02 is 1 second and
            // 2 frames. It may exceed the frames of a second and then carries over.
            for (int i = 0; i < fields.size() - 1; ++i)
            {
                const auto value = wholeField (fields[i]);

                if (! value)
                    return {};

                whole = whole * 60 + (double) *value;
            }

            const auto frames = wholeField (fields[fields.size() - 1]);

            if (! frames)
                return {};

            // Timecode seconds become frames first, then real time: 00:01:00:00 at 29.97 fps is
            // 1800 frames, or 60.06 seconds.
            seconds = (whole * rate.perTimecodeSecond + (double) *frames) / rate.perSecond();
        }

        const double exact = sampleRate * seconds;

        // Must come before the conversions below, as casting a double outside the int64 range is
        // undefined.
        if (! std::isfinite (exact) || exact >= positionLimit)
            return {};

        // Rounding to the nearest sample can land just before the millisecond or frame that
        // was typed, which would then show as the one before it: take its first sample then.
        auto position = roundAwayFromZero (exact);
        const auto first = (int64) std::ceil (exact);

        // Typing 0.001 at 44100 Hz gives 44.1, which rounds to 44 and would show as 0 ms; sample
        // 45 is the first to show 1 ms.
        if (unitsShown (unit, (juce::uint64) position, sampleRate) < unitsShown (unit, (juce::uint64) first, sampleRate))
            position = first;

        return negative ? -position : position;
    }

    juce::String TimeFormat::getUnitName (TimeUnit unit)
    {
        switch (unit)
        {
            case TimeUnit::samples:     return tr ("Samples");
            case TimeUnit::minSecMs:    return tr ("Min:Sec.ms");
            case TimeUnit::smpte24:     return tr ("SMPTE 24 fps");
            case TimeUnit::smpte25:     return tr ("SMPTE 25 fps");
            case TimeUnit::smpte2997:   return tr ("SMPTE 29.97 fps");
            case TimeUnit::smpte30:     return tr ("SMPTE 30 fps");
            case TimeUnit::cdFrames:    return tr ("CD Frames");
        }

        return {};
    }

    // A new unit has to be added here as well as in the switches for its name and frame rate.
    std::vector<TimeUnit> TimeFormat::getAllUnits()
    {
        return { TimeUnit::samples, TimeUnit::minSecMs, TimeUnit::smpte24, TimeUnit::smpte25,
                 TimeUnit::smpte2997, TimeUnit::smpte30, TimeUnit::cdFrames };
    }

    int64 TimeFormat::getTickInterval (double samplesPerPixel, double sampleRate, TimeUnit unit, int minimumPixels)
    {
        // The smallest allowed distance between ticks, in samples.
        const double least = samplesPerPixel * minimumPixels;

        if (unit == TimeUnit::samples || sampleRate <= 0 || ! std::isfinite (sampleRate))
        {
            // Written as a negation so that a NaN distance also ends here.
            if (! (least > 1))
                return 1;

            // Tries 2, 5, 10, 20, 50 and so on: a least distance of 640 gives 1000. The bound on
            // decade keeps the multiplication by 10 from overflowing.
            for (int64 decade = 1; decade <= std::numeric_limits<int64>::max() / 10; decade *= 10)
                for (int64 factor : { 2, 5, 10 })
                    if ((double) (decade * factor) >= least)
                        return decade * factor;

            return std::numeric_limits<int64>::max();
        }

        // Ticks closer than one frame would repeat the same label, so at 25 fps (0.04 s) the
        // shortest step is 0.05 s.
        const double frameLength = isFrameUnit (unit) ? 1.0 / frameRateOf (unit).perSecond() : 0.0;

        // With 100 samples per pixel, 80 pixels and 48000 Hz, at least 8000 samples are needed:
        // 0.1 s gives 4800, so 0.2 s is taken, 9600 samples.
        for (const auto step : tickSteps)
            if (step * sampleRate >= least && step >= frameLength)
                return roundAwayFromZero (step * sampleRate);

        // Two hours is the widest tick, used once an hour is too short.
        return roundAwayFromZero (7200 * sampleRate);
    }
}
