#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    /** The program's one dark, flat look: Inter in three weights, the palette below, small corner
        radii, thin outlines, focus and hover drawn in the accent colour, and faders (linear
        sliders whose property "fader" is true) with a grooved track, a gradient cap and, on
        vertical faders whose property "marks" is set, a decibel scale on that side.

        The application owns one instance for the whole run and installs it as the default look
        and feel before any window exists. The palette is static and constant, so effect editors,
        panels and the toolbar read it directly, installed or not. Message thread only. */
    class VarnLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        //==============================================================================
        // The palette of controls, panels and text.
        static inline const juce::Colour window       { 0xFF1D1E21 };
        static inline const juce::Colour panel        { 0xFF25262A };
        static inline const juce::Colour field        { 0xFF141517 };
        static inline const juce::Colour control      { 0xFF303237 };
        static inline const juce::Colour controlHover { 0xFF3A3C42 };
        static inline const juce::Colour outline      { 0xFF34363B };
        static inline const juce::Colour text         { 0xFFD9DBDF };
        static inline const juce::Colour dim          { 0xFF8D9198 };
        static inline const juce::Colour accent       { 0xFF4F7CFF };

        /** A font of the program's typeface: style "Regular", "Medium" or "SemiBold". */
        static juce::Font font (float height, const juce::String& style = "Regular");

        //==============================================================================
        VarnLookAndFeel();
        ~VarnLookAndFeel() override;

        void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                            int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
        juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;
        void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;
        void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                          bool isEnabled, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

        /** JUCE's box, fitted to its text (see AlertLayout). */
        juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message, const juce::String& button1,
                                              const juce::String& button2, const juce::String& button3, juce::MessageBoxIconType,
                                              int numButtons, juce::Component* associatedComponent) override;
        /** Also fits, soon after, a box that was laid out again or built without createAlertWindow. */
        void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
        int getAlertWindowButtonHeight() override;
        juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;
        juce::Font getAlertWindowTitleFont() override;
        juce::Font getAlertWindowMessageFont() override;
        juce::Font getAlertWindowFont() override;

        /** The instructions only: the title goes into the box's window frame (frameFileChoosers). */
        juce::AttributedString createFileChooserHeaderText (const juce::String& title, const juce::String& instructions) override;

        void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height, double progress,
                              const juce::String& textToShow) override;

        void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
        void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

        void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
        void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height, const juce::PopupMenu::Options&) override;
        /** Escape in a submenu closes only that submenu. */
        void preparePopupMenuWindow (juce::Component& newWindow) override;
        /** A combo box's list opens inside the box's own window where the whole list fits there. */
        juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;
        void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                                const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                const juce::Colour* textColour) override;
        juce::Font getPopupMenuFont() override;
        void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                        int& idealWidth, int& idealHeight) override;
        int getPopupMenuBorderSize() override;

        void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                           int buttonW, int buttonH, juce::ComboBox&) override;
        juce::Font getComboBoxFont (juce::ComboBox&) override;
        void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
        juce::Font getLabelFont (juce::Label&) override;

        void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                               float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                               float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
        int getSliderThumbRadius (juce::Slider&) override;
        juce::Font getSliderPopupFont (juce::Slider&) override;

        juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                               juce::Rectangle<int> parentArea) override;
        void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

        int getTabButtonSpaceAroundImage() override;
        int getTabButtonOverlap (int tabDepth) override;
        int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
        juce::Rectangle<int> getTabButtonExtraComponentBounds (const juce::TabBarButton&, juce::Rectangle<int>& textArea,
                                                               juce::Component& extraComp) override;

        void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
        void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                    int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                    int columnFlags) override;

        /** A fader's track column, scale, groove, zero line and cap; called by drawLinearSlider. */
        void drawFader (juce::Graphics&, juce::Rectangle<float> bounds, float sliderPos, juce::Slider&, bool vertical);

    private:
        juce::Typeface::Ptr regularTypeface, mediumTypeface, semiBoldTypeface;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarnLookAndFeel)
    };
}
