#include "platform/DeviceId.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
    std::atomic<bool> watchingCloses { false };
    std::atomic<int> closedTwice { 0 };
}

// Every close in this program passes through here: one that finds its descriptor already
// closed, while watched, is a second close of it, which would have closed whatever file another
// thread had opened under that number meanwhile.
extern "C" int close (int fd)
{
    const auto result = (int) ::syscall (SYS_close, fd);
    if (result != 0 && errno == EBADF && watchingCloses.load())
        ++closedTwice;
    return result;
}

namespace varn
{
    TEST (DeviceId, IsTheClassLibrarysOwnIdAndClosesNoDescriptorTwice)
    {
        watchingCloses = true;
        const auto id = getDeviceId();
        watchingCloses = false;
        EXPECT_EQ (closedTwice.load(), 0);

        // The id sent as this computer's stays what it was.
        EXPECT_TRUE (id.isNotEmpty());
        EXPECT_EQ (id, juce::SystemStats::getUniqueDeviceID());
    }
}
