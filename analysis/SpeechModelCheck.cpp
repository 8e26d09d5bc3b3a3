// The screen a speech model file passes before whisper.cpp reads it: the engine trusts the
// file's own counts and sizes, so a lying header would crash, abort or stall it.
#include "analysis/SpeechRecognizer.h"

#include "document/Localization.h"

#include <ggml.h>

#include <array>
#include <map>
#include <optional>

namespace varn
{
    namespace
    {
        /** Reads the file's little-endian fields, knowing how much is left. */
        struct Reader
        {
            juce::InputStream& in;
            juce::int64 length;

            juce::int64 left() const { return length - in.getPosition(); }

            bool integer (juce::int32& value)
            {
                if (left() < 4)
                    return false;
                value = in.readInt();
                return true;
            }

            bool skip (juce::int64 bytes)
            {
                if (bytes < 0 || bytes > left())
                    return false;
                return in.setPosition (in.getPosition() + bytes);
            }
        };

        bool within (juce::int32 value, juce::int32 low, juce::int32 high) { return value >= low && value <= high; }

        /** The weight types a model may hold (ggml's numbers), each with its block size known. */
        bool isKnownType (juce::int32 type)
        {
            switch (type)
            {
                case GGML_TYPE_F32: case GGML_TYPE_F16: case GGML_TYPE_Q4_0: case GGML_TYPE_Q4_1:
                case GGML_TYPE_Q5_0: case GGML_TYPE_Q5_1: case GGML_TYPE_Q8_0:
                case GGML_TYPE_Q2_K: case GGML_TYPE_Q3_K: case GGML_TYPE_Q4_K: case GGML_TYPE_Q5_K: case GGML_TYPE_Q6_K:
                case GGML_TYPE_BF16:
                    return true;
                default:
                    return false;
            }
        }

        /** The weight type of a whole-file type code ("ftype") that the engine takes; none
            for the codes it refuses or aborts on. */
        std::optional<ggml_type> weightTypeOf (juce::int32 ftype)
        {
            if (! within (ftype / 1000, 0, 2))
                return {};
            switch (ftype % 1000)
            {
                case 0: return GGML_TYPE_F32;
                case 1: return GGML_TYPE_F16;
                case 2: return GGML_TYPE_Q4_0;
                case 3: return GGML_TYPE_Q4_1;
                case 7: return GGML_TYPE_Q8_0;
                case 8: return GGML_TYPE_Q5_0;
                case 9: return GGML_TYPE_Q5_1;
                case 10: return GGML_TYPE_Q2_K;
                case 11: return GGML_TYPE_Q3_K;
                case 12: return GGML_TYPE_Q4_K;
                case 13: return GGML_TYPE_Q5_K;
                case 14: return GGML_TYPE_Q6_K;
                default: return {};
            }
        }

        /** A weight the engine makes from the header before it reads the file's: its type and
            shape, and whether the file has given it yet. */
        struct Expected
        {
            ggml_type type;
            std::array<juce::int64, 4> shape;
            bool seen = false;
        };

        /** Every weight the engine expects of a header, by name: the file must give each once,
            in this type's size and this shape, or the engine refuses it only after its weights
            are allocated, and keeps them. */
        std::map<std::string, Expected> expectedWeights (juce::int32 audioContext, juce::int32 width, juce::int32 audioLayers,
                                                         juce::int32 textContext, juce::int32 textLayers,
                                                         juce::int32 vocabulary, juce::int32 mels, ggml_type weights)
        {
            const auto convolution = weights == GGML_TYPE_F32 ? GGML_TYPE_F32 : GGML_TYPE_F16;
            std::map<std::string, Expected> expected;
            const auto add = [&expected] (const juce::String& name, ggml_type type, juce::int64 ne0, juce::int64 ne1 = 1,
                                          juce::int64 ne2 = 1)
            {
                expected.emplace (name.toStdString(), Expected { type, { ne0, ne1, ne2, 1 } });
            };
            const auto norm = [&] (const juce::String& prefix)
            {
                add (prefix + ".weight", GGML_TYPE_F32, width);
                add (prefix + ".bias", GGML_TYPE_F32, width);
            };
            const auto attention = [&] (const juce::String& prefix)
            {
                add (prefix + ".query.weight", weights, width, width);
                add (prefix + ".query.bias", GGML_TYPE_F32, width);
                add (prefix + ".key.weight", weights, width, width);
                add (prefix + ".value.weight", weights, width, width);
                add (prefix + ".value.bias", GGML_TYPE_F32, width);
                add (prefix + ".out.weight", weights, width, width);
                add (prefix + ".out.bias", GGML_TYPE_F32, width);
            };
            const auto block = [&] (const juce::String& prefix)
            {
                norm (prefix + ".mlp_ln");
                add (prefix + ".mlp.0.weight", weights, width, 4 * width);
                add (prefix + ".mlp.0.bias", GGML_TYPE_F32, 4 * width);
                add (prefix + ".mlp.2.weight", weights, 4 * width, width);
                add (prefix + ".mlp.2.bias", GGML_TYPE_F32, width);
                norm (prefix + ".attn_ln");
                attention (prefix + ".attn");
            };

            add ("encoder.positional_embedding", GGML_TYPE_F32, width, audioContext);
            add ("encoder.conv1.weight", convolution, 3, mels, width);
            add ("encoder.conv1.bias", GGML_TYPE_F32, 1, width);
            add ("encoder.conv2.weight", convolution, 3, width, width);
            add ("encoder.conv2.bias", GGML_TYPE_F32, 1, width);
            norm ("encoder.ln_post");
            for (int i = 0; i < audioLayers; ++i)
                block ("encoder.blocks." + juce::String (i));

            add ("decoder.positional_embedding", GGML_TYPE_F32, width, textContext);
            add ("decoder.token_embedding.weight", weights, width, vocabulary);
            norm ("decoder.ln");
            for (int i = 0; i < textLayers; ++i)
            {
                const auto prefix = "decoder.blocks." + juce::String (i);
                block (prefix);
                norm (prefix + ".cross_attn_ln");
                attention (prefix + ".cross_attn");
            }
            // The encoder's attention has no key bias, and neither has the decoder's.
            return expected;
        }
    }

    bool SpeechRecognizer::checkModelFile (const juce::File& file, juce::String& problem, SpeechSpectrogram::Filters* filters,
                                           SpeechTiming::ModelShape* shape)
    {
        const auto fail = [&problem] (const char* what) { problem = what; return false; };
        juce::FileInputStream source (file);
        if (! source.openedOk())
            return fail ("unreadable");
        // Buffered: the vocabulary alone is tens of thousands of 4-byte reads.
        juce::BufferedInputStream in (source, 1 << 16);
        Reader r { in, in.getTotalLength() };

        juce::int32 magic = 0;
        if (! r.integer (magic) || (juce::uint32) magic != 0x67676d6cu)
            return fail ("not a speech model");

        // Vocabulary, audio context, width, heads, layers; text context, width, heads, layers;
        // mel bands; weight type. The bounds hold every published model with room to spare, but
        // for the vocabulary: the engine's own tokens (end of text, the times) have fixed numbers
        // that only the published sizes hold, and a larger one names languages it has no name for.
        juce::int32 h[11] = {};
        for (auto& value : h)
            if (! r.integer (value))
                return fail ("cut short");
        const auto [vocabulary, audioContext, audioWidth, audioHeads, audioLayers,
                    textContext, textWidth, textHeads, textLayers, mels, ftype] = h;
        const auto weights = weightTypeOf (ftype);
        if (! within (vocabulary, 51864, 51866) || ! within (audioContext, 1, 1500) || ! within (audioWidth, 1, 4096)
            || ! within (audioHeads, 1, 64) || ! within (audioLayers, 1, 64) || ! within (textContext, 1, 448)
            || textWidth != audioWidth || ! within (textHeads, 1, 64) || ! within (textLayers, 1, 64)
            || ! within (mels, 1, 256) || audioWidth % audioHeads != 0 || textWidth % textHeads != 0 || ! weights)
            return fail ("settings out of range");
        if (shape != nullptr)
            *shape = { vocabulary, audioContext, audioLayers, textLayers, textHeads, mels };

        // The engine's spectrogram has 201 bins and fills the encoder's input with one row a
        // filter: more filters than the encoder's bands would write past it.
        juce::int32 filterMels = 0, filterBins = 0;
        if (! r.integer (filterMels) || ! r.integer (filterBins) || filterMels != mels
            || filterBins != SpeechSpectrogram::frameLength / 2 + 1 || r.left() < (juce::int64) filterMels * filterBins * 4)
            return fail ("bad mel filters");
        if (filters != nullptr)
        {
            filters->bands = filterMels;
            filters->bins = filterBins;
            filters->weights.resize ((size_t) filterMels * (size_t) filterBins);
            const auto bytes = (int) (filters->weights.size() * sizeof (float));   // little-endian, as the host
            if (in.read (filters->weights.data(), bytes) != bytes)
                return fail ("bad mel filters");
        }
        else if (! r.skip ((juce::int64) filterMels * filterBins * 4))
            return fail ("bad mel filters");

        juce::int32 tokens = 0;
        if (! r.integer (tokens) || ! within (tokens, 0, vocabulary))
            return fail ("bad vocabulary");
        for (juce::int32 i = 0; i < tokens; ++i)
        {
            juce::int32 size = 0;
            if (! r.integer (size) || ! within (size, 0, 1024) || ! r.skip (size))
                return fail ("bad vocabulary");
        }

        auto expected = expectedWeights (audioContext, audioWidth, audioLayers, textContext, textLayers, vocabulary, mels, *weights);
        size_t given = 0;
        while (r.left() > 0)
        {
            juce::int32 dims = 0, nameLength = 0, type = 0;
            if (! r.integer (dims) || ! r.integer (nameLength) || ! r.integer (type))
                return fail ("cut short");
            if (! within (dims, 1, 4) || ! within (nameLength, 1, 256) || ! isKnownType (type))
                return fail ("bad tensor");
            std::array<juce::int64, 4> ne { 1, 1, 1, 1 };
            for (juce::int32 d = 0; d < dims; ++d)
            {
                juce::int32 n = 0;
                if (! r.integer (n))
                    return fail ("cut short");
                ne[(size_t) d] = n;
            }
            std::string name ((size_t) nameLength, '\0');
            if (r.left() < nameLength || in.read (name.data(), nameLength) != nameLength)
                return fail ("cut short");

            // What the engine checks of each weight: its name, its shape, and its size in the
            // file's type against that of the type it expects; it then reads as many bytes as
            // the weight it expects holds.
            const auto found = expected.find (name);
            if (found == expected.end() || found->second.seen || found->second.shape != ne)
                return fail ("bad tensor");
            auto& weight = found->second;
            const auto elements = ne[0] * ne[1] * ne[2] * ne[3];
            const auto block = (juce::int64) ggml_blck_size (weight.type);
            if (block < 1 || ne[0] % block != 0)
                return fail ("bad tensor");
            const auto bytes = (juce::int64) ggml_row_size (weight.type, ne[0]) * ne[1] * ne[2] * ne[3];
            if (elements * (juce::int64) ggml_type_size ((ggml_type) type) / block != bytes || ! r.skip (bytes))
                return fail ("bad tensor");
            weight.seen = true;
            ++given;
        }
        if (given != expected.size())
            return fail ("missing tensors");
        return true;
    }
}
