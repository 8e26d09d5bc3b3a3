#include "platform/gui/XEventPump.h"

// Brings in Xlib and JUCE's X window system where there is one (JUCE_LINUX is not known yet).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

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
        // While a window's shared-memory paint is unanswered, the class library's frame timer
        // reads events into the queue as it looks for the answer, with no request of its own.
        bool anyPaintPending()
        {
           #if JUCE_LINUX || JUCE_BSD
            auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
            if (windowSystem == nullptr)
                return false;
            for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
                if (auto* peer = juce::ComponentPeer::getPeer (i))
                    if (windowSystem->getNumPaintsPendingForWindow ((::Window) (juce::pointer_sized_uint) peer->getNativeHandle()) > 0)
                        return true;
           #endif
            return false;
        }

        class Pump final : public juce::Timer, private juce::AsyncUpdater, public juce::DeletedAtShutdown
        {
        public:
            ~Pump() override
            {
                live.store (nullptr);
                cancelPendingUpdate();
                stopTimer();
            }

            // Any thread, right after one of its requests.
            void noteRequest() { triggerAsyncUpdate(); }

            void handleAsyncUpdate() override { look(); }
            void timerCallback() override     { look(); }

            static inline std::atomic<Pump*> live { nullptr };

        private:
            // Looks now, and again shortly until the queue is seen empty and no paint's answer
            // may still bring events in.
            void look()
            {
                if (checkNow() || anyPaintPending())
                {
                    if (! isTimerRunning())
                        startTimer (15);
                }
                else
                {
                    stopTimer();
                }
            }
        };

       #if JUCE_LINUX || JUCE_BSD
        using AfterFunction = int (*) (Display*);
        using SetAfterFunction = AfterFunction (*) (Display*, AfterFunction);

        // The same library JUCE loaded its X symbols from: opening it again returns the loaded one.
        juce::DynamicLibrary& xlib()
        {
            static juce::DynamicLibrary library ("libX11.so.6");
            return library;
        }

        AfterFunction previousAfter = nullptr;
        // The nudge is a request too; it must not ask for another look.
        thread_local bool nudging = false;

        // Runs after each request, on whichever thread made it, outside the display's lock.
        int afterRequest (Display* display)
        {
            const int result = previousAfter != nullptr ? previousAfter (display) : 0;
            if (! nudging)
                if (auto* pump = Pump::live.load())
                    pump->noteRequest();
            return result;
        }
       #endif
    }

    void start()
    {
        JUCE_ASSERT_MESSAGE_THREAD
        if (Pump::live.load() != nullptr)
            return;
       #if JUCE_LINUX || JUCE_BSD
        auto* windowSystem = juce::XWindowSystem::getInstance();
        auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
        if (display == nullptr)
            return;
        auto setAfter = (SetAfterFunction) xlib().getFunction ("XSetAfterFunction");
        if (setAfter == nullptr)
            return;
        auto* pump = new Pump();
        Pump::live.store (pump);
        juce::XWindowSystemUtilities::ScopedXLock lock;
        previousAfter = setAfter (display, afterRequest);
        pump->noteRequest();
       #endif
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

        const juce::ScopedValueSetter<bool> quiet (nudging, true);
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
