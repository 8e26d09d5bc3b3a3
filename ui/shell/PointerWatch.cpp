#include "ui/shell/PointerWatch.h"

#include "ui/shell/DesktopWindows.h"

namespace varn
{
    PointerWatch::PointerWatch (int millisecondsBeforeTipAppears) : delayMs (millisecondsBeforeTipAppears)
    {
        juce::Desktop::getInstance().addFocusChangeListener (this);
        listenToWindows();
        waitForRest();
    }

    PointerWatch::~PointerWatch()
    {
        stopTimer();
        juce::Desktop::getInstance().removeFocusChangeListener (this);
        DesktopWindows::removeMouseListener (*this);
        tip.reset();
    }

    void PointerWatch::listenToWindows()
    {
        DesktopWindows::addMouseListener (*this, tip.get());
    }

    void PointerWatch::globalFocusChanged (juce::Component*)
    {
        // New windows, and with them new text fields that start the desktop's poll again.
        listenToWindows();
        waitForRest();
    }

    void PointerWatch::moved()
    {
        lastMoveMs = juce::Time::getMillisecondCounter();
        if (tip == nullptr)
            tip = std::make_unique<juce::TooltipWindow> (nullptr, delayMs);
        waitForRest();
    }

    void PointerWatch::waitForRest()
    {
        if (! isTimerRunning())
            startTimer (quietMs / 3);
    }

    void PointerWatch::timerCallback()
    {
        if (tip != nullptr && tip->isVisible())
            return;
        if (juce::Time::getMillisecondCounter() - lastMoveMs < (juce::uint32) quietMs)
            return;
        stopTimer();
        tip.reset();
        // The desktop's timer is a private base of it, which only a cast of this form reaches.
        auto& desktopPoll = (juce::Timer&) juce::Desktop::getInstance();
        desktopPoll.stopTimer();
    }
}
