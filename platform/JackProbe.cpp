/*
 * Opens and closes a JACK client on a detached thread to learn whether a server replies. That
 * thread and the probe share one State, whose lock covers both the answer and the function waiting
 * for it. The answer leaves pending once; from then on waitFor and getAnswer return it at once,
 * while functions are called through the message queue.
 */
#include "platform/JackProbe.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <thread>

namespace varn
{
    struct JackProbe::State
    {
        std::mutex lock;
        std::condition_variable answered;
        Answer answer = Answer::pending;
        std::function<void (Answer)> onAnswer;
    };

    namespace
    {
        using Open = void* (*) (const char*, int, int*, ...);
        using Close = int (*) (void*);
        constexpr int noStartServer = 0x01;     // JackNoStartServer

        JackProbe::Answer ask()
        {
            auto* library = dlopen ("libjack.so.0", RTLD_LAZY | RTLD_LOCAL);
            if (library == nullptr)
                return JackProbe::Answer::none;
            const auto open = reinterpret_cast<Open> (dlsym (library, "jack_client_open"));
            const auto close = reinterpret_cast<Close> (dlsym (library, "jack_client_close"));
            if (open == nullptr || close == nullptr)
                return JackProbe::Answer::none;
            int status = 0;
            // With this option the library fails when no server runs instead of starting one, so
            // asking launches nothing.
            auto* client = open ("Varn probe", noStartServer, &status);
            if (client == nullptr)
                return JackProbe::Answer::none;
            close (client);
            return JackProbe::Answer::answers;
        }
    }

    std::shared_ptr<JackProbe> JackProbe::start()
    {
        auto state = std::make_shared<State>();
        // The thread holds its own reference to the state, so it can still store the answer after
        // the probe is deleted.
        std::thread ([state]
        {
            juce::Thread::setCurrentThreadName ("JACK probe");
            const auto answer = ask();
            std::function<void (Answer)> then;
            {
                // Storing the answer and taking the function under one lock pairs with
                // whenAnswered: a function is either found here or sees the answer there.
                const std::scoped_lock sl (state->lock);
                state->answer = answer;
                then = std::move (state->onAnswer);
            }
            state->answered.notify_all();
            if (then)
                juce::MessageManager::callAsync ([then, answer] { then (answer); });
        }).detach();
        return std::shared_ptr<JackProbe> (new JackProbe (state));
    }

    JackProbe::Answer JackProbe::waitFor (int ms)
    {
        std::unique_lock sl (state->lock);
        // The predicate covers an answer that came before the wait and a wake-up without one; a
        // negative ms counts as 0.
        state->answered.wait_for (sl, std::chrono::milliseconds (std::max (0, ms)),
                                  [this] { return state->answer != Answer::pending; });
        return state->answer;
    }

    JackProbe::Answer JackProbe::getAnswer()
    {
        const std::scoped_lock sl (state->lock);
        return state->answer;
    }

    void JackProbe::whenAnswered (std::function<void (Answer)> function)
    {
        Answer answer;
        {
            const std::scoped_lock sl (state->lock);
            answer = state->answer;
            if (answer == Answer::pending)
            {
                state->onAnswer = std::move (function);
                return;
            }
        }
        juce::MessageManager::callAsync ([function = std::move (function), answer] { function (answer); });
    }
}
