/*
 * Builds the colour settings: a waveform panel and a content panel side by side, both made of
 * labelled swatches that open a colour picker. A click runs pick(), which opens the call-out, and
 * each colour chosen comes back through the panel's picked() with its row number. The waveform
 * panel owns a theme, saves it to the settings and applies it at once. The content panel keeps no
 * copy: it writes changed options to the context and redraws when optionsChanged reports back.
 * Both refill their controls without notifications, so that a refresh doesn't count as a user's
 * edit.
 */
#include "controls/dialogs/WaveformColors.h"

#include "app/AppContext.h"
#include "app/look/ContentColours.h"
#include "document/Localization.h"

namespace varn
{
    namespace
    {
        // Serves both panels: a Panel needs a picked (row, colour) method and must be
        // weak-referenceable.
        template <typename Panel>
        void openPicker (Panel& panel, Swatch& swatch, int row)
        {
            // The call-out runs on after this function returns and may outlast the panel. The weak
            // reference turns late picks into no-ops, and the row number avoids holding on to the
            // swatch.
            juce::WeakReference<Panel> weak (&panel);
            auto picker = std::make_unique<Picker> (swatch.colour, [weak, row] (juce::Colour colour)
            {
                if (weak != nullptr)
                    weak->picked (row, colour);
            });
            // With no parent component the call-out sits on the desktop, which is why the swatch's
            // bounds are given in screen coordinates. The call-out takes ownership of the picker.
            juce::CallOutBox::launchAsynchronously (std::move (picker), swatch.getScreenBounds(), nullptr);
        }
    }

    // Only applies the saved values and repaints nothing; showWaveformTheme() is the one to use
    // once windows are open.
    void loadWaveformColors (AppContext& context)
    {
        auto& settings = context.getSettings();
        const auto theme = WaveformTheme::fromString (settings.getValue ("waveformTheme", "Varn"));
        const auto shading = (float) settings.getDoubleValue ("selectionShading", 0.5);
        applyWaveformTheme (theme, shading);
    }

    void showWaveformTheme (const WaveformTheme& theme, float shading)
    {
        applyWaveformTheme (theme, shading);
        auto& desktop = juce::Desktop::getInstance();
        // Desktop components are the top-level windows; repainting one redraws its children too.
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i))
                c->repaint();
    }

    //==============================================================================
    void Swatch::paintButton (juce::Graphics& g, bool highlighted, bool)
    {
        // The half-pixel inset keeps the one-pixel outline inside the button: 64 by 22 gives a 63
        // by 21 rectangle at 0.5, 0.5. The lower bound of 0 covers a swatch that has no size yet.
        const auto r = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (0.0f, (float) getWidth() - 1.0f),
                                               juce::jmax (0.0f, (float) getHeight() - 1.0f));
        g.setColour (colour);
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (juce::Colours::white.withAlpha (highlighted ? 0.6f : 0.25f));
        g.drawRoundedRectangle (r, 4.0f, 1.0f);
    }

    Picker::Picker (juce::Colour initial, std::function<void (juce::Colour)> callback)
        : ColourSelector (juce::ColourSelector::showColourAtTop | juce::ColourSelector::editableColour
                              | juce::ColourSelector::showSliders | juce::ColourSelector::showColourspace,
                          4, 7),
          onPick (std::move (callback))
    {
        // Set silently and before the listener is added, so that merely opening the picker doesn't
        // report a pick, which would turn the waveform theme into "Custom".
        setCurrentColour (initial, juce::dontSendNotification);
        // The selector is its own change broadcaster, so the picker listens to itself.
        addChangeListener (this);
        setSize (300, 380);
    }

    Picker::~Picker()
    {
        removeChangeListener (this);
    }

    void Picker::changeListenerCallback (juce::ChangeBroadcaster*)
    {
        if (onPick)
            onPick (getCurrentColour().withAlpha (1.0f));
    }

    //==============================================================================
    WaveformColorsComponent::WaveformColorsComponent (AppContext& c)
        : context (c), theme (WaveformTheme::fromString (c.getSettings().getValue ("waveformTheme", "Varn")))
    {
        themeLabel.setText (tr ("Theme"), juce::dontSendNotification);
        selectionLabel.setText (tr ("Selection"), juce::dontSendNotification);
        addAndMakeVisible (themeLabel);
        addAndMakeVisible (selectionLabel);
        themeBox.onChange = [this]
        {
            // Ids are theme index plus 1, as update() assigns them: id 1 is themes[0]. The range
            // test leaves out 0, for no selection, and the "Custom" entry, which has no stored
            // theme to load.
            const auto id = themeBox.getSelectedId();
            const auto& themes = WaveformTheme::getThemes();
            if (id >= 1 && id <= (int) themes.size())
            {
                theme = themes[(size_t) id - 1];
                changed();
            }
        };
        addAndMakeVisible (themeBox);
        shading.setSliderStyle (juce::Slider::LinearHorizontal);
        shading.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        shading.setRange (0.0, 1.0);
        // Set without notification, so that building the panel doesn't write the setting back.
        shading.setValue ((float) c.getSettings().getDoubleValue ("selectionShading", 0.5), juce::dontSendNotification);
        shading.setDoubleClickReturnValue (true, 0.5);
        shading.setTooltip (tr ("How strongly the selection is shaded: lighter to the left, stronger to the right. Double-click for the theme's own."));
        // Saves and applies each change of the slider. The swatches don't depend on the shading,
        // so changed() and its refill of the controls aren't needed.
        shading.onValueChange = [this]
        {
            context.getSettings().setValue ("selectionShading", shading.getValue());
            showWaveformTheme (theme, (float) shading.getValue());
        };
        addAndMakeVisible (shading);
        // Row i stands for the theme's picked colour i throughout: its name here, its value in
        // update() and the target in picked().
        for (int i = 0; i < (int) rows.size(); ++i)
        {
            rows[(size_t) i].label.setText (tr (WaveformTheme::getPickedName (i)), juce::dontSendNotification);
            rows[(size_t) i].swatch.onClick = [this, i] { pick (i); };
            addAndMakeVisible (rows[(size_t) i].label);
            addAndMakeVisible (rows[(size_t) i].swatch);
        }
        update();
        // Six rows of 32 between the top 40 and the last line of 26 take 258 of the 264. Setting
        // the size also runs resized().
        setSize (360, 264);
    }

    // Brings the theme list and swatches in line with the current theme. It runs inside
    // themeBox.onChange by way of changed(), so each change to the box must stay silent, or it
    // would call itself again.
    void WaveformColorsComponent::update()
    {
        themeBox.clear (juce::dontSendNotification);
        const auto& themes = WaveformTheme::getThemes();
        for (size_t i = 0; i < themes.size(); ++i)
            themeBox.addItem (tr (themes[i].name), (int) i + 1);
        // "Custom" is listed only while it is the current theme, so choosing a named theme removes
        // it. Its id 10 must stay above the number of themes, or the onChange handler would take
        // it for one of them.
        if (theme.name == "Custom")
        {
            themeBox.addSeparator();
            themeBox.addItem (tr ("Custom"), 10);
        }
        // Selects by text, so the name has to be translated just as the items were.
        themeBox.setText (tr (theme.name), juce::dontSendNotification);
        for (int i = 0; i < (int) rows.size(); ++i)
        {
            rows[(size_t) i].swatch.colour = theme.getPicked (i);
            rows[(size_t) i].swatch.repaint();
        }
    }

    // The one path for a new theme, whether chosen from the list or made by a pick: save it, show
    // it with the slider's current shading, then refresh the controls.
    void WaveformColorsComponent::changed()
    {
        context.getSettings().setValue ("waveformTheme", theme.toString());
        showWaveformTheme (theme, (float) shading.getValue());
        update();
    }

    void WaveformColorsComponent::pick (int row)
    {
        openPicker (*this, rows[(size_t) row].swatch, row);
    }

    // Starts from the theme now shown, so the five other colours stay as they were. getPicked()
    // gives a reference here, and assigning to it changes the theme itself.
    void WaveformColorsComponent::picked (int row, juce::Colour colour)
    {
        theme.name = "Custom";
        theme.getPicked (row) = colour.withAlpha (1.0f);
        changed();
    }

    void WaveformColorsComponent::resized()
    {
        auto area = getLocalBounds();
        auto line = area.removeFromTop (26);
        themeLabel.setBounds (line.removeFromLeft (100));
        themeBox.setBounds (line.removeFromLeft (juce::jmin (300, line.getWidth())));
        area.removeFromTop (14);
        // Each row takes 26 plus a gap of 6, so row i starts at 40 + 32 * i: row 0 at 40, row 5 at
        // 200, and the selection line at 232.
        for (auto& row : rows)
        {
            line = area.removeFromTop (26);
            area.removeFromTop (6);
            row.label.setBounds (line.removeFromLeft (100));
            row.swatch.setBounds (line.getX(), line.getY() + 2, juce::jmin (64, line.getWidth()), 22);
        }
        line = area.removeFromTop (26);
        selectionLabel.setBounds (line.removeFromLeft (100));
        shading.setBounds (line.removeFromLeft (juce::jmin (160, line.getWidth())));
    }

    //==============================================================================
    ContentColorsComponent::ContentColorsComponent (AppContext& c) : context (c)
    {
        // The order carries meaning: the first eight names match contentColours.sections 0 to 7,
        // and the ninth row is the silence colour. update() and picked() rely on the same split.
        const char* names[] = { "Intro", "Verse", "Pre-Chorus", "Chorus", "Bridge", "Instrumental", "Outro", "Other Sections", "Silences" };
        for (int i = 0; i < 9; ++i)
        {
            rows[(size_t) i].label.setText (tr (names[i]), juce::dontSendNotification);
            rows[(size_t) i].swatch.onClick = [this, i] { pick (i); };
            addAndMakeVisible (rows[(size_t) i].label);
            addAndMakeVisible (rows[(size_t) i].swatch);
        }
        silencesLabel.setText (tr ("Show silences"), juce::dontSendNotification);
        addAndMakeVisible (silencesLabel);
        // The item index is stored as silenceDisplay, so reordering these entries would change
        // what a saved option means.
        silences.addItemList ({ tr ("Hatched"), tr ("As a Band"), tr ("Cut Out"), tr ("Not at All") }, 1);
        silences.onChange = [this]
        {
            // This handler and the ones below copy the whole options, change one part and hand the
            // copy to setOptions(), so the other options keep their values.
            auto options = context.options;
            options.contentColours.silenceDisplay = juce::jmax (0, silences.getSelectedItemIndex());
            context.setOptions (options);
        };
        addAndMakeVisible (silences);
        lengths.setButtonText (tr ("Show silence lengths"));
        lengths.onClick = [this]
        {
            auto options = context.options;
            options.contentColours.showSilenceLengths = lengths.getToggleState();
            context.setOptions (options);
        };
        addAndMakeVisible (lengths);
        reset.setButtonText (tr ("Reset to Defaults"));
        reset.onClick = [this]
        {
            auto options = context.options;
            // Only the content colours go back to their defaults. The controls aren't touched
            // here; they follow through optionsChanged.
            options.contentColours = ContentColours();
            context.setOptions (options);
        };
        addAndMakeVisible (reset);
        context.optionsChanged.addChangeListener (this);
        update();
        setSize (300, 252);
    }

    ContentColorsComponent::~ContentColorsComponent()
    {
        // The context must outlive this panel, and the listener has to go before the panel does,
        // or the next change of options would call a destroyed object.
        context.optionsChanged.removeChangeListener (this);
    }

    // Runs at construction and on each optionsChanged message, so it also picks up changes made
    // outside this panel. The silent setters matter: a notification would call setOptions() from
    // within a refresh.
    void ContentColorsComponent::update()
    {
        const auto& colours = context.options.contentColours;
        for (int i = 0; i < 8; ++i)
            rows[(size_t) i].swatch.colour = colours.sections[(size_t) i];
        rows[8].swatch.colour = colours.silence;
        for (auto& row : rows)
            row.swatch.repaint();
        silences.setSelectedItemIndex (colours.silenceDisplay, juce::dontSendNotification);
        lengths.setToggleState (colours.showSilenceLengths, juce::dontSendNotification);
    }

    void ContentColorsComponent::pick (int row)
    {
        openPicker (*this, rows[(size_t) row].swatch, row);
    }

    // Rows 0 to 7 write a section colour and row 8 the silence colour; row 3, for example, sets
    // sections[3], the chorus. The swatch gets its new colour later, in update().
    void ContentColorsComponent::picked (int row, juce::Colour colour)
    {
        auto options = context.options;
        if (row < 8)
            options.contentColours.sections[(size_t) row] = colour.withAlpha (1.0f);
        else
            options.contentColours.silence = colour.withAlpha (1.0f);
        context.setOptions (options);
    }

    void ContentColorsComponent::resized()
    {
        const auto c = getWidth() / 2;
        // Fills two columns from left to right: i = 3 lands in the right column at y = 32, and i =
        // 8 in the left one at y = 128, ending at 154. The controls below therefore start at 160.
        for (int i = 0; i < 9; ++i)
        {
            const auto x = i % 2 == 0 ? 0 : c;
            const auto y = 32 * (i / 2);
            // Leaves 56 for the swatch of 48 and a gap of 8 until the label reaches its full 100.
            // A panel 308 wide has c = 154 and labels of 98.
            const auto labelWidth = c < 156 ? c - 56 : 100;
            rows[(size_t) i].label.setBounds (x, y, labelWidth, 26);
            rows[(size_t) i].swatch.setBounds (x + labelWidth, y + 2, juce::jmin (48, juce::jmax (0, c - labelWidth)), 22);
        }
        auto area = getLocalBounds().withTrimmedTop (160);
        auto line = area.removeFromTop (26);
        silencesLabel.setBounds (line.removeFromLeft (100));
        silences.setBounds (line.removeFromLeft (juce::jmin (160, line.getWidth())));
        area.removeFromTop (6);
        lengths.setBounds (area.removeFromTop (24));
        area.removeFromTop (6);
        reset.setBounds (area.getX(), area.getY(), reset.getBestWidthForHeight (26) + 24, 26);
    }

    //==============================================================================
    ColorsComponent::ColorsComponent (AppContext& context) : waveform (context), content (context)
    {
        for (auto* header : { &waveformHeader, &contentHeader })
        {
            header->setFont (juce::Font (13.0f, juce::Font::bold));
            header->setColour (juce::Label::textColourId, juce::Colour (0xffe6e8eb));
            addAndMakeVisible (*header);
        }
        waveformHeader.setText (tr ("Waveform"), juce::dontSendNotification);
        contentHeader.setText (tr ("Content"), juce::dontSendNotification);
        addAndMakeVisible (waveform);
        addAndMakeVisible (content);
        // Needs the heights the two panels gave themselves in their constructors: the larger of
        // 264 and 252, plus 24 for the headers, makes 288.
        setSize (640, juce::jmax (waveform.getHeight(), content.getHeight()) + 24);
    }

    // Splits the width into two equal columns with a gap of 24: 640 gives 308 each, the right one
    // starting at 332. The panels keep their own heights, so only their widths follow this
    // component.
    void ColorsComponent::resized()
    {
        const auto left = juce::jmin (getWidth(), (getWidth() - 24) / 2);
        waveformHeader.setBounds (0, 0, left, juce::jmin (24, getHeight()));
        waveform.setBounds (0, 24, left, waveform.getHeight());
        const auto right = juce::jmin (getWidth(), left + 24);
        contentHeader.setBounds (right, 0, getWidth() - right, juce::jmin (24, getHeight()));
        content.setBounds (right, 24, getWidth() - right, content.getHeight());
    }
}
