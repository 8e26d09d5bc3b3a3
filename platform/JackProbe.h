#pragma once

#include <functional>
#include <memory>

namespace varn
{
    /** Asks whether a JACK server answers, on a thread of its own: a server that accepts the
        connection and then never replies (stopped, or hung) keeps the asking thread in the JACK
        library for as long as it likes, and that thread must never be the message thread.

        The question goes out at `start`; `waitFor` waits at most as long as it is told, and a
        late answer is handed to `whenAnswered`'s function on the message thread. The asking
        thread is never waited for nor stopped: when the server never answers, it stays parked
        in the library until the program ends. libjack is loaded as the class library loads it,
        so nothing links it. */
    class JackProbe
    {
    public:
        enum class Answer
        {
            pending,    // no answer yet
            none,       // no server (or no JACK library): asking JACK costs nothing
            answers     // a server answered
        };

        /** Sends the question; any thread. */
        static std::shared_ptr<JackProbe> start();

        /** The answer once it came within ms, else pending. */
        Answer waitFor (int ms);
        /** The answer so far. */
        Answer getAnswer();
        /** Calls the function on the message thread when the answer comes (at once, from the
            message thread's next round, when it came already). */
        void whenAnswered (std::function<void (Answer)> function);

        struct State;

    private:
        explicit JackProbe (std::shared_ptr<State> s) : state (std::move (s)) {}
        std::shared_ptr<State> state;
    };
}
