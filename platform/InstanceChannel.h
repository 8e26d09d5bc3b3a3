#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace varn
{
    /** One running program per user profile. The first start holds a lock in the profile's
        state folder and listens on a local socket beside it; a later start finds the lock
        taken, hands its command line over through the socket and quits. Only processes of the
        same user are heard, the socket file is the user's alone, and what arrives is only
        a command line, read as the first start reads its own (names of files to open).

        The listener thread calls the receiver on that thread; the caller moves the work to
        the message thread. The lock and the socket go when the object does. */
    class InstanceChannel
    {
    public:
        using Receiver = std::function<void (const juce::String& commandLine)>;

        /** A channel for the profile whose state folder is given. */
        explicit InstanceChannel (const juce::File& folder);
        ~InstanceChannel();

        /** Takes the lock and starts listening: true when this is now the running instance.
            False when another instance holds the lock (then call handOver), or when the
            folder cannot hold a lock (then the program runs on its own, unshared). */
        bool claim (Receiver receiver);

        /** True after a claim that failed because another instance holds the lock. */
        bool isTakenByAnother() const noexcept  { return takenByAnother; }

        /** Sends the command line to the running instance and waits, at most timeoutMs, until
            it confirms. False when nobody answered. */
        bool handOver (const juce::String& commandLine, int timeoutMs = 5000) const;

        juce::File getSocketFile() const;

    private:
        class Listener;

        juce::File folder;
        int lockHandle = -1;
        bool takenByAnother = false;
        std::unique_ptr<Listener> listener;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstanceChannel)
    };
}
