/*
 * Turns a stretch of edited audio into timed words with whisper.cpp, and lists the speech models
 * and finds the installed one. transcribe drives the work: it checks the model file, reads the
 * range as 16 kHz mono, cuts it into chunks, loads the model, then decodes chunk by chunk, fits
 * the word times to the sound level and drops phrases made up over silence. One Decoding object
 * per call carries progress and the cancel flag through loading, decoding and content analysis.
 * Times move through three scales: hundredths of a second within a chunk, hundredths within the
 * range, and sample positions in the audio.
 */
#include "analysis/SpeechRecognizer.h"

#include "analysis/GraphCancel.h"
#include "analysis/SpeechTiming.h"
#include "processing/analysis/ContentAnalysis.h"
#include "processing/analysis/Generator.h"
#include "document/Localization.h"
#include "platform/UsableCores.h"
#include "processing/Resampler.h"

#include <whisper.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace varn
{
    namespace
    {
        constexpr double whisperRate = 16000.0;
        constexpr int readBlock = 65536;
        // Whisper tends to follow the style of its prompt, so a prompt full of fillers makes it
        // likelier to write out "um" and "uh" instead of leaving them out. Its last two sentences
        // also stand in isStockPhrase, so a change here needs a look there.
        const char* const initialPrompt
            = "So, um, I was, uh, thinking that, um, we could, uh, maybe, um, try it. Uh, yeah. Um, okay.";

        /** whisper.cpp and ggml report every step of loading and decoding; only their
            warnings and errors are worth a line. */
        void logQuietly (ggml_log_level level, const char* text, void*)
        {
            if (level == GGML_LOG_LEVEL_WARN || level == GGML_LOG_LEVEL_ERROR)
                std::fputs (text, stderr);
        }

        struct ContextDeleter
        {
            void operator() (whisper_context* context) const { whisper_free (context); }
        };
        using Context = std::unique_ptr<whisper_context, ContextDeleter>;

        struct StateDeleter
        {
            void operator() (whisper_state* state) const { whisper_free_state (state); }
        };
        using State = std::unique_ptr<whisper_state, StateDeleter>;

        /** whisper.cpp's reader of the model file, in pieces that ask keepGoing (a megabyte at a
            time). A load that fails leaves its weights allocated inside whisper.cpp, so a
            cancelled one does not fail: from then on it skips what is left of every large read
            (the small ones, the headers, are still read, so that the engine's walk through the
            file stays in step), the engine ends the load within moments on weights never read,
            and the caller frees the context. */
        class ModelReader
        {
        public:
            ModelReader (const juce::File& file, std::function<bool()> keepGoingToUse)
                : source (file), stream (source, 1 << 16), keepGoing (std::move (keepGoingToUse))
            {
            }

            bool wasCancelled() const { return cancelled; }

            // The loader holds a bare pointer to this reader, so the reader must stay alive and in
            // place until the load has ended.
            whisper_model_loader loader() { return { this, read, exhausted, close }; }

        private:
            static constexpr size_t piece = 1 << 20, skippedFrom = 1 << 16;

            // Returns the number of bytes delivered, which is less than size only at the end of
            // the file. For a read of 3 MB with a cancel heard after the first, the second pass
            // through the loop finds 2 MB left, moves the stream past them and reports all 3 MB as
            // read.
            static size_t read (void* context, void* output, size_t size)
            {
                auto& reader = *static_cast<ModelReader*> (context);
                auto* bytes = static_cast<char*> (output);
                for (size_t done = 0; done < size;)
                {
                    // Only the remainder counts here: with less than 64 KB left, a cancelled read
                    // still fetches real bytes, because they may be sizes or names that the engine
                    // uses to find its way.
                    if (reader.cancelled && size - done >= skippedFrom)
                    {
                        reader.stream.setPosition (reader.stream.getPosition() + (juce::int64) (size - done));
                        return size;
                    }
                    // Capping each step at a megabyte bounds the wait between two questions to
                    // keepGoing, and keeps the length well within an int.
                    const auto got = reader.stream.read (bytes + done, (int) std::min (size - done, piece));
                    if (got <= 0)
                    {
                        std::fill (bytes + done, bytes + size, 0);   // past the end: the engine sees zeros
                        return done;
                    }
                    done += (size_t) got;
                    reader.bytesSinceAsked += (size_t) got;
                    // The vocabulary is tens of thousands of tiny reads, each with the engine's own work.
                    if ((reader.bytesSinceAsked >= piece || ++reader.readsSinceAsked >= 256) && ! reader.cancelled)
                    {
                        // Both counters restart together, so the next question comes after another
                        // megabyte or another 256 reads, whichever is first. Once cancelled,
                        // keepGoing isn't asked again.
                        reader.bytesSinceAsked = reader.readsSinceAsked = 0;
                        reader.cancelled = ! reader.keepGoing();
                    }
                }
                return size;
            }

            static bool exhausted (void* context) { return static_cast<ModelReader*> (context)->stream.isExhausted(); }
            // Nothing to do: the streams are members and close with the reader.
            static void close (void*) {}

            juce::FileInputStream source;   // unopened, it reads nothing: the engine finds no model
            // Must be declared after source, which it refers to from construction on. Its 64 KB
            // buffer also spares the file a separate access for each tiny read.
            juce::BufferedInputStream stream;
            std::function<bool()> keepGoing;
            size_t bytesSinceAsked = 0, readsSinceAsked = 0;
            bool cancelled = false;
        };

        /** The range as 16 kHz mono (the mean of the channels), reading 0 .. 0.05 of progress.
            None on cancel. */
        std::optional<std::vector<float>> readForWhisper (const EditList& audio, juce::int64 start, juce::int64 end,
                                                          const ProgressCallback& progress)
        {
            const auto rate = audio.getSampleRate();
            const auto channels = std::max (1, audio.getNumChannels());
            const auto outputLength = Resampler::convertLength (end - start, rate, whisperRate);
            // Sized and zeroed up front, so that a resampler that runs dry early leaves silence at
            // the end and the length still matches the range.
            std::vector<float> samples ((size_t) std::max<juce::int64> (0, outputLength), 0.0f);

            juce::AudioBuffer<float> block (channels, readBlock);
            auto position = start;
            // The resampler pulls its input through this function: each call hands over the next
            // frames from position and moves it on, and 0 says that the range is used up. The
            // count is also held to readBlock, the size of the buffer that the audio is read into.
            auto resampler = Resampler::create (1, rate, whisperRate, [&] (float* const* destination, int maxFrames)
            {
                const auto count = (int) std::min<juce::int64> ({ (juce::int64) maxFrames, readBlock, end - position });
                if (count <= 0)
                    return 0;
                audio.read (block, 0, position, count);
                position += count;
                for (int i = 0; i < count; ++i)
                {
                    float sum = 0.0f;
                    for (int c = 0; c < channels; ++c)
                        sum += block.getSample (c, i);
                    // The mean rather than the sum keeps the level in range: channels at 0.8 and
                    // 0.6 give 0.7, where the sum of 1.4 would be over full scale.
                    destination[0][i] = sum / (float) channels;
                }
                return count;
            });

            const auto reading = progressSlice (progress, 0.0, 0.05);
            for (size_t done = 0; done < samples.size();)
            {
                float* destination[] = { samples.data() + done };
                const auto wanted = (int) std::min<size_t> (readBlock, samples.size() - done);
                const auto got = resampler->process (destination, wanted);
                if (got <= 0)
                    break;   // the rest stays silent
                done += (size_t) got;
                if (! reportProgress (reading, (double) done / (double) samples.size()))
                    return {};
            }
            return samples;
        }

        /** Decoding progress and cancel, shared by whisper.cpp's two callbacks. The caller's
            function is called only on the transcribing thread; the cancel flag is read from
            any thread that ggml computes on. */
        struct Decoding
        {
            Decoding (juce::int64 steps, const ProgressCallback& p) : estimate (steps), progress (p) {}

            static double now() { return juce::Time::getMillisecondCounterHiRes() * 0.001; }

            bool onTranscribingThread() const { return std::this_thread::get_id() == thread; }

            void beginChunk (juce::Range<juce::int64> chunk)
            {
                const std::scoped_lock lock (mutex);
                estimate.beginChunk (chunk, now());
            }

            void report (int percent)
            {
                const std::scoped_lock lock (mutex);
                estimate.report (percent, now());
            }

            /** Shows the estimate (on the transcribing thread, at most every 10 ms unless forced:
                a cancel is heard only here); true once cancelled. */
            bool poll (bool force)
            {
                // On any other thread this only reads the atomic flag, so it takes no lock there
                // and never enters the caller's function.
                if (cancelled.load() || ! onTranscribingThread())
                    return cancelled.load();
                double value;
                {
                    // The lock covers the estimate and lastPoll only. It is released before
                    // progress is called, so a slow caller can't hold up a thread that wants to
                    // report.
                    const std::scoped_lock lock (mutex);
                    const auto t = now();
                    if (! force && t - lastPoll < 0.01)
                        return false;
                    lastPoll = t;
                    value = estimate.shown (t);
                }
                if (progress && ! progress (value))
                    cancelled = true;
                return cancelled.load();
            }

            SpeechTiming::Progress estimate;
            // Held by reference: the caller's function must outlive this object.
            const ProgressCallback& progress;
            // Taken at construction, so the object has to be made on the thread that transcribes;
            // made elsewhere, its poll would never show progress or hear a cancel.
            const std::thread::id thread = std::this_thread::get_id();
            std::mutex mutex;
            double lastPoll = -1.0;
            std::atomic<bool> cancelled { false };
        };

        // The percentage is that of the current chunk; the estimate turns it into a value for the
        // whole. Polling is forced so that a fresh report shows at once, even within the 10 ms.
        void onWhisperProgress (whisper_context*, whisper_state*, int percent, void* data)
        {
            auto& decoding = *static_cast<Decoding*> (data);
            decoding.report (percent);
            decoding.poll (true);
        }

        bool onWhisperAbort (void* data)
        {
            return static_cast<Decoding*> (data)->poll (false);
        }

        // Expects words already passed through phraseWord and joined by single spaces. "uh yeah"
        // and "um okay" are the closing sentences of initialPrompt, which the decoder can echo
        // where nobody speaks.
        bool isStockPhrase (const juce::String& phrase)
        {
            static const std::set<juce::String> phrases {
                "thank you", "thank you so much", "thank you very much", "thanks", "thanks for watching",
                "thank you for watching", "thanks for listening", "thank you for listening", "please subscribe",
                "subscribe", "bye", "bye bye", "goodbye", "you", "the end", "uh yeah", "um okay", "amen"
            };
            return phrases.count (phrase) > 0;
        }

        // Strips case and punctuation so that "Thank" and "you." match "thank you". A word without
        // any Latin letter or apostrophe, such as "42", becomes empty.
        juce::String phraseWord (const juce::String& word)
        {
            return word.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz' ").trim();
        }

        // Steps are hundredths of a second: at 48000 Hz, 150 steps make 72000 samples. Each
        // position is rounded from the whole count, so errors don't add up along the range.
        juce::int64 toSamples (double rate, juce::int64 steps)
        {
            return (juce::int64) std::llround (rate * (double) steps / 100.0);
        }
    }

    // Removes stock phrases that stand alone, with at least 6 seconds between word starts on both
    // sides. Real speech containing the same words is kept because its neighbours are close. Words
    // must be sorted by start. Pass complete as false while more words may follow: a phrase at the
    // end of the list then stays until a later call can see what comes after it.
    void SpeechRecognizer::dropInventedWords (std::vector<Annotation>& words, double sampleRate, bool complete)
    {
        const auto gap = (juce::int64) (6.0 * sampleRate);
        // Tells whether the words from h up to, but not including, next are isolated. With "Thank"
        // at 0 s, "you" at 0.3 s and the next word at 10 s, "Thank" by itself isn't alone (0.3 s
        // to its neighbour), but both together are (9.7 s).
        const auto alone = [&] (size_t h, size_t next)
        {
            const auto before = h == 0 || words[h].range.getStart() - words[h - 1].range.getStart() >= gap;
            const auto after = next >= words.size() ? complete
                                                    : words[next].range.getStart() - words[next - 1].range.getStart() >= gap;
            return before && after;
        };

        for (size_t h = 0; h < words.size();)
        {
            size_t longest = 0;
            juce::StringArray pieces;
            // Four is the word count of the longest stock phrases, so a longer one in the set
            // needs a higher limit. The loop goes on after a match so that the longest one wins.
            for (size_t i = 1; i <= 4 && h + i <= words.size(); ++i)
            {
                // A word that comes out empty adds nothing to the phrase but still counts in i, so
                // it is erased along with a phrase around it.
                if (const auto piece = phraseWord (words[h + i - 1].text); piece.isNotEmpty())
                    pieces.add (piece);
                if (alone (h, h + i) && isStockPhrase (pieces.joinIntoString (" ")))
                    longest = i;
            }
            // After an erase h stays, as the next word has moved into its place; it is then
            // measured against the word before the erased phrase.
            if (longest > 0)
                words.erase (words.begin() + (std::ptrdiff_t) h, words.begin() + (std::ptrdiff_t) (h + longest));
            else
                ++h;
        }
    }

    // Joins the decoder's tokens into words, with times in steps from the start of the chunk. A
    // word's start comes from the alignment heads where they gave one, otherwise from its segment
    // or token. Must run before the next decode on the same state, which replaces the segments
    // read here.
    std::vector<SpeechTiming::Word> SpeechRecognizer::wordsOfDecoding (whisper_context* context, whisper_state* state)
    {
        struct Piece
        {
            std::string text;
            double probabilities = 0.0;
            int tokens = 0;
            juce::int64 tokenStart = -1;   // the first token's own time; -1 where none was made
            std::optional<juce::int64> first, last;
        };

        std::vector<SpeechTiming::Word> words;
        const auto endOfText = whisper_token_eot (context);
        std::optional<juce::int64> previousEnd;
        for (int s = 0; s < whisper_full_n_segments_from_state (state); ++s)
        {
            std::vector<Piece> pieces;
            for (int t = 0; t < whisper_full_n_tokens_from_state (state, s); ++t)
            {
                const auto token = whisper_full_get_token_data_from_state (state, s, t);
                // Whisper numbers its text tokens below end-of-text; the ids from there on are
                // control and timestamp marks, not speech.
                if (token.id >= endOfText)
                    continue;
                const auto* text = whisper_token_to_str (context, token.id);
                // A leading space marks a new word in Whisper's vocabulary: " trans" and "cribe"
                // make one piece, and a following " it" opens the next. A segment's first token
                // opens one in any case.
                if (pieces.empty() || text[0] == ' ')
                {
                    pieces.emplace_back();
                    pieces.back().tokenStart = token.t0;
                }
                auto& piece = pieces.back();
                // Collected as raw bytes, because one UTF-8 character can be spread over several
                // tokens; the text is decoded only once the piece is whole.
                piece.text += text;
                piece.probabilities += token.p;
                ++piece.tokens;
                if (token.t_dtw >= 0)
                {
                    if (! piece.first)
                        piece.first = token.t_dtw;
                    piece.last = token.t_dtw;
                }
            }

            const auto segmentStart = (juce::int64) whisper_full_get_segment_t0_from_state (state, s);
            const auto segmentEnd = (juce::int64) whisper_full_get_segment_t1_from_state (state, s);
            for (size_t i = 0; i < pieces.size(); ++i)
            {
                const auto& piece = pieces[i];
                const auto text = juce::String::fromUTF8 (piece.text.c_str()).trim();
                // Drops sound labels such as "[MUSIC]". A skipped piece leaves previousEnd alone,
                // so the next word is timed against the last word that was kept.
                if (text.isEmpty() || text.startsWith ("["))
                    continue;

                SpeechTiming::Word word;
                word.text = text;
                // The mean over the word's tokens: probabilities of 0.9 and 0.7 give a confidence
                // of 0.8.
                word.confidence = piece.tokens > 0 ? (float) (piece.probabilities / piece.tokens) : 1.0f;
                const auto ownStart = i == 0 ? segmentStart : piece.tokenStart;
                word.start = piece.first ? SpeechTiming::startFromTokenTime (*piece.first, words.empty() ? std::nullopt : previousEnd)
                                         : ownStart;
                // A word lasts until the next piece begins. The last piece, or one whose successor
                // has no time of its own (-1), lasts until the segment ends.
                const auto nextStart = i + 1 < pieces.size() ? pieces[i + 1].tokenStart : -1;
                word.end = nextStart >= 0 ? nextStart : segmentEnd;
                if (piece.last)
                    previousEnd = piece.last;
                words.push_back (word);
            }
        }
        return words;
    }

    //==============================================================================
    juce::String SpeechRecognizer::getDefaultDownloadBase()
    {
        return "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/";
    }

    // The order matters: findInstalledModel takes the first model present, so the list runs from
    // most to least preferred. The number in each entry is the file's size in bytes, and the hash
    // is empty where none is known.
    std::vector<SpeechRecognizer::Model> SpeechRecognizer::getModels (const juce::String& downloadBase)
    {
        auto base = downloadBase.trim().isNotEmpty() ? downloadBase.trim() : getDefaultDownloadBase();
        // File names are appended directly, so a base of "mirror/models" needs its slash to give
        // "mirror/models/ggml-base.en.bin".
        if (! base.endsWithChar ('/'))
            base << "/";
        return {
            // The SHA-1s are those whisper.cpp publishes with its sources (models/README.md);
            // it lists none for the quantized small English model.
            { "Large v3 Turbo", "ggml-large-v3-turbo-q5_0.bin", base + "ggml-large-v3-turbo-q5_0.bin",
              tr ("Best accuracy, most languages"), 574041195, "e050f7970618a659205450ad97eb95a18d69c9ee" },
            { "Small (English)", "ggml-small.en-q5_1.bin", base + "ggml-small.en-q5_1.bin",
              tr ("Faster, English only"), 190098681, {} },
            { "Base (English)", "ggml-base.en.bin", base + "ggml-base.en.bin", tr ("Fastest, English only"), 147964211,
              "137c40403d78fd54d454da0f9bd998f78703390c" },
        };
    }

    juce::File SpeechRecognizer::getModelFile (const Model& model)
    {
        return Generator::getAIDirectory().getChildFile ("whisper").getChildFile (model.fileName);
    }

    std::optional<SpeechRecognizer::Model> SpeechRecognizer::findInstalledModel()
    {
        for (auto& model : getModels())
        {
            const auto file = getModelFile (model);
            // A file of a million bytes or less can't be one of these models, the smallest of
            // which has about 148 million, so a stub left under the name isn't taken for an
            // installed model.
            if (file.existsAsFile() && file.getSize() > 1000000)
                return model;
        }
        return {};
    }

    juce::String SpeechRecognizer::getDamagedMessage (const Model& model)
    {
        return tr ("Varn couldn't load the speech model ({0}). It may be damaged; try downloading it again.", model.fileName);
    }

    //==============================================================================
    int SpeechRecognizer::getDecodingThreads()
    {
        // One more thread than there are cores to run it makes decoding many times slower.
        return std::min (8, usableCores());
    }

    // The result has three cases: a list, which may be empty, when the work is done; nothing with
    // an empty error when the user cancelled; nothing with a text in error when it failed. Every
    // early return has to keep to this, since the error text is all that tells a cancel from a
    // failure.
    std::optional<std::vector<Annotation>> SpeechRecognizer::transcribe (const EditList& audio, juce::Range<juce::int64> range,
                                                                         const Model& model, const juce::String& language,
                                                                         ScratchSpace&, const ProgressCallback& progress,
                                                                         juce::String& error, const PartialResult& partial) const
    {
        const auto start = std::max<juce::int64> (0, range.getStart());
        const auto end = std::min (std::max<juce::int64> (0, audio.getLength()), range.getEnd());
        if (start >= end)
            return std::vector<Annotation>();

        const auto file = getModelFile (model);
        if (! file.existsAsFile())
        {
            error = tr ("The {0} speech model isn't installed. See Settings > AI & Formats > AI Setup.", model.title);
            return {};
        }
        if (! juce::SystemStats::hasAVX2() || ! juce::SystemStats::hasFMA3())
        {
            error = tr ("Transcribing needs a processor with AVX2 and FMA instructions, which this computer doesn't have.");
            return {};
        }

        const auto damaged = getDamagedMessage (model);
        SpeechSpectrogram::Filters filters;
        SpeechTiming::ModelShape shape;
        // Done before the audio is read, so that a bad file is reported at once. It also fills in
        // filters and shape, which later decide how the words are timed.
        if (juce::String problem; ! checkModelFile (file, problem, &filters, &shape))
        {
            error = damaged;
            return {};
        }

        const auto samples = readForWhisper (audio, start, end, progress);
        if (! samples)
        {
            error = {};
            return {};
        }
        const auto level = SpeechTiming::levelTrack (samples->data(), samples->size());
        const auto threshold = SpeechTiming::quietThreshold (level);
        const auto count = (juce::int64) level.size();
        const auto rate = audio.getSampleRate();
        const auto chunks = SpeechTiming::chunks (level);
        Decoding decoding (count, progress);
        // The load below already polls for progress, so the estimate is given its first chunk
        // beforehand.
        if (! chunks.empty())
            decoding.beginChunk (chunks.front());

        whisper_log_set (logQuietly, nullptr);
        auto contextParams = whisper_context_default_params();
        contextParams.use_gpu = true;
        // whisper.cpp turns token alignment off when flash attention is on, and the word times
        // depend on it.
        contextParams.flash_attn = false;
        // The heads are the model's own, whatever slot it was put in: heads it lacks make
        // whisper.cpp's state fail, and free memory it never had.
        const auto preset = SpeechTiming::alignmentPreset (shape);
        contextParams.dtw_token_timestamps = preset != 0;
        contextParams.dtw_aheads_preset = (whisper_alignment_heads_preset) preset;
        // The state must be freed before the context it was made from. Locals are destroyed in
        // reverse, so the context has to be declared first.
        Context context;
        State state;
        ModelReader reader (file, [&decoding] { return ! decoding.poll (false); });
        try
        {
            auto loader = reader.loader();
            context.reset (whisper_init_with_params_no_state (&loader, contextParams));
            // Context and state are made separately so that a cancel can be heard in between.
            // After a cancelled load the context may exist with weights never read, so no state
            // may be built on it.
            if (context != nullptr && ! reader.wasCancelled() && ! decoding.poll (true))
                state.reset (whisper_init_state (context.get()));
        }
        catch (...)
        {
        }
        // Asked before the check for a missing state: a cancelled load leaves none either, and
        // would otherwise be reported as a damaged model.
        if (reader.wasCancelled() || decoding.cancelled.load())
        {
            error = {};
            return {};
        }
        if (state == nullptr)
        {
            error = damaged;
            return {};
        }

        // An English-only model knows no other language: asked to detect one, whisper.cpp
        // would pick a language token that the model lacks.
        const auto code = whisper_is_multilingual (context.get()) == 0 ? juce::String ("en")
                          : language.isEmpty()                        ? juce::String ("auto")
                                                                      : language;
        auto params = whisper_full_default_params (WHISPER_SAMPLING_BEAM_SEARCH);
        // Only the pointer is stored, so code has to live as long as params is used.
        params.language = code.toRawUTF8();
        params.n_threads = getDecodingThreads();
        params.translate = false;
        params.print_special = params.print_progress = params.print_realtime = params.print_timestamps = false;
        params.initial_prompt = initialPrompt;
        // Without this the prompt would steer only the first window of each chunk instead of every
        // one.
        params.carry_initial_prompt = true;
        params.progress_callback = onWhisperProgress;
        params.progress_callback_user_data = &decoding;
        params.abort_callback = onWhisperAbort;
        params.abort_callback_user_data = &decoding;
        const GraphCancel insidePasses (onWhisperAbort, &decoding);

        // With alignment heads the words' times come from them: the spectrogram is made here,
        // where a cancel is heard, and the words are cut from the tokens. A model without
        // them times its words from the sound, which whisper.cpp takes only with the sound
        // itself (it then makes the spectrogram too).
        const auto ownSpectrogram = preset != 0 && filters.bins == SpeechSpectrogram::frameLength / 2 + 1
                                    && filters.bands == whisper_model_n_mels (context.get());
        params.token_timestamps = ! ownSpectrogram;
        // These two take effect only together with token timestamps, where whisper.cpp then cuts
        // its segments down to single words. Without them a segment holds a whole phrase, and
        // wordsOfDecoding does the cutting.
        params.max_len = 1;
        params.split_on_word = true;

        std::vector<Annotation> result;
        std::vector<float> padded;
        for (size_t c = 0; c < chunks.size(); ++c)
        {
            const auto chunk = chunks[c];
            decoding.beginChunk (chunk);
            if (decoding.poll (true))
            {
                error = {};
                return {};
            }

            const auto first = (size_t) chunk.getStart() * SpeechTiming::samplesPerStep;
            // Chunks are counted in whole steps, so the length is held to the samples that are
            // really there.
            const auto length = std::min ((size_t) chunk.getLength() * SpeechTiming::samplesPerStep, samples->size() - first);
            // Less than a tenth of a second (1600 samples) isn't decoded at all. Anything up to a
            // second is filled with silence: 6400 samples of sound are followed by 9600 zeros.
            if (length <= 1599)
                continue;
            const float* chunkSamples = samples->data() + first;
            auto chunkLength = (int) length;
            if (length < 16000)
            {
                // Assigning clears what an earlier short chunk left behind. The buffer is declared
                // outside the loop and lasts through the decoding below.
                padded.assign (16000, 0.0f);
                std::copy (chunkSamples, chunkSamples + length, padded.begin());
                chunkSamples = padded.data();
                chunkLength = 16000;
            }

            int failed = 0;
            try
            {
                if (! ownSpectrogram)
                    failed = whisper_full_with_state (context.get(), state.get(), params, chunkSamples, chunkLength);
                else if (const auto spectrogram = SpeechSpectrogram::compute (chunkSamples, (size_t) chunkLength, filters,
                                                                              [&decoding] { return ! decoding.poll (false); }))
                    failed = spectrogram->decode (context.get(), state.get(), params);
                else
                    failed = -1;
            }
            catch (...)
            {
                failed = -1;
            }
            // A cancel also makes the decoding fail, so it is checked first; otherwise the user
            // would see an error for their own cancel.
            if (decoding.cancelled.load())
            {
                error = {};
                return {};
            }
            if (failed != 0)
            {
                error = tr ("Speech recognition failed.");
                return {};
            }

            auto words = wordsOfDecoding (context.get(), state.get());
            // The times of words come from different sources and can be out of order, while the
            // steps below compare each word with the one before. A stable sort keeps words with
            // equal starts as they were spoken.
            std::stable_sort (words.begin(), words.end(), [] (auto& a, auto& b) { return a.start < b.start; });
            for (auto& word : words)
            {
                // From here on the times count from the start of the range. With the range
                // starting at sample 96000 of 48000 Hz audio and the chunk at step 3000, a word at
                // step 120 moves to 3120, which toSamples and start turn into sample 1593600.
                word.start += chunk.getStart();
                word.end += chunk.getStart();
            }

            const auto chunkRange = juce::Range<juce::int64> (start + toSamples (rate, chunk.getStart()),
                                                              start + toSamples (rate, chunk.getEnd()))
                                        .getIntersectionWith ({ start, end });
            // Finds where music plays, as the level alone can't show a word's onset there. If
            // there is no analysis, the words simply keep their starts.
            const auto analysis = ContentAnalysis::analyse (audio, chunkRange, [&] (double) { return ! decoding.poll (false); }, {});
            if (decoding.cancelled.load())
            {
                error = {};
                return {};
            }
            if (analysis)
            {
                std::optional<juce::int64> previousStart;
                for (auto& word : words)
                {
                    const auto position = start + toSamples (rate, word.start);
                    const auto segment = std::find_if (analysis->segments.begin(), analysis->segments.end(),
                                                       [position] (auto& s) { return s.range.contains (position); });
                    if (segment != analysis->segments.end() && segment->kind == ContentAnalysis::music)
                    {
                        word.overMusic = true;
                        word.start = SpeechTiming::startOverMusic (word.start, previousStart, level, threshold);
                    }
                    // The corrected start, not the decoded one, is what the next word is measured
                    // against.
                    previousStart = word.start;
                }
            }

            const auto steps = SpeechTiming::fitToSound (words, chunk.getEnd(), level, threshold);
            for (size_t i = 0; i < words.size(); ++i)
            {
                // Rounding and fitting may reach past the edges, so both ends are held within the
                // range, and the end never falls before the start.
                const auto from = std::max (start, start + toSamples (rate, steps[i].getStart()));
                const auto to = std::max (from, std::min (end, start + toSamples (rate, steps[i].getEnd())));
                if (to > from)   // a word squeezed to nothing by its neighbour has no place to show
                    result.push_back ({ { from, to }, words[i].text, words[i].confidence });
            }

            // Works on the whole result, not just this chunk, so a phrase that ended the previous
            // chunk is judged again now that its successor is known.
            dropInventedWords (result, rate, c + 1 == chunks.size());
            // Hands over all the words so far with the stretch they cover. A word passed on
            // earlier may be gone in a later call, so the receiver should replace its list rather
            // than append to it.
            if (partial)
                partial (result, { start, std::min (end, start + toSamples (rate, chunk.getEnd())) });
        }
        return result;
    }
}
