/*
 * Lets one process per folder own a file lock and a local socket, and lets a later one pass it a
 * command line. The claiming process takes the lock, clears a leftover socket file, binds and
 * starts a listener thread. The other side connects, writes its text and closes its sending half,
 * which marks the end of the message; the listener then answers with one byte and passes the text
 * to the receiver. Both ends check that the peer runs as the same user.
 */
#include "platform/InstanceChannel.h"
#include "document/TextFromBytes.h"
#include "document/ThreadStopping.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace varn
{
    namespace
    {
        // This is 1,048,576 bytes. A message that reaches it is dropped, so the longest one
        // accepted has 1,048,575.
        constexpr int maxMessageBytes = 1 << 20;
        constexpr char confirmation = '+';

        bool makeAddress (const juce::File& file, sockaddr_un& address)
        {
            const auto path = file.getFullPathName().toStdString();
            std::memset (&address, 0, sizeof (address));
            address.sun_family = AF_UNIX;
            // A path too long for a socket address leaves the program unshared.
            if (path.size() + 1 > sizeof (address.sun_path))
                return false;
            // The terminating zero is already there from the memset; the size check above kept
            // room for it.
            std::memcpy (address.sun_path, path.c_str(), path.size());
            return true;
        }

        bool waitFor (int fd, short events, int timeoutMs)
        {
            pollfd p { fd, events, 0 };
            // A hang-up counts as ready, so the caller goes on to read and sees the end of the
            // stream. A timeout (0) and a poll error (-1) both give false.
            return ::poll (&p, 1, timeoutMs) > 0 && (p.revents & (events | POLLHUP)) != 0;
        }

        // The class library takes a socket file for a folder (their mode bits overlap), so it
        // cannot delete one.
        void removeFile (const juce::File& file)
        {
            ::unlink (file.getFullPathName().toRawUTF8());
        }

        bool sameUser (int fd)
        {
            ucred credentials {};
            socklen_t length = sizeof (credentials);
            // The kernel supplies these credentials, so the peer cannot choose what they say.
            return ::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0
                && credentials.uid == ::getuid();
        }
    }

    //==============================================================================
    class InstanceChannel::Listener final : private juce::Thread
    {
    public:
        Listener (int socketToUse, Receiver r)
            : juce::Thread ("Varn instances"), socket (socketToUse), receiver (std::move (r))
        {
            // Started last, once the socket and receiver that the thread uses are in place.
            startThread();
        }

        ~Listener() override
        {
            // The order matters: the flag is set before the shutdown wakes the waiting thread, so
            // its loop sees it. The socket is closed last, because a closed descriptor's number
            // can be reused while the thread still polls it.
            signalThreadShouldExit();
            ::shutdown (socket, SHUT_RDWR);
            stopThreadWithoutKilling (*this, "The instance listener", 3000);
            ::close (socket);
        }

    private:
        void run() override
        {
            while (! threadShouldExit())
            {
                // The 200 ms limit makes an idle thread look at the exit flag about five times a
                // second.
                if (! waitFor (socket, POLLIN, 200))
                    continue;
                const int client = ::accept4 (socket, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    continue;
                serve (client);
                ::close (client);
            }
        }

        void serve (int client)
        {
            // Clients are served one at a time on the listener thread; others wait in the socket's
            // queue meanwhile.
            if (! sameUser (client))
                return;

            juce::MemoryBlock message;
            char buffer[4096];
            while (! threadShouldExit() && (int) message.getSize() < maxMessageBytes)
            {
                // A client silent for 2 seconds is dropped without a confirmation, so it cannot
                // hold up the ones behind it.
                if (! waitFor (client, POLLIN, 2000))
                    return;
                const auto n = ::recv (client, buffer, sizeof (buffer), 0);
                if (n < 0)
                    return;
                if (n == 0)
                    break;
                message.append (buffer, (size_t) n);
            }

            // The sender's half-close ends the message; an endless one is dropped.
            if ((int) message.getSize() >= maxMessageBytes)
                return;
            ::send (client, &confirmation, 1, MSG_NOSIGNAL);
            // The confirmation has gone out by now, so the sender does not wait for the receiver's
            // work. The next client is accepted once the receiver returns.
            receiver (textFromBytes ((const char*) message.getData(), (int) message.getSize()));
        }

        int socket;
        Receiver receiver;
    };

    //==============================================================================
    InstanceChannel::InstanceChannel (const juce::File& f) : folder (f) {}

    InstanceChannel::~InstanceChannel()
    {
        if (listener != nullptr)
        {
            // The listener ends first, then the socket file goes, and the lock is released last.
            // While the lock is held no other instance can bind a socket here, so the file removed
            // is never a successor's.
            listener.reset();
            removeFile (getSocketFile());
        }
        if (lockHandle >= 0)
            ::close (lockHandle);
    }

    juce::File InstanceChannel::getSocketFile() const
    {
        return folder.getChildFile ("instance.socket");
    }

    bool InstanceChannel::claim (Receiver receiver)
    {
        if (! folder.createDirectory())
            return false;

        const auto lockPath = folder.getChildFile ("instance.lock").getFullPathName();
        // Close-on-exec keeps the handle out of programs started from here, which would otherwise
        // hold the lock on after this process ends.
        lockHandle = ::open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lockHandle < 0)
            return false;
        if (::flock (lockHandle, LOCK_EX | LOCK_NB) != 0)
        {
            // Only this error means another holder. After any other failure the flag stays false,
            // so the caller does not try to hand over.
            takenByAnother = errno == EWOULDBLOCK;
            ::close (lockHandle);
            lockHandle = -1;
            return false;
        }

        // Holding the lock, any socket file left here is from a run that ended without
        // removing it.
        const auto socketFile = getSocketFile();
        sockaddr_un address;
        if (! makeAddress (socketFile, address))
            return false;
        // Binding fails when the path already exists, so the leftover has to go first.
        removeFile (socketFile);

        const int socket = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket < 0)
            return false;

        // Made the user's alone before anyone can connect.
        const auto oldMask = ::umask (0077);
        // The mask belongs to the whole process, so it is put back right after the bind that
        // creates the file.
        const bool bound = ::bind (socket, (const sockaddr*) &address, sizeof (address)) == 0;
        ::umask (oldMask);
        if (! bound || ::listen (socket, 8) != 0)
        {
            ::close (socket);
            return false;
        }

        // From here the listener owns the socket and closes it.
        listener = std::make_unique<Listener> (socket, std::move (receiver));
        return true;
    }

    bool InstanceChannel::handOver (const juce::String& commandLine, int timeoutMs) const
    {
        sockaddr_un address;
        if (! makeAddress (getSocketFile(), address))
            return false;

        // The running instance may still be starting: its socket comes soon after its lock.
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        // A failed try is repeated every 100 ms with a new socket, so 5000 ms allows about 50
        // tries.
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            const int socket = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (socket < 0)
                return false;

            if (::connect (socket, (const sockaddr*) &address, sizeof (address)) != 0 || ! sameUser (socket))
            {
                ::close (socket);
                juce::Thread::sleep (100);
                continue;
            }

            const auto text = commandLine.toStdString();
            size_t sent = 0;
            while (sent < text.size())
            {
                // A send may take only part of the text, hence the loop. The flag turns a vanished
                // peer into an error return instead of a signal that would end the process.
                const auto n = ::send (socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += (size_t) n;
            }
            ::shutdown (socket, SHUT_WR);

            char reply = 0;
            // If the deadline passed 10 ms ago this is -10, and the wait below still gets 1 ms.
            const auto left = (int) (deadline - juce::Time::getMillisecondCounter());
            const bool confirmed = sent == text.size() && waitFor (socket, POLLIN, juce::jmax (1, left))
                                   && ::recv (socket, &reply, 1, 0) == 1 && reply == confirmation;
            ::close (socket);
            // Once connected there is no second try, confirmed or not: the text may have arrived
            // already, and sending it again could deliver it twice.
            return confirmed;
        }
        return false;
    }
}
