#include "platform/FileManager.h"

#include <memory>
#include <thread>

namespace varn
{
    namespace
    {
        bool runOpener (const juce::String& argument)
        {
            auto opener = std::make_shared<juce::ChildProcess>();
            if (! opener->start (juce::StringArray { "xdg-open", argument }, 0))
                return false;

            // Waited for off the message thread, so the opener leaves no zombie behind.
            std::thread ([opener] { opener->waitForProcessToFinish (60000); }).detach();
            return true;
        }
    }

    bool openWithDesktop (const juce::File& file)
    {
        return file.existsAsFile() && runOpener (file.getFullPathName());
    }

    bool isDesktopOpenerInstalled()
    {
        const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
        for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
            if (folder.isNotEmpty() && juce::File::isAbsolutePath (folder)
                && juce::File (folder).getChildFile ("xdg-open").existsAsFile())
                return true;
        return false;
    }

    bool showInFileManager (const juce::File& folder)
    {
        return folder.isDirectory() && runOpener (folder.getFullPathName());
    }

    bool openInBrowser (const juce::String& url)
    {
        // JUCE's own launcher hands the address to a shell inside quotes, where "$(...)" would run.
        const bool web = url.startsWithIgnoreCase ("https://") || url.startsWithIgnoreCase ("http://");
        return web && ! url.containsAnyOf ("\r\n") && runOpener (url);
    }
}
