/*
 * Draws the program's controls for JUCE: a palette and three embedded typefaces are set up in the
 * constructor, and the paint, font and measuring overrides read them. JUCE calls these methods
 * while it lays out and paints components, so several work in pairs whose numbers must agree: a
 * size method reserves the room that its draw method then uses, as with tooltips, menu items,
 * combo boxes, tabs and slider thumbs. Shared helpers handle crisp outlines, rounded strokes and
 * the dimming of disabled controls. A few overrides also act on windows: they fit alerts, frame
 * new file choosers, and give menu windows their Escape handling.
 */
#include "app/look/VarnLookAndFeel.h"

#include "app/look/FileChooserFrame.h"

#include "app/look/AlertLayout.h"
#include "app/look/BlinkingCaret.h"
#include "app/look/FallbackTypeface.h"
#include "resources/VarnFonts.h"

#include <typeinfo>

namespace varn
{
    namespace
    {
        const juce::Colour white { 0xFFFFFFFF };
        const juce::Colour untickedOutline { 0xFF4A4D54 };

        /** A one-pixel outline drawn on this rectangle lands on whole pixels. */
        juce::Rectangle<float> insetByHalf (juce::Rectangle<float> r)
        {
            // A stroke is centred on its path, so a 100 × 24 area becomes 0.5, 0.5, 99 × 23 and
            // the line covers exactly the outermost pixels. Sizes under one pixel stop at zero
            // rather than turning negative.
            return { r.getX() + 0.5f, r.getY() + 0.5f, std::max (r.getWidth() - 1.0f, 0.0f), std::max (r.getHeight() - 1.0f, 0.0f) };
        }

        // Multiplies the alpha instead of setting it, so a colour that is already translucent
        // keeps its proportion. A component also counts as disabled while one of its parents is.
        juce::Colour withDisabledAlpha (juce::Colour colour, const juce::Component& component)
        {
            return component.isEnabled() ? colour : colour.withMultipliedAlpha (0.5f);
        }

        // Round caps reach half the thickness beyond the end points, so callers leave that much
        // room around a path.
        void strokeRounded (juce::Graphics& g, const juce::Path& path, float thickness)
        {
            g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }

        // Joins the points in the order given and leaves the path open, which suits ticks,
        // chevrons and slider tracks.
        void strokePolyline (juce::Graphics& g, std::initializer_list<juce::Point<float>> points, float thickness)
        {
            juce::Path path;
            bool first = true;
            for (auto p : points)
            {
                // Only the first point opens a sub-path. Starting one at each point would leave
                // nothing to stroke between them.
                if (first)
                    path.startNewSubPath (p);
                else
                    path.lineTo (p);
                first = false;
            }
            strokeRounded (g, path, thickness);
        }

        /** One of the embedded Inter faces, taking what it lacks (arrows, stars, ticks) from the
            system's DejaVu Sans. */
        juce::Typeface::Ptr makeTypeface (const char* data, int size, const juce::Typeface::Ptr& fallback)
        {
            // A null result is passed on and kept in the typeface member; getTypefaceForFont then
            // turns to the system's font.
            auto inter = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
            if (inter == nullptr)
                return nullptr;
            return new FallbackTypeface (inter, fallback);
        }

        // Measures and draws tooltips: getTooltipBounds and drawTooltip both lay out through here,
        // so font and line breaking cannot drift apart between the window's size and its text.
        juce::TextLayout balancedLayout (const juce::String& text, float maxWidth)
        {
            juce::AttributedString string;
            string.setJustification (juce::Justification::centredLeft);
            string.append (text, VarnLookAndFeel::font (12.5f), VarnLookAndFeel::text);

            juce::TextLayout layout;
            layout.createLayoutWithBalancedLineLengths (string, maxWidth);
            return layout;
        }

        // True for a range such as -24 to 24, false for -60 to 12 or 0 to 10. The comparison
        // allows for rounding in the limits. A bar slider fills from its middle when this holds.
        bool isSymmetricAboutZero (const juce::Slider& slider)
        {
            const auto low = slider.getMinimum(), high = slider.getMaximum();
            return low < 0.0 && high > 0.0 && juce::approximatelyEqual (low, -high);
        }

        // Both comparisons are strict: a range that merely starts or ends at zero, such as 0 to
        // 10, does not count, and its dial fills from the start of the arc.
        bool spansZero (const juce::Slider& slider)
        {
            return slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
        }

        /** Escape in a submenu closes that submenu only, as Left does and as menus on Linux
            desktops do. The class library closes the whole menu at once, so the second Escape
            a user presses to leave a submenu and its menu reached the document's Escape
            shortcut. A submenu is the front modal component with another menu window of its
            class modal right below it. */
        class SubmenuEscape final : public juce::KeyListener
        {
        public:
            // JUCE asks a component's key listeners before the component itself, so returning true
            // here keeps Escape from the menu's own handling, and returning false lets the menu
            // treat the key as usual.
            bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override
            {
                // Only a bare Escape counts. Mouse buttons are masked out because JUCE keeps them
                // among the modifier flags, and one may be held down while a menu is open.
                if (origin == nullptr || ! key.isKeyCode (juce::KeyPress::escapeKey)
                    || key.getModifiers().withoutMouseButtons().getRawFlags() != 0)
                    return false;
                // Index 0 is the front modal component. With fewer than two there can be no parent
                // menu, and when the front one is not the window that got the key, this is not the
                // submenu in use.
                auto& modal = *juce::ModalComponentManager::getInstance();
                if (modal.getNumModalComponents() < 2 || modal.getModalComponent (0) != origin)
                    return false;
                // The library's menu window class cannot be named here, so the dynamic types of
                // the two windows are compared. Both pointers must be known to be non-null first,
                // as typeid on a dereferenced null pointer throws.
                const auto* below = modal.getModalComponent (1);
                if (below == nullptr || typeid (*below) != typeid (*origin))
                    return false;
                // Calls the window's own key handler directly, not its listeners, so this method
                // is not entered again.
                return origin->keyPressed (juce::KeyPress (juce::KeyPress::leftKey));
            }
        };

        /** A button's rounded rectangle with square corners where it joins its neighbours. */
        juce::Path buttonShape (juce::Rectangle<float> r, const juce::Button& button, float radius)
        {
            // A corner stays round only when neither of the two sides meeting there is joined. A
            // button connected on its right alone keeps both left corners round and gets both
            // right corners square.
            const bool left = button.isConnectedOnLeft(), right = button.isConnectedOnRight();
            const bool top = button.isConnectedOnTop(), bottom = button.isConnectedOnBottom();

            juce::Path path;
            path.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), radius, radius,
                                      ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));
            return path;
        }
    }

    //==============================================================================
    juce::Font VarnLookAndFeel::font (float height, const juce::String& style)
    {
        // The name is JUCE's placeholder for the default sans serif, not a real face.
        // getTypefaceForFont turns it into an embedded face according to the style, so "Medium"
        // here selects the medium weight.
        return juce::Font (juce::Font::getDefaultSansSerifFontName(), style, height);
    }

    // The scheme takes its colours by position: window, widget and menu background, outline, text,
    // fill, highlighted text, highlighted fill, menu text. Swapping two arguments still compiles
    // but recolours whatever the base class draws.
    VarnLookAndFeel::VarnLookAndFeel()
        : juce::LookAndFeel_V4 (juce::LookAndFeel_V4::ColourScheme (window, control, panel, outline, text, accent, white, accent, text))
    {
        // These go on top of the colours the base class derived from the scheme. Drawing code that
        // asks findColour for an id lets a single component override its entry; code that uses a
        // palette constant directly, such as accent for focus rings, does not.
        const std::pair<int, juce::Colour> colours[] = {
            { juce::ResizableWindow::backgroundColourId, window },
            { juce::AlertWindow::backgroundColourId, window },
            { juce::AlertWindow::textColourId, text },
            { juce::AlertWindow::outlineColourId, outline },
            { juce::Label::textColourId, text },
            { juce::TextEditor::backgroundColourId, field },
            { juce::TextEditor::textColourId, text },
            { juce::TextEditor::highlightColourId, accent.withAlpha (0.45f) },
            { juce::CaretComponent::caretColourId, white },
            { juce::TextEditor::outlineColourId, outline },
            { juce::TextEditor::focusedOutlineColourId, accent },
            { juce::TextButton::buttonColourId, control },
            { juce::TextButton::buttonOnColourId, accent },
            { juce::TextButton::textColourOffId, text },
            { juce::TextButton::textColourOnId, white },
            { juce::ComboBox::backgroundColourId, control },
            { juce::ComboBox::outlineColourId, outline },
            { juce::ComboBox::textColourId, text },
            { juce::ComboBox::arrowColourId, dim },
            { juce::ComboBox::focusedOutlineColourId, accent },
            { juce::ToggleButton::textColourId, text },
            { juce::ToggleButton::tickColourId, white },
            { juce::ToggleButton::tickDisabledColourId, dim },
            { juce::Slider::thumbColourId, juce::Colour (0xFFE8EAEE) },
            { juce::Slider::trackColourId, accent },
            { juce::Slider::backgroundColourId, juce::Colour (0xFF3A3C42) },
            { juce::Slider::textBoxBackgroundColourId, field },
            { juce::Slider::textBoxOutlineColourId, outline },
            { juce::Slider::textBoxTextColourId, text },
            { juce::Slider::textBoxHighlightColourId, accent.withAlpha (0.45f) },
            { juce::PopupMenu::backgroundColourId, panel },
            { juce::PopupMenu::textColourId, text },
            { juce::PopupMenu::headerTextColourId, dim },
            { juce::PopupMenu::highlightedBackgroundColourId, accent },
            { juce::PopupMenu::highlightedTextColourId, white },
            { juce::ListBox::backgroundColourId, field },
            { juce::ListBox::outlineColourId, outline },
            { juce::ScrollBar::thumbColourId, juce::Colour (0xFF4A4D54) },
            { juce::TooltipWindow::backgroundColourId, panel },
            { juce::TooltipWindow::textColourId, text },
            { juce::TooltipWindow::outlineColourId, outline },
            { juce::ProgressBar::foregroundColourId, accent },
            { juce::ProgressBar::backgroundColourId, field },
            { juce::TreeView::backgroundColourId, field },
            { juce::GroupComponent::outlineColourId, outline },
            { juce::GroupComponent::textColourId, dim },
        };
        for (const auto& [id, colour] : colours)
            setColour (id, colour);

        // Made once and shared by the three weights, so a missing glyph looks the same in each of
        // them. It must exist before the faces below, which take it as their fallback.
        const auto symbols = juce::Typeface::createSystemTypefaceFor (juce::Font ("DejaVu Sans", 12.0f, juce::Font::plain));
        regularTypeface = makeTypeface (VarnFonts::InterRegular_otf, VarnFonts::InterRegular_otfSize, symbols);
        mediumTypeface = makeTypeface (VarnFonts::InterMedium_otf, VarnFonts::InterMedium_otfSize, symbols);
        semiBoldTypeface = makeTypeface (VarnFonts::InterSemiBold_otf, VarnFonts::InterSemiBold_otfSize, symbols);
    }

    VarnLookAndFeel::~VarnLookAndFeel() = default;

    //==============================================================================
    void VarnLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                         bool vertical, int thumbStart, int thumbSize, bool isMouseOver, bool isMouseDown)
    {
        // No thumb means nothing is painted at all, as this bar has no track of its own.
        if (thumbSize <= 0)
            return;

        // The thumb keeps 2 pixels clear on each side across the bar: a bar 12 wide gets a thumb 8
        // wide. A bar of 4 or less leaves an empty rectangle, which the next test catches.
        const auto thumb = vertical ? juce::Rectangle<int> (x + 2, thumbStart, width - 4, thumbSize)
                                    : juce::Rectangle<int> (thumbStart, y + 2, thumbSize, height - 4);
        if (thumb.isEmpty())
            return;

        auto colour = bar.findColour (juce::ScrollBar::thumbColourId);
        if (isMouseOver || isMouseDown)
            colour = colour.brighter (0.3f);

        g.setColour (colour);
        // Half the shorter side as radius makes the ends half circles, whichever way the bar runs.
        g.fillRoundedRectangle (thumb.toFloat(), (float) std::min (thumb.getWidth(), thumb.getHeight()) * 0.5f);
    }

    // Maps a font to one of the three embedded faces by its style. Apart from the monospaced
    // placeholder, the typeface name is not looked at, so a font that asks for some other family
    // by name is drawn with the embedded faces too.
    juce::Typeface::Ptr VarnLookAndFeel::getTypefaceForFont (const juce::Font& f)
    {
        if (f.getTypefaceName() == juce::Font::getDefaultMonospacedFontName())
            return juce::LookAndFeel::getTypefaceForFont (f);

        const auto style = f.getTypefaceStyle();
        juce::Typeface::Ptr chosen = regularTypeface;
        // Bold and SemiBold share one face. SemiBold is tested by name as well because isBold
        // looks for "Bold" as a word of its own. This comes before Medium, so a style naming both
        // gets the heavier face.
        if (f.isBold() || style.containsIgnoreCase ("SemiBold"))
            chosen = semiBoldTypeface;
        else if (style.containsIgnoreCase ("Medium"))
            chosen = mediumTypeface;

        // Should the embedded fonts fail to load, the system's sans serif still draws.
        return chosen != nullptr ? chosen : juce::LookAndFeel::getTypefaceForFont (f);
    }

    //==============================================================================
    void VarnLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                                bool highlighted, bool down)
    {
        // A button that answers Return is painted as if switched on, which marks the default
        // button of a dialog. drawButtonText makes the same test; change both together, or the
        // label takes the colour meant for the other background.
        const bool on = button.getToggleState() || button.isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey));
        // The colour passed in follows the toggle state alone, so the lit colour is looked up here
        // for a Return button that is not toggled.
        auto base = on ? button.findColour (juce::TextButton::buttonOnColourId) : backgroundColour;

        // The order sets the priority: disabled beats pressed, pressed beats hovered. On hover,
        // the standard control colour has its own hover shade, while a button with a colour of its
        // own is merely brightened.
        if (! button.isEnabled())
            base = base.withMultipliedAlpha (0.5f);
        else if (down)
            base = base.darker (0.15f);
        else if (highlighted)
            base = base == control ? controlHover : base.brighter (0.12f);

        const auto bounds = button.getLocalBounds().toFloat();
        g.setColour (base);
        g.fillPath (buttonShape (insetByHalf (bounds), button, 4.0f));

        // The focus ring goes over the fill, one pixel in from the edge, and uses the same shape
        // so that joined corners stay square in it too.
        if (button.hasKeyboardFocus (false) && button.isEnabled())
        {
            g.setColour (accent);
            g.strokePath (buttonShape ({ bounds.getX() + 1.0f, bounds.getY() + 1.0f, std::max (bounds.getWidth() - 2.0f, 0.0f),
                                         std::max (bounds.getHeight() - 2.0f, 0.0f) },
                                       button, 4.0f),
                          juce::PathStrokeType (1.0f));
        }
    }

    juce::Font VarnLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
    {
        // Grows with the button up to a limit: a height of 20 gives 10.4, and from 26 upwards it
        // stays at 13.5.
        return font (std::min ((float) buttonHeight * 0.52f, 13.5f), "Medium");
    }

    void VarnLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
    {
        // Must match the test in drawButtonBackground.
        const bool on = button.getToggleState() || button.isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey));
        const auto colour = button.findColour (on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);

        g.setFont (getTextButtonFont (button, button.getHeight()));
        g.setColour (withDisabledAlpha (colour, button));

        // Narrow buttons give up less to margins: a width of 30 leaves 5 on each side, and 48 or
        // more leaves 8. The last argument of the text call, 1.0, forbids squeezing the letters,
        // so a label that is too long is cut with an ellipsis.
        const int inset = std::min (button.getWidth() / 6, 8);
        g.drawFittedText (button.getButtonText(), inset, 1, std::max (button.getWidth() - 2 * inset, 0),
                          std::max (button.getHeight() - 2, 0), juce::Justification::centred, 1, 1.0f);
    }

    void VarnLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
    {
        const int w = button.getWidth(), h = button.getHeight();
        // The box is 14 square, one pixel from the left and centred in height: in a button 24 high
        // its top is at 5.
        drawTickBox (g, button, 1.0f, (float) h * 0.5f - 7.0f, 14.0f, 14.0f, button.getToggleState(), button.isEnabled(),
                     highlighted, down);

        g.setColour (withDisabledAlpha (button.findColour (juce::ToggleButton::textColourId), button));
        g.setFont (font (13.0f));
        // The box ends at 15, and 6 pixels of gap follow. Capping at the width keeps the text's
        // width from going negative in a very narrow button.
        const int textX = std::min (w, 21);
        g.drawFittedText (button.getButtonText(), textX, 0, w - textX, h, juce::Justification::centredLeft, 1);
    }

    void VarnLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h, bool ticked,
                                       bool enabled, bool highlighted, bool)
    {
        // The box is a square as large as the given area allows, up to 15, centred in what is left
        // over. Its shapes are fractions of this side, so the tick scales with it.
        const float s = std::min ({ w, h, 15.0f });
        const juce::Rectangle<float> box (x + (w - s) * 0.5f, y + (h - s) * 0.5f, s, s);
        // The enabled state comes as an argument, not from the component, so the dimming is done
        // here rather than through withDisabledAlpha.
        const float factor = enabled ? 1.0f : 0.5f;

        if (ticked)
        {
            g.setColour (accent.withMultipliedAlpha (factor));
            g.fillRoundedRectangle (box, 3.0f);

            // With a side of 14, the tick runs from 3.5, 7.3 down to 6.0, 10.1 and up to 10.8,
            // 4.2, measured from the box's corner.
            g.setColour (white.withMultipliedAlpha (factor));
            strokePolyline (g,
                            { { box.getX() + 0.25f * s, box.getY() + 0.52f * s },
                              { box.getX() + 0.43f * s, box.getY() + 0.72f * s },
                              { box.getX() + 0.77f * s, box.getY() + 0.3f * s } },
                            1.7f);
        }
        else
        {
            g.setColour (field.withMultipliedAlpha (factor));
            g.fillRoundedRectangle (box, 3.0f);
            // Hovering shows only on an empty box, as a lighter outline; a ticked one looks the
            // same either way.
            g.setColour ((highlighted ? dim : untickedOutline).withMultipliedAlpha (factor));
            g.drawRoundedRectangle (insetByHalf (box), 3.0f, 1.0f);
        }
    }

    //==============================================================================
    juce::AlertWindow* VarnLookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message,
                                                           const juce::String& button1, const juce::String& button2,
                                                           const juce::String& button3, juce::MessageBoxIconType icon,
                                                           int numButtons, juce::Component* associatedComponent)
    {
        // The base class adds the text and buttons first, since the fit arranges what is already
        // in the window. An alert that was not made through here is fitted from drawAlertBox
        // instead.
        auto* alert = juce::LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3, icon, numButtons,
                                                               associatedComponent);
        if (alert != nullptr)
            AlertLayout::fit (*alert);
        return alert;
    }

    void VarnLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                        juce::TextLayout& layout)
    {
        // Moving children inside a paint would be drawn half-done: fit on the next message.
        if (! AlertLayout::isFitted (alert))
            juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::AlertWindow> (&alert)]
            {
                // The alert may be closed and deleted before this message is handled, hence the
                // safe pointer instead of a captured reference.
                if (safe != nullptr)
                    AlertLayout::fit (*safe);
            });

        g.fillAll (alert.findColour (juce::AlertWindow::backgroundColourId));
        g.setColour (outline);
        g.drawRect (alert.getLocalBounds(), 1);

        g.setColour (alert.findColour (juce::AlertWindow::textColourId));
        // The text starts 4 pixels to the right of the area the alert set aside for it.
        layout.draw (g, textArea.toFloat().withTrimmedLeft (4.0f));
    }

    juce::CaretComponent* VarnLookAndFeel::createCaretComponent (juce::Component* keyFocusOwner)
    {
        // Ownership passes to the caller, as JUCE expects of this method.
        return new BlinkingCaret (keyFocusOwner);
    }

    int VarnLookAndFeel::getAlertWindowButtonHeight() { return 28; }
    // Bold is mapped to the semi-bold face by getTypefaceForFont.
    juce::Font VarnLookAndFeel::getAlertWindowTitleFont() { return juce::Font (15.0f, juce::Font::bold); }
    juce::Font VarnLookAndFeel::getAlertWindowMessageFont() { return font (13.5f); }
    juce::Font VarnLookAndFeel::getAlertWindowFont() { return font (13.0f); }

    //==============================================================================
    juce::AttributedString VarnLookAndFeel::createFileChooserHeaderText (const juce::String&, const juce::String& instructions)
    {
        // Called while a new box is laid out, before it turns modal.
        frameFileChoosers();

        // This local hides the palette colour of the same name within the method. The title
        // argument is ignored, so the header holds just the instructions in the dim colour, and
        // stays empty without any.
        juce::AttributedString text;
        text.setJustification (juce::Justification::topLeft);
        if (instructions.isNotEmpty())
            text.append (instructions, font (14.0f), dim);
        return text;
    }

    void VarnLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                                           const juce::String& textToShow)
    {
        // The text needs a bar more than 12 high; below that it is dropped and the thin track is
        // used. With text in a height of 20, the track is 16 thick and starts at 2; without text
        // it is 6 thick and starts at 7.
        const bool showText = textToShow.isNotEmpty() && height > 12;
        const float b = std::min (showText ? 16.0f : 6.0f, (float) height);
        const juce::Rectangle<float> track (0.0f, ((float) height - b) * 0.5f, (float) width, b);
        const float radius = b * 0.5f;

        g.setColour (bar.findColour (juce::ProgressBar::backgroundColourId));
        g.fillRoundedRectangle (track, radius);

        g.setColour (bar.findColour (juce::ProgressBar::foregroundColourId));
        // A progress outside 0 to 1 means the amount is unknown, and a moving segment is shown
        // instead of a fill.
        const bool determinate = progress >= 0.0 && progress <= 1.0;
        juce::Rectangle<float> filled;

        if (determinate)
        {
            // Any progress above zero fills at least the track's thickness, so the rounded ends
            // keep their shape: at 1 percent of 200 the plain width would be 2, and a 6-thick
            // track shows 6. Exactly zero shows no fill.
            const float fill = std::max ((float) width * (float) progress, progress > 0.0 ? b : 0.0f);
            filled = track.withWidth (std::min (fill, (float) width));
            if (! filled.isEmpty())
                g.fillRoundedRectangle (filled, radius);
        }
        else
        {
            // One sweep takes 1.4 seconds. For a width of 200 the segment is 60 wide and its left
            // edge goes from -60 through 70 at half time to 200, so it is out of sight at both
            // ends and the restart does not show as a jump.
            const auto phase = (float) (juce::Time::getMillisecondCounter() % 1400) / 1400.0f;
            const float start = 1.3f * (float) width * phase - 0.3f * (float) width;

            // The segment overhangs the track at both ends of its sweep and must be clipped. The
            // saved state lifts the clip again before the text is drawn.
            juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (track.getSmallestIntegerContainer());
            g.fillRoundedRectangle (track.withX (start).withWidth (0.3f * (float) width), radius);
        }

        if (! showText)
            return;

        g.setFont (juce::Font (11.0f, juce::Font::bold));
        // The text is drawn twice in the same place, in the normal colour outside the fill and in
        // white inside it, so it changes colour where the fill ends. Both passes use this
        // whole-pixel rectangle, as exclusion and as clip, so no column is drawn twice or left
        // out. It stays empty for the moving segment, which gets a single pass.
        const auto filledPixels = filled.getSmallestIntegerContainer();
        {
            juce::Graphics::ScopedSaveState saved (g);
            if (determinate && ! filledPixels.isEmpty())
                g.excludeClipRegion (filledPixels);
            g.setColour (text);
            g.drawText (textToShow, track, juce::Justification::centred, false);
        }

        if (determinate && ! filledPixels.isEmpty())
        {
            juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (filledPixels);
            g.setColour (white);
            g.drawText (textToShow, track, juce::Justification::centred, false);
        }
    }

    //==============================================================================
    void VarnLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
    {
        g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
        // The corner radius equals that of drawTextEditorOutline, so the fill does not show
        // outside the outline's corners.
        g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 4.0f);
    }

    void VarnLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
    {
        // A disabled editor has a background but no outline.
        if (! editor.isEnabled())
            return;

        // Focus in a child counts as well. A read-only editor can hold the focus for selecting and
        // copying, but keeps the plain outline because it takes no typing.
        const bool focused = editor.hasKeyboardFocus (true) && ! editor.isReadOnly();
        g.setColour (editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId));
        g.drawRoundedRectangle (insetByHalf ({ 0.0f, 0.0f, (float) width, (float) height }), 4.0f, 1.0f);
    }

    //==============================================================================
    void VarnLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
    {
        g.fillAll (panel);
        g.setColour (outline);
        g.drawRect (0, 0, width, height, 1);
    }

    juce::PopupMenu::Options VarnLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
    {
        auto options = LookAndFeel_V4::getOptionsForComboBoxPopupMenu (box, label);
        // A list in a window of its own is closed again at once when the window manager answers
        // the click with a configure message for the window clicked into (openbox does), which
        // JUCE takes for a title-bar drag. Inside the box's window nothing closes it; a list that
        // would not fit there still gets a window of its own.
        auto* top = box.getTopLevelComponent();
        // A box without a parent is its own top-level component, and a list cannot be placed
        // inside the box it belongs to.
        if (top == nullptr || top == &box || ! top->isOnDesktop())
            return options;
        // Estimates the list's height from the label's height, which JUCE's options use as the row
        // height, with at least 16 a row. Ten items beside a label 22 high give 220 + 16 + 16 =
        // 252, so the list goes inside a window that is at least that high and as wide as the box.
        const int listHeight = box.getNumItems() * juce::jmax (label.getHeight(), 16) + 4 * getPopupMenuBorderSize() + 16;
        if (listHeight <= top->getHeight() && box.getWidth() <= top->getWidth())
            options = options.withParentComponent (top);
        return options;
    }

    void VarnLookAndFeel::preparePopupMenuWindow (juce::Component& newWindow)
    {
        // The listener has no state, so one object serves all menu windows. It is static because a
        // component keeps a bare pointer to its listeners: the object has to outlive each window
        // it is added to.
        static SubmenuEscape submenuEscape;
        newWindow.addKeyListener (&submenuEscape);
    }

    void VarnLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                              const juce::PopupMenu::Options& options)
    {
        // Submenus open over their parent item with no target component: a lighter face tells
        // them from the menu they come from.
        const auto area = options.getTargetScreenArea();
        // An area of less than one pixel either way is no parent item, so a menu opened at a mere
        // point keeps the normal face.
        if (options.getTargetComponent() == nullptr && area.getWidth() >= 1 && area.getHeight() >= 1)
        {
            g.fillAll (panel.brighter (0.12f));
            g.setColour (outline.brighter (0.7f));
            g.drawRect (0, 0, width, height, 1);
            return;
        }

        drawPopupMenuBackground (g, width, height);
    }

    void VarnLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                             bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                             const juce::String& itemText, const juce::String& shortcutKeyText,
                                             const juce::Drawable* icon, const juce::Colour* textColour)
    {
        const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

        if (isSeparator)
        {
            // Uses the 9-pixel height from getIdealPopupMenuItemSize: the line falls on the fifth
            // row, with 4 clear above and below.
            g.setColour (outline);
            g.fillRect (x + 8, y + (h - 1) / 2, w - 16, 1);
            return;
        }

        // The row is split from left to right into a 4-pixel margin, a column for icon or tick,
        // the text, a column for the submenu arrow if there is one, and a margin. For a submenu
        // item 200 wide that is 192 inside, 22 for the icon, 16 for the arrow, and 148 for the
        // text after its 6-pixel margin. The clamps keep each part from going negative in a narrow
        // row.
        const float iw = (float) std::max (w - 8, 0);
        const float innerX = (float) x + 4.0f;
        // A disabled item is never lit, even under the pointer.
        const bool lit = isActive && isHighlighted;
        juce::Colour colour = white;

        if (lit)
        {
            g.setColour (accent);
            g.fillRoundedRectangle (innerX, (float) y, iw, (float) h, 3.0f);
        }
        else
        {
            // An item's own colour applies only while it is not lit; on the accent background the
            // text is white whatever colour was asked for.
            colour = textColour != nullptr ? *textColour : text;
            if (! isActive)
                colour = colour.withMultipliedAlpha (0.4f);
        }

        // This column is set aside even without an icon or tick, so that the texts of all rows
        // line up.
        const float c = std::min (iw, 22.0f);
        g.setColour (colour);

        if (icon != nullptr)
        {
            // An icon takes the place of the tick, so a ticked item with an icon shows the icon
            // alone. It is drawn in its own colours at full opacity; the colour set above does not
            // affect it.
            icon->drawWithin (g, { (float) x + 8.0f, (float) y + 4.0f, std::max (c - 8.0f, 0.0f), std::max ((float) h - 8.0f, 0.0f) },
                              juce::RectanglePlacement::centred, 1.0f);
        }
        else if (isTicked)
        {
            // Centres a tick 9 wide and 7 high in the column.
            const float px = innerX + (c - 9.0f) * 0.5f, py = (float) y + ((float) h - 7.0f) * 0.5f;
            strokePolyline (g, { { px, py + 3.5f }, { px + 3.42f, py + 7.0f }, { px + 9.0f, py } }, 1.5f);
        }

        float arrow = 0.0f;
        if (hasSubMenu)
        {
            arrow = std::min (iw - c, 16.0f);
            // Centres a chevron 4 wide and 8 high in the arrow column.
            const float ax = innerX + iw - arrow + (arrow - 4.0f) * 0.5f, ay = (float) y + ((float) h - 8.0f) * 0.5f;
            strokePolyline (g, { { ax, ay }, { ax + 4.0f, ay + 4.0f }, { ax, ay + 8.0f } }, 1.3f);
        }

        const float rest = iw - c - arrow;
        // Gives up to 6 pixels on the right as a margin, or whatever is left when there is less.
        const juce::Rectangle<float> textArea (innerX + c, (float) y, std::max (rest - std::min (rest, 6.0f), 0.0f), (float) h);
        const auto menuFont = getPopupMenuFont();
        g.setFont (menuFont);

        if (shortcutKeyText.isNotEmpty())
        {
            // Shortcut and item text share one rectangle, the shortcut at its right end and the
            // text at its left. The colour has to be set again before the text.
            g.setColour (lit ? white.withAlpha (0.8f) : dim);
            g.drawText (shortcutKeyText, textArea, juce::Justification::centredRight, true);
        }

        g.setColour (colour);
        g.drawFittedText (itemText, textArea.getSmallestIntegerContainer(), juce::Justification::centredLeft, 1);
    }

    juce::Font VarnLookAndFeel::getPopupMenuFont() { return font (13.5f); }

    void VarnLookAndFeel::getIdealPopupMenuItemSize (const juce::String& itemText, bool isSeparator, int standardMenuItemHeight,
                                                     int& idealWidth, int& idealHeight)
    {
        if (isSeparator)
        {
            idealWidth = 50;
            idealHeight = 9;
            return;
        }

        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight : 24;
        // The 60 covers what drawPopupMenuItem takes beside the text: 8 for the outer margins, 22
        // for the icon column, 16 for the arrow and 6 on the right, which makes 52 and leaves 8 to
        // spare. The width is rounded up so that the text is not cut for a fraction of a pixel.
        idealWidth = (int) std::ceil (getPopupMenuFont().getStringWidthFloat (itemText)) + 60;
    }

    int VarnLookAndFeel::getPopupMenuBorderSize() { return 4; }

    //==============================================================================
    void VarnLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                        juce::ComboBox& box)
    {
        auto base = box.findColour (juce::ComboBox::backgroundColourId);
        // The text label covers most of the box, so the pointer being over a child has to count as
        // hovering too.
        if (box.isEnabled() && (isButtonDown || box.isMouseOver (true)))
            base = base == control ? controlHover : base.brighter (0.08f);

        g.setColour (withDisabledAlpha (base, box));
        g.fillRoundedRectangle (insetByHalf ({ 0.0f, 0.0f, (float) width, (float) height }), 4.0f);

        // Includes focus held by a child, such as the text field of an editable box.
        if (box.hasKeyboardFocus (true))
        {
            g.setColour (accent);
            g.drawRoundedRectangle (1.0f, 1.0f, (float) width - 2.0f, (float) height - 2.0f, 4.0f, 1.0f);
        }

        // The arrow is 8 wide and 4.5 high and begins 18 pixels from the right edge.
        // positionComboBoxText ends the label 22 from that edge, which leaves a gap of 4; move one
        // and the other must follow.
        const float top = ((float) height - 4.5f) * 0.5f, w = (float) width;
        g.setColour (withDisabledAlpha (box.findColour (juce::ComboBox::arrowColourId), box));
        strokePolyline (g, { { w - 18.0f, top }, { w - 14.0f, top + 4.5f }, { w - 10.0f, top } }, 1.4f);
    }

    juce::Font VarnLookAndFeel::getComboBoxFont (juce::ComboBox& box)
    {
        // A box 20 high gets 11, and from 25 upwards the size stays at 13.5.
        return font (std::min ((float) box.getHeight() * 0.55f, 13.5f));
    }

    void VarnLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
    {
        // Starting at 2 with a width 24 less than the box, the label ends 22 short of the right
        // edge, clear of the arrow in drawComboBox.
        label.setBounds (2, 1, box.getWidth() - 24, box.getHeight() - 2);
        label.setFont (getComboBoxFont (box));
        // A click on the text is a click on the box: it takes the keyboard only when the box would,
        // rather than passing it on to the first text field of the box's form.
        label.setMouseClickGrabsKeyboardFocus (box.getWantsKeyboardFocus() && box.getMouseClickGrabsKeyboardFocus());
    }

    juce::Font VarnLookAndFeel::getLabelFont (juce::Label& label)
    {
        // The class library's default label font is 15 high: a little large beside Inter.
        const auto f = label.getFont();
        // The height is the only sign of the default, so a label set to exactly 15 on purpose is
        // reduced as well. Typeface and style are kept.
        return f.getHeight() == 15.0f ? f.withHeight (13.5f) : f;
    }

    //==============================================================================
    void VarnLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                            float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                            juce::Slider& slider)
    {
        const juce::Rectangle<float> area ((float) x, (float) y, (float) width, (float) height);

        // The branches run from special to general: the bar style, then styles left to the base
        // class, then faders, then the plain line with a round thumb.
        if (style == juce::Slider::LinearBar)
        {
            g.setColour (field);
            g.fillRoundedRectangle (area, 3.0f);

            // A range symmetric about zero fills from the middle, others from the left. In a bar
            // 200 wide with the value at 60, the symmetric one covers 60 to 100 and the other 0 to
            // 60. Taking the minimum and the absolute difference keeps the width positive on
            // either side of the start.
            const float start = isSymmetricAboutZero (slider) ? area.getCentreX() : area.getX();
            const auto bar = juce::Rectangle<float> (std::min (start, sliderPos), area.getY(), std::abs (sliderPos - start),
                                                     area.getHeight());
            g.setColour (slider.findColour (juce::Slider::trackColourId).withMultipliedAlpha (slider.isEnabled() ? 0.75f : 0.4f));
            g.fillRoundedRectangle (bar, 3.0f);
            return;
        }

        const bool horizontal = style == juce::Slider::LinearHorizontal, vertical = style == juce::Slider::LinearVertical;
        // Sliders with two or three thumbs and vertical bars end up here.
        if (! horizontal && ! vertical)
        {
            juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
            return;
        }

        // A slider turns into a fader through this property. When it was never set, the empty
        // value converts to false.
        if ((bool) slider.getProperties()["fader"])
        {
            drawFader (g, area, sliderPos, slider, vertical);
            return;
        }

        // The start is the low end of the range: left, or the bottom of a vertical slider, where
        // positions grow downwards while values fall. The coloured part runs from here to the
        // thumb.
        const auto start = horizontal ? juce::Point<float> (area.getX(), area.getCentreY())
                                      : juce::Point<float> (area.getCentreX(), area.getBottom());
        const auto end = horizontal ? juce::Point<float> (area.getRight(), area.getCentreY())
                                    : juce::Point<float> (area.getCentreX(), area.getY());
        const auto thumb = horizontal ? juce::Point<float> (sliderPos, area.getCentreY())
                                      : juce::Point<float> (area.getCentreX(), sliderPos);

        g.setColour (withDisabledAlpha (slider.findColour (juce::Slider::backgroundColourId), slider));
        strokePolyline (g, { start, end }, 3.0f);
        g.setColour (withDisabledAlpha (slider.findColour (juce::Slider::trackColourId), slider));
        strokePolyline (g, { start, thumb }, 3.0f);

        g.setColour (withDisabledAlpha (slider.findColour (juce::Slider::thumbColourId), slider));
        // The dot's radius of 6 fits within the 7 that getSliderThumbRadius reports.
        g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (thumb));

        if (slider.isEnabled() && slider.isMouseOverOrDragging())
        {
            g.setColour (accent.withAlpha (0.35f));
            g.drawEllipse (juce::Rectangle<float> (16.0f, 16.0f).withCentre (thumb), 2.0f);
        }
    }

    void VarnLookAndFeel::drawFader (juce::Graphics& g, juce::Rectangle<float> bounds, float sliderPos, juce::Slider& slider,
                                     bool vertical)
    {
        // Multiplied into the opacity of each part below, so a disabled fader fades evenly. The
        // hover ring needs no factor, as it is drawn only when enabled.
        const float a = slider.isEnabled() ? 1.0f : 0.5f;
        // "left" puts the scale to the left of the track and any other non-empty text puts it to
        // the right. A horizontal fader ignores the property.
        const auto marks = slider.getProperties()["marks"].toString();
        const bool withScale = vertical && marks.isNotEmpty();
        const bool scaleLeft = marks == "left";

        auto track = bounds;
        if (withScale)
            track = scaleLeft ? bounds.withLeft (bounds.getRight() - 16.0f) : bounds.withWidth (16.0f);

        if (withScale)
        {
            // The track keeps a strip 16 wide on its side, and the marks get the rest of the width
            // less one pixel.
            const auto markArea = scaleLeft ? bounds.withRight (track.getX() - 1.0f) : bounds.withLeft (track.getRight() + 1.0f);
            g.setFont (font (9.0f));

            bool drawnOne = false;
            float last = 0.0f;
            // The marks must stay in falling order. On a vertical fader their positions then grow,
            // so the distance below comes out positive; in rising order it would be negative, and
            // everything after the first mark would be skipped.
            for (const int mark : { 12, 6, 0, -6, -12, -24, -48 })
            {
                if (mark < slider.getMinimum() || mark > slider.getMaximum())
                    continue;

                const float p = (float) slider.getPositionOfValue (mark);
                // Leaves out a label that would crowd the last one drawn, not merely the one
                // before it in the list. With positions 10, 18 and 27, the second is only 8 away
                // and is skipped, and the third is drawn because it is 17 from the first.
                if (drawnOne && p - last < 11.0f)
                    continue;

                drawnOne = true;
                last = p;

                g.setColour (text.withAlpha (0.3f * a));
                g.fillRect (scaleLeft ? markArea.getRight() - 4.0f : markArea.getX(), p - 0.5f, 4.0f, 1.0f);

                g.setColour (text.withAlpha (0.45f * a));
                const auto label = mark > 0 ? "+" + juce::String (mark) : juce::String (mark);
                // The label is centred on its mark in height and keeps 5 pixels clear for it: 4
                // for the line and 1 as a gap.
                const juce::Rectangle<float> box (scaleLeft ? markArea.getX() : markArea.getX() + 5.0f, p - 6.0f,
                                                  std::max (markArea.getWidth() - 5.0f, 0.0f), 12.0f);
                g.drawText (label, box, scaleLeft ? juce::Justification::centredRight : juce::Justification::centredLeft, false);
            }
        }

        const float cx = track.getCentreX(), cy = track.getCentreY();
        g.setColour (juce::Colours::black.withAlpha (0.45f * a));
        g.fillRoundedRectangle (vertical ? juce::Rectangle<float> (cx - 2.0f, track.getY(), 4.0f, track.getHeight())
                                         : juce::Rectangle<float> (track.getX(), cy - 2.0f, track.getWidth(), 4.0f),
                                2.0f);

        // The line at zero goes in before the cap, so the cap covers it when the value is there.
        if (spansZero (slider))
        {
            const float p0 = (float) slider.getPositionOfValue (0.0);
            g.setColour (text.withAlpha (0.45f * a));
            g.fillRect (vertical ? juce::Rectangle<float> (track.getX() + 1.0f, p0 - 0.5f, track.getWidth() - 2.0f, 1.0f)
                                 : juce::Rectangle<float> (p0 - 0.5f, track.getY() + 1.0f, 1.0f, track.getHeight() - 2.0f));
        }

        const float across = std::min (vertical ? track.getWidth() : bounds.getHeight(), 12.0f);
        // The cap reaches 5 pixels to each side of sliderPos. getSliderThumbRadius returns the
        // same 5 for faders, which is the room JUCE leaves at the ends of the travel; change the
        // two together or the cap is cut off at its limits.
        const auto cap = vertical ? juce::Rectangle<float> (cx - across * 0.5f, sliderPos - 5.0f, across, 10.0f)
                                  : juce::Rectangle<float> (sliderPos - 5.0f, cy - across * 0.5f, 10.0f, across);

        const juce::Colour light (0xFFD9DDE3), shade (0xFF9AA1AB);
        // The shading runs along the direction of travel: top to bottom on a vertical fader, left
        // to right on a horizontal one.
        g.setGradientFill (vertical ? juce::ColourGradient (light.withMultipliedAlpha (a), cap.getX(), cap.getY(),
                                                            shade.withMultipliedAlpha (a), cap.getX(), cap.getBottom(), false)
                                    : juce::ColourGradient (light.withMultipliedAlpha (a), cap.getX(), cap.getY(),
                                                            shade.withMultipliedAlpha (a), cap.getRight(), cap.getY(), false));
        g.fillRoundedRectangle (cap, 1.5f);

        g.setColour (juce::Colours::black.withAlpha (0.5f * a));
        g.drawRoundedRectangle (insetByHalf (cap), 1.5f, 1.0f);
        g.setColour (juce::Colours::black.withAlpha (0.75f * a));
        // The grip line lies 4.5 into the 10-pixel cap and is 1 thick, so its middle is exactly at
        // sliderPos.
        g.fillRect (vertical ? juce::Rectangle<float> (cap.getX() + 2.0f, cap.getY() + 4.5f, cap.getWidth() - 4.0f, 1.0f)
                             : juce::Rectangle<float> (cap.getX() + 4.5f, cap.getY() + 2.0f, 1.0f, cap.getHeight() - 4.0f));

        if (slider.isEnabled() && slider.isMouseOverOrDragging())
        {
            g.setColour (accent.withAlpha (0.45f));
            g.drawRoundedRectangle (cap.expanded (1.5f), 2.5f, 1.5f);
        }
    }

    void VarnLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float proportion,
                                            float startAngle, float endAngle, juce::Slider& slider)
    {
        const juce::Rectangle<float> area ((float) x + 4.0f, (float) y + 4.0f, (float) std::max (width - 8, 0),
                                           (float) std::max (height - 8, 0));
        const float d = std::min (area.getWidth(), area.getHeight());
        const auto centre = area.getCentre();
        // Half of the 3-pixel stroke is taken off so the arc stays inside the area. A dial of 48 ×
        // 48 has an area of 40 and a radius of 18.5; at 11 or less nothing is left and nothing is
        // drawn.
        const float r = d * 0.5f - 1.5f;
        if (r <= 0.0f)
            return;

        const float valueAngle = startAngle + proportion * (endAngle - startAngle);
        // The coloured arc begins at zero when the range spans it, otherwise at the start. The
        // slider's own conversion is used so that a skewed range puts zero where the pointer would
        // show it; an unskewed -10 to 10 puts it halfway round.
        const float zeroAngle = spansZero (slider)
                                    ? startAngle + (float) slider.valueToProportionOfLength (0.0) * (endAngle - startAngle)
                                    : startAngle;

        // Shared by the background ring and the value arc, so both have the same centre and
        // radius. The last argument starts a new sub-path; without it the arc would be joined to
        // the path's current point.
        const auto arc = [&] (float from, float to)
        {
            juce::Path path;
            path.addCentredArc (centre.x, centre.y, r, r, 0.0f, from, to, true);
            return path;
        };

        g.setColour (withDisabledAlpha (control.brighter (0.15f), slider));
        strokeRounded (g, arc (startAngle, endAngle), 3.0f);
        // With nothing to show the arc is skipped, because the round caps would leave a dot. The
        // ends are sorted, since a value below zero lies before the zero angle.
        if (valueAngle != zeroAngle)
        {
            g.setColour (withDisabledAlpha (accent, slider));
            strokeRounded (g, arc (std::min (zeroAngle, valueAngle), std::max (zeroAngle, valueAngle)), 3.0f);
        }

        // The knob leaves 3.5 pixels between itself and the inner edge of the ring. A dial too
        // small for a knob shows the ring alone.
        const float knob = r - 5.0f;
        if (knob <= 0.0f)
            return;

        g.setColour (withDisabledAlpha (slider.isMouseOverOrDragging() ? controlHover : control, slider));
        g.fillEllipse (juce::Rectangle<float> (2.0f * knob, 2.0f * knob).withCentre (centre));

        // Angles run clockwise from twelve o'clock.
        const auto along = [&] (float distance)
        { return centre + juce::Point<float> (std::sin (valueAngle), -std::cos (valueAngle)) * distance; };
        g.setColour (withDisabledAlpha (text, slider));
        // The pointer runs from 35 percent of the knob's radius to 2 pixels short of its edge: 4.7
        // to 11.5 for a radius of 13.5. On a tiny knob the maximum keeps the outer end from
        // falling inside the inner one.
        strokePolyline (g, { along (0.35f * knob), along (std::max (knob - 2.0f, 0.35f * knob)) }, 2.0f);
    }

    int VarnLookAndFeel::getSliderThumbRadius (juce::Slider& slider)
    {
        // JUCE keeps this much room at both ends of the track. It has to cover half a fader cap,
        // which is 5, or the round thumb of radius 6.
        return (bool) slider.getProperties()["fader"] ? 5 : 7;
    }

    juce::Font VarnLookAndFeel::getSliderPopupFont (juce::Slider&) { return font (12.5f); }

    //==============================================================================
    juce::Rectangle<int> VarnLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> pointer,
                                                            juce::Rectangle<int> parentArea)
    {
        const auto layout = balancedLayout (tipText, 360.0f);
        // The extra 18 must stay above the 16 that drawTooltip takes off again. Text 200.3 wide
        // gives a window of 219 and is laid out there in 203, so the lines break as measured; with
        // less, the last word could wrap into a line that has no room.
        const int w = (int) std::ceil (layout.getWidth()) + 18, h = (int) std::ceil (layout.getHeight()) + 10;

        // The tip opens below and to the right of the pointer, and flips on each axis when the
        // pointer is past the middle. In an area 1000 wide with the pointer at 900, a tip 200 wide
        // starts at 688.
        int x = pointer.x + 24, y = pointer.y + 6;
        if (pointer.x > parentArea.getCentreX())
            x = pointer.x - 12 - w;
        if (pointer.y > parentArea.getCentreY())
            y = pointer.y - 6 - h;

        // Done last, as the flip alone does not keep a large tip inside. One larger than the area
        // is cut down to it.
        return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
    }

    void VarnLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& tipText, int width, int height)
    {
        const juce::Rectangle<float> bounds (0.0f, 0.0f, (float) width, (float) height);
        g.setColour (panel);
        g.fillRoundedRectangle (bounds, 4.0f);
        g.setColour (outline);
        g.drawRoundedRectangle (insetByHalf (bounds), 4.0f, 1.0f);

        // The margins here are tied to the sizes added in getTooltipBounds.
        balancedLayout (tipText, (float) width - 16.0f).draw (g, { 8.0f, 4.0f, (float) width - 16.0f, (float) height - 8.0f });
    }

    //==============================================================================
    int VarnLookAndFeel::getTabButtonSpaceAroundImage() { return 0; }
    int VarnLookAndFeel::getTabButtonOverlap (int) { return 0; }

    int VarnLookAndFeel::getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth)
    {
        // Of the 22 added, 16 go to the side margins that getTabButtonExtraComponentBounds takes
        // off, which leaves 6 to spare.
        int width = (int) std::ceil (juce::Font (13.0f, juce::Font::bold).getStringWidthFloat (button.getButtonText().trim())) + 22;
        if (auto* extra = button.getExtraComponent())
            width += extra->getWidth();

        // With a depth of 28, a tab is between 56 and 280 wide however short or long its name is.
        return juce::jlimit (2 * tabDepth, 10 * tabDepth, width);
    }

    juce::Rectangle<int> VarnLookAndFeel::getTabButtonExtraComponentBounds (const juce::TabBarButton& button,
                                                                            juce::Rectangle<int>& textArea,
                                                                            juce::Component& extraComp)
    {
        // textArea is both input and output: it loses 8 on each side here and the slot below, and
        // the caller puts the text in what remains.
        textArea = { textArea.getX() + 8, textArea.getY(), std::max (textArea.getWidth() - 16, 0), std::max (textArea.getHeight(), 0) };

        const int slotWidth = std::min (textArea.getWidth(), extraComp.getWidth());
        const auto slot = button.getExtraComponentPlacement() == juce::TabBarButton::beforeText ? textArea.removeFromLeft (slotWidth)
                                                                                                : textArea.removeFromRight (slotWidth);
        // The component keeps its full size even when the slot was limited to a narrower text
        // area; it is then centred on the slot and reaches beyond it.
        return juce::Rectangle<int> (extraComp.getWidth(), extraComp.getHeight()).withCentre (slot.getCentre());
    }

    //==============================================================================
    void VarnLookAndFeel::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
    {
        g.fillAll (panel);
        g.setColour (outline);
        g.fillRect (0, header.getHeight() - 1, header.getWidth(), 1);
    }

    void VarnLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&, const juce::String& columnName,
                                                 int, int width, int height, bool isMouseOver, bool isMouseDown,
                                                 int columnFlags)
    {
        if (isMouseDown || isMouseOver)
        {
            // Pressed is stronger than hovered. The tint is translucent, so the header's
            // background and bottom line show through.
            g.setColour (white.withAlpha (isMouseDown ? 0.08f : 0.04f));
            g.fillRect (0, 0, width, height);
        }

        g.setColour (outline);
        // The divider stops 4 pixels short of the top and bottom.
        g.fillRect (width - 1, 4, 1, height - 8);

        juce::Rectangle<int> textArea (8, 0, std::max (width - 16, 0), height);
        const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
        const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;

        if (forwards || backwards)
        {
            // The arrow's slot is cut from the text area before the name is drawn, so a long name
            // is shortened instead of running under the arrow.
            const auto slot = textArea.removeFromRight (std::min (textArea.getWidth(), 10)).toFloat();
            // The sign turns the chevron over. Sorted forwards, the tip is 2 above the centre and
            // the ends 2 below it, so it points up; sorted backwards, it points down.
            const float cx = slot.getCentreX(), cy = slot.getCentreY(), tip = forwards ? -2.0f : 2.0f;

            juce::Path chevron;
            chevron.startNewSubPath (cx - 4.0f, cy - tip);
            chevron.lineTo (cx, cy + tip);
            chevron.lineTo (cx + 4.0f, cy - tip);
            g.setColour (dim);
            g.strokePath (chevron, juce::PathStrokeType (1.3f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        }

        g.setColour (dim);
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.drawFittedText (columnName, textArea, juce::Justification::centredLeft, 1);
    }
}
