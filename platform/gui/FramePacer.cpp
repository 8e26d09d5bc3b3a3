#include "platform/gui/FramePacer.h"

#include "platform/AudioActivity.h"

// Brings in Xlib and JUCE's X window system where there is one (JUCE_LINUX is not known yet).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

#if JUCE_LINUX || JUCE_BSD
// The wrapped library functions (the link's --wrap options), as the linker names them.
extern "C"
{
    void __real__ZN4juce5Timer12startTimerHzEi (juce::Timer*, int);
    void __real__ZN4juce5Timer9stopTimerEv (juce::Timer*);
    void __real__ZN4juce14LinuxEventLoop18registerFdCallbackEiSt8functionIFviEEs (int, std::function<void (int)>, short);
}
#endif

namespace varn::FramePacer
{
    namespace
    {
        std::atomic<int> restingIntervalMs { 1000 };
        constexpr int quietPassesToRest = 2;

        /** Sees every repaint asked of a top-level component; caches nothing. Its paint runs only
            if the component becomes a child, and paints as the component would uncached. */
        class RepaintWatch final : public juce::CachedComponentImage
        {
        public:
            explicit RepaintWatch (juce::Component& c) : owner (c) {}

            void paint (juce::Graphics& g) override            { owner.paintEntireComponent (g, false); }
            bool invalidateAll() override                          { wake(); return true; }
            bool invalidate (const juce::Rectangle<int>&) override { wake(); return true; }
            void releaseResources() override                   {}

        private:
            juce::Component& owner;
        };

        class Pacer
        {
        public:
            void frameTimerStarted (juce::Timer& timer, int hz)
            {
                auto found = std::find_if (timers.begin(), timers.end(), [&] (const FrameTimer& f) { return f.timer == &timer; });
                if (found == timers.end())
                    timers.push_back ({ &timer, hz });
                else
                    found->hz = hz;
                // A new window, or one moved or resized: it will paint.
                wake();
               #if JUCE_LINUX || JUCE_BSD
                __real__ZN4juce5Timer12startTimerHzEi (&timer, hz);
               #endif
                askForLook();
            }

            void frameTimerStopped (juce::Timer& timer)
            {
                timers.erase (std::remove_if (timers.begin(), timers.end(), [&] (const FrameTimer& f) { return f.timer == &timer; }),
                              timers.end());
            }

            void wake()
            {
                ++requests;
                if (! resting.exchange (false))
                    return;
               #if JUCE_LINUX || JUCE_BSD
                for (const auto& f : timers)
                    __real__ZN4juce5Timer12startTimerHzEi (f.timer, f.hz);
               #endif
            }

            bool isResting() const { return resting.load(); }

        private:
            struct FrameTimer
            {
                juce::Timer* timer;
                int hz;
            };

            // One per window: its frame timer's passes, which call it before they paint.
            struct PassWatch final : juce::ComponentPeer::VBlankListener
            {
                PassWatch (Pacer& p, juce::ComponentPeer& w) : pacer (p), peer (&w), id (w.getUniqueID())
                {
                    peer->addVBlankListener (this);
                }

                ~PassWatch() override
                {
                    if (isOf (peer))
                        peer->removeVBlankListener (this);
                }

                // By its id too: a new window may take a closed one's address.
                bool isOf (const juce::ComponentPeer* p) const
                {
                    return p == peer && juce::ComponentPeer::isValidPeer (p) && p->getUniqueID() == id;
                }

                void onVBlank() override { pacer.passed (*this); }

                Pacer& pacer;
                juce::ComponentPeer* peer;
                const juce::uint32 id;
                juce::uint64 seen = 0;
                int quietPasses = 0;
            };

            void passed (PassWatch& watch)
            {
                const auto now = requests.load();
                watch.quietPasses = now == watch.seen && ! paintUnanswered (*watch.peer) ? watch.quietPasses + 1 : 0;
                watch.seen = now;
                // The peer drops its paint image after 3 s unused, and the next paint makes it
                // again page by page: 2,000 page faults for a full screen, more than the rest of a
                // Delete's repaint. A quiet pass has nothing to paint and only marks it used.
                if (watch.quietPasses > 0 && watch.peer->getComponent().isShowing())
                    watch.peer->performAnyPendingRepaintsNow();
                if (resting.load() || watch.quietPasses < quietPassesToRest || AudioActivity::isHeld())
                    return;
                for (const auto& w : watches)
                    if (w->quietPasses < quietPassesToRest)
                        return;
                if (! everyWindowWatched())
                    return;
                resting = true;
                for (const auto& f : timers)
                    f.timer->startTimer (restingIntervalMs.load());
            }

            static bool paintUnanswered (juce::ComponentPeer& peer)
            {
               #if JUCE_LINUX || JUCE_BSD
                if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
                    return windowSystem->getNumPaintsPendingForWindow ((::Window) (juce::pointer_sized_uint) peer.getNativeHandle()) > 0;
               #endif
                return false;
            }

            // Watches what came since the last look; false while any window is not watched yet,
            // or paints through a cached image of its own.
            bool everyWindowWatched()
            {
                dropClosedWindows();
                bool all = true;
                for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
                {
                    auto* peer = juce::ComponentPeer::getPeer (i);
                    if (peer == nullptr)
                        continue;
                    const bool watched = std::any_of (watches.begin(), watches.end(), [peer] (const auto& w) { return w->isOf (peer); });
                    auto* image = peer->getComponent().getCachedComponentImage();
                    if (! watched || image == nullptr)
                    {
                        askForLook();
                        all = false;
                    }
                    else if (dynamic_cast<RepaintWatch*> (image) == nullptr)
                    {
                        all = false;
                    }
                }
                return all;
            }

            void dropClosedWindows()
            {
                watches.erase (std::remove_if (watches.begin(), watches.end(), [] (const auto& w) { return ! w->isOf (w->peer); }),
                               watches.end());
            }

            // Later, on the message loop: never inside a window's making or a pass's listeners.
            void askForLook()
            {
                if (lookAsked)
                    return;
                lookAsked = true;
                juce::MessageManager::callAsync ([this] { look(); });
            }

            void look()
            {
                lookAsked = false;
                dropClosedWindows();
                for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
                {
                    auto* peer = juce::ComponentPeer::getPeer (i);
                    if (peer == nullptr)
                        continue;
                    if (std::none_of (watches.begin(), watches.end(), [peer] (const auto& w) { return w->isOf (peer); }))
                        watches.push_back (std::make_unique<PassWatch> (*this, *peer));
                    auto& component = peer->getComponent();
                    if (component.getCachedComponentImage() == nullptr)
                        component.setCachedComponentImage (new RepaintWatch (component));
                }
            }

            std::vector<FrameTimer> timers;
            std::vector<std::unique_ptr<PassWatch>> watches;
            std::atomic<juce::uint64> requests { 1 };
            std::atomic<bool> resting { false };
            bool lookAsked = false;
        };

        // Lives for the whole process: the wrapped calls may come at any time, also late in shut-down.
        Pacer& pacer()
        {
            static auto* instance = new Pacer();
            return *instance;
        }

        bool onMessageThread()
        {
            return juce::MessageManager::existsAndIsCurrentThread();
        }

        bool isXConnection (int fd)
        {
           #if JUCE_LINUX || JUCE_BSD
            if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
                if (auto* display = windowSystem->getDisplay())
                    return juce::X11Symbols::getInstance()->xConnectionNumber (display) == fd;
           #endif
            return false;
        }

        bool isFrameTimer (const juce::Timer& timer)
        {
            return std::strcmp (typeid (timer).name(), "N4juce18LinuxComponentPeer18LinuxVBlankManagerE") == 0;
        }
    }

    void wake()
    {
        pacer().wake();
    }

    bool isResting()
    {
        return pacer().isResting();
    }

    void setRestingInterval (int milliseconds)
    {
        restingIntervalMs = milliseconds;
    }
}

#if JUCE_LINUX || JUCE_BSD
extern "C"
{
    void __wrap__ZN4juce5Timer12startTimerHzEi (juce::Timer* timer, int hz)
    {
        if (varn::FramePacer::isFrameTimer (*timer) && varn::FramePacer::onMessageThread())
            varn::FramePacer::pacer().frameTimerStarted (*timer, hz);
        else if (hz > 0)
            timer->startTimer (1000 / hz);   // as the library's own does, through a call a test may wrap
        else
            timer->stopTimer();
    }

    // A window's frame timer is stopped as its window goes.
    void __wrap__ZN4juce5Timer9stopTimerEv (juce::Timer* timer)
    {
        if (varn::FramePacer::onMessageThread())
            varn::FramePacer::pacer().frameTimerStopped (*timer);
        __real__ZN4juce5Timer9stopTimerEv (timer);
    }

    // Every X event passes the display's callback: an expose repaints the window without its
    // component, and a paint's answer lets the next paint go. The message queue's callback is
    // registered here too, but its messages repaint through the components.
    void __wrap__ZN4juce14LinuxEventLoop18registerFdCallbackEiSt8functionIFviEEs (int fd, std::function<void (int)> callback, short eventMask)
    {
        __real__ZN4juce14LinuxEventLoop18registerFdCallbackEiSt8functionIFviEEs (
            fd,
            [inner = std::move (callback)] (int readyFd)
            {
                if (varn::FramePacer::isXConnection (readyFd))
                    varn::FramePacer::wake();
                inner (readyFd);
            },
            eventMask);
    }
}
#endif
