#include "ui/TransportPanel.h"

#include "app/AppContext.h"

namespace varn
{
    TransportPanel::TransportPanel (AppContext& c, std::function<juce::String()> text)
        : context (c), clockText (std::move (text))
    {
        setOpaque (true);
    }

    TransportPanel::~TransportPanel() = default;

    void TransportPanel::paint (juce::Graphics& g)
    {
        g.fillAll (juce::Colour (0xff1d1e21));
        g.setColour (juce::Colour (0xff2c2e33));
        g.fillRect (0, 0, getWidth(), 1);
    }

    void TransportPanel::resized() {}

    void TransportPanel::timerCallback() {}
}
