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
        // How long the queue is watched after the program's last request.
        constexpr juce::uint32 watchMs = 1000;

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
            void noteRequest()
            {
                lastRequestMs.store (juce::Time::getMillisecondCounter());
                if (! watching.exchange (true))
                    triggerAsyncUpdate();
            }

            void handleAsyncUpdate() override
            {
                checkNow();
                startTimerHz (30);
            }

            void timerCallback() override
            {
                if (checkNow())
                    return;
                const auto seen = lastRequestMs.load();
                if (juce::Time::getMillisecondCounter() - seen < watchMs)
                    return;
                watching.store (false);
                // A request that came in between still needs the watch.
                if (lastRequestMs.load() != seen && ! watching.exchange (true))
                    return;
                stopTimer();
            }

            static inline std::atomic<Pump*> live { nullptr };

        private:
            std::atomic<juce::uint32> lastRequestMs { 0 };
            std::atomic<bool> watching { false };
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
        // The nudge is a request too; it must not keep the watch going.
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
