#pragma once

#include "analysis/SpeechRecognizer.h"
#include "document/Document.h"

#include <juce_events/juce_events.h>

namespace varn
{
    /** Transcribes one source of a document (the main audio, a track, or a main-audio channel
        as -(n + 1)) on its thread "Varn transcriber". Progress and partial words come back to
        the message thread, where they become the source's transcript lane; a finished run
        given a cache key is also kept in the transcript cache.

        The thread never touches the document: deliveries are posted with a weak reference
        and ignored once the transcriber is gone or a newer run started. Owned by the document
        editor; every member but the thread's own work is for the message thread.
    */
    class BackgroundTranscriber : private juce::Thread
    {
    public:
        /** recognizer: the speech engine (empty: the real one); tests pass a stand-in. */
        BackgroundTranscriber (Document& document, ScratchSpace& scratch,
                               std::shared_ptr<const SpeechRecognizer> recognizer = {});
        ~BackgroundTranscriber() override;

        /** Called on the message thread when a run starts and after every delivery. */
        std::function<void()> onChange;

        /** Stops a running transcription, then transcribes the source's audio as it is now. */
        void start (const SpeechRecognizer::Model& model, const juce::String& cacheKey, int source);
        void stop();

        /** A run was started and has not delivered its end (nor been stopped). Its thread may
            already have ended while its last words are still on their way to this thread. */
        bool isTranscribing() const             { return ! finished.load(); }
        bool isRunning() const                  { return isThreadRunning(); }
        bool isStopping() const                 { return threadShouldExit(); }
        int getSource() const noexcept          { return source; }
        double getProgress() const noexcept     { return progress.load(); }
        /** The last finished run's message: empty on success, else the reason. */
        const juce::String& getStatus() const noexcept { return status; }

    private:
        void run() override;
        void deliver (std::vector<Annotation> words, bool final, const juce::String& message);
        void received (const std::vector<Annotation>& words, bool final, const juce::String& message);

        Document& document;
        ScratchSpace& scratch;
        const std::shared_ptr<const SpeechRecognizer> recognizer;
        SpeechRecognizer::Model model;
        EditList audio;
        int source = 0;
        juce::String cacheKey, status;
        std::atomic<double> progress { 0.0 };
        std::atomic<bool> finished { true };
        std::atomic<int> generation { 0 };

        JUCE_DECLARE_WEAK_REFERENCEABLE (BackgroundTranscriber)
        JUCE_DECLARE_NON_COPYABLE (BackgroundTranscriber)
    };
}
