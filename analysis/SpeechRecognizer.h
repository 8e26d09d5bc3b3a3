#pragma once

#include "analysis/SpeechSpectrogram.h"
#include "analysis/SpeechTiming.h"
#include "document/Annotations.h"
#include "document/EditList.h"
#include "document/Progress.h"

#include <optional>

namespace varn
{
    class ScratchSpace;

    /** Speech to timed words with whisper.cpp and one of three downloadable speech models.

        `transcribe` reads the range as 16 kHz mono, cuts it into chunks of about two minutes
        at quiet points, decodes each with word timing, fits every word to the sound around
        it, drops the stock phrases such models invent in silence, and hands the words found
        so far to the caller after every chunk. It runs on the caller's thread and blocks it;
        the caller's progress and partial-result functions are called on that thread only,
        and a false answer from the progress function stops decoding within a fraction of a
        second. CPU only: the engine is built for processors with AVX2 and FMA, and without
        them transcription fails with a reason instead of crashing.

        Virtual so that a test can stand in for the model.
    */
    struct SpeechRecognizer
    {
        struct Model
        {
            juce::String title, fileName, url, description;
            juce::int64 size = 0;
            juce::String sha1;  // the published digest; empty where none is published
        };

        virtual ~SpeechRecognizer() = default;

        /** The public folder of whisper.cpp model files that downloads come from unless the
            settings name another. */
        static juce::String getDefaultDownloadBase();
        /** The three models, their addresses below downloadBase (empty: the default). */
        static std::vector<Model> getModels (const juce::String& downloadBase = {});
        /** "whisper" in the AI folder, then the model's file name. */
        static juce::File getModelFile (const Model& model);
        /** Whether the file holds a speech model whisper.cpp loads without harm: its magic,
            settings in range, the mel filters its settings need, and each weight its settings
            call for given once in that shape and size, consistent with the file's length: all
            the engine itself checks, so that its load never fails half-way. Reads only the
            headers (and the mel filters, into filters when given; the header's shape into shape);
            problem says what is wrong. */
        static bool checkModelFile (const juce::File& file, juce::String& problem,
                                    SpeechSpectrogram::Filters* filters = nullptr,
                                    SpeechTiming::ModelShape* shape = nullptr);
        /** What the user is told of a model file that fails `checkModelFile`. */
        static juce::String getDamagedMessage (const Model& model);
        /** The first model in list order whose file exists and is larger than 1,000,000 bytes. */
        static std::optional<Model> findInstalledModel();

        /** The threads a decoding runs on: up to 8, one a core, and no more than the cores this
            process may run on (ggml's threads wait for each other by spinning). */
        static int getDecodingThreads();

        using PartialResult = std::function<void (const std::vector<Annotation>& words, juce::Range<juce::int64> covered)>;

        /** The words of the range (an empty list for an empty range); none on failure with the
            reason in error, or on cancel with error empty. Language empty or "auto" detects it
            (English-only models always read English). partial may be empty. */
        virtual std::optional<std::vector<Annotation>> transcribe (const EditList& audio, juce::Range<juce::int64> range,
                                                                   const Model& model, const juce::String& language,
                                                                   ScratchSpace& scratch, const ProgressCallback& progress,
                                                                   juce::String& error, const PartialResult& partial) const;

        /** The words of whisper.cpp's last decoding in the state, in its steps. A text token that
            starts with a space opens a word, the others continue it; where whisper.cpp cut the
            segments into words itself (from the sound) each segment is one word already. */
        static std::vector<SpeechTiming::Word> wordsOfDecoding (whisper_context* context, whisper_state* state);

        /** Removes stock phrases ("thank you", "bye", ...) that stand alone, at least 6 s from the
            words around them: what a speech model tends to invent in silence. While more words
            may follow (listIsComplete false), a phrase at the list's end does not stand alone. */
        static void dropInventedWords (std::vector<Annotation>& words, double sampleRate, bool listIsComplete = true);
    };
}
