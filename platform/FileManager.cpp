#include "platform/FileManager.h"
#include "platform/ToolProcess.h"

#include <memory>
#include <thread>

namespace varn
{
    namespace
    {
        bool runOpener (const juce::String& argument)
        {
            const auto program = ToolProcess::findProgram ("xdg-open");
            auto opener = std::make_shared<ToolProcess>();
            if (program == juce::File() || ! opener->start ({ program.getFullPathName(), argument }, ToolProcess::Capture::errorsOnly))
                return false;

            // Off the message thread: what it says is read and dropped so that it never waits
            // on a full pipe, and it is reaped at its end (an opener that stays, as some file
            // managers do, is left to run).
            std::thread ([opener]
            {
                char discarded[4096];
                while (opener->read (discarded, (int) sizeof (discarded), 1000) >= 0) {}
                opener->waitForExit (-1);
            }).detach();
            return true;
        }
    }

    bool openWithDesktop (const juce::File& file)
    {
        return file.existsAsFile() && runOpener (file.getFullPathName());
    }

    bool isDesktopOpenerInstalled()
    {
        return ToolProcess::findProgram ("xdg-open") != juce::File();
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
