#include "app/ProgramIdentity.h"
#include "ui/shell/VarnApplication.h"
#include "plugins/PluginScanner.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
    constexpr const char* usage =
        "Usage: Varn [OPTION]... [FILE]...\n"
        "Opens each audio file or Varn project FILE in a window of its own.\n"
        "\n"
        "  --scan-plugins        look for new plug-ins, then quit\n"
        "  --language=CODE       show the program in another language\n"
        "  --help                show this help and quit\n"
        "  --version             show the version and quit\n";

    bool isOption (const char* arg, const char* option)
    {
        return std::strcmp (arg, option) == 0;
    }

    /** A copy started to examine plug-in files shows nothing and may run where no display is. */
    bool isScanWorker (int argc, char* argv[])
    {
        const auto prefix = juce::String ("--") + varn::PluginScanner::workerId + ":";

        for (int i = 1; i < argc; ++i)
            if (juce::String (argv[i]).startsWith (prefix))
                return true;

        return false;
    }
}

// The runner creates the application, which first asks whether this process is a scan worker.
JUCE_CREATE_APPLICATION_DEFINE (varn::VarnApplication)

int main (int argc, char* argv[])
{
    // Usage and version need no display and start nothing.
    for (int i = 1; i < argc; ++i)
    {
        if (isOption (argv[i], "--help") || isOption (argv[i], "-h"))
        {
            std::fputs (usage, stdout);
            return 0;
        }

        if (isOption (argv[i], "--version"))
        {
            std::printf ("Varn %s\n", varn::ProgramIdentity::getVersionText().toRawUTF8());
            return 0;
        }
    }

    // The class library's windowing dies on its first window without one.
    if (const auto* display = std::getenv ("DISPLAY"); (display == nullptr || *display == '\0') && ! isScanWorker (argc, argv))
    {
        std::fputs ("Varn needs a graphical display (DISPLAY is not set).\n", stderr);
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
