#include "platform/gui/FramePacer.h"
#include "platform/gui/XEventPump.h"

#include "DisplaySupport.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/resource.h>

namespace varn
{
    namespace
    {
        struct Counting : juce::Component
        {
            explicit Counting (juce::Colour c) : colour (c) {}
            void paint (juce::Graphics& g) override
            {
                ++paints;
                g.fillAll (colour);
            }
            juce::Colour colour;
            int paints = 0;
        };

        // The voluntary context switches of the class library's timer thread: each pass of its
        // timers wakes it.
        long timerThreadWakes()
        {
            juce::File tasks ("/proc/self/task");
            for (const auto& task : tasks.findChildFiles (juce::File::findDirectories, false))
            {
                if (task.getChildFile ("comm").loadFileAsString().trim() != "JUCE Timer")
                    continue;
                std::ifstream status (task.getChildFile ("status").getFullPathName().toStdString());
                std::string line;
                while (std::getline (status, line))
                    if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                        return std::stol (line.substr (line.find (':') + 1));
            }
            return -1;
        }

        bool resting()
        {
            return test::runMessagesUntil ([] { return FramePacer::isResting(); }, 5000);
        }
    }

    // A window at rest costs a pass a second, not the display's rate; whatever asks for a paint
    // (a repaint of the window or of a child, the class library's own repaints, an expose) is
    // painted at the first frame after it, or the second when a slow pass came between.
    TEST (FramePacer, AnIdleWindowRestsAndEveryRepaintShowsAtTheNextFrame)
    {
        test::prepareDisplay();
        XEventPump::start();

        Counting window (juce::Colours::darkgrey);
        Counting child (juce::Colours::orange);
        juce::Label label ({}, "before");
        window.setOpaque (true);
        child.setOpaque (true);
        window.addAndMakeVisible (child);
        window.addChildComponent (label);
        child.setBounds (10, 10, 50, 50);
        label.setBounds (10, 100, 200, 24);
        window.setBounds (100, 100, 400, 300);
        window.addToDesktop (0);
        window.setVisible (true);
        int passes = 0;
        const juce::VBlankAttachment frames (&window, [&passes] { ++passes; });
        ASSERT_TRUE (test::runMessagesUntil ([&] { return window.paints > 0; }, 5000));
        ASSERT_TRUE (resting());

        const int passesBefore = passes;
        const long wakesBefore = timerThreadWakes();
        test::runMessagesUntil ([] { return false; }, 1000);
        EXPECT_LE (passes - passesBefore, 2) << "frame passes in a second at rest";
        if (wakesBefore >= 0)
        {
            EXPECT_LT (timerThreadWakes() - wakesBefore, 30) << "the timer thread's wakes in a second at rest";
        }

        // From here a rest has no slow pass that would paint what the pacer missed.
        FramePacer::setRestingInterval (60000);
        const struct Restore { ~Restore() { FramePacer::setRestingInterval (1000); } } restore;
        std::unique_ptr<Counting> cover;
        const struct { const char* what; std::function<void()> ask; std::function<int()> paints; } cases[] {
            { "the window's repaint", [&] { window.repaint(); },                       [&] { return window.paints; } },
            { "a child's repaint",    [&] { child.repaint (0, 0, 5, 5); },             [&] { return child.paints; } },
            { "a child shown",        [&] { label.setVisible (true); },                [&] { return window.paints; } },
            { "a label's new text",   [&] { label.setText ("after", juce::dontSendNotification); }, [&] { return window.paints; } },
            { "an expose",            [&] { cover.reset(); },                          [&] { return window.paints; } },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            ASSERT_TRUE (resting());
            if (juce::String (c.what) == "an expose")
            {
                cover = std::make_unique<Counting> (juce::Colours::blue);
                cover->setOpaque (true);
                cover->setBounds (150, 150, 200, 150);
                cover->addToDesktop (juce::ComponentPeer::windowIsTemporary);
                cover->setVisible (true);
                ASSERT_TRUE (test::runMessagesUntil ([&] { return cover->paints > 0; }, 5000));
                ASSERT_TRUE (resting());
            }
            const int paintsBefore = c.paints();
            const int asked = passes;
            c.ask();
            ASSERT_TRUE (test::runMessagesUntil ([&] { return c.paints() > paintsBefore; }, 3000)) << "painted";
            // An expose comes when the server sends it, and other events may wake the frames first.
            if (juce::String (c.what) != "an expose")
            {
                EXPECT_LE (passes - asked, 2) << "frame passes before the paint";
            }
        }
    }

    // The first paint after a pause costs no more than any other: the window's paint image is
    // kept while the window rests, not made again page by page.
    TEST (FramePacer, APaintAfterAPauseReusesTheWindowsImage)
    {
        test::prepareDisplay();
        XEventPump::start();

        Counting window (juce::Colours::darkgrey);
        window.setOpaque (true);
        window.setBounds (0, 0, 1200, 900);
        window.addToDesktop (0);
        window.setVisible (true);
        ASSERT_TRUE (test::runMessagesUntil ([&] { return window.paints > 0; }, 5000));
        ASSERT_TRUE (resting());

        const auto faults = []
        {
            rusage usage {};
            getrusage (RUSAGE_THREAD, &usage);
            return usage.ru_minflt;
        };
        const auto repaintCosts = [&]
        {
            const auto before = faults();
            const int paints = window.paints;
            window.repaint();
            window.getPeer()->performAnyPendingRepaintsNow();
            EXPECT_GT (window.paints, paints);
            return faults() - before;
        };
        repaintCosts();
        test::runMessagesUntil ([] { return false; }, 3600);   // past the peer's 3 s
        // A new image of 1200 by 900 is over 1,000 pages.
        EXPECT_LT (repaintCosts(), 200) << "page faults of a repaint after a pause";
    }
}
