// A tiny random llama model written at test time, so the real llama.cpp paths run headless.
#pragma once

#include "assistant/AssistantPrompt.h"

#include <ggml.h>
#include <gguf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <unistd.h>
#include <set>
#include <string>
#include <vector>

namespace varn::testing
{
    // A sentencepiece-style vocabulary: specials, the 256 byte tokens, the space mark and every
    // printable ASCII character, so any text tokenizes and any grammar text can be produced.
    inline void addVocabulary (gguf_context* gguf, const juce::StringArray& texts)
    {
        std::vector<std::string> tokens { "<unk>", "<s>", "</s>", "<|im_start|>", "<|im_end|>" };
        std::vector<int32_t> types { 2, 3, 3, 3, 3 };
        for (int b = 0; b < 256; ++b)
        {
            char name[8];
            std::snprintf (name, sizeof (name), "<0x%02X>", b);
            tokens.push_back (name);
            types.push_back (6);
        }
        tokens.push_back ("\xe2\x96\x81");
        types.push_back (1);
        for (char c = 33; c < 127; ++c)
        {
            tokens.push_back (std::string (1, c));
            types.push_back (1);
        }
        std::vector<float> scores (tokens.size());
        for (size_t i = 0; i < scores.size(); ++i)
            scores[i] = -(float) i;

        // Every prefix of the texts' words, with and without the space mark, so the tokenizer
        // merges whole words and a long prompt stays within the context.
        std::set<std::string> known (tokens.begin(), tokens.end());
        for (auto& text : texts)
            for (auto word : juce::StringArray::fromTokens (text, " \n", {}))
                for (auto form : { word, juce::String::fromUTF8 ("\xe2\x96\x81") + word })
                    for (int length = 2; length <= form.length(); ++length)
                    {
                        const auto piece = form.substring (0, length).toStdString();
                        if (known.insert (piece).second)
                        {
                            tokens.push_back (piece);
                            types.push_back (1);
                            scores.push_back ((float) length);
                        }
                    }

        std::vector<const char*> names;
        for (auto& t : tokens)
            names.push_back (t.c_str());
        gguf_set_val_str (gguf, "tokenizer.ggml.model", "llama");
        gguf_set_arr_str (gguf, "tokenizer.ggml.tokens", names.data(), names.size());
        gguf_set_arr_data (gguf, "tokenizer.ggml.scores", GGUF_TYPE_FLOAT32, scores.data(), scores.size());
        gguf_set_arr_data (gguf, "tokenizer.ggml.token_type", GGUF_TYPE_INT32, types.data(), types.size());
        gguf_set_val_u32 (gguf, "tokenizer.ggml.unknown_token_id", 0);
        gguf_set_val_u32 (gguf, "tokenizer.ggml.bos_token_id", 1);
        gguf_set_val_u32 (gguf, "tokenizer.ggml.eos_token_id", 4);
        gguf_set_val_bool (gguf, "tokenizer.ggml.add_bos_token", false);
        gguf_set_val_bool (gguf, "tokenizer.ggml.add_space_prefix", false);
        gguf_set_val_str (gguf, "tokenizer.chat_template",
                          "{% for message in messages %}{{'<|im_start|>' + message['role'] + '\n' + message['content']"
                          " + '<|im_end|>' + '\n'}}{% endfor %}{% if add_generation_prompt %}"
                          "{{ '<|im_start|>assistant\n' }}{% endif %}");
        gguf_set_val_u32 (gguf, "tiny.vocab", (uint32_t) tokens.size());
    }

    /** width 64 makes a model that evaluates fast; a wider one makes each evaluation long. */
    inline juce::File writeTinyModel (const juce::File& file, const juce::StringArray& texts, int width = 64)
    {
        const int embd = width, layers = 2, ff = 2 * width, heads = 2;
        auto* gguf = gguf_init_empty();
        gguf_set_val_str (gguf, "general.architecture", "llama");
        gguf_set_val_u32 (gguf, "llama.context_length", 8192);
        gguf_set_val_u32 (gguf, "llama.embedding_length", embd);
        gguf_set_val_u32 (gguf, "llama.block_count", layers);
        gguf_set_val_u32 (gguf, "llama.feed_forward_length", ff);
        gguf_set_val_u32 (gguf, "llama.attention.head_count", heads);
        gguf_set_val_u32 (gguf, "llama.attention.head_count_kv", heads);
        gguf_set_val_u32 (gguf, "llama.rope.dimension_count", (uint32_t) (embd / heads));
        gguf_set_val_f32 (gguf, "llama.attention.layer_norm_rms_epsilon", 1e-5f);
        addVocabulary (gguf, texts);
        const auto vocab = (int) gguf_get_val_u32 (gguf, gguf_find_key (gguf, "tiny.vocab"));

        ggml_init_params params { 64 * 1024 * 1024, nullptr, false };
        auto* ctx = ggml_init (params);
        std::mt19937 random (7);
        std::normal_distribution<float> normal (0.0f, 0.2f);
        auto add = [&] (const std::string& name, int64_t ne0, int64_t ne1)
        {
            auto* t = ne1 == 0 ? ggml_new_tensor_1d (ctx, GGML_TYPE_F32, ne0)
                               : ggml_new_tensor_2d (ctx, GGML_TYPE_F32, ne0, ne1);
            ggml_set_name (t, name.c_str());
            auto* data = (float*) t->data;
            for (int64_t i = 0; i < ggml_nelements (t); ++i)
                data[i] = ne1 == 0 ? 1.0f : normal (random);
            gguf_add_tensor (gguf, t);
        };
        add ("token_embd.weight", embd, vocab);
        add ("output_norm.weight", embd, 0);
        add ("output.weight", embd, vocab);
        for (int l = 0; l < layers; ++l)
        {
            const auto p = "blk." + std::to_string (l) + ".";
            add (p + "attn_norm.weight", embd, 0);
            add (p + "attn_q.weight", embd, embd);
            add (p + "attn_k.weight", embd, embd);
            add (p + "attn_v.weight", embd, embd);
            add (p + "attn_output.weight", embd, embd);
            add (p + "ffn_norm.weight", embd, 0);
            add (p + "ffn_gate.weight", embd, ff);
            add (p + "ffn_down.weight", ff, embd);
            add (p + "ffn_up.weight", embd, ff);
        }
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (gguf_write_to_file (gguf, file.getFullPathName().toRawUTF8(), false));
        gguf_free (gguf);
        ggml_free (ctx);
        return file;
    }

    /** The assistant prompt's texts, for a vocabulary that holds their words. */
    inline juce::StringArray promptTexts()
    {
        juce::StringArray texts;
        texts.add (getAssistantSystemPrompt ({ { "Vocals" }, {} }));
        for (auto& [user, reply] : getAssistantExamples())
            texts.add (user + " " + reply);
        return texts;
    }

    /** A tiny model under the program's own model name in the current AI folder, grown with
        zeros (sparsely) to the real model's size: the program takes it as installed and
        llama.cpp loads it. Without the prompt's words the assistant's prompt is too long for
        it, so every request fails the same way. */
    inline juce::File installTinyModel (bool withWords = false)
    {
        const auto model = LanguageModel::getModel();
        auto file = writeTinyModel (LanguageModel::getModelFile (model), withWords ? promptTexts() : juce::StringArray());
        EXPECT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) model.size), 0);
        return file;
    }

    /** A tiny model in its own AI folder. With words, its vocabulary also holds the assistant
        prompt's words, so that prompt fits the context (slower: a larger vocabulary to sample). */
    struct TinyModel
    {
        explicit TinyModel (bool withWords)
        {
            static const auto folder = []
            {
                auto f = juce::File::createTempFile ("varn-llm");
                f.createDirectory();
                ::setenv ("VARN_AI_DIR", f.getFullPathName().toRawUTF8(), 1);
                return f;
            }();
            model = LanguageModel::getModel();
            model.fileName = withWords ? "tiny-words.gguf" : "tiny.gguf";
            file = writeTinyModel (LanguageModel::getModelFile (model), withWords ? promptTexts() : juce::StringArray());
            model.size = file.getSize();
        }
        ~TinyModel() { file.deleteFile(); }

        juce::File file;
        LanguageModel::Model model;
    };

    inline TinyModel& tiny()
    {
        static TinyModel t (false);
        return t;
    }

    inline TinyModel& tinyWithWords()
    {
        static TinyModel t (true);
        return t;
    }
}
