#include "app/ProgramIdentity.h"
#include "ui/shell/CommandLine.h"
#include "ui/shell/VarnApplication.h"
#include "plugins/PluginScanner.h"

#include <cstdio>
#include <cstdlib>

namespace
{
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
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));
    const auto line = varn::CommandLine::parse (arguments, juce::File::getCurrentWorkingDirectory());

    // A mistyped option is an error, as with every other program: nothing starts.
    if (line.error.isNotEmpty())
    {
        std::fprintf (stderr, "Varn: %s\nTry 'Varn --help' for more information.\n", line.error.toRawUTF8());
        return 2;
    }

    // Usage and version need no display and start nothing.
    if (line.has ("help"))
    {
        std::fputs (varn::CommandLine::usage(), stdout);
        return 0;
    }
    if (line.has ("version"))
    {
        std::printf ("Varn %s\n", varn::ProgramIdentity::getVersionText().toRawUTF8());
        return 0;
    }

    // The class library's windowing dies on its first window without one; the plug-in scan
    // opens none.
    if (const auto* display = std::getenv ("DISPLAY"); (display == nullptr || *display == '\0') && ! isScanWorker (argc, argv)
                                                       && ! line.has ("scan-plugins"))
    {
        std::fputs ("Varn needs a graphical display (DISPLAY is not set).\n", stderr);
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
