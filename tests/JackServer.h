#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace varn::test
{
    /** A JACK server of the test's own, with the dummy driver (paced, no sound card), under a
        name no other test uses; clients of this process find it through JACK_DEFAULT_SERVER.
        It is stopped with SIGTERM so that it removes its entry from JACK's shared registry (a
        killed server leaves it behind, and JACK refuses more than a few). */
    class JackServer
    {
    public:
        /** driverArguments follow "-d dummy", e.g. { "-r", "48000", "-p", "512" }. The name is
            chosen at once; without startNow the server comes up only at `start`. */
        explicit JackServer (const juce::StringArray& driverArguments, bool startNow = true)
            : arguments (driverArguments)
        {
            static int count = 0;
            name = "varn-test-" + juce::String ((int) getpid()) + "-" + juce::String (++count);
            setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
            setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
            if (startNow)
                start();
        }

        static bool isInstalled() { return juce::File ("/usr/bin/jackd").existsAsFile(); }

        void start()
        {
            if (started || ! isInstalled())
                return;

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
            juce::StringArray args { "/usr/bin/jackd", "-n", name, "-d", "dummy" };
            args.addArray (arguments);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back (const_cast<char*> (a.toRawUTF8()));
            argv.push_back (nullptr);
            started = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
            posix_spawn_file_actions_destroy (&actions);
        }

        ~JackServer()
        {
            if (! started)
                return;
            // A test that stopped it and failed before it went on: a stopped server that is
            // ended can leave JACK's shared registry locked for every later server.
            kill (pid, SIGCONT);
            kill (pid, SIGTERM);
            for (int i = 0; i < 50; ++i) // up to 5 s for a clean exit
            {
                if (waitpid (pid, nullptr, WNOHANG) == pid)
                    return;
                juce::Thread::sleep (100);
            }
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }

        /** The JACK device type once the server answers with a device; null after 10 s. */
        std::unique_ptr<juce::AudioIODeviceType> waitForDevices()
        {
            for (int attempt = 0; started && attempt < 100; ++attempt)
            {
                std::unique_ptr<juce::AudioIODeviceType> type (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
                if (type == nullptr)
                    return nullptr;
                type->scanForDevices();
                if (! type->getDeviceNames().isEmpty())
                    return type;
                juce::Thread::sleep (100);
            }
            return nullptr;
        }

        juce::StringArray arguments;
        juce::String name;
        pid_t pid = 0;
        bool started = false;

        JUCE_DECLARE_NON_COPYABLE (JackServer)
    };
}
