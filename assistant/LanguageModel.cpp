/*
 * Runs chat completions on a local GGUF model through llama.cpp. A completion takes the lock,
 * loads the model if needed, lays the messages out with the model's chat template, evaluates the
 * prompt tokens the context doesn't hold yet, then samples one token at a time until an end token
 * or the limit. The list of kept tokens must match the context's memory token for token, so the
 * two are cut, extended and cleared together. Separate static checks tell whether the model file
 * is there and whole, without loading it.
 */
#include "assistant/LanguageModel.h"

#include "processing/analysis/Generator.h"

#include <gguf.h>
#include <llama.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace varn
{
    namespace
    {
        // Takes the place of llama.cpp's default logger, which writes to stderr.
        void quietLog (ggml_log_level, const char*, void*) {}

        // The back end is global to the process, while several LanguageModel objects may load on
        // different threads, each under its own lock; call_once makes the later callers wait until
        // the first is done.
        void initialiseBackEndOnce()
        {
            static std::once_flag once;
            std::call_once (once, []
            {
                // Set before the back end starts, so that its start-up messages are dropped too.
                llama_log_set (quietLog, nullptr);
                llama_backend_init();
            });
        }

        /** A model may stop inside a character or emit stray bytes: each invalid byte becomes
            U+FFFD rather than losing the whole text. */
        juce::String decodeLeniently (const std::string& bytes)
        {
            if (juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()))
                return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());

            juce::String text;
            size_t i = 0;
            while (i < bytes.size())
            {
                const auto lead = (unsigned char) bytes[i];
                // The character's length from its first byte: 0xC3 >> 5 is 6, so 2 bytes; 0xE2 >>
                // 4 is 14, so 3. A continuation byte or an impossible lead gives 0 and is
                // replaced.
                const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
                // The length test comes first, so that a character cut off at the end isn't read
                // past the buffer. For "a", 0xE2, 0x82 the second byte asks for 3 bytes with 2
                // left, so the result is "a" and two U+FFFD.
                if (length > 0 && i + length <= bytes.size()
                    && juce::CharPointer_UTF8::isValidString (bytes.data() + i, (int) length))
                {
                    text += juce::String::fromUTF8 (bytes.data() + i, (int) length);
                    i += length;
                }
                else
                {
                    text += juce::String::charToString ((juce::juce_wchar) 0xfffd);
                    // Only one byte is skipped, so a good character straight after a stray lead
                    // byte survives.
                    ++i;
                }
            }
            return text;
        }
    }

    namespace
    {
        /** The caller's keepGoing, asked by llama.cpp after each step of an evaluation, so that a
            cancel stops one of 2,048 prompt tokens at once. Asked only on the calling thread
            (ggml's first worker); other threads see the answer it gave. */
        struct Asking
        {
            // Keeps a reference, so the caller's function must outlive this object.
            explicit Asking (const std::function<bool()>& k) : keepGoing (k) {}

            bool cancelled()
            {
                // A stop is final: keepGoing isn't asked again once it has said false. An empty
                // keepGoing never cancels.
                if (! stopped.load() && std::this_thread::get_id() == thread && keepGoing && ! keepGoing())
                    stopped = true;
                return stopped.load();
            }

            // The C callback llama.cpp takes; true makes the running llama_decode give up and
            // return non-zero.
            static bool onAbortQuestion (void* data) { return static_cast<Asking*> (data)->cancelled(); }

            const std::function<bool()>& keepGoing;
            // Taken at construction, so the object must be made on the thread that calls
            // llama_decode.
            const std::thread::id thread = std::this_thread::get_id();
            std::atomic<bool> stopped { false };
        };
    }

    struct LanguageModel::Loaded
    {
        llama_model* model = nullptr;
        llama_context* context = nullptr;
        // The tokens evaluated into the context's sequence 0, in order: the prompt's and then the
        // generated ones.
        std::vector<llama_token> kept;

        // The context uses the model, so it goes first. The null checks let load() drop a record
        // that was only half built.
        ~Loaded()
        {
            if (context != nullptr)
                llama_free (context);
            if (model != nullptr)
                llama_model_free (model);
        }
    };

    LanguageModel::Model LanguageModel::getModel()
    {
        Model m;
        m.title = "Qwen3 4B Instruct";
        m.fileName = "Qwen3-4B-Instruct-2507-Q4_K_M.gguf";
        // The published file's address; its digest is left for the installer to fill from the
        // same published listing (not known on this machine, which has no network).
        m.downloadAddress = "https://huggingface.co/unsloth/Qwen3-4B-Instruct-2507-GGUF/resolve/main/"
                            "Qwen3-4B-Instruct-2507-Q4_K_M.gguf";
        m.description = TRANS ("Understands requests to the assistant");
        // In bytes, and compared exactly by isInstalled(), so another model file needs its own
        // size here.
        m.size = 2497281120;
        return m;
    }

    juce::File LanguageModel::getModelFile (const Model& m)
    {
        return Generator::getAIDirectory().getChildFile ("llm").getChildFile (m.fileName);
    }

    bool LanguageModel::isInstalled()
    {
        return isInstalled (getModel());
    }

    // A quick test that reads no content: a download that stopped early fails on its size.
    // checkModelFile() looks inside.
    bool LanguageModel::isInstalled (const Model& m)
    {
        const auto file = getModelFile (m);
        return file.existsAsFile() && file.getSize() == m.size;
    }

    bool LanguageModel::checkModelFile (const juce::File& file)
    {
        // no_alloc with no ggml context: only the header and tables are read, never the weights,
        // so the check is cheap even for gigabytes.
        gguf_init_params params { true, nullptr };
        auto* context = gguf_init_from_file (file.getFullPathName().toRawUTF8(), params);
        if (context == nullptr)
            return false;
        // The tables are read; the weights they point at must all be inside the file.
        const auto tensors = gguf_get_n_tensors (context);
        const auto length = (juce::uint64) file.getSize();
        bool whole = tensors > 0;
        for (int64_t i = 0; whole && i < tensors; ++i)
        {
            // Tensor offsets count from the start of the data section. With data at 1000, a
            // 50-byte tensor at offset 200 ends at 1250, so a file of 1249 bytes is not whole.
            const auto end = (juce::uint64) gguf_get_data_offset (context) + (juce::uint64) gguf_get_tensor_offset (context, i)
                             + (juce::uint64) gguf_get_tensor_size (context, i);
            whole = end <= length;
        }
        gguf_free (context);
        return whole;
    }

    LanguageModel::LanguageModel() : LanguageModel (getModel()) {}

    LanguageModel::LanguageModel (Model m) : model (std::move (m)) {}

    // Defined here, where Loaded is complete; the unique_ptr in the header couldn't delete it.
    LanguageModel::~LanguageModel() = default;

    bool LanguageModel::isLoaded() const
    {
        const juce::ScopedLock sl (lock);
        return loaded != nullptr;
    }

    int LanguageModel::getLastPromptTokensEvaluated() const
    {
        const juce::ScopedLock sl (lock);
        return lastEvaluated;
    }

    int LanguageModel::getLastTokensGenerated() const
    {
        const juce::ScopedLock sl (lock);
        return lastGenerated;
    }

    // Works on a local record and stores it only when both model and context exist, so after a
    // failure loaded is still null and the next completion tries again.
    bool LanguageModel::load (juce::String& error)
    {
        if (loaded != nullptr)
            return true;

        if (! isInstalled (model))
        {
            error = TRANS ("The assistant's language model isn't installed. See Settings > AI & Formats > AI Setup.");
            return false;
        }

        // The engine is built for AVX2 and FMA; without them its first instruction would crash.
        if (! (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma")))
        {
            error = TRANS ("This computer's processor lacks AVX2 and FMA, which the assistant's language model needs.");
            return false;
        }

        initialiseBackEndOnce();

        auto record = std::make_unique<Loaded>();
        auto modelParams = llama_model_default_params();
        // More layers than the model has, which asks for all of them on the GPU where llama.cpp
        // has a GPU back end.
        modelParams.n_gpu_layers = 999;
        record->model = llama_model_load_from_file (getModelFile (model).getFullPathName().toRawUTF8(), modelParams);
        if (record->model == nullptr)
        {
            error = TRANS ("Varn couldn't load the assistant's language model. Try downloading it again (Settings > AI & Formats > AI Setup).");
            return false;
        }

        auto contextParams = llama_context_default_params();
        // Prompt and reply share these 8192 tokens. n_batch is the most that one llama_decode call
        // takes, and complete() cuts the prompt to it.
        contextParams.n_ctx = 8192;
        contextParams.n_batch = 2048;
        contextParams.no_perf = true;
        record->context = llama_init_from_model (record->model, contextParams);
        if (record->context == nullptr)
        {
            error = TRANS ("Varn couldn't start the assistant's language model (not enough memory?).");
            return false; // the record frees the model
        }

        loaded = std::move (record);
        return true;
    }

    std::optional<juce::String> LanguageModel::complete (const juce::String& system,
                                                         const std::vector<std::pair<juce::String, juce::String>>& examples,
                                                         const juce::String& user,
                                                         const juce::String& grammar,
                                                         int maxTokens,
                                                         const std::function<bool()>& keepGoing,
                                                         juce::String& error)
    {
        const juce::ScopedLock sl (lock);
        // Reset before anything can fail, so the counters never show an earlier completion's
        // numbers.
        lastEvaluated = 0;
        lastGenerated = 0;

        if (! load (error))
            return std::nullopt;

        auto& record = *loaded;
        const auto* vocab = llama_model_get_vocab (record.model);

        // Messages: system, then the examples' turns, then the user's text.
        std::vector<std::string> texts;
        texts.push_back (system.toStdString());
        for (const auto& [exampleUser, reply] : examples)
        {
            texts.push_back (exampleUser.toStdString());
            texts.push_back (reply.toStdString());
        }
        texts.push_back (user.toStdString());

        // The messages point into texts, so texts must be filled before this and stay unchanged
        // until the template has been applied.
        std::vector<llama_chat_message> messages;
        size_t total = 0;
        for (size_t i = 0; i < texts.size(); ++i)
        {
            // After the system text, odd places are the user's and even ones the replies. Two
            // examples give six texts, and the last, at index 5, is the user's.
            const char* role = i == 0 ? "system" : (i % 2 == 1 ? "user" : "assistant");
            messages.push_back ({ role, texts[i].c_str() });
            total += texts[i].size();
        }

        const char* chatTemplate = llama_model_chat_template (record.model, nullptr);
        // A first guess at the size: the text, 64 bytes of markup a message and 1024 spare. Four
        // messages of 3000 bytes in all get 4280.
        std::vector<char> buffer (total + 1024 + 64 * messages.size());
        // The true adds the opening of an assistant turn, so that the model answers instead of
        // continuing the user's text.
        auto length = llama_chat_apply_template (chatTemplate, messages.data(), messages.size(), true,
                                                 buffer.data(), (int32_t) buffer.size());
        // The call returns the length it needs even when the buffer is too small, so one retry is
        // enough.
        if (length > (int32_t) buffer.size())
        {
            buffer.resize ((size_t) length);
            length = llama_chat_apply_template (chatTemplate, messages.data(), messages.size(), true,
                                                buffer.data(), (int32_t) buffer.size());
        }
        if (length < 0)
        {
            error = TRANS ("The language model's chat format isn't supported.");
            return std::nullopt;
        }
        const std::string prompt (buffer.data(), (size_t) length);

        std::vector<llama_token> tokens (prompt.size() + 16);
        const auto count = llama_tokenize (vocab, prompt.data(), (int32_t) prompt.size(), tokens.data(),
                                           (int32_t) tokens.size(), true, true);
        // Tokenizing returns a negative count when the room was too small. The sum is made in 64
        // bits so that a large maxTokens can't overflow; with maxTokens 512 and a context of 8192,
        // the prompt may have 7680 tokens.
        if (count < 0 || (juce::int64) count + maxTokens > (juce::int64) llama_n_ctx (record.context))
        {
            error = TRANS ("The request is too long for the language model.");
            return std::nullopt;
        }
        tokens.resize ((size_t) count);

        // Reuse the common prefix of what the context already holds; the last prompt token is
        // always evaluated again so that its logits are fresh.
        size_t common = 0;
        // With 900 kept tokens and a prompt of 1000 that shares the first 800, 200 are evaluated.
        // The same prompt again stops at 999 and evaluates one.
        const size_t limit = count < 2 ? 0 : std::min (record.kept.size(), (size_t) count - 1);
        while (common < limit && record.kept[common] == tokens[common])
            ++common;

        auto* memory = llama_get_memory (record.context);
        // Drops everything after the shared prefix. Some kinds of memory can't remove part of a
        // sequence; then all of it is cleared and the prompt starts from zero.
        if (! llama_memory_seq_rm (memory, 0, (llama_pos) common, -1))
        {
            llama_memory_clear (memory, true);
            common = 0;
        }
        record.kept.resize (common);

        // A decode that failed or was stopped may leave part of a batch in memory, so nothing of
        // it is trusted for reuse. An empty text marks a cancel.
        auto abandon = [&] (const juce::String& text) -> std::optional<juce::String>
        {
            error = text;
            record.kept.clear();
            llama_memory_clear (memory, true);
            return std::nullopt;
        };
        Asking asking (keepGoing);
        auto cancelled = [&] { return asking.cancelled(); };
        llama_set_abort_callback (record.context, Asking::onAbortQuestion, &asking);
        // The context outlives this call but asking doesn't, so every way out must remove the
        // callback.
        const auto disarm = juce::ScopeGuard { [&] { llama_set_abort_callback (record.context, nullptr, nullptr); } };

        const auto batchSize = (size_t) llama_n_batch (record.context);
        // With 100 of 5000 tokens shared, the batches are 2048, 2048 and 804. Positions follow on
        // from what the memory holds.
        for (size_t start = common; start < tokens.size(); start += batchSize)
        {
            const auto n = std::min (batchSize, tokens.size() - start);
            if (llama_decode (record.context, llama_batch_get_one (tokens.data() + start, (int32_t) n)) != 0)
                return abandon (cancelled() ? juce::String() : TRANS ("The language model couldn't read the request."));
            // Only after the decode succeeded, so that kept never lists a token the context lacks.
            record.kept.insert (record.kept.end(), tokens.begin() + (std::ptrdiff_t) start,
                                tokens.begin() + (std::ptrdiff_t) (start + n));
            lastEvaluated += (int) n; // prompt tokens only
            if (cancelled())
                return abandon ({});
        }

        std::unique_ptr<llama_sampler, decltype (&llama_sampler_free)> chain (
            llama_sampler_chain_init (llama_sampler_chain_default_params()), &llama_sampler_free);
        if (grammar.isNotEmpty())
        {
            auto* grammarSampler = llama_sampler_init_grammar (vocab, grammar.toRawUTF8(), "root");
            if (grammarSampler == nullptr)
            {
                // The prompt was evaluated whole, so its tokens stay for the next call; no
                // abandon() here.
                error = TRANS ("The assistant's grammar is invalid.");
                return std::nullopt;
            }
            // The chain owns the sampler from here on. The grammar must come before greedy: it
            // rules out tokens, and greedy takes the likeliest of the rest.
            llama_sampler_chain_add (chain.get(), grammarSampler);
        }
        llama_sampler_chain_add (chain.get(), llama_sampler_init_greedy());

        // Raw bytes, decoded once at the end, because one token may hold only part of a character.
        std::string output;
        for (int generated = 0; generated < maxTokens; ++generated)
        {
            // Samples from the last evaluated token's logits and also advances the grammar by the
            // chosen token.
            auto token = llama_sampler_sample (chain.get(), record.context, -1);
            if (llama_vocab_is_eog (vocab, token))
                break;

            char piece[256];
            const auto pieceLength = llama_token_to_piece (vocab, token, piece, (int32_t) sizeof (piece), 0, false);
            if (pieceLength > 0)
                output.append (piece, (size_t) pieceLength);

            // Evaluated to get the logits for the next round, and so that memory and kept stay
            // equal.
            if (llama_decode (record.context, llama_batch_get_one (&token, 1)) != 0)
                return abandon (cancelled() ? juce::String() : TRANS ("The language model stopped unexpectedly."));
            record.kept.push_back (token);
            ++lastGenerated;
            if (cancelled())
                return abandon ({});
        }

        // Also reached at maxTokens, so the text may break off before the grammar is complete.
        return decodeLeniently (output);
    }
}
