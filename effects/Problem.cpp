/*
 * Supplies the wording for detected audio problems and locates them by position or by display
 * column. The naming functions look a kind up in one table through textsOf, and describe builds a
 * sentence from a single problem's measurements and channel flags. The two free functions at the
 * end scan a list of problems, both passing over hum. Nothing here keeps state between calls.
 */
#include "effects/Problem.h"

#include "document/Localization.h"

#include <cmath>

namespace varn
{
    namespace
    {
        // One row of wording per kind; {0} marks where the count goes.
        struct KindTexts
        {
            const char* name;
            const char* letter;
            const char* plural;
            const char* one;
            const char* many;
            const char* fix;
            const char* fixOne;
            const char* fixThis;
            const char* fixAllPrefix;
        };

        // Rows are picked by the numeric value of Problem::Kind, so their order must follow that
        // enum's.
        constexpr KindTexts kindTexts[] = {
            { "Plosive", "P", "plosives", "{0} plosive", "{0} plosives",
              "Fix Plosives", "Fix Plosive", "Fix This Plosive", "Fix All " },
            { "Sibilance", "S", "harsh S's", "{0} harsh S", "{0} harsh S's",
              "Fix Sibilance", "Fix Sibilance", "Fix This Harsh S", "Fix All " },
            { "Click", "C", "clicks", "{0} click", "{0} clicks",
              "Repair Clicks", "Repair Click", "Repair This Click", "Repair All " },
            { "Damaged Audio", "D", "damaged stretches", "{0} damaged stretch", "{0} damaged stretches",
              "Silence Damaged Audio", "Silence Damaged Audio", "Silence This Damaged Audio", "Silence All " },
            { "Hum", "H", "hum", "Hum", "Hum",
              "Remove Hum", "Remove Hum", "Remove the Hum", "Remove " },
        };

        const KindTexts* textsOf (Problem::Kind kind)
        {
            // A kind outside the table gives null, which the callers turn into an empty string.
            return kind >= 0 && kind < (int) std::size (kindTexts) ? &kindTexts[kind] : nullptr;
        }

        // How many channels the flags name, and the first of them.
        std::pair<int, int> countChannels (const std::vector<bool>& channels)
        {
            int count = 0, first = -1;

            // The post-increment makes the test true just at the first set flag: {false, true,
            // true} gives count 2 and first 1. With no flag set, first stays -1.
            for (size_t i = 0; i < channels.size(); ++i)
                if (channels[i] && count++ == 0)
                    first = (int) i;

            return { count, first };
        }
    }

    // The name, letter and fix name come back as written in the table, while the plural, fix-one
    // and fix-this names go through tr.
    juce::String Problem::getName (Kind kind)        { auto* t = textsOf (kind); return t ? t->name : ""; }
    juce::String Problem::getLetter (Kind kind)      { auto* t = textsOf (kind); return t ? t->letter : ""; }
    juce::String Problem::getFixName (Kind kind)     { auto* t = textsOf (kind); return t ? t->fix : ""; }
    juce::String Problem::getPluralName (Kind kind)  { auto* t = textsOf (kind); return t ? tr (t->plural) : juce::String(); }
    juce::String Problem::getFixOneName (Kind kind)  { auto* t = textsOf (kind); return t ? tr (t->fixOne) : juce::String(); }
    juce::String Problem::getFixThisName (Kind kind) { auto* t = textsOf (kind); return t ? tr (t->fixThis) : juce::String(); }

    juce::String Problem::getFixAllPrefix (Kind kind)
    {
        // The table is indexed only for the kinds listed here, so an out-of-range kind gets the
        // general prefix and never reads past the rows.
        return tr (kind == click || kind == damagedAudio || kind == hum ? kindTexts[kind].fixAllPrefix : "Fix All ");
    }

    juce::String Problem::describeCount (Kind kind, size_t count)
    {
        // Hum is not counted: its texts have no placeholder, and the count is ignored.
        if (kind == hum)
            return tr ("Hum");

        auto* t = textsOf (kind);
        return t ? trCount ((juce::int64) count, t->one, t->many) : juce::String();
    }

    juce::String Problem::describe() const
    {
        // Plosives, sibilance and hum return complete sentences here; clicks and damaged audio go
        // on to have their channels added.
        switch (kind)
        {
            case plosive:
                return tr ("Plosive: a low-frequency pop, {0} dB over the voice's usual lows", juce::roundToInt (level));
            case sibilance:
                return tr ("Sibilance: a harsh S, {0} dB over the voice", juce::roundToInt (level));
            case hum:
                return tr ("Hum: {0} Hz mains hum, {1} dB over its surroundings",
                           juce::roundToInt (frequency), juce::roundToInt (level));
            case click:
            case damagedAudio:
                break;
            default:
                return {};
        }

        const auto text = kind == click ? tr ("Click: a few samples that don't belong")
                                        : tr ("Damaged audio: held flat at {0} dB, so what was there is gone",
                                              juce::String (level, 1));
        const auto [count, first] = countChannels (channels);

        // Channels are named only when the problem affects some and not others; empty flags count
        // as all channels.
        if (channels.empty() || count == (int) channels.size())
            return text;

        // Channel numbers are shown from 1, so flags of {false, true} read "in channel 2".
        if (count == 1)
            return tr ("{0}, in channel {1}", text, first + 1);

        return tr ("{0}, in {1} channels", text, count);
    }

    //==============================================================================
    const Problem* findProblemAt (const std::vector<Problem>& problems, juce::int64 position, juce::int64 maxDistance)
    {
        // The result points into the caller's vector, so it is valid only until that vector
        // changes or goes away.
        const Problem* nearest = nullptr;
        juce::int64 nearestDistance = 0;

        for (const auto& problem : problems)
        {
            if (problem.kind == Problem::hum)
                continue;

            const auto start = problem.range.getStart(), end = problem.range.getEnd();
            // The range's end is exclusive, hence the added 1: for 100 to 200, position 95 is 5
            // away, 199 is 0 and 200 is 1.
            const auto distance = position < start ? start - position
                                : position < end   ? 0
                                                   : position + 1 - end;

            // With equal distances the later problem in the list wins, because the comparison
            // accepts ties.
            if (distance <= maxDistance && (nearest == nullptr || distance <= nearestDistance))
            {
                nearest = &problem;
                nearestDistance = distance;
            }
        }

        return nearest;
    }

    std::vector<bool> findProblemColumns (const std::vector<Problem>& problems, int channel, double firstSample,
                                          double samplesPerColumn, int columns)
    {
        if (columns <= 0)
            return {};

        std::vector<bool> covered ((size_t) columns, false);

        // Written as a negation so that NaN is turned away along with zero and negative widths.
        if (! (samplesPerColumn > 0.0))
            return covered;

        for (const auto& problem : problems)
        {
            if (problem.kind == Problem::hum)
                continue;

            // Empty channel flags mean the problem shows on all channels; otherwise a channel
            // without a set flag, or outside the flags, is skipped.
            if (! problem.channels.empty()
                && (channel < 0 || (size_t) channel >= problem.channels.size() || ! problem.channels[(size_t) channel]))
                continue;

            // Worked in doubles and clamped to the view before becoming column numbers.
            const double first = std::floor (((double) problem.range.getStart() - firstSample) / samplesPerColumn);
            // At least one column is marked, however short the range. At 100 samples per column
            // from 0, samples 250 to 420 mark columns 2 to 4, and an empty range at 300 still
            // marks column 3.
            const double last = std::max (std::ceil (((double) problem.range.getEnd() - firstSample) / samplesPerColumn),
                                          first + 1.0);
            // A problem wholly outside the view has both ends clamped to the same edge, so the
            // loop below does nothing.
            const int from = (int) juce::jlimit (0.0, (double) columns, first);
            const int to = (int) juce::jlimit (0.0, (double) columns, last);

            for (int column = from; column < to; ++column)
                covered[(size_t) column] = true;
        }

        return covered;
    }
}
