/*
 * Runs several InstanceChannel objects over one temporary folder to act out program starts that
 * share it. The first to claim() receives command lines; a later one fails to claim and passes its
 * line on with handOver(). Lines arrive through a callback into Received, whose event the tests
 * wait on before they go further. Each test has a fresh folder, so what one start leaves for the
 * next is what that folder holds.
 */
#include "platform/InstanceChannel.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace varn
{
    namespace
    {
        struct Received
        {
            juce::CriticalSection lock;
            juce::StringArray lines;
            juce::WaitableEvent arrived;

            InstanceChannel::Receiver receiver()
            {
                return [this] (const juce::String& line)
                {
                    // The line is stored before the event fires, so a test woken by arrived finds
                    // it in the list. The callback keeps a bare pointer to this object, which must
                    // therefore outlive the channel; the tests declare it first.
                    const juce::ScopedLock sl (lock);
                    lines.add (line);
                    arrived.signal();
                };
            }
        };
    }

    TEST (InstanceChannel, TheSecondStartHandsItsCommandLineToTheFirst)
    {
        test::TempFolder folder;
        Received received;

        InstanceChannel first (folder.get());
        ASSERT_TRUE (first.claim (received.receiver()));

        // The socket is the user's alone.
        struct stat info {};
        ASSERT_EQ (::stat (first.getSocketFile().getFullPathName().toRawUTF8(), &info), 0);
        // 0077 covers the permission bits of group and others: mode 0600 passes, while 0640 leaves
        // 0040 and fails.
        EXPECT_EQ (info.st_mode & 0077, 0u);

        InstanceChannel second (folder.get());
        EXPECT_FALSE (second.claim ([] (const juce::String&) {}));
        EXPECT_TRUE (second.isTakenByAnother());

        const auto line = juce::String::fromUTF8 ("\"/tmp/a b.wav\" /tmp/\xc3\xa9t\xc3\xa9.flac");
        ASSERT_TRUE (second.handOver (line, 3000));
        ASSERT_TRUE (received.arrived.wait (3000));
        const juce::ScopedLock sl (received.lock);
        EXPECT_EQ (received.lines, juce::StringArray (line));
    }

    TEST (InstanceChannel, ALeftOverSocketDoesNotStopTheNextStart)
    {
        test::TempFolder folder;
        {
            InstanceChannel nobody (folder.get());
            EXPECT_FALSE (nobody.handOver ("x", 300)) << "nobody listens yet";
        }

        // A run that was killed leaves its socket file behind; the lock went with the process.
        {
            const auto path = folder.file ("instance.socket").getFullPathName().toStdString();
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::strncpy (address.sun_path, path.c_str(), sizeof (address.sun_path) - 1);
            const int s = ::socket (AF_UNIX, SOCK_STREAM, 0);
            // Bound but never unlinked, the path stays on disk after the descriptor closes, with
            // no one behind it.
            ASSERT_EQ (::bind (s, (const sockaddr*) &address, sizeof (address)), 0);
            ::close (s);
        }
        Received received;
        InstanceChannel next (folder.get());
        ASSERT_TRUE (next.claim (received.receiver()));
        EXPECT_FALSE (next.isTakenByAnother());
        ASSERT_TRUE (InstanceChannel (folder.get()).handOver ("y", 3000));
        EXPECT_TRUE (received.arrived.wait (3000));
    }

    TEST (InstanceChannel, AfterTheFirstEndsTheNextStartRunsOnItsOwn)
    {
        test::TempFolder folder;
        {
            InstanceChannel first (folder.get());
            ASSERT_TRUE (first.claim ([] (const juce::String&) {}));
        }
        // The end of the claiming channel takes the socket file away, not just the claim.
        EXPECT_FALSE (folder.file ("instance.socket").exists());
        InstanceChannel next (folder.get());
        EXPECT_TRUE (next.claim ([] (const juce::String&) {}));
    }
}
