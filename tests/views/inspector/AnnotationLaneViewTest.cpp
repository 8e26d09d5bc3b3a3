#include "views/inspector/AnnotationLaneView.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        struct Lanes
        {
            Document document { EditList::silence (1, 44100.0, 44100), MarkerList() };
            TimelineView timeline;
            AnnotationLaneView view { document, timeline };
            int heightChanges = 0;

            Lanes()
            {
                view.setSize (400, 100);
                view.onHeightChanged = [this] { ++heightChanges; };
            }
        };

        Problem click (juce::int64 at)
        {
            Problem p;
            p.kind = Problem::click;
            p.range = { at, at + 10 };
            return p;
        }
    }

    TEST (AnnotationLaneView, HeightFollowsTheLanesAndTheProblemsRow)
    {
        Lanes lanes;
        EXPECT_EQ (lanes.view.getPreferredHeight(), 0);
        EXPECT_FALSE (lanes.view.getTranscriptRow());

        lanes.view.setProblems ({ click (100) });
        EXPECT_EQ (lanes.view.getPreferredHeight(), 26);
        EXPECT_EQ (lanes.heightChanges, 1);
        lanes.view.setProblems ({ click (100) });
        EXPECT_EQ (lanes.heightChanges, 1);

        lanes.document.setTranscript (lanes.document.getState()->audio, { { { 0, 1000 }, "word", 1.0f } }, "Transcript", 0);
        EXPECT_EQ (lanes.view.getPreferredHeight(), 52);
        ASSERT_TRUE (lanes.view.getTranscriptRow());
        EXPECT_EQ (*lanes.view.getTranscriptRow(), juce::Rectangle<int> (0, 0, 400, 26));

        lanes.view.setLanesShown (true, false);
        EXPECT_EQ (lanes.view.getPreferredHeight(), 26);
        lanes.view.setLanesShown (false, false);
        EXPECT_EQ (lanes.view.getPreferredHeight(), 0);
        EXPECT_FALSE (lanes.view.getTranscriptRow());
    }
}
