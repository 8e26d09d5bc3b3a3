#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace varn
{
    /** What the AI windows say of an installed model file: none, being checked, ready or
        damaged. Ready means the file passed the check that loading it passes (for a speech
        model `SpeechRecognizer::checkModelFile`), so a damaged file put in place by hand
        reads as damaged, never as ready.

        The check reads the file, so it runs on a thread the watch owns, once per version of
        the file (its identity, size and time on the disk); `getState` asks the disk only
        whether that has changed. When a check ends, `onChange` is called on the message
        thread. The destructor waits for a running check. Message thread only. */
    class ModelFileWatch final : private juce::AsyncUpdater
    {
    public:
        enum class State { none, checking, ready, damaged };

        /** findFile names the installed file (none: `juce::File()`) without reading it; check
            reads it as loading does, on the watch's thread. */
        ModelFileWatch (std::function<juce::File()> findFile, std::function<bool (const juce::File&)> check);
        ~ModelFileWatch() override;

        /** The installed file's state; starts a check of a version not checked yet. */
        State getState();

        /** Called on the message thread when a check has ended. */
        std::function<void()> onChange;

    private:
        void handleAsyncUpdate() override;

        std::function<juce::File()> findFile;
        std::function<bool (const juce::File&)> check;
        std::thread checker;
        std::mutex lock;
        juce::String checkedVersion;                    // under the lock
        bool checkedSound = false;                      // under the lock
        std::atomic<bool> running { false };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModelFileWatch)
    };
}
