/*
 * Builds small speech models in whisper.cpp's legacy ggml format from seeded random numbers, and
 * unpacks stored model files for tests of the loader. A model is put together in memory as header,
 * filter bank, vocabulary and then named tensors, and reaches the disk in one step at the end. One
 * generator feeds all the random values, so adding, removing or moving a draw changes every later
 * value for the same seed. The decoder's position and token embeddings share one random direction,
 * which makes decoding stop.
 */
#include "TinyWhisperModel.h"
#include "TestPaths.h"

#include <vector>
#include <cmath>
#include <cstring>

namespace varn::test
{
    namespace
    {
        // One encoder head as wide as the model: heads of a few values each would make ggml's attention
        // scores millions of tiny dot products, one step far slower than any real model's.
        constexpr int audioContext = 1500, audioHeads = 1, textContext = 448, fftBins = 201;
        constexpr int textTokens = 50256;   // text tokens are the ids below end-of-text
        constexpr int stopFrom = 40;                              // decoder position past the prompt

        /** Little-endian writing and one tensor of the legacy format at a time. */
        struct Writer
        {
            // Only a reference: the stream must outlive the writer, and bytes written to it
            // directly fall in sequence with the writer's own.
            juce::OutputStream& out;
            juce::Random random;
            int width;
            std::vector<float> table {};

            void integer (juce::int32 value) { out.writeInt (value); }

            // Writes a tensor's header: dimension count, name length in bytes, value type (0 for
            // 32-bit floats, 1 for 16-bit), sizes with the fastest-running one first, then the
            // name without a terminator. Exactly the product of the sizes must follow as values,
            // since nothing else marks where the next tensor starts.
            void name (const juce::String& text, int dims, int type, std::initializer_list<int> shape)
            {
                const auto utf8 = text.toStdString();
                integer (dims);
                integer ((juce::int32) utf8.size());
                integer (type);
                for (auto n : shape)
                    integer (n);
                out.write (utf8.data(), utf8.size());
            }

            // Moves the exponent from a bias of 127 to 15 and cuts the mantissa from 23 bits to
            // 10, rounding towards zero. So 1.0 becomes 0x3c00 and -2.0 becomes 0xc000. Magnitudes
            // below 2^-14 become a signed zero, and those from 65536 up become infinity.
            static juce::uint16 toHalf (float value)
            {
                juce::uint32 bits;
                std::memcpy (&bits, &value, 4);
                const auto sign = (bits >> 16) & 0x8000u;
                const auto exponent = (int) ((bits >> 23) & 0xff) - 127 + 15;
                const auto mantissa = bits & 0x7fffffu;
                if (exponent <= 0)
                    return (juce::uint16) sign;
                if (exponent >= 31)
                    return (juce::uint16) (sign | 0x7c00u);
                return (juce::uint16) (sign | ((juce::uint32) exponent << 10) | (mantissa >> 13));
            }

            float gaussian (float scale)
            {
                // A wide model is only loaded, never judged by its words: its values are drawn
                // from a table, since drawing tens of millions afresh takes seconds.
                if (width > 64)
                {
                    // Filled at scale 1, so that one table serves every scale. The draws come from
                    // the same generator on first use and are part of the seeded sequence.
                    if (table.empty())
                        for (int i = 0; i < 4096; ++i)
                            table.push_back (draw (1.0f));
                    // The mask keeps the low 12 bits, an index from 0 to 4095 even for a negative
                    // number. It works because the table's size is a power of two; the two must
                    // change together.
                    return scale * table[(size_t) (random.nextInt() & 4095)];
                }
                return draw (scale);
            }

            float draw (float scale)
            {
                // Box-Muller; juce::Random is seeded, so the file is reproducible.
                const auto u = std::max (1.0e-7f, random.nextFloat());
                const auto v = random.nextFloat();
                // The floor on u keeps the logarithm finite and bounds the result to about 5.7
                // times the scale.
                return scale * std::sqrt (-2.0f * std::log (u)) * std::cos (juce::MathConstants<float>::twoPi * v);
            }

            /** A weight matrix in 16-bit floats: ne0 × ne1 (× ne2). */
            void half (const juce::String& text, std::initializer_list<int> shape, float scale)
            {
                name (text, (int) shape.size(), 1, shape);
                size_t count = 1;
                for (auto n : shape)
                    count *= (size_t) n;
                // The tensor is gathered and written in one call. A shape of 3, 80 and 64 gives
                // 15360 values in 30720 bytes.
                juce::MemoryBlock block (count * 2);
                auto* data = static_cast<juce::uint16*> (block.getData());
                for (size_t i = 0; i < count; ++i)
                    data[i] = juce::ByteOrder::swapIfBigEndian (toHalf (gaussian (scale)));
                out.write (block.getData(), block.getSize());
            }

            /** A vector or embedding in 32-bit floats, each value = fill + noise. */
            void single (const juce::String& text, std::initializer_list<int> shape, float fill, float noise)
            {
                name (text, (int) shape.size(), 0, shape);
                size_t count = 1;
                for (auto n : shape)
                    count *= (size_t) n;
                // Without noise nothing is drawn, so constant tensors leave the random sequence
                // where it was.
                for (size_t i = 0; i < count; ++i)
                    out.writeFloat (fill + (noise > 0.0f ? gaussian (noise) : 0.0f));
            }

            // Gain 1 and offset 0 make the layer pass on its normalised values unchanged.
            void norm (const juce::String& prefix)
            {
                single (prefix + ".weight", { width }, 1.0f, 0.0f);
                single (prefix + ".bias", { width }, 0.0f, 0.0f);
            }

            void attention (const juce::String& prefix)
            {
                // Each output sums width products, so this scale keeps its size near that of the
                // inputs: 0.125 for a width of 64.
                const auto scale = 1.0f / std::sqrt ((float) width);
                half (prefix + ".query.weight", { width, width }, scale);
                single (prefix + ".query.bias", { width }, 0.0f, 0.0f);
                // The key has no bias in Whisper's layout, and whisper.cpp refuses a tensor name
                // it does not know.
                half (prefix + ".key.weight", { width, width }, scale);
                half (prefix + ".value.weight", { width, width }, scale);
                single (prefix + ".value.bias", { width }, 0.0f, 0.0f);
                half (prefix + ".out.weight", { width, width }, scale);
                single (prefix + ".out.bias", { width }, 0.0f, 0.0f);
            }

            // Widens to four times the width and back, each matrix scaled by its number of inputs:
            // 1/8 and then 1/16 for a width of 64. The gap between the names 0 and 2 is the
            // activation, which has no weights.
            void mlp (const juce::String& prefix)
            {
                norm (prefix + ".mlp_ln");
                half (prefix + ".mlp.0.weight", { width, 4 * width }, 1.0f / std::sqrt ((float) width));
                single (prefix + ".mlp.0.bias", { 4 * width }, 0.0f, 0.0f);
                half (prefix + ".mlp.2.weight", { 4 * width, width }, 1.0f / std::sqrt (4.0f * width));
                single (prefix + ".mlp.2.bias", { width }, 0.0f, 0.0f);
            }
        };
    }

    bool writeTinyWhisperModel (const juce::File& file, juce::int64 seed, int width)
    {
        TinyWhisperLayout layout;
        layout.width = width;
        return writeTinyWhisperModel (file, layout, seed);
    }

    bool writeTinyWhisperModel (const juce::File& file, const TinyWhisperLayout& layout, juce::int64 seed)
    {
        // The names bind by the order of the fields in TinyWhisperLayout, not by their names:
        // reordering the fields there would mix up the values here.
        const auto [vocabulary, audioLayers, textLayers, heads, mels, width] = layout;
        // heads is checked before the remainder is taken, which would otherwise divide by zero. A
        // width of 64 passes with 4 heads and is refused with 6.
        if (! file.getParentDirectory().createDirectory() || heads < 1 || width < heads || width % heads != 0)
            return false;
        // A multilingual vocabulary has one more token before end-of-text.
        const auto endOfText = textTokens + (vocabulary >= 51865 ? 1 : 0);
        juce::MemoryOutputStream buffered (9 << 20);
        Writer w { buffered, juce::Random (seed), width };

        w.integer (0x67676d6c);   // "ggml"
        // The reader knows these eleven integers by position alone. The width appears twice, for
        // encoder and decoder, while heads counts only the decoder's.
        for (auto value : { vocabulary, audioContext, width, audioHeads, audioLayers, textContext, width, heads, textLayers,
                            mels, 1 /* 16-bit weights */ })
            w.integer (value);

        w.integer (mels);
        w.integer (fftBins);
        for (int i = 0; i < mels * fftBins; ++i)
            buffered.writeFloat (w.random.nextFloat() * 0.01f);

        // Real pieces first (whisper.cpp looks up " " and the words of the prompt), then invented
        // ones: some open a word (a leading space), the rest continue one.
        static const char* const real[] = { " ", ",", ".", "?", "So", " So", " um", " Um", " uh", " Uh", " I", " was",
                                            " thinking", " that", " we", " could", " maybe", " try", " it", " yeah",
                                            " okay", " hello", " world", " thank", " you", " the", " and", " a" };
        static const char* const letters[] = { "ka", "lo", "mi", "ne", "ru", "sa", "to", "vi" };
        // Fewer entries than the vocabulary size in the header: whisper.cpp names the remaining
        // ids, the special tokens, itself.
        w.integer (textTokens);
        for (int i = 0; i < textTokens; ++i)
        {
            // The 28 real pieces take ids 0 to 27. After them, 28 gives " ru28" and 30, a multiple
            // of 5, gives "to30" without a space; the number keeps every invented piece distinct.
            const auto token = i < (int) std::size (real)
                                   ? juce::String (real[i])
                                   : (i % 5 != 0 ? " " : "") + juce::String (letters[i % 8]) + juce::String (i);
            const auto utf8 = token.toStdString();
            w.integer ((juce::int32) utf8.size());
            buffered.write (utf8.data(), utf8.size());
        }

        w.single ("encoder.positional_embedding", { width, audioContext }, 0.0f, 0.1f);
        // Sizes are kernel length, input channels and output channels. The second convolution
        // takes the first one's output, so both its channel counts are the width.
        w.half ("encoder.conv1.weight", { 3, mels, width }, 0.1f);
        w.single ("encoder.conv1.bias", { 1, width }, 0.0f, 0.0f);
        w.half ("encoder.conv2.weight", { 3, width, width }, 0.05f);
        w.single ("encoder.conv2.bias", { 1, width }, 0.0f, 0.0f);
        w.norm ("encoder.ln_post");
        for (int i = 0; i < audioLayers; ++i)
        {
            const auto prefix = "encoder.blocks." + juce::String (i);
            w.mlp (prefix);
            w.norm (prefix + ".attn_ln");
            w.attention (prefix + ".attn");
        }

        // A random decoder never stops on its own and decodes every window to its end, slowly:
        // past the prompt, each position leans further along one direction whose token is
        // end-of-text, so that a window ends after a few words.
        std::vector<float> stop ((size_t) width);
        // With this scale the direction's length is about 1 at any width, so the factors 1.5 and 6
        // below mean much the same for every model.
        for (auto& value : stop)
            value = w.gaussian (1.0f / std::sqrt ((float) width));
        // Only the header is written here, as the values depend on the position. The lean is zero
        // up to position 40, then 1.5 times the direction at 41 and 15 times at 50, soon
        // outweighing the noise.
        w.name ("decoder.positional_embedding", 2, 0, { width, textContext });
        for (int position = 0; position < textContext; ++position)
            for (int i = 0; i < width; ++i)
                buffered.writeFloat (w.gaussian (0.1f) + 1.5f * (float) std::max (0, position - stopFrom) * stop[(size_t) i]);

        w.name ("decoder.token_embedding.weight", 2, 1, { width, vocabulary });
        // Whisper also scores the next token by multiplying the decoder's state with these rows.
        // The end-of-text row lies along the stop direction, so its score climbs as the positions
        // lean that way, while the random rows gain no steady advantage.
        for (int token = 0; token < vocabulary; ++token)
            for (int i = 0; i < width; ++i)
                buffered.writeShort ((short) Writer::toHalf (token == endOfText ? 6.0f * stop[(size_t) i] : w.gaussian (0.5f)));
        w.norm ("decoder.ln");
        for (int i = 0; i < textLayers; ++i)
        {
            // Unlike an encoder block, each decoder block has a second attention with its own
            // norm, which reads the encoder's output.
            const auto prefix = "decoder.blocks." + juce::String (i);
            w.mlp (prefix);
            w.norm (prefix + ".attn_ln");
            w.attention (prefix + ".attn");
            w.norm (prefix + ".cross_attn_ln");
            w.attention (prefix + ".cross_attn");
        }

        // Writes a temporary file and then swaps it in, so a failed write returns false without
        // leaving half a model under the final name.
        return file.replaceWithData (buffered.getData(), buffered.getDataSize());
    }

    std::vector<std::pair<juce::String, juce::MemoryBlock>> hostileSpeechModels()
    {
        std::vector<std::pair<juce::String, juce::MemoryBlock>> models;
        const auto folder = juce::File (sourceFolder()).getChildFile ("tests/analysis/hostile");
        // Takes only files directly in the folder, in whatever order the system lists them.
        // Without a match the result is empty, so a caller that loops over it must check that it
        // got some.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "whisper-*.bin.gz"))
        {
            juce::FileInputStream packed (entry.getFile());
            // The false leaves ownership with packed, which is declared first and so outlives this
            // stream. The format must be named, as the default expects a zlib header instead of a
            // gzip one.
            juce::GZIPDecompressorInputStream unpacked (&packed, false, juce::GZIPDecompressorInputStream::gzipFormat);
            juce::MemoryBlock bytes;
            unpacked.readIntoMemoryBlock (bytes);
            models.emplace_back (entry.getFile().getFileName(), std::move (bytes));
        }
        return models;
    }
}
