/*
 * Runs a speech recogniser on a worker thread and turns its words into the document's transcript.
 * start() copies the audio, model and source into members while no thread runs, and run() then
 * works from those copies without a lock. Whatever run() has to report goes through deliver(),
 * which posts it to the message thread, where received() writes the transcript, the status and the
 * cache. A generation number stamped on the posts lets those of an earlier run be dropped once
 * start() is called again.
 */
#include "analysis/BackgroundTranscriber.h"
#include "document/ThreadStopping.h"

#include "analysis/TranscriptCache.h"
#include "document/DocumentEdits.h"
#include "document/Localization.h"

namespace varn
{
    BackgroundTranscriber::BackgroundTranscriber (Document& d, ScratchSpace& s,
                                                  std::shared_ptr<const SpeechRecognizer> r)
        : juce::Thread ("Varn transcriber"), document (d), scratch (s),
          recognizer (r != nullptr ? std::move (r) : std::make_shared<const SpeechRecognizer>())
    {
        // The weak-reference master is made here, not by the first delivery on the thread.
        juce::WeakReference<BackgroundTranscriber> { this };
    }

    BackgroundTranscriber::~BackgroundTranscriber()
    {
        // The thread has to end first, because its deliveries still create weak references to this
        // object. Clearing the master then makes callbacks left in the message queue find null.
        stop();
        masterReference.clear();
    }

    void BackgroundTranscriber::start (const SpeechRecognizer::Model& newModel, const juce::String& key, int newSource)
    {
        // run() reads the members set below, so none of them may change until the old thread has
        // ended.
        stopThreadWithoutKilling (*this, "Transcription");
        finished = true;
        // Raised between the old thread's end and the new one's start, so every post of a run
        // carries that run's number.
        ++generation;

        model = newModel;
        source = newSource;
        const auto state = document.getState();
        const auto* transcribed = Document::getTranscriptAudio (*state, source);
        audio = transcribed != nullptr ? *transcribed : state->audio;

        cacheKey = key;
        status = {};
        progress = 0.0;
        finished = false;
        startThread();

        if (onChange)
            onChange();
    }

    void BackgroundTranscriber::stop()
    {
        stopThreadWithoutKilling (*this, "Transcription");
        finished = true;
    }

    void BackgroundTranscriber::run()
    {
        auto input = audio;
        // Source -1 means channel 0 and -2 channel 1, by -(source + 1). The lowest int is excepted
        // and transcribes its audio whole.
        const auto isChannel = source < 0 && source != std::numeric_limits<int>::min();
        if (isChannel)
        {
            auto channel = extractChannels (audio, { 0, audio.getLength() }, { -(source + 1) }, scratch, {});
            if (! channel)
            {
                deliver ({}, true, tr ("Varn couldn't read the channel to transcribe it. The scratch disk may be full."));
                return;
            }
            input = *channel;
        }

        // Negative, so that the first report passes whatever its fraction. Later ones need a step
        // of 0.01: after 0.20, a fraction of 0.205 only updates the atomic, while 0.215 is posted
        // too. This keeps the message queue from filling up.
        auto lastReported = -1.0;
        const ProgressCallback onProgress = [&] (double fraction)
        {
            progress = fraction;
            if (lastReported < 0.0 || fraction >= lastReported + 0.01)
            {
                lastReported = fraction;
                deliver ({}, false, {});
            }
            return ! threadShouldExit();
        };
        const SpeechRecognizer::PartialResult onPartial = [&] (const std::vector<Annotation>& words, juce::Range<juce::int64>)
        {
            deliver (words, false, {});
        };

        juce::String error;
        auto words = recognizer->transcribe (input, { 0, input.getLength() }, model, "auto", scratch, onProgress,
                                             error, onPartial);
        // A stopped run delivers no end of its own; the caller that stopped it sets finished.
        if (threadShouldExit())
            return;

        if (words)
            deliver (std::move (*words), true, {});
        else
            deliver ({}, true, error.isNotEmpty() ? error : tr ("Transcribing stopped."));
    }

    void BackgroundTranscriber::deliver (std::vector<Annotation> words, bool final, const juce::String& message)
    {
        // Shared, so that copying the posted callback does not copy the words.
        auto shared = std::make_shared<const std::vector<Annotation>> (std::move (words));
        juce::WeakReference<BackgroundTranscriber> weak (this);
        const int runGeneration = generation;

        juce::MessageManager::callAsync ([weak, shared, final, message, runGeneration]
        {
            if (auto* self = weak.get(); self != nullptr && self->generation == runGeneration)
                self->received (*shared, final, message);
        });
    }

    void BackgroundTranscriber::received (const std::vector<Annotation>& words, bool final, const juce::String& message)
    {
        const auto succeeded = final && message.isEmpty();
        // Progress posts and failures carry no words and must leave the partial transcript alone.
        // Only a successful end may set an empty one, as for audio without speech.
        if (! words.empty() || succeeded)
        {
            // The word positions count from the start of the audio copied in start(), so that copy
            // goes along, not the document's present audio.
            document.setTranscript (audio, words, "Transcript", source);
            if (succeeded && cacheKey.isNotEmpty())
                TranscriptCache::save (cacheKey, words, audio.getSampleRate(), audio.getLength(), model.title);
        }

        if (final)
        {
            finished = true;
            status = message;
        }

        if (onChange)
            onChange();
    }
}
