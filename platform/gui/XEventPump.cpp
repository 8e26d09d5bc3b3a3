#include "platform/gui/XEventPump.h"

// Brings in Xlib and JUCE's X window system where there is one (JUCE_LINUX is not known yet).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
namespace juce
{
    // The hidden window of JUCE's message loop; JUCE drops events addressed to it.
    extern ::Window juce_messageWindowHandle;
}
#endif

namespace varn::XEventPump
{
    namespace
    {
        class Pump final : public juce::Timer, public juce::DeletedAtShutdown
        {
        public:
            Pump() { startTimerHz (30); }
            void timerCallback() override { checkNow(); }
        };
    }

    void start()
    {
        JUCE_ASSERT_MESSAGE_THREAD
        static Pump* pump = new Pump();
        juce::ignoreUnused (pump);
    }

    bool checkNow()
    {
       #if JUCE_LINUX || JUCE_BSD
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
        if (display == nullptr || juce::juce_messageWindowHandle == 0)
            return false;

        auto* x = juce::X11Symbols::getInstance();
        juce::XWindowSystemUtilities::ScopedXLock lock;
        if (x->xEventsQueued (display, QueuedAlready) <= 0)
            return false;

        XEvent nudge {};
        nudge.xclient.type = ClientMessage;
        nudge.xclient.display = display;
        nudge.xclient.window = juce::juce_messageWindowHandle;
        nudge.xclient.message_type = XA_INTEGER;
        nudge.xclient.format = 32;
        x->xSendEvent (display, juce::juce_messageWindowHandle, False, NoEventMask, &nudge);
        x->xFlush (display);
        return true;
       #else
        return false;
       #endif
    }
}
