// The section frame: title-bar clicks, drags and drawing.

#include "InspectorTestSupport.h"

namespace varn
{
    namespace
    {
        using namespace test;

        // A section with no content of its own, whose three callbacks do nothing but count, so a
        // test can read how many toggles, header drags and drops one gesture gave. The counters
        // stay at 0 until count() installs the callbacks.
        struct PlainSection : Inspector::Section
        {
            // At 240 by 100, a press at y 40 lands on the body below the title bar, and a release
            // at y 140 lands outside the section.
            PlainSection() : Section ("Selection") { setSize (240, 100); }
            int getPreferredHeight() const override { return 100; }

            int toggles = 0, drags = 0, drops = 0;

            // The callbacks capture this, so call it on the object where it will stay: a copy
            // would go on counting into the original.
            void count()
            {
                onToggle = [this] { ++toggles; };
                onHeaderDrag = [this] (Section&, const juce::MouseEvent&) { ++drags; };
                onHeaderDrop = [this] (Section&, const juce::MouseEvent&) { ++drops; };
            }
        };

        // The leftmost column of the title strip holding something other than the header colour.
        int firstInkColumn (const juce::Image& image, int fromX, int toX)
        {
            // Columns are scanned from the left and rows 2 to 21 in each, so lines drawn along the
            // top or bottom edge of the strip do not count as ink. toX itself is not looked at,
            // and -1 means the range holds nothing but the header colour.
            for (int x = fromX; x < toX; ++x)
                for (int y = 2; y < 22; ++y)
                    if (! closeTo (image.getPixelAt (x, y), Inspector::headerColour, 12))
                        return x;
            return -1;
        }
    }

    TEST (InspectorSection, TitleBarClicksToggleAndDragsDrop)
    {
        prepareDisplay();
        struct Case { juce::Point<int> from, to; int toggles, drags, drops; bool collapsed; };
        const Case cases[] = {
            { { 50, 10 }, { 50, 10 }, 1, 0, 0, true },      // a click
            { { 50, 10 }, { 53, 10 }, 1, 0, 0, true },      // 3 px is still a click
            { { 50, 10 }, { 54, 10 }, 0, 1, 1, false },     // 4 px drags, and the release only drops
            { { 50, 40 }, { 50, 140 }, 0, 0, 0, false },    // pressed below the title bar: nothing
        };
        // Each case gets a new section, because a click leaves it collapsed and the counters
        // running, and both would carry into the next case.
        for (const auto& c : cases)
        {
            PlainSection section;
            section.count();
            dragOn (section, c.from, { c.to });
            EXPECT_EQ (section.toggles, c.toggles) << c.to.toString();
            EXPECT_EQ (section.drags, c.drags) << c.to.toString();
            EXPECT_EQ (section.drops, c.drops) << c.to.toString();
            EXPECT_EQ (section.collapsed, c.collapsed) << c.to.toString();
            // The flag must be down after the release in every case, the 4 px drag included.
            EXPECT_FALSE (section.dragging);
        }

        PlainSection floating;
        floating.count();
        floating.floating = true;
        // The same click that toggles a docked section in the first case must do nothing once the
        // section floats.
        dragOn (floating, { 50, 10 }, { { 50, 10 } });
        EXPECT_EQ (floating.toggles, 0);
        EXPECT_FALSE (floating.collapsed);
    }

    TEST (InspectorSection, CollapsingGivesTheKeyboardAway)
    {
        prepareDisplay();
        PlainSection section;
        juce::TextEditor field;
        section.addAndMakeVisible (field);
        field.setBounds (10, 40, 100, 24);
        section.addToDesktop (0);
        section.setVisible (true);
        field.grabKeyboardFocus();
        runMessagesUntil ([&] { return field.hasKeyboardFocus (false); }, 2000);
        // Stops the test if the field never got the keyboard; otherwise the later checks that it
        // has lost the keyboard would pass without proving anything.
        ASSERT_TRUE (field.hasKeyboardFocus (false));

        dragOn (section, { 50, 10 }, { { 50, 10 } });
        EXPECT_TRUE (section.collapsed);
        EXPECT_FALSE (field.hasKeyboardFocus (false));

        // The second click opens the section again, but the keyboard must not jump back into the
        // field.
        dragOn (section, { 50, 10 }, { { 50, 10 } });
        EXPECT_FALSE (section.collapsed);
        EXPECT_FALSE (field.hasKeyboardFocus (false));
    }

    TEST (InspectorSection, FloatingTitleHasNoChevronAndStartsAtTen)
    {
        InstalledLook look;
        PlainSection docked, floating;
        floating.floating = true;
        const auto dockedImage = docked.createComponentSnapshot (docked.getLocalBounds());
        const auto floatingImage = floating.createComponentSnapshot (floating.getLocalBounds());

        // Docked: the chevron sits in the first 24 pixels; floating: nothing before x 10.
        EXPECT_GE (firstInkColumn (dockedImage, 0, 24), 7);
        EXPECT_LE (firstInkColumn (dockedImage, 0, 24), 9);
        EXPECT_EQ (firstInkColumn (floatingImage, 0, 10), -1);
        const auto titleStart = firstInkColumn (floatingImage, 0, 40);
        EXPECT_GE (titleStart, 10);
        EXPECT_LE (titleStart, 12);
        // Columns 17 to 23 are the gap between chevron and title. If they are clear, the docked
        // title starts at column 24 or later, and the ink found from 7 to 9 belongs to the
        // chevron.
        EXPECT_EQ (firstInkColumn (dockedImage, 17, 24), -1);
        // This pixel lies left of the title's first column, so it shows the plain background of
        // the floating strip.
        EXPECT_TRUE (closeTo (floatingImage.getPixelAt (5, 5), juce::Colour (0xff25262a)));
        savePicture (floatingImage, "InspectorSectionFloating.png");
    }

    TEST (InspectorSection, RefreshButtonDisabledDrawsNoHover)
    {
        InstalledLook look;
        Inspector::RefreshButton button ("Refresh");
        button.setSize (24, 24);
        button.setEnabled (false);
        juce::Image image (juce::Image::ARGB, 24, 24, true);
        {
            // The inner scope ends the graphics context before the pixels are read back.
            juce::Graphics g (image);
            // Painted directly as both hovered and pressed, the two states a disabled button has
            // to ignore. The image starts fully transparent, so an alpha of 0 near the corner
            // means nothing was filled there.
            button.paintButton (g, true, true);
        }
        EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0);     // no hover fill
        bool arrowColour = false;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                arrowColour = arrowColour || closeTo (image.getPixelAt (x, y), juce::Colour (0xff5d6168), 6);
        // The arrow must still be drawn in its disabled colour; without this check a button that
        // painted nothing would pass.
        EXPECT_TRUE (arrowColour);
    }
}
