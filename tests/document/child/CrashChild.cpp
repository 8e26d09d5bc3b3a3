// A run of the program that ends the way its second argument says, for the diagnostics
// tests: by a signal, an uncaught exception, a stack overflow, or waiting to be killed.
#include "document/Diagnostics.h"

#include <csignal>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>

namespace
{
    [[gnu::noinline]] int recurse (int depth)
    {
        volatile char frame[1024];
        frame[0] = (char) depth;
        return depth < 0 ? 0 : recurse (depth + 1) + frame[0];
    }
}

// The real fault the test wants, also in sanitizer builds (whose null check would end the
// process with its own report instead).
__attribute__ ((no_sanitize_undefined, noinline)) static void writeToNowhere()
{
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

int main (int argc, char** argv)
{
    if (argc < 3)
        return 2;

    // No core files from the crashes asked for.
    rlimit none {};
    setrlimit (RLIMIT_CORE, &none);

    const juce::File folder (juce::String::fromUTF8 (argv[1]));
    const juce::String mode (argv[2]);
    varn::Diagnostics::start (folder, "Varn 8.0.0 (553)", "8.0.0 (553)");

    if (mode == "segv")
    {
        writeToNowhere();
    }
    else if (mode == "exception")
    {
        throw std::runtime_error ("disk full");
    }
    else if (mode == "bus")
    {
        std::raise (SIGBUS);
    }
    else if (mode == "overflow")
    {
        return recurse (0);
    }
    else if (mode == "wait")
    {
        for (;;)
            std::this_thread::sleep_for (std::chrono::seconds (1));
    }

    return 3;
}
