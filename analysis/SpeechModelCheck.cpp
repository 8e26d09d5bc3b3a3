// The screen a speech model file passes before whisper.cpp reads it: the engine trusts the
// file's own counts and sizes, so a lying header would crash, abort or stall it.
#include "analysis/SpeechRecognizer.h"

#include "document/Localization.h"

#include <ggml.h>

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

        /** The whole-file type codes ("ftype") the engine maps to a weight type. */
        bool isKnownFileType (juce::int32 ftype)
        {
            const auto version = ftype / 1000, type = ftype % 1000;
            return within (version, 0, 2) && (within (type, 0, 3) || within (type, 7, 14));
        }
    }

    bool SpeechRecognizer::checkModelFile (const juce::File& file, juce::String& problem, SpeechSpectrogram::Filters* filters)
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
        // mel bands; weight type. The bounds hold every published model with room to spare.
        juce::int32 h[11] = {};
        for (auto& value : h)
            if (! r.integer (value))
                return fail ("cut short");
        const auto [vocabulary, audioContext, audioWidth, audioHeads, audioLayers,
                    textContext, textWidth, textHeads, textLayers, mels, ftype] = h;
        if (! within (vocabulary, 1, 60000) || ! within (audioContext, 1, 1500) || ! within (audioWidth, 1, 4096)
            || ! within (audioHeads, 1, 64) || ! within (audioLayers, 1, 64) || ! within (textContext, 1, 448)
            || textWidth != audioWidth || ! within (textHeads, 1, 64) || ! within (textLayers, 1, 64)
            || ! within (mels, 1, 256) || audioWidth % audioHeads != 0 || textWidth % textHeads != 0
            || ! isKnownFileType (ftype))
            return fail ("settings out of range");

        juce::int32 filterMels = 0, filterBins = 0;
        if (! r.integer (filterMels) || ! r.integer (filterBins) || ! within (filterMels, 1, 256) || ! within (filterBins, 1, 4096)
            || r.left() < (juce::int64) filterMels * filterBins * 4)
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

        int tensors = 0;
        while (r.left() > 0)
        {
            juce::int32 dims = 0, nameLength = 0, type = 0;
            if (! r.integer (dims) || ! r.integer (nameLength) || ! r.integer (type))
                return fail ("cut short");
            if (! within (dims, 1, 4) || ! within (nameLength, 1, 256) || ! isKnownType (type) || ++tensors > 4096)
                return fail ("bad tensor");
            juce::int64 elements = 1;
            juce::int32 first = 0;
            for (juce::int32 d = 0; d < dims; ++d)
            {
                juce::int32 n = 0;
                if (! r.integer (n) || ! within (n, 1, 1 << 20))
                    return fail ("bad tensor");
                if (d == 0)
                    first = n;
                elements *= n;
                if (elements > ((juce::int64) 1 << 34))
                    return fail ("bad tensor");
            }
            const auto block = (juce::int64) ggml_blck_size ((ggml_type) type);
            if (block < 1 || first % block != 0)
                return fail ("bad tensor");
            const auto bytes = elements / block * (juce::int64) ggml_type_size ((ggml_type) type);
            if (! r.skip (nameLength) || ! r.skip (bytes))
                return fail ("bad tensor");
        }
        return true;
    }
}
