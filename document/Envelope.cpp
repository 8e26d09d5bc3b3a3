/*
 * Evaluates breakpoint curves and reshapes them when the audio or the user changes them. Lookups
 * go through firstAfter, a binary search, so points must be sorted whenever a value is asked for;
 * code that changes them keeps the order or sorts afterwards. Edits that need the old curve read
 * its values first and only then move or remove points. A jump in level is stored as two points at
 * one position, whose order carries the meaning.
 */
#include "document/Envelope.h"
#include "document/MarkerList.h"

#include <algorithm>

namespace varn
{
    namespace
    {
        using Points = std::vector<Breakpoint>;

        // Stability matters: points sharing a position form a step, and swapping them would
        // reverse it.
        void stableSortByPosition (Points& points)
        {
            std::stable_sort (points.begin(), points.end(),
                              [] (const Breakpoint& a, const Breakpoint& b) { return a.position < b.position; });
        }

        // The first point with a position greater than the given one.
        Points::const_iterator firstAfter (const Points& points, juce::int64 position)
        {
            return std::upper_bound (points.begin(), points.end(), position,
                                     [] (juce::int64 p, const Breakpoint& b) { return p < b.position; });
        }

        // Expects next from firstAfter and at least one point. Between two points, p is at or
        // before the position and n strictly after it, so the divisor is positive. With 0 at
        // position 0 and -60 at 100, position 25 gives -15.
        float interpolate (const Points& points, Points::const_iterator next, juce::int64 position)
        {
            if (next == points.begin())
                return points.front().value;

            if (next == points.end())
                return points.back().value;

            const auto& p = *std::prev (next);
            const auto& n = *next;
            return (float) ((double) p.value + ((double) n.value - (double) p.value)
                                                 * (double) (position - p.position) / (double) (n.position - p.position));
        }
    }

    //==============================================================================
    Envelope::Envelope (std::vector<Breakpoint> breakpoints)
        : points (std::move (breakpoints))
    {
        sort();
    }

    void Envelope::sort()
    {
        stableSortByPosition (points);
    }

    float Envelope::getValueAt (juce::int64 position) const
    {
        if (points.empty())
            return 0.0f;

        return interpolate (points, firstAfter (points, position), position);
    }

    void Envelope::render (juce::int64 start, int count, float* values) const
    {
        if (count <= 0 || points.empty())
            return;

        // One search is enough, as next only moves forward from here.
        auto next = firstAfter (points, start);

        // Run by run between breakpoints, with the slope of each worked out once.
        for (int i = 0; i < count;)
        {
            const auto position = start + i;

            // Passes all points of a step together, so the last of them counts, as in getValueAt.
            while (next != points.end() && next->position <= position)
                ++next;

            // The run stops just before the next point, which lies beyond position, so it has at
            // least one frame and the loop advances. The minimum is taken in 64 bits because a gap
            // may not fit an int. For points 0 at 0 and 1 at 10, rendering 12 values from 4 gives
            // a run of 6 (0.4 to 0.9), then 6 values of 1.
            const int run = next == points.end() ? count - i
                                                 : (int) std::min<juce::int64> (count - i, next->position - position);

            if (next == points.begin() || next == points.end())
            {
                std::fill (values + i, values + i + run, next == points.begin() ? points.front().value : points.back().value);
            }
            else
            {
                const auto& p = *std::prev (next);
                const double from = p.value;
                const double step = ((double) next->value - (double) p.value) / (double) (next->position - p.position);
                // Each value is computed from its distance to the breakpoint, not by adding step
                // repeatedly, so rounding errors don't build up over a long run.
                const double first = (double) (position - p.position);
                float* out = values + i;
                int k = 0;

                for (; k + 8 <= run; k += 8)   // fixed runs, which the compiler vectorises
                {
                    const double base = first + (double) k;

                    for (int j = 0; j < 8; ++j)
                        out[k + j] = (float) (from + step * (base + (double) j));
                }

                for (; k < run; ++k)
                    out[k] = (float) (from + step * (first + (double) k));
            }

            i += run;
        }
    }

    int Envelope::add (Breakpoint point)
    {
        // Landing after points at the same position makes the new point's value the one that holds
        // from there on.
        const auto at = firstAfter (points, point.position);
        const auto index = (int) std::distance (points.cbegin(), at);
        points.insert (points.begin() + index, point);
        return index;
    }

    void Envelope::remove (int index)
    {
        if (index >= 0 && index < (int) points.size())
            points.erase (points.begin() + index);
    }

    void Envelope::move (int index, Breakpoint point)
    {
        if (index < 0 || index >= (int) points.size())
            return;

        auto position = std::max (juce::int64 (0), point.position);

        if (index > 0)
            position = std::max (position, points[(size_t) index - 1].position);

        // Applied last, so the next neighbour has the final word. Between neighbours at 100 and
        // 200, a move to 250 ends at 200 and forms a step there.
        if (index + 1 < (int) points.size())
            position = std::min (position, points[(size_t) index + 1].position);

        points[(size_t) index] = { position, point.value };
    }

    //==============================================================================
    void Envelope::adjustForInsert (juce::int64 position, juce::int64 length)
    {
        if (length <= 0 || points.empty())
            return;

        // Both are worked out before the points shift, since the shift changes the curve. Before
        // the first point or from the last one on, the curve is flat and needs no extra points.
        const auto value = getValueAt (position);
        const bool inside = points.front().position <= position && position < points.back().position;

        for (auto& p : points)
            if (p.position > position)
                p.position += length;

        if (inside)
        {
            // The inserted stretch holds the level the envelope had at the insertion point.
            const auto at = std::distance (points.cbegin(), firstAfter (points, position));
            // With 0 at 0 and -10 at 100, inserting 50 frames at 50 moves the last point to 150
            // and adds -5 at 50 and at 100, so both slopes keep their steepness.
            points.insert (points.begin() + at, { { position, value }, { position + length, value } });
        }
    }

    void Envelope::adjustForErase (juce::Range<juce::int64> erased)
    {
        if (points.empty() || erased.isEmpty())
            return;

        const auto s = erased.getStart(), e = erased.getEnd();
        // The levels on both sides of the cut, read from the untouched curve. With 0 at 0 and -10
        // at 100, erasing 40 to 60 gives -4 and -6, both placed at 40, and the last point moves to
        // 80.
        const auto vs = getValueAt (s), ve = getValueAt (e);

        Points result;

        for (auto& p : points)
            if (p.position < s)
                result.push_back (p);

        result.push_back ({ s, vs });

        if (ve != vs)
            result.push_back ({ s, ve });

        for (auto& p : points)
            if (p.position >= e)
                result.push_back ({ p.position - (e - s), p.value });

        // A point exactly at e moves to s and can repeat the one just added there; unique drops
        // such neighbours.
        result.erase (std::unique (result.begin(), result.end()), result.end());
        points = std::move (result);
    }

    void Envelope::adjustForReplace (juce::Range<juce::int64> replaced, juce::int64 newLength)
    {
        if (points.empty())
            return;

        // Replacing nothing is an insertion, which adds points to hold the level. The mapping
        // below only moves existing ones.
        if (replaced.isEmpty())
        {
            adjustForInsert (replaced.getStart(), newLength);
            return;
        }

        for (auto& p : points)
            p.position = adjustPositionForReplace (p.position, replaced, newLength);

        sort();
    }

    void Envelope::clipTo (juce::int64 length)
    {
        if (points.empty() || points.back().position <= length)
            return;

        // Read before the points past the end go, because the slope leading up to the end depends
        // on them. If all points lay beyond it, this value becomes the only point.
        const auto value = getValueAt (length);
        std::erase_if (points, [length] (const Breakpoint& p) { return p.position > length; });

        if (points.empty() || points.back().position != length)
            points.push_back ({ length, value });
    }

    Envelope Envelope::withDrawn (std::vector<Breakpoint> stroke) const
    {
        if (stroke.empty())
            return *this;

        stableSortByPosition (stroke);

        if (points.empty())
        {
            Envelope result;
            result.points = std::move (stroke);
            return result;
        }

        const auto a = stroke.front().position;
        // At least one frame wide, so a single point at 50 gives the span 50 to 51: the curve
        // steps to the drawn value at 50 and back to the old one at 51.
        const auto e = std::max (stroke.back().position, a + 1);

        Points result;

        for (auto& p : points)
            if (p.position < a)
                result.push_back (p);

        // The old value before the stroke and the one after it turn its edges into steps;
        // otherwise the curve would slope towards the stroke from the nearest remaining points.
        result.push_back ({ a, getValueAt (a) });
        result.insert (result.end(), stroke.begin(), stroke.end());
        result.push_back ({ e, getValueAt (e) });

        for (auto& p : points)
            if (p.position > e)
                result.push_back (p);

        return Envelope (std::move (result));
    }

    //==============================================================================
    Envelope afterDeletingPoints (const Envelope& envelope, juce::int64 length)
    {
        // Points at the very ends don't count. A fade's corner left alone at 0 would otherwise
        // hold the whole document at silence.
        for (auto& p : envelope.points)
            if (p.position > 0 && p.position < length)
                return envelope;

        return {};
    }

    int addPointAt (Envelope& envelope, AutomationParam param, juce::int64 position, juce::int64 length)
    {
        // Taken before a corner is added, which would alter the curve here.
        const auto value = envelope.getValueAt (position);
        const bool isVolume = param == volumeParam;
        const bool insideDocument = position > 0 && position < length;
        const auto third = length / 3;

        if (isVolume && insideDocument)
        {
            const bool noneBefore = std::none_of (envelope.points.begin(), envelope.points.end(),
                                                  [position] (const Breakpoint& p) { return p.position <= position; });
            const bool allBefore = std::all_of (envelope.points.begin(), envelope.points.end(),
                                                [position] (const Breakpoint& p) { return p.position < position; });

            if (noneBefore && position < third)
            {
                // The corner goes in first so that the returned index counts it. With length 300
                // and an empty envelope, position 40 gives -60 at 0 and 0 at 40, and index 1.
                envelope.add ({ 0, silentVolume });
                return envelope.add ({ position, value });
            }

            if (allBefore && position > length - third)
            {
                // The corner at the end goes in behind this point, so the index stays right.
                const auto index = envelope.add ({ position, value });
                envelope.add ({ length, silentVolume });
                return index;
            }
        }

        return envelope.add ({ position, value });
    }

    void addFade (Envelope& envelope, juce::Range<juce::int64> range, bool fadeIn, juce::int64 length, juce::int64 snap)
    {
        auto s = range.getStart(), e = range.getEnd();

        if (s == e)
            return;

        // With length 1000 and snap 10, a range of 5 to 995 becomes 0 to 1000.
        if (s <= snap)
        {
            s = 0;
            e = std::max (e, juce::int64 (0));
        }

        if (e >= length - snap)
        {
            e = std::max (e, length);
            s = std::min (s, e);
        }

        // Read before the next line removes the points in the range, both ends included.
        const auto vs = envelope.getValueAt (s), ve = envelope.getValueAt (e);
        std::erase_if (envelope.points, [s, e] (const Breakpoint& p) { return p.position >= s && p.position <= e; });
        auto& points = envelope.points;

        if (fadeIn)
        {
            // Away from the document's start, the level before the fade is kept up to s and then
            // drops to silence in a step. The fade out mirrors this at e.
            if (s > 0)
                points.push_back ({ s, vs });

            points.push_back ({ s, silentVolume });
            points.push_back ({ e, ve });
        }
        else
        {
            points.push_back ({ s, vs });
            points.push_back ({ e, silentVolume });

            if (e < length)
                points.push_back ({ e, ve });
        }

        // The new points were added at the back; the stable sort moves them into place without
        // swapping the two halves of a step.
        envelope.sort();
    }
}
