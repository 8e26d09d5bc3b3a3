/*
 * Pins down the arithmetic of automation envelopes, lists of breakpoints in position order that
 * are read by linear interpolation and held level beyond both ends. Most cases start from a
 * falling ramp or a level line, apply an edit, and compare the resulting points in full, so a
 * surplus or misordered point fails as well as a wrong value. Two points at one position form a
 * step, which is how an edit keeps an old level next to a new one. The AutomationSet tests then
 * check lookup by source and parameter, and edits that must reach the envelopes of several
 * sources.
 */
#include "document/AutomationSet.h"

#include <gtest/gtest.h>

namespace varn
{
    // GoogleTest finds this by argument-dependent lookup, so it has to stay in varn itself; inside
    // the unnamed namespace below it would not be found for failure messages.
    inline void PrintTo (const Breakpoint& b, std::ostream* os)
    {
        *os << "(" << b.position << ", " << b.value << ")";
    }

namespace
{
    using Points = std::vector<Breakpoint>;

    // The ramp loses 0.1 per frame, so the level at p between the points is (100 - p) / 10: -2 at
    // 120, -5 at 150, -8 at 180. The expected values below rest on this.
    Envelope rampDown()   { return Envelope ({ { 100, 0.0f }, { 200, -10.0f } }); }

    TEST (Envelope, ValueAtInterpolatesAndHoldsTheEnds)
    {
        // The two points at 200 make a vertical step: 199 still reads -9.9 from the ramp, and 200
        // already reads 5.
        const Envelope step ({ { 100, 0.0f }, { 200, -10.0f }, { 200, 5.0f } });

        EXPECT_FLOAT_EQ (step.getValueAt (0), 0.0f);
        EXPECT_FLOAT_EQ (step.getValueAt (150), -5.0f);
        EXPECT_FLOAT_EQ (step.getValueAt (199), -9.9f);
        EXPECT_FLOAT_EQ (step.getValueAt (200), 5.0f);   // two points: the second rules
        EXPECT_FLOAT_EQ (step.getValueAt (10000), 5.0f);
        EXPECT_FLOAT_EQ (Envelope().getValueAt (5), 0.0f);

        float values[6] {};
        // The five frames 197 to 201 straddle the step, so a block that crosses a breakpoint must
        // give the same values as single lookups: -9.7, -9.8, -9.9, 5, 5.
        step.render (197, 5, values);
        for (int i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ (values[i], step.getValueAt (197 + i)) << i;

        // Rendering an empty envelope leaves the buffer as it was, although getValueAt answers 0
        // for the same envelope. Zero filling would overwrite the 42.
        values[5] = 42.0f;
        Envelope().render (0, 6, values);
        EXPECT_EQ (values[5], 42.0f);
    }

    TEST (Envelope, PointsFollowEveryEdit)
    {
        // An insertion uses just the start of range, and an erasure ignores length. Erasing 150 to
        // 250 keeps the levels at both edges, -5 and the held -10, as a step at 150; when both
        // edges have the same level, as for 0 to 50, one point is enough. A replacement scales the
        // positions inside: with 100 to 300 becoming 400 long, the point at 200 lies halfway and
        // lands on 300.
        struct Case
        {
            enum Kind { insert, erase, replace } kind;
            juce::Range<juce::int64> range;
            juce::int64 length;
            Points expected;
            const char* label;
        };

        // The envelope falls from 0 at 100 to -10 at 200.
        const Case cases[] {
            { Case::insert, { 150, 150 }, 100, { { 100, 0 }, { 150, -5 }, { 250, -5 }, { 300, -10 } }, "insert inside holds the level" },
            { Case::insert, { 100, 100 }, 100, { { 100, 0 }, { 100, 0 }, { 200, 0 }, { 300, -10 } }, "insert at the first point" },
            { Case::insert, { 200, 200 }, 100, { { 100, 0 }, { 200, -10 } }, "insert at the last point only shifts" },
            { Case::insert, { 50, 50 }, 100, { { 200, 0 }, { 300, -10 } }, "insert before only shifts" },
            { Case::insert, { 150, 150 }, 0, { { 100, 0 }, { 200, -10 } }, "insert nothing" },
            { Case::erase, { 150, 250 }, 0, { { 100, 0 }, { 150, -5 }, { 150, -10 } }, "erase straddling leaves a step" },
            { Case::erase, { 50, 250 }, 0, { { 50, 0 }, { 50, -10 } }, "erase containing" },
            { Case::erase, { 120, 180 }, 0, { { 100, 0 }, { 120, -2 }, { 120, -8 }, { 140, -10 } }, "erase inside" },
            { Case::erase, { 0, 50 }, 0, { { 0, 0 }, { 50, 0 }, { 150, -10 } }, "erase before, no step" },
            { Case::erase, { 100, 100 }, 0, { { 100, 0 }, { 200, -10 } }, "erase nothing" },
            { Case::replace, { 100, 200 }, 50, { { 100, 0 }, { 150, -10 } }, "replace shorter" },
            { Case::replace, { 100, 300 }, 400, { { 100, 0 }, { 300, -10 } }, "replace by twice the length" },
            { Case::replace, { 150, 150 }, 100, { { 100, 0 }, { 150, -5 }, { 250, -5 }, { 300, -10 } }, "replace of nothing inserts" },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.label);
            // The adjust calls change the envelope in place, so each case needs a new ramp.
            auto envelope = rampDown();

            switch (c.kind)
            {
                case Case::insert:  envelope.adjustForInsert (c.range.getStart(), c.length); break;
                case Case::erase:   envelope.adjustForErase (c.range); break;
                case Case::replace: envelope.adjustForReplace (c.range, c.length); break;
            }

            // The loop below indexes both lists, so a different size has to end the test here.
            ASSERT_EQ (envelope.points.size(), c.expected.size());

            for (size_t i = 0; i < c.expected.size(); ++i)
            {
                EXPECT_EQ (envelope.points[i].position, c.expected[i].position) << i;
                EXPECT_NEAR (envelope.points[i].value, c.expected[i].value, 1e-5f) << i;
            }
        }

        Envelope empty;
        // With no points there is no level to preserve, so an erasure must not add edge points to
        // an empty envelope.
        empty.adjustForInsert (0, 100);
        empty.adjustForErase ({ 0, 100 });
        EXPECT_TRUE (empty.isEmpty());
    }

    TEST (Envelope, ClipToEndsAtTheDocumentsEnd)
    {
        auto past = rampDown();
        // A cut in the middle of the ramp gets a closing point with the interpolated level, -5 at
        // 150, so everything before the cut sounds as it did.
        past.clipTo (150);
        EXPECT_EQ (past.points, (Points { { 100, 0.0f }, { 150, -5.0f } }));

        auto before = rampDown();
        // An end beyond the last point adds nothing, since the last level is held anyway.
        before.clipTo (500);
        EXPECT_EQ (before, rampDown());

        Envelope atEnd ({ { 100, 0.0f }, { 150, -3.0f }, { 200, -10.0f } });
        // A point exactly on the new end is kept and serves as the closing point, without a
        // duplicate.
        atEnd.clipTo (150);
        EXPECT_EQ (atEnd.points, (Points { { 100, 0.0f }, { 150, -3.0f } }));
    }

    TEST (Envelope, AddRemoveAndMoveKeepTheOrder)
    {
        auto envelope = rampDown();
        // add returns the index at which the point landed. After both calls the positions are 0,
        // 100, 100, 200, which the indices below refer to.
        EXPECT_EQ (envelope.add ({ 100, 3.0f }), 1);   // after the point already there
        EXPECT_EQ (envelope.add ({ 0, 1.0f }), 0);

        // The position is limited to 0, but the new value is still taken.
        envelope.move (0, { -50, 2.0f });
        EXPECT_EQ (envelope.points[0], (Breakpoint { 0, 2.0f }));

        envelope.move (1, { 1000, 4.0f });     // cannot pass its neighbour at 100
        EXPECT_EQ (envelope.points[1], (Breakpoint { 100, 4.0f }));

        envelope.move (3, { 9999, 0.0f });     // the last point has no bound
        EXPECT_EQ (envelope.points[3].position, 9999);

        // Indices outside the list, negative ones included, are ignored by move and remove; the
        // size stays 4 until a valid index is removed.
        envelope.move (10, { 0, 0.0f });
        envelope.remove (10);
        envelope.remove (-1);
        EXPECT_EQ (envelope.points.size(), 4u);
        envelope.remove (0);
        EXPECT_EQ (envelope.points.size(), 3u);
    }

    TEST (Envelope, WithDrawnReplacesTheStrokesSpan)
    {
        const Envelope flat ({ { 0, 0.0f }, { 100, 0.0f }, { 200, -10.0f }, { 1000, -10.0f } });

        // The stroke runs from right to left and is sorted first. At each edge the old level is
        // kept on the outer side: -2 before the 3 at 120, and -8 after the 6 at 180. The ramp
        // outside the stroke therefore keeps its shape.
        const auto drawn = flat.withDrawn ({ { 180, 6.0f }, { 120, 3.0f } });
        EXPECT_EQ (drawn.points, (Points { { 0, 0.0f }, { 100, 0.0f }, { 120, -2.0f }, { 120, 3.0f },
                                           { 180, 6.0f }, { 180, -8.0f }, { 200, -10.0f }, { 1000, -10.0f } }));

        // A stroke of one point has no width, so the old level returns one frame later, at 51.
        const auto spike = flat.withDrawn ({ { 50, 6.0f } });
        EXPECT_EQ (spike.points, (Points { { 0, 0.0f }, { 50, 0.0f }, { 50, 6.0f }, { 51, 0.0f },
                                           { 100, 0.0f }, { 200, -10.0f }, { 1000, -10.0f } }));

        // An empty envelope has no former level to step from, so the result is just the sorted
        // stroke.
        EXPECT_EQ (Envelope().withDrawn ({ { 5, 1.0f }, { 2, 2.0f } }).points, (Points { { 2, 2.0f }, { 5, 1.0f } }));
        EXPECT_EQ (flat.withDrawn ({}), flat);
    }

    TEST (Envelope, DeletingPointsDropsAnEnvelopeWithNothingInside)
    {
        // Points at 0 and at the document's length of 1000 do not count as inside, so such an
        // envelope is dropped as a whole; a point on the last frame, 999, is enough to keep it.
        EXPECT_EQ (afterDeletingPoints (Envelope ({ { 0, 1.0f }, { 1000, 2.0f } }), 1000), Envelope());
        EXPECT_EQ (afterDeletingPoints (Envelope ({ { 0, 1.0f }, { 999, 2.0f } }), 1000).points.size(), 2u);
    }

    TEST (Envelope, AddPointAtMakesFadesNearTheEnds)
    {
        // The index is that of the requested point, not of the fade's outer end: an early point at
        // 100 gets index 1 because the -60 at 0 goes before it. A new point takes the level
        // already in force there, such as the held -6 at 900.
        struct Case { AutomationParam param; Points before; juce::int64 position; Points expected; int index; const char* label; };
        const Case cases[] {
            { volumeParam, {}, 100, { { 0, -60 }, { 100, 0 } }, 1, "first volume point early: fade in" },
            { volumeParam, {}, 900, { { 900, 0 }, { 1000, -60 } }, 0, "first volume point late: fade out" },
            { volumeParam, {}, 500, { { 500, 0 } }, 0, "middle third: one point" },
            { volumeParam, { { 50, -6 } }, 900, { { 50, -6 }, { 900, -6 }, { 1000, -60 } }, 1, "after every point, late" },
            { volumeParam, { { 950, -6 } }, 900, { { 900, -6 }, { 950, -6 } }, 0, "a later point exists" },
            { volumeParam, { { 50, -6 } }, 100, { { 50, -6 }, { 100, -6 } }, 1, "an earlier point exists" },
            { panParam, {}, 100, { { 100, 0 } }, 0, "pan never fades" },
            { volumeParam, {}, 0, { { 0, 0 } }, 0, "at 0" },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.label);
            Envelope envelope (c.before);
            EXPECT_EQ (addPointAt (envelope, c.param, c.position, 1000), c.index);
            EXPECT_EQ (envelope.points, c.expected);
        }
    }

    TEST (Envelope, AddFade)
    {
        const Envelope level ({ { 0, -6.0f }, { 1000, -6.0f } });

        auto fadeIn = level;
        // The start, 10, is within 20 frames of the document's start. At 0 nothing precedes the
        // fade, so -60 replaces the old point instead of forming a step.
        addFade (fadeIn, { 10, 200 }, true, 1000, 20);    // snaps to 0
        EXPECT_EQ (fadeIn.points, (Points { { 0, -60.0f }, { 200, -6.0f }, { 1000, -6.0f } }));

        auto fadeInLater = level;
        // Away from the start the old level is kept up to 300 and then steps down to -60, so audio
        // before the fade is unaffected.
        addFade (fadeInLater, { 300, 400 }, true, 1000, 20);
        EXPECT_EQ (fadeInLater.points, (Points { { 0, -6.0f }, { 300, -6.0f }, { 300, -60.0f }, { 400, -6.0f }, { 1000, -6.0f } }));

        auto fadeOut = level;
        addFade (fadeOut, { 300, 400 }, false, 1000, 20);  // steps back to the former level
        EXPECT_EQ (fadeOut.points, (Points { { 0, -6.0f }, { 300, -6.0f }, { 400, -60.0f }, { 400, -6.0f }, { 1000, -6.0f } }));

        auto fadeOutToEnd = level;
        // The end, 990, is within 20 frames of 1000 and moves there. No step back follows, as no
        // audio is left after it.
        addFade (fadeOutToEnd, { 800, 990 }, false, 1000, 20);
        EXPECT_EQ (fadeOutToEnd.points, (Points { { 0, -6.0f }, { 800, -6.0f }, { 1000, -60.0f } }));

        auto unchanged = level;
        addFade (unchanged, { 300, 300 }, true, 1000, 20);
        EXPECT_EQ (unchanged, level);
    }

    //==============================================================================
    TEST (AutomationSet, FindSkipsEmptyEnvelopesAndMapsParameters)
    {
        AutomationSet set;
        set.bySource[3].volume = rampDown();
        set.bySource[3].envelopeFor (0x7FFF) = Envelope ({ { 0, 0.5f } });
        // Asking for an envelope creates an empty one, which find and isEmpty must treat as
        // absent.
        set.bySource[0].envelopeFor (insertParam (1, 4));
        // The value adds up as 0x100000 + 1 * 0x10000 + 4.
        EXPECT_EQ (insertParam (1, 4), 0x110004);

        EXPECT_EQ (set.find (3, volumeParam), &set.bySource[3].volume);
        EXPECT_EQ (set.find (3, panParam), &set.bySource[3].pan);   // every param below 0x100000 is pan
        EXPECT_EQ (set.find (0, insertParam (1, 4)), nullptr);      // present but empty
        EXPECT_EQ (set.find (4, volumeParam), nullptr);
        EXPECT_FALSE (set.isEmpty());

        // Source 0 still holds its empty envelope, so isEmpty has to look at the envelopes and not
        // at the number of entries.
        set.bySource[3] = {};
        EXPECT_TRUE (set.isEmpty());
    }

    TEST (AutomationSet, EditsReachEveryEnvelopeOfEveryKey)
    {
        // Volume, pan and an insert parameter each appear under a different key, one of them
        // negative, so skipping a kind or a key shows up.
        AutomationSet set;
        set.bySource[0].envelopeFor (insertParam (0, 0)) = rampDown();
        set.bySource[-1].volume = rampDown();
        set.bySource[2].pan = rampDown();

        // The erasure turns the ramp into 0 at 0, 0 at 50 and -10 at 150; clipping at 100 then
        // adds the level halfway down, -5.
        set.adjustForErase ({ 0, 50 });
        set.clipTo (100);

        for (auto* envelope : { set.find (0, insertParam (0, 0)), set.find (-1, volumeParam), set.find (2, panParam) })
        {
            ASSERT_NE (envelope, nullptr);
            EXPECT_EQ (envelope->points, (Points { { 0, 0.0f }, { 50, 0.0f }, { 100, -5.0f } }));
        }
    }
}
}
