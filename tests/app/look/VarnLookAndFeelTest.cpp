/*
 * Checks the fonts, sizes and colours that the look gives to standard JUCE controls. Some tests
 * call a drawing or measuring method of the look directly with chosen sizes, then read single
 * pixels or widths; the last builds a sheet of real controls and takes a snapshot of it. Each test
 * creates its InstalledLook first, so it is destroyed last, after the controls that draw with it.
 * Pixels are compared through test::closeTo() where a colour is expected and by alpha where
 * nothing may be drawn.
 */
#include "app/look/VarnLookAndFeel.h"

#include "InstalledLook.h"
#include "Pictures.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // At a scale of 1 a pixel of the picture has the same coordinates as in the component,
        // which the checks on the sheet rely on. No window has to be open for a snapshot.
        juce::Image draw (juce::Component& component)
        {
            return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
        }
    }

    TEST (LookAndFeel, FontsAndTheirTypefaces)
    {
        test::InstalledLook installed;
        auto& look = installed.look;

        juce::TextButton button;
        // The font follows the button's height up to a limit: 20 px gives 10.4, a ratio of 0.52.
        // At 40 px that ratio would give 20.8, but the size stops at 13.5.
        const auto small = look.getTextButtonFont (button, 20), large = look.getTextButtonFont (button, 40);
        EXPECT_FLOAT_EQ (small.getHeight(), 10.4f);
        EXPECT_FLOAT_EQ (large.getHeight(), 13.5f);
        EXPECT_EQ (small.getTypefaceStyle(), "Medium");

        const auto typeface = [&] (const juce::Font& f) { return look.getTypefaceForFont (f); };
        const auto regular = typeface (juce::Font (12.0f));
        const auto semiBold = typeface (VarnLookAndFeel::font (12.0f, "SemiBold"));
        ASSERT_NE (regular, nullptr);
        ASSERT_NE (semiBold, nullptr);
        EXPECT_EQ (regular->getName(), "Inter");
        // Typeface pointers are compared by address, so the look has to hand out the same object
        // each time. A font with the bold flag and one with the style "SemiBold" share it, and the
        // case of the style name doesn't matter.
        EXPECT_EQ (typeface (juce::Font (12.0f, juce::Font::bold)), semiBold);
        EXPECT_EQ (typeface (VarnLookAndFeel::font (12.0f, "semibold")), semiBold);
        EXPECT_EQ (typeface (VarnLookAndFeel::font (12.0f, "Medium")), typeface (small));
        EXPECT_NE (typeface (small), regular);
        EXPECT_NE (typeface (small), semiBold);

        // A font that asks for the monospaced family by name must not be turned into Inter, as the
        // default font is.
        const auto mono = typeface (juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::plain));
        ASSERT_NE (mono, nullptr);
        EXPECT_NE (mono->getName(), "Inter");

        // A label whose font was never set gets the look's 13.5; one with a font of its own keeps
        // it.
        juce::Label standard, sized;
        sized.setFont (juce::Font (14.0f));
        EXPECT_FLOAT_EQ (look.getLabelFont (standard).getHeight(), 13.5f);
        EXPECT_FLOAT_EQ (look.getLabelFont (sized).getHeight(), 14.0f);
    }

    TEST (LookAndFeel, ProgressBarKeepsAVisibleDotAndTextRoom)
    {
        test::InstalledLook installed;
        auto& look = installed.look;
        // The bar keeps a reference to this value, so it is declared first and outlives the bar.
        double value = 0.01;
        juce::ProgressBar bar (value);

        juce::Image image (juce::Image::ARGB, 200, 30, true);
        {
            juce::Graphics g (image);
            look.drawProgressBar (g, bar, 200, 30, 0.01, "1%");
        }
        test::savePicture (image, "look-progress-bar.png");

        // A 16 px bar at y 7, filled 16 px wide although 1 % of 200 is 2.
        EXPECT_EQ (image.getPixelAt (100, 6).getAlpha(), 0);
        // The bar is centred: (30 - 16) / 2 = 7, so it covers rows 7 to 22, and rows 6 and 23 stay
        // transparent.
        EXPECT_TRUE (test::closeTo (image.getPixelAt (100, 7), VarnLookAndFeel::field));
        EXPECT_TRUE (test::closeTo (image.getPixelAt (100, 22), VarnLookAndFeel::field));
        EXPECT_EQ (image.getPixelAt (100, 23).getAlpha(), 0);
        EXPECT_TRUE (test::closeTo (image.getPixelAt (8, 15), VarnLookAndFeel::accent));
        EXPECT_TRUE (test::closeTo (image.getPixelAt (14, 15), VarnLookAndFeel::accent));
        // One pixel past the 16 px fill, so the minimum width is not exceeded by much.
        EXPECT_TRUE (test::closeTo (image.getPixelAt (17, 15), VarnLookAndFeel::field));

        // Too low for text: a 6 px bar, no text.
        juce::Image low (juce::Image::ARGB, 200, 6, true);
        {
            juce::Graphics g (low);
            look.drawProgressBar (g, bar, 200, 6, 0.5, "50%");
        }
        // Half of 200 px is filled. The nine columns from 4 to 84 all lie in that half, and text
        // crossing the middle row would show up as another colour.
        for (int x = 4; x < 94; x += 10)
            EXPECT_TRUE (test::closeTo (low.getPixelAt (x, 3), VarnLookAndFeel::accent)) << x;
    }

    TEST (LookAndFeel, TabWidthsStayWithinTwoAndTenDepths)
    {
        test::InstalledLook installed;
        juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
        // Sixty wide letters would need far more than 300 px, which is ten times the depth of 30,
        // and a single "A" less than 60, which is twice the depth. So both limits take effect.
        bar.addTab (juce::String::repeatedString ("W", 60), juce::Colours::black, -1);
        bar.addTab ("A", juce::Colours::black, -1);

        EXPECT_EQ (installed.look.getTabButtonBestWidth (*bar.getTabButton (0), 30), 300);
        EXPECT_EQ (installed.look.getTabButtonBestWidth (*bar.getTabButton (1), 30), 60);
    }

    TEST (LookAndFeel, MenuItemHighlightedButInactiveIsNotFilled)
    {
        test::InstalledLook installed;
        // Only `active` varies; the item is highlighted in both calls, and it is neither a
        // separator nor ticked.
        const auto item = [&] (bool active)
        {
            juce::Image image (juce::Image::ARGB, 200, 24, true);
            juce::Graphics g (image);
            installed.look.drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, active, true, false, false, "Item", {}, nullptr, nullptr);
            return image;
        };

        // At x 150 the pixel is well to the right of the short text, so it shows the fill or
        // nothing.
        EXPECT_TRUE (test::closeTo (item (true).getPixelAt (150, 12), VarnLookAndFeel::accent));
        EXPECT_EQ (item (false).getPixelAt (150, 12).getAlpha(), 0);
    }

    TEST (LookAndFeel, StandardControlsPicture)
    {
        test::InstalledLook installed;

        // Gives the controls the window colour as background, since a plain component paints
        // nothing behind its children.
        struct Sheet final : juce::Component
        {
            void paint (juce::Graphics& g) override { g.fillAll (VarnLookAndFeel::window); }
        } sheet;
        sheet.setSize (560, 300);
        // Owns the controls, because addAndMakeVisible() doesn't. It is declared after the sheet
        // and so destroyed before it; each control takes itself out of its parent as it is
        // deleted.
        juce::OwnedArray<juce::Component> parts;
        // Returns the plain component, so callers that need more cast it back to the type they
        // have just created.
        const auto add = [&] (juce::Component* c, juce::Rectangle<int> bounds)
        {
            parts.add (c);
            sheet.addAndMakeVisible (c);
            c->setBounds (bounds);
            return c;
        };

        add (new juce::TextButton ("Learn Noise"), { 16, 16, 120, 26 });
        auto* on = add (new juce::TextButton ("On"), { 144, 16, 60, 26 });
        on->setColour (juce::TextButton::buttonOnColourId, VarnLookAndFeel::accent);
        static_cast<juce::Button*> (on)->setToggleState (true, juce::dontSendNotification);
        auto* easy = static_cast<juce::Button*> (add (new juce::TextButton ("Easy"), { 212, 16, 70, 26 }));
        auto* advanced = static_cast<juce::Button*> (add (new juce::TextButton ("Advanced"), { 282, 16, 90, 26 }));
        // The two buttons meet at x 282 (212 + 70), and the connected edges tell the look which
        // sides join.
        easy->setConnectedEdges (juce::Button::ConnectedOnRight);
        advanced->setConnectedEdges (juce::Button::ConnectedOnLeft);
        advanced->setToggleState (true, juce::dontSendNotification);

        auto* toggle = static_cast<juce::ToggleButton*> (add (new juce::ToggleButton ("Preserve Attacks"), { 16, 56, 160, 24 }));
        toggle->setToggleState (true, juce::dontSendNotification);
        add (new juce::ToggleButton ("Noise Only"), { 184, 56, 160, 24 });
        add (new juce::ToggleButton ("Disabled"), { 352, 56, 160, 24 })->setEnabled (false);

        auto* combo = static_cast<juce::ComboBox*> (add (new juce::ComboBox(), { 16, 92, 160, 24 }));
        // Item ids start at 1 because a combo box uses 0 for "nothing selected"; id 1 is "Bell".
        combo->addItemList ({ "Bell", "Low Shelf" }, 1);
        combo->setSelectedId (1, juce::dontSendNotification);

        auto* slider = static_cast<juce::Slider*> (add (new juce::Slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox),
                                                        { 184, 92, 180, 24 }));
        slider->setRange (0.0, 1.0);
        slider->setValue (0.6);
        auto* bar = static_cast<juce::Slider*> (add (new juce::Slider (juce::Slider::LinearBar, juce::Slider::NoTextBox),
                                                     { 16, 128, 160, 20 }));
        // A range on both sides of zero: 0.4 lies 70 % of the way along, while zero is in the
        // middle.
        bar->setRange (-1.0, 1.0);
        bar->setValue (0.4);

        auto* rotary = static_cast<juce::Slider*> (add (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag,
                                                                          juce::Slider::TextBoxBelow),
                                                        { 184, 124, 80, 100 }));
        rotary->setRange (-24.0, 24.0);
        rotary->setValue (9.0);

        // Two vertical sliders that differ only in their place and in "marks", so that both sides
        // can be seen next to each other.
        for (const auto& [x, marks] : { std::pair { 300, "left" }, std::pair { 360, "right" } })
        {
            auto* fader = static_cast<juce::Slider*> (add (new juce::Slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox),
                                                           { x, 124, 40, 160 }));
            fader->getProperties().set ("fader", true);
            fader->getProperties().set ("marks", marks);
            // The range has to come before the value, since a slider clamps a value to its present
            // range. A new slider's range starts at 0, so -6 set earlier would have become 0.
            fader->setRange (-24.0, 12.0);
            fader->setValue (-6.0);
        }

        auto* editor = static_cast<juce::TextEditor*> (add (new juce::TextEditor(), { 16, 160, 160, 24 }));
        editor->setText ("2.5k");
        // Static, so that the value outlives the progress bar that holds a reference to it.
        static double progress = 0.35;
        auto* progressBar = static_cast<juce::ProgressBar*> (add (new juce::ProgressBar (progress), { 16, 196, 160, 30 }));
        progressBar->setTextToDisplay ("35%");
        add (new juce::Label ({}, "A label in the default font"), { 16, 236, 260, 24 });

        const auto image = draw (sheet);
        test::savePicture (image, "look-standard-controls.png");

        // The accent fills the lit button; the off button has the control colour.
        EXPECT_TRUE (test::closeTo (image.getPixelAt (150, 20), VarnLookAndFeel::accent));
        EXPECT_TRUE (test::closeTo (image.getPixelAt (20, 20), VarnLookAndFeel::control));
    }
}
