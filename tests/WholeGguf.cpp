/*
 * Builds a one-tensor model file in memory, writes it out, then stretches it to the size asked
 * for, so the rest of the length needs no data written.
 */
#include "WholeGguf.h"

#include <filesystem>

namespace varn::test
{
    bool writeWholeGguf (const juce::File& file, juce::int64 size)
    {
        juce::MemoryOutputStream out;
        out.write ("GGUF", 4);
        out.writeInt (3);          // version
        out.writeInt64 (1);        // tensors
        out.writeInt64 (0);        // values
        out.writeInt64 (6);
        out.write ("weight", 6);
        out.writeInt (1);          // dimensions
        out.writeInt64 (32);
        out.writeInt (0);          // F32
        out.writeInt64 (0);        // offset into the data
        // The fields above take 62 bytes, so two zeros bring them to 64, a multiple of 32. The 32
        // floats make it 192, and a smaller size is refused below.
        while (out.getDataSize() % 32 != 0)
            out.writeByte (0);
        for (int i = 0; i < 32; ++i)
            out.writeFloat (0.5f);
        if ((juce::int64) out.getDataSize() > size || ! file.getParentDirectory().createDirectory()
            || ! file.replaceWithData (out.getData(), out.getDataSize()))
            return false;
        std::error_code error;
        std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) size, error);
        return ! error;
    }
}
