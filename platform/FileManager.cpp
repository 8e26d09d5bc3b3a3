#include "platform/FileManager.h"

#include <memory>
#include <thread>

namespace varn
{
    bool showInFileManager (const juce::File& folder)
    {
        if (! folder.isDirectory())
            return false;

        auto opener = std::make_shared<juce::ChildProcess>();
        if (! opener->start (juce::StringArray { "xdg-open", folder.getFullPathName() }, 0))
            return false;

        // Waited for off the message thread, so the opener leaves no zombie behind.
        std::thread ([opener] { opener->waitForProcessToFinish (60000); }).detach();
        return true;
    }
}
