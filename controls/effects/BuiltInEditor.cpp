/*
 * Drives an effect editor's frame from one 30 Hz timer. A tick hands new peaks to the meters,
 * compares a checksum of the parameters with the last one to decide on settingsChanged(), and then
 * calls refresh(). The input meter's visibility stands for the pair: while it is hidden, no column
 * is reserved, no captions are drawn and no peaks are taken.
 */
#include "controls/effects/BuiltInEditor.h"

#include "app/look/VarnLookAndFeel.h"

namespace varn
{
    BuiltInEditor::BuiltInEditor (BuiltInPlugin& p)
        : juce::AudioProcessorEditor (p), plugin (p)
    {
        title.setText (plugin.identifier, juce::dontSendNotification);
        title.setFont (VarnLookAndFeel::font (16.0f, "SemiBold"));
        title.setColour (juce::Label::textColourId, VarnLookAndFeel::text);
        addAndMakeVisible (title);

        inputMeter.setTooltip (TRANS ("Input level (click to clear the clip light)"));
        outputMeter.setTooltip (TRANS ("Output level (click to clear the clip light)"));
        addAndMakeVisible (inputMeter);
        addAndMakeVisible (outputMeter);

        // The faders exist as a pair or not at all, so layOutFrame() tests only inputFader. They
        // are built before the scales are set because their parameter attachments give them the
        // range that the meters copy.
        if (plugin.inputLevelId.isNotEmpty())
        {
            inputFader = std::make_unique<Fader> (plugin, plugin.inputLevelId, true);
            outputFader = std::make_unique<Fader> (plugin, plugin.outputLevelId, false);
            addAndMakeVisible (*inputFader);
            addAndMakeVisible (*outputFader);
            inputMeter.setScale (inputFader->getMinimum(), inputFader->getMaximum());
            outputMeter.setScale (outputFader->getMinimum(), outputFader->getMaximum());
        }

        startTimerHz (30);
    }

    BuiltInEditor::~BuiltInEditor()
    {
        stopTimer();
    }

    double BuiltInEditor::checksumOf (juce::AudioProcessor& processor)
    {
        double sum = 0.0, weight = 1.0;
        for (auto* parameter : processor.getParameters())
        {
            // The growing weight makes the order count: values 0.2 and 0.7 sum to about 0.900277,
            // but swapped to 0.900190, so an exchange between two parameters is noticed too.
            weight *= 1.000173;
            sum += (double) parameter->getValue() * weight;
        }
        return sum;
    }

    void BuiltInEditor::timerCallback()
    {
        if (inputMeter.isVisible())
        {
            inputMeter.show (takeInputPeak());
            outputMeter.show (takeOutputPeak());
        }

        const double checksum = checksumOf (plugin);
        // The last checksum starts at -1, which normalised values from 0 to 1 cannot sum to, so
        // the first tick calls settingsChanged() even if nothing was touched.
        if (checksum != lastChecksum)
        {
            lastChecksum = checksum;
            settingsChanged();
        }

        refresh();
    }

    juce::Rectangle<int> BuiltInEditor::layOutFrame()
    {
        const int w = std::max (0, getWidth() - 32), h = std::max (0, getHeight() - 24);
        int contentWidth = w;

        if (inputMeter.isVisible())
        {
            // With faders the column is 40 + 2 + 14 + 6 + 14 + 2 + 40 = 118 px, without them 14 +
            // 6 + 14 = 34.
            const int column = std::min (w, inputFader != nullptr ? 118 : 34);
            const int rest = w - column;
            contentWidth = rest - std::min (rest, 12);
            // The 14 px kept free below the meters hold the captions: a 2 px gap and 12 px of
            // text.
            const int mh = std::max (0, h - 14);
            int x = 16 + w - column;

            if (inputFader != nullptr)
            {
                inputFader->setBounds (x, 7, 40, mh + 10);
                x += 42;
                inputMeter.setBounds (x, 12, 14, mh);
                x += 20;
                outputMeter.setBounds (x, 12, 14, mh);
                outputFader->setBounds (16 + w - 40, 7, 40, mh + 10);
            }
            else
            {
                inputMeter.setBounds (x, 12, 14, mh);
                outputMeter.setBounds (x + 20, 12, 14, mh);
            }
        }

        const int titleHeight = std::min (h, 24);
        title.setBounds (16, 12, std::min (contentWidth, 200), titleHeight);
        headerArea = { 16, 12, contentWidth, titleHeight };

        // The min and max calls keep sizes from going negative in a tiny window. At 470 x 210
        // without faders the content becomes x 16, y 42, 392 x 156.
        const int gap = std::min (h - titleHeight, 6);
        return { 16, 12 + titleHeight + gap, contentWidth, h - titleHeight - gap };
    }

    void BuiltInEditor::drawMeterCaptions (juce::Graphics& g, const Meter& input, const Meter& output)
    {
        g.setColour (VarnLookAndFeel::dim);
        g.setFont (VarnLookAndFeel::font (10.0f));
        const auto caption = [&] (const Meter& meter, const juce::String& text)
        {
            const auto m = meter.getBounds();
            g.drawText (text, juce::Rectangle<int> (m.getX() - 8, m.getBottom() + 2, m.getWidth() + 16, 12),
                        juce::Justification::centred, true);
        };
        caption (input, TRANS ("IN"));
        caption (output, TRANS ("OUT"));
    }

    void BuiltInEditor::paint (juce::Graphics& g)
    {
        g.fillAll (VarnLookAndFeel::window);
        if (inputMeter.isVisible())
            drawMeterCaptions (g, inputMeter, outputMeter);
    }
}
