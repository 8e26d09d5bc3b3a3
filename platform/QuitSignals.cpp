/*
 * Carries signals out of the handler through a non-blocking pipe to a thread that may run ordinary
 * code. The Reader publishes the write end before it installs the handlers, and puts the earlier
 * handlers back before it stops the thread and closes the pipe. A zero byte is kept as the
 * thread's wake-up for stopping.
 */
#include "platform/QuitSignals.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace varn
{
    namespace
    {
        constexpr int handled[] = { SIGTERM, SIGHUP, SIGINT };

        // The write end, read by the handler alone; -1 while no object lives.
        volatile std::sig_atomic_t writeEnd = -1;

        void onSignal (int signalNumber)
        {
            // The write may change errno, which the interrupted code may be about to read.
            const auto saved = errno;
            const auto fd = (int) writeEnd;
            if (fd >= 0)
            {
                const auto byte = (unsigned char) signalNumber;
                [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
            }
            errno = saved;
        }
    }

    class QuitSignals::Reader final : private juce::Thread
    {
    public:
        explicit Reader (Receiver r) : juce::Thread ("Quit signals"), receiver (std::move (r))
        {
            // Without a pipe no handler is installed and no thread started; the destructor knows
            // this by the -1.
            if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
            {
                fds[0] = fds[1] = -1;
                return;
            }
            writeEnd = fds[1];

            struct sigaction action {};
            action.sa_handler = onSignal;
            action.sa_flags = SA_RESTART;
            sigemptyset (&action.sa_mask);
            for (size_t i = 0; i < std::size (handled); ++i)
                ::sigaction (handled[i], &action, &previous[i]);
            startThread();
        }

        ~Reader() override
        {
            if (fds[1] < 0)
                return;
            for (size_t i = 0; i < std::size (handled); ++i)
                ::sigaction (handled[i], &previous[i], nullptr);
            signalThreadShouldExit();
            // The poll waits without limit, so the exit flag alone would not end it. SIGTERM,
            // SIGHUP and SIGINT arrive as 15, 1 and 2, so 0 cannot be mistaken for one.
            const unsigned char stop = 0;
            [[maybe_unused]] const auto written = ::write (fds[1], &stop, 1);
            // Waits without limit, so a receiver still at work finishes before the pipe is closed.
            stopThread (-1);
            writeEnd = -1;
            ::close (fds[0]);
            ::close (fds[1]);
        }

    private:
        void run() override
        {
            while (! threadShouldExit())
            {
                pollfd p { fds[0], POLLIN, 0 };
                if (::poll (&p, 1, -1) < 0 && errno != EINTR)
                    return;
                unsigned char bytes[16];
                const auto got = ::read (fds[0], bytes, sizeof (bytes));
                // After an interrupted poll the read can give -1, and the loop then does nothing.
                for (ssize_t i = 0; i < got; ++i)
                    if (bytes[i] != 0 && ! threadShouldExit())
                        receiver ((int) bytes[i]);
            }
        }

        const Receiver receiver;
        int fds[2] = { -1, -1 };
        struct sigaction previous[std::size (handled)] {};
    };

    QuitSignals::QuitSignals (Receiver receiver) : reader (std::make_unique<Reader> (std::move (receiver))) {}
    // Defined here because the unique_ptr needs the complete Reader to delete it.
    QuitSignals::~QuitSignals() = default;

    juce::String QuitSignals::nameOf (int signalNumber)
    {
        switch (signalNumber)
        {
            case SIGTERM: return "SIGTERM";
            case SIGHUP:  return "SIGHUP";
            case SIGINT:  return "SIGINT";
            default:      return "signal " + juce::String (signalNumber);
        }
    }
}
