/*
 * Implements the controls, text formats and plot helpers that the effect editors share. A bound
 * control looks its parameter up by id and, if there is one, creates a JUCE attachment that
 * carries values both ways; without one it stays usable as a component but unbound. The
 * destructors drop the attachment first, while the control it listens to still exists. Meters are
 * not bound to anything and change only when show() is called. The frequency axis converts between
 * hertz and pixels for graphs, and the path helpers turn their curves into areas to fill.
 */
#include "controls/effects/EditorWidgets.h"

#include "app/look/VarnLookAndFeel.h"
#include "effects/Kelvane.h"

#include <cmath>
#include <sstream>

namespace varn
{
    namespace
    {
        juce::String withoutTrailingZeros (juce::String text)
        {
            // Only digits after a point may go: "2.50" becomes "2.5" and "1.00" becomes "1", but
            // "100" has to keep its zeros.
            if (text.containsChar ('.'))
            {
                while (text.endsWithChar ('0'))
                    text = text.dropLastCharacters (1);
                if (text.endsWithChar ('.'))
                    text = text.dropLastCharacters (1);
            }
            return text;
        }

        juce::String general (double value)
        {
            std::ostringstream out;
            // The classic locale keeps the decimal sign a point on every system. The stream's
            // default format gives up to six significant digits without trailing zeros, so 12.5
            // reads "12.5" and 100 reads "100".
            out.imbue (std::locale::classic());
            out << value;
            return out.str();
        }
    }

    //==============================================================================
    float peakToDb (float peak)
    {
        // Zero is caught first because its logarithm is minus infinity. A peak of 0.5 gives about
        // -6 dB, and anything below 0.001 ends at the floor of -60.
        return peak > 0.0f ? std::max (20.0f * std::log10 (peak), -60.0f) : -60.0f;
    }

    void Meter::show (float peak)
    {
        // At 30 calls a second the bar falls 45 dB per second, so it needs 40 calls to sink from 0
        // to -60 dB.
        levelDb = follow (levelDb, peakToDb (peak), 1.5f);
        // A peak of exactly 1.0 does not count as clipping. Nothing here switches the light off
        // again; only mouseDown() does.
        if (peak > 1.0f)
            clip = true;
        repaint();
    }

    void Meter::paint (juce::Graphics& g)
    {
        const auto bounds = getLocalBounds().toFloat();
        g.setColour (VarnLookAndFeel::field);
        g.fillRoundedRectangle (bounds, 2.0f);

        // The lower limit prevents a division by zero when both ends of the scale are equal.
        const auto span = std::max (1.0e-6, scaleTop - scaleBottom);
        // On a scale from -30 to 10 dB, a level of -10 fills (-10 + 30) / 40 = half of the bar.
        // Levels off the scale are held at its ends.
        const auto share = (float) juce::jlimit (0.0, 1.0, ((double) levelDb - scaleBottom) / span);
        // A level at the -60 dB floor means silence and draws no bar, even on a scale that starts
        // lower and would give it a share.
        const float top = levelDb <= -60.0f ? bounds.getBottom() : bounds.getBottom() - share * bounds.getHeight();
        g.setColour (VarnLookAndFeel::accent.withAlpha (0.85f));
        g.fillRect (juce::Rectangle<float> (bounds.getX() + 1.0f, top, std::max (0.0f, bounds.getWidth() - 2.0f),
                                            std::max (0.0f, bounds.getBottom() - top)));

        if (clip)
        {
            g.setColour (juce::Colour (0xffe5484d));
            g.fillRect (bounds.withHeight (4.0f));
        }
    }

    void Meter::setScale (double bottomDb, double topDb)
    {
        scaleBottom = bottomDb;
        scaleTop = topDb;
        repaint();
    }

    void Meter::mouseDown (const juce::MouseEvent&)
    {
        clip = false;
        repaint();
    }

    //==============================================================================
    juce::RangedAudioParameter* findParameter (BuiltInPlugin& plugin, const juce::String& id)
    {
        return id.isEmpty() ? nullptr : plugin.parameters.getParameter (id);
    }

    Fader::Fader (BuiltInPlugin& plugin, const juce::String& parameterId, bool marksLeft)
        : BubbleFader (juce::Slider::LinearVertical, juce::Slider::NoTextBox)
    {
        getProperties().set ("fader", true);
        getProperties().set ("marks", marksLeft ? "left" : "right");

        if (auto* parameter = findParameter (plugin, parameterId))
        {
            // The attachment has to come before the lines below: its constructor sets the slider's
            // range, its text functions and its double-click value, and would overwrite ours.
            attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, *this);
            setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()));
            textFromValueFunction = [] (double value) { return Knob::format (value, "dB"); };
            // The slider got its value before the text function was replaced, so its text is made
            // again.
            updateText();
            setTooltip (juce::String (TRANS ("{0} (double-click for 0 dB)")).replace ("{0}", parameter->getName (64)));
        }
    }

    Fader::~Fader()
    {
        attachment.reset();
    }

    //==============================================================================
    Knob::Knob (BuiltInPlugin& plugin, const juce::String& parameterId, const juce::String& labelText)
    {
        label.setText (labelText, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        label.setFont (VarnLookAndFeel::font (11.5f));
        label.setColour (juce::Label::textColourId, VarnLookAndFeel::dim);
        addAndMakeVisible (label);

        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 70, 16);
        slider.setTextBoxIsEditable (true);
        slider.setColour (juce::Slider::rotarySliderFillColourId, VarnLookAndFeel::accent);
        slider.setColour (juce::Slider::rotarySliderOutlineColourId, VarnLookAndFeel::control);
        slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (slider);

        if (auto* parameter = findParameter (plugin, parameterId))
        {
            // As in Fader, the attachment installs its own range and text functions, so the knob's
            // are assigned after it.
            attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, slider);
            slider.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()));

            const auto unit = parameter->getLabel();
            // A parameter without a unit label supplies its own text. It expects a normalised
            // value, hence the conversion back to 0..1. The lambda keeps a pointer to the
            // parameter, so the plugin has to outlive the knob.
            if (unit.isNotEmpty())
                slider.textFromValueFunction = [unit] (double value) { return format (value, unit); };
            else
                slider.textFromValueFunction = [parameter] (double value)
                { return parameter->getText (parameter->convertTo0to1 ((float) value), 0); };

            slider.valueFromTextFunction = [this, unit] (const juce::String& text)
            {
                // A ratio that cannot be parsed leaves the knob at its present value.
                if (unit == ":1")
                    return Kelvane::parseRatio (text).value_or (slider.getValue());
                return parse (text);
            };
            slider.updateText();
        }
    }

    Knob::~Knob()
    {
        // The attachment refers to the slider and removes its listener from it on destruction. The
        // explicit reset keeps that order right even if the members are rearranged.
        attachment.reset();
    }

    double Knob::parse (const juce::String& text)
    {
        // The unit's letters are dropped before the number is read: "-6 dB" gives -6 and "2.5 kHz"
        // gives 2500. Text without a digit gives 0.
        const auto number = text.retainCharacters ("-+.0123456789").getDoubleValue();
        return text.containsIgnoreCase ("k") ? number * 1000.0 : number;
    }

    juce::String Knob::format (double value, const juce::String& unit)
    {
        if (unit == "Hz")
        {
            // Decimals appear only below 200 Hz, and only when two places would show something:
            // 59.94 stays "59.94", while 50.003 reads "50".
            if (value < 200.0 && std::abs (value - std::round (value)) >= 0.005)
                return withoutTrailingZeros (juce::String (value, 2));
            if (value < 1000.0)
                return juce::String (juce::roundToInt (value));
            // 2500 reads "2.50k" and 12300 reads "12.3k". parse() understands the "k", so the
            // shown text can be typed back in.
            return juce::String (value / 1000.0, value >= 10000.0 ? 1 : 2) + "k";
        }
        if (unit == "dB")
            return juce::String (value, 1) + " dB";
        // Short times keep one fixed decimal, as in "5.0 ms"; from 10 ms up decimals show only
        // when there are some, as in "10 ms" and "12.5 ms".
        if (unit == "ms")
            return (value < 10.0 ? juce::String (value, 1) : general (value)) + " ms";
        if (unit == ":1")
            return Kelvane::formatRatio (value);
        if (unit == "%")
            return juce::String (juce::roundToInt (value)) + "%";
        return juce::String (value, 2);
    }

    void Knob::setTooltip (const juce::String& newTooltip)
    {
        juce::SettableTooltipClient::setTooltip (newTooltip);
        slider.setTooltip (newTooltip);
    }

    void Knob::resized()
    {
        const int labelHeight = std::min (getHeight(), 15);
        label.setBounds (0, labelTop, getWidth(), labelHeight);
        // The constructor's width of 70 is only a start; here the text box takes the knob's full
        // width.
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, getWidth(), 16);
        // The limit keeps the slider's height from going negative. A knob 130 px high with
        // labelTop 0 leaves the slider 115 px below its 15 px label.
        const int top = std::min (getHeight(), labelTop + labelHeight);
        slider.setBounds (0, top, getWidth(), getHeight() - top);
    }

    //==============================================================================
    Choice::Choice (BuiltInPlugin& plugin, const juce::String& parameterId)
    {
        // The cast gives null both for an unknown id and for a parameter of another kind; the box
        // then stays empty.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (findParameter (plugin, parameterId)))
        {
            // The items must be there before the attachment is made, because it selects the
            // parameter's current choice at once.
            addItemList (choice->choices, 1);
            attachment = std::make_unique<juce::ComboBoxParameterAttachment> (*choice, *this);
        }
    }

    Choice::~Choice()
    {
        attachment.reset();
    }

    //==============================================================================
    PowerSwitch::PowerSwitch (BuiltInPlugin& plugin, const juce::String& parameterId)
        : juce::Button (parameterId)
    {
        if (auto* parameter = findParameter (plugin, parameterId))
            attachment = std::make_unique<juce::ButtonParameterAttachment> (*parameter, *this);
    }

    PowerSwitch::~PowerSwitch()
    {
        attachment.reset();
    }

    void PowerSwitch::paintButton (juce::Graphics& g, bool highlighted, bool down)
    {
        if (highlighted || down)
        {
            g.setColour (VarnLookAndFeel::control.withAlpha (down ? 0.8f : 0.5f));
            g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
        }

        // The icons are set from outside. While the one for the current state is null, nothing but
        // the hover background is drawn.
        if (auto* icon = getToggleState() ? onIcon.get() : offIcon.get())
            icon->drawWithin (g, getLocalBounds().reduced (3).toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }

    //==============================================================================
    Switch::Switch (BuiltInPlugin& plugin, const juce::String& parameterId, const juce::String& labelText)
        : juce::TextButton (labelText)
    {
        // The attachment passes on the toggle state it finds after a click, so the click itself
        // has to flip that state.
        setClickingTogglesState (true);
        setColour (juce::TextButton::buttonOnColourId, VarnLookAndFeel::accent);
        if (auto* parameter = findParameter (plugin, parameterId))
            attachment = std::make_unique<juce::ButtonParameterAttachment> (*parameter, *this);
    }

    Switch::~Switch()
    {
        attachment.reset();
    }

    //==============================================================================
    juce::String BriefTooltip::getTooltip()
    {
        const auto position = juce::Desktop::getMousePosition();
        const auto now = juce::Time::getMillisecondCounter();
        // This relies on being asked repeatedly, as a TooltipWindow does. The first call at a new
        // position only notes the time and returns nothing, which also hides a tooltip already
        // showing; the next call at the same position returns the text.
        if (position != lastPosition)
        {
            lastPosition = position;
            arrivedAt = now;
            return {};
        }
        // Unsigned subtraction still gives the right time span when the millisecond counter wraps
        // round to 0.
        return now - arrivedAt < 5000 ? juce::SettableTooltipClient::getTooltip() : juce::String();
    }

    //==============================================================================
    Gesture::Gesture (BuiltInPlugin& p, juce::StringArray parameterIds)
        : plugin (p), ids (std::move (parameterIds))
    {
        // JUCE expects gestures on a parameter not to nest, so an id must not be listed twice or
        // belong to a gesture that is already open.
        for (const auto& id : ids)
            if (auto* parameter = findParameter (plugin, id))
                parameter->beginChangeGesture();
    }

    Gesture::~Gesture()
    {
        // The same ids are looked up again, so each gesture that was begun is ended, also when the
        // owning scope is left early.
        for (const auto& id : ids)
            if (auto* parameter = findParameter (plugin, id))
                parameter->endChangeGesture();
    }

    //==============================================================================
    float FrequencyAxis::xOf (double hz) const
    {
        // The axis spans three decades, a factor of 1000, so 200 Hz lies a third of the way along:
        // x = 100 for left 0 and width 300. The result is not clamped, and hz must be above 0.
        return left + width * (float) (std::log (hz / 20.0) / std::log (1000.0));
    }

    double FrequencyAxis::frequencyAt (float x) const
    {
        // A plot that has no width yet gives 20 Hz instead of dividing by zero. With left 0 and
        // width 300, x = 200 gives 2000 Hz.
        const double t = width > 0.0f ? juce::jlimit (0.0, 1.0, (double) ((x - left) / width)) : 0.0;
        return 20.0 * std::pow (1000.0, t);
    }

    void FrequencyAxis::drawGrid (juce::Graphics& g) const
    {
        g.setFont (VarnLookAndFeel::font (10.5f));
        for (const double hz : { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
        {
            // Whole pixel positions keep the spacing of line and label the same at every
            // frequency.
            const float x = std::round (xOf (hz));
            g.setColour (VarnLookAndFeel::outline.withAlpha (0.7f));
            g.drawLine (x, top, x, top + height);

            g.setColour (VarnLookAndFeel::dim);
            const auto text = hz < 1000.0 ? juce::String (juce::roundToInt (hz))
                                          : juce::String (juce::roundToInt (hz / 1000.0)) + "k";
            // The labels lie outside the plot, so its owner has to leave 16 px free below it.
            g.drawText (text, juce::Rectangle<float> (x - 20.0f, top + height + 2.0f, 40.0f, 14.0f),
                        juce::Justification::centredTop, false);
        }
    }

    juce::String formatHz (double hz)
    {
        // The precision falls with size before the zeros are cut: 2500 goes through "2.50" to "2.5
        // kHz", and 12345 becomes "12.3 kHz".
        if (hz >= 1000.0)
            return withoutTrailingZeros (juce::String (hz / 1000.0, hz >= 10000.0 ? 1 : 2)) + " kHz";
        return juce::String (juce::roundToInt (hz)) + " Hz";
    }

    juce::Path regionBetween (const juce::Path& forward, const juce::Path& back)
    {
        std::vector<juce::Point<float>> points;
        // Only the first point of each path element is taken, which is the end point of a straight
        // line but a control point of a curve. The back path therefore has to consist of straight
        // lines.
        for (juce::Path::Iterator it (back); it.next();)
            points.emplace_back (it.x1, it.y1);

        auto region = forward;
        // The points are walked from last to first, so the outline turns round at the right end
        // without crossing itself. Testing before decrementing keeps the unsigned index valid,
        // also for an empty list.
        for (auto k = points.size(); k-- > 0;)
            region.lineTo (points[k]);
        region.closeSubPath();
        return region;
    }

    juce::Path closedDownTo (const juce::Path& curve, float bottom)
    {
        auto closed = curve;
        const auto bounds = curve.getBounds();
        // The right corner comes first because the curve ends there. The corners are taken from
        // the bounding box, so the curve's ends must be its leftmost and rightmost points for the
        // sides to be vertical.
        closed.lineTo (bounds.getRight(), bottom);
        closed.lineTo (bounds.getX(), bottom);
        closed.closeSubPath();
        return closed;
    }

    juce::String band (int index, const char* suffix)
    {
        return BuiltInPlugin::band (index + 1, suffix);
    }
}
