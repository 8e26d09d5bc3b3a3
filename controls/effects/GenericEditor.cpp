/*
 * Turns a processor's parameter list into a working editor. Edits go from a widget's callback to
 * the parameter; changes made elsewhere arrive through the listener, which posts an update that
 * copies the parameter's value into the widget. The updating flag and silent setters keep that
 * return path from passing for a user's edit. For a built-in effect a timer also moves peak levels
 * into the meters. The rows listen to the processor's parameters, so the processor must outlive
 * the editor.
 */
#include "controls/effects/GenericEditor.h"

#include "app/look/VarnLookAndFeel.h"
#include "controls/effects/BuiltInEditor.h"

namespace varn
{
    namespace
    {
        juce::String idOf (juce::AudioProcessorParameter& parameter)
        {
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (&parameter))
                return withId->paramID;
            return {};
        }

        juce::String unitOf (juce::AudioProcessorParameter& parameter)
        {
            return parameter.getLabel().trim();
        }
    }

    //==============================================================================
    ParameterRow::ParameterRow (juce::AudioProcessorParameter& p)
        : parameter (p)
    {
        name.setText (parameter.getName (64), juce::dontSendNotification);
        name.setFont (VarnLookAndFeel::font (12.5f));
        name.setColour (juce::Label::textColourId, VarnLookAndFeel::dim);
        name.setMinimumHorizontalScale (0.8f);
        addAndMakeVisible (name);

        const auto strings = parameter.getAllValueStrings();
        if (parameter.isBoolean())
        {
            toggle = std::make_unique<juce::TextButton>();
            toggle->setClickingTogglesState (true);
            toggle->setColour (juce::TextButton::buttonOnColourId, VarnLookAndFeel::accent);
            toggle->onClick = [this]
            {
                if (updating)
                    return;
                setValue (toggle->getToggleState() ? 1.0f : 0.0f);
                toggle->setButtonText (toggle->getToggleState() ? TRANS ("On") : TRANS ("Off"));
            };
            addAndMakeVisible (*toggle);
        }
        else if (! parameter.isDiscrete() || strings.size() < 2 || strings.size() > 64)
        {
            // Discrete parameters also come here when they have fewer than 2 value texts or more
            // than 64. The slider runs in the normalised 0 to 1 range, so the readable value comes
            // from the parameter's own text in the label.
            slider = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
            const int steps = parameter.getNumSteps();
            // Five steps give an interval of 1 / 4, so the slider stops at 0, 0.25, 0.5, 0.75 and
            // 1. An interval of 0 means no snapping. The lower limit of 2 keeps the divisor above
            // zero.
            const bool stepped = parameter.isDiscrete() && steps >= 2 && steps <= 999;
            slider->setRange (0.0, 1.0, stepped ? 1.0 / (steps - 1) : 0.0);
            slider->setDoubleClickReturnValue (true, parameter.getDefaultValue());
            slider->setColour (juce::Slider::trackColourId, VarnLookAndFeel::accent);
            // The gesture spans the whole drag, so the host sees one edit. That is why
            // onValueChange calls setValueNotifyingHost() itself: setValue() would open a second
            // gesture inside this one.
            slider->onDragStart = [this] { parameter.beginChangeGesture(); };
            slider->onDragEnd = [this] { parameter.endChangeGesture(); };
            slider->onValueChange = [this]
            {
                if (updating)
                    return;
                parameter.setValueNotifyingHost ((float) slider->getValue());
                showValue();
            };
            addAndMakeVisible (*slider);

            value.setEditable (true, false, false);
            value.setJustificationType (juce::Justification::centredRight);
            value.setFont (VarnLookAndFeel::font (12.5f));
            value.setColour (juce::Label::backgroundColourId, VarnLookAndFeel::field);
            value.setColour (juce::Label::textColourId, VarnLookAndFeel::text);
            value.setColour (juce::Label::outlineWhenEditingColourId, VarnLookAndFeel::accent);
            value.setTooltip (TRANS ("Click to type a value"));
            value.onTextChange = [this] { applyText (value.getText()); };
            addAndMakeVisible (value);
        }
        else
        {
            choice = std::make_unique<juce::ComboBox>();
            choice->addItemList (strings, 1);
            choice->onChange = [this]
            {
                if (updating)
                    return;
                // The index is -1 when nothing is selected. Otherwise it is spread over 0 to 1:
                // the second of five items has index 1 and gives 1 / 4 = 0.25.
                const int index = choice->getSelectedItemIndex();
                if (index >= 0)
                    setValue (juce::jlimit (0.0f, 1.0f, (float) index / (float) (choice->getNumItems() - 1)));
            };
            addAndMakeVisible (*choice);
        }

        parameter.addListener (this);
    }

    ParameterRow::~ParameterRow()
    {
        // The order matters: with the listener gone no new update can be triggered, so after the
        // cancel nothing is left to run on a deleted row.
        parameter.removeListener (this);
        cancelPendingUpdate();
    }

    void ParameterRow::setValue (float normalised)
    {
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (normalised);
        parameter.endChangeGesture();
    }

    // Also called directly by GenericEditor to fill a new row. It reads the parameter afresh
    // instead of being handed a value, so several changes that arrive before it runs end in one
    // update with the latest value.
    void ParameterRow::handleAsyncUpdate()
    {
        const juce::ScopedValueSetter<bool> guard (updating, true);
        const float v = parameter.getValue();

        if (toggle != nullptr)
        {
            toggle->setToggleState (v >= 0.5f, juce::dontSendNotification);
            toggle->setButtonText (v >= 0.5f ? TRANS ("On") : TRANS ("Off"));
        }
        else if (choice != nullptr)
        {
            // The reverse of the mapping in onChange: with five items 0.5 gives index 2, and 0.3
            // gives 1.2, which rounds to 1.
            choice->setSelectedItemIndex (juce::roundToInt (v * (float) (choice->getNumItems() - 1)), juce::dontSendNotification);
        }
        else if (slider != nullptr)
        {
            slider->setValue (v, juce::dontSendNotification);
            showValue();
        }
    }

    void ParameterRow::showValue()
    {
        auto text = parameter.getCurrentValueAsText();
        const auto unit = unitOf (parameter);
        // The unit is added where the text ends in a digit and doesn't carry it already: "12" with
        // "dB" becomes "12 dB" and "4" with ":1" becomes "4:1", while "12 dB" and "Off" stay as
        // they are.
        if (unit.isNotEmpty() && ! text.endsWithIgnoreCase (unit) && text.isNotEmpty()
            && juce::CharacterFunctions::isDigit (text.getLastCharacter()))
            text << (unit == ":1" || unit == "%" ? "" : " ") << unit;
        value.setText (text, juce::dontSendNotification);
    }

    void ParameterRow::applyText (const juce::String& typed)
    {
        auto text = typed.trim();
        const auto unit = unitOf (parameter);
        // The unit has to go before the "k" is looked for: with unit "Hz", "2.5 kHz" is cut to
        // "2.5 k", then to "2.5", and ends as 2500.
        if (unit.isNotEmpty() && text.endsWithIgnoreCase (unit))
            text = text.dropLastCharacters (unit.length()).trim();

        if (text.endsWithIgnoreCase ("k"))
        {
            text = text.dropLastCharacters (1).trim();
            if (text.containsOnly ("-+.0123456789"))
                text = juce::String (text.getDoubleValue() * 1000.0);
        }

        // A reading outside 0 to 1 is held at the nearer end. showValue() then replaces what was
        // typed with the parameter's own wording.
        setValue (juce::jlimit (0.0f, 1.0f, parameter.getValueForText (text)));
        showValue();
    }

    void ParameterRow::resized()
    {
        const int w = getWidth(), h = std::max (0, getHeight() - 6);
        const int nameWidth = std::min (w, 150);
        name.setBounds (0, 3, nameWidth, h);

        const int x = std::min (w, nameWidth + 8);
        const int rest = w - x;
        if (toggle != nullptr)
            toggle->setBounds (x, 3, std::min (rest, 64), h);
        else if (choice != nullptr)
            choice->setBounds (x, 3, std::min (rest, 220), h);
        else if (slider != nullptr)
        {
            const int valueWidth = std::min (rest, 96);
            value.setBounds (w - valueWidth, 3, valueWidth, h);
            slider->setBounds (x, 3, std::max (0, rest - valueWidth - 10), h);
        }
    }

    //==============================================================================
    GenericEditor::GenericEditor (juce::AudioProcessor& processor)
        : juce::AudioProcessorEditor (processor), builtIn (dynamic_cast<BuiltInPlugin*> (&processor))
    {
        title.setText (processor.getName(), juce::dontSendNotification);
        title.setFont (VarnLookAndFeel::font (16.0f, "SemiBold"));
        title.setColour (juce::Label::textColourId, VarnLookAndFeel::text);
        addAndMakeVisible (title);

        const bool withLevels = builtIn != nullptr && builtIn->inputLevelId.isNotEmpty();
        if (builtIn != nullptr)
            unavailable = builtIn->getUnavailableMessage();
        for (auto* parameter : processor.getParameters())
        {
            // An unavailable message suppresses all the rows, which leaves the panel empty for
            // paint() to write the message in.
            if (parameter->getName (64).isEmpty() || unavailable.isNotEmpty())
                continue;
            if (withLevels)
            {
                // The level parameters have faders beside the meters, so they get no row. The
                // empty test keeps a parameter without an ID from matching a level ID that is
                // itself empty.
                const auto id = idOf (*parameter);
                if (id.isNotEmpty() && (id == builtIn->inputLevelId || id == builtIn->outputLevelId))
                    continue;
            }

            auto* row = rows.add (new ParameterRow (*parameter));
            // The listener reports later changes, so the present value has to be fetched here.
            row->handleAsyncUpdate();
            row->setSize (100, 32);
            content.addAndMakeVisible (row);
        }

        viewport.setViewedComponent (&content, false);
        viewport.setScrollBarsShown (true, false);
        addAndMakeVisible (viewport);

        if (builtIn != nullptr)
        {
            inputMeter.setTooltip (TRANS ("Input level (click to clear the clip light)"));
            outputMeter.setTooltip (TRANS ("Output level (click to clear the clip light)"));
            addAndMakeVisible (inputMeter);
            addAndMakeVisible (outputMeter);
            if (withLevels)
            {
                inputFader = std::make_unique<Fader> (*builtIn, builtIn->inputLevelId, true);
                outputFader = std::make_unique<Fader> (*builtIn, builtIn->outputLevelId, false);
                addAndMakeVisible (*inputFader);
                addAndMakeVisible (*outputFader);
                inputMeter.setScale (inputFader->getMinimum(), inputFader->getMaximum());
                outputMeter.setScale (outputFader->getMinimum(), outputFader->getMaximum());
            }
            startTimerHz (30);
        }

        // Height for 1 to 16 rows; beyond that the panel scrolls. Five rows give 160 + 74 = 234,
        // twenty are held at 512 + 74 = 586, and three would give 170, so the minimum of 220
        // applies. The extra 130 of width for a built-in effect is its 118-pixel column and a
        // 12-pixel gap. setSize() runs resized(), so it comes after the rows and faders exist.
        const int r = std::min (std::max (rows.size(), 1), 16) * 32;
        setSize (builtIn != nullptr ? 684 : 554, r < 146 ? 220 : r + 74);
    }

    GenericEditor::~GenericEditor()
    {
        // The timer stops before the things around it go. Clearing the rows also removes their
        // parameter listeners.
        stopTimer();
        inputFader.reset();
        outputFader.reset();
        rows.clear();
    }

    void GenericEditor::resized()
    {
        const int W = getWidth(), H = getHeight();
        int w = std::max (W - 32, 0);
        const int h = std::max (H - 24, 0);

        if (builtIn != nullptr)
        {
            // 118 is the sum across the column: fader 40, gap 2, meter 14, gap 6, meter 14, gap 2,
            // fader 40. Two meters and their gap alone need 34.
            const int c = std::min (w, inputFader != nullptr ? 118 : 34);
            const int columnX = 16 + w - c;
            w -= c;
            w -= std::min (w, 12);
            const int m = std::max (H - 68, 0);

            if (inputFader != nullptr)
            {
                inputFader->setBounds (columnX, 37, std::min (c, 40), m + 10);
                inputMeter.setBounds (inputFader->getRight() + 2, 42, 14, m);
                outputMeter.setBounds (inputMeter.getRight() + 6, 42, 14, m);
                outputFader->setBounds (columnX + c - 40, 37, 40, m + 10);
            }
            else
            {
                inputMeter.setBounds (columnX, 42, 14, m);
                outputMeter.setBounds (columnX + 20, 42, 14, m);
            }
        }

        const int titleHeight = std::min (h, 24);
        title.setBounds (16, 12, w, titleHeight);
        const int gap = std::min (h - titleHeight, 6);
        viewport.setBounds (16, 12 + titleHeight + gap, w, h - titleHeight - gap);

        // The viewport must have its bounds by now, as its height decides whether a scroll bar is
        // needed; the rows are then narrowed by the bar's thickness. The 16 is 8 pixels of padding
        // above and below them.
        const int contentHeight = 32 * rows.size() + 16;
        const int contentWidth = w - (contentHeight > viewport.getHeight() ? viewport.getScrollBarThickness() : 0);
        content.setSize (std::max (0, contentWidth), contentHeight);
        for (int i = 0; i < rows.size(); ++i)
            rows[i]->setBounds (14, 8 + 32 * i, std::max (0, content.getWidth() - 28), 32);
    }

    void GenericEditor::paint (juce::Graphics& g)
    {
        g.fillAll (VarnLookAndFeel::window);
        g.setColour (VarnLookAndFeel::panel);
        g.fillRoundedRectangle (viewport.getBounds().toFloat(), 6.0f);

        if (unavailable.isNotEmpty())
        {
            g.setColour (VarnLookAndFeel::text);
            g.setFont (VarnLookAndFeel::font (13.0f));
            g.drawFittedText (unavailable, viewport.getBounds().reduced (20, 12), juce::Justification::centred, 4);
        }
        else if (rows.isEmpty())
        {
            g.setColour (VarnLookAndFeel::dim);
            g.setFont (VarnLookAndFeel::font (12.5f));
            g.drawText (TRANS ("This plug-in has no settings to show"), viewport.getBounds(), juce::Justification::centred, false);
        }

        if (builtIn != nullptr)
            BuiltInEditor::drawMeterCaptions (g, inputMeter, outputMeter);
    }

    void GenericEditor::timerCallback()
    {
        if (builtIn == nullptr)
            return;
        // exchange() reads the peak and clears it in one step, so a peak stored between a read and
        // a separate reset can't be lost.
        inputMeter.show (builtIn->inputPeak.exchange (0.0f));
        outputMeter.show (builtIn->outputPeak.exchange (0.0f));
    }

    std::unique_ptr<juce::AudioProcessorEditor> createGenericEditor (juce::AudioProcessor& processor)
    {
        return std::make_unique<GenericEditor> (processor);
    }
}
