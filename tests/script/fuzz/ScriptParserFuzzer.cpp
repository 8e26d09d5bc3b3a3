// libFuzzer entry for the script parser: any bytes are a script. Each line must give one step or
// one message, and every step's line must parse back to the same step and print as itself.

#include "processing/ProcessRegistry.h"
#include "script/Script.h"

#include <cstdint>
#include <cstdlib>

namespace
{
    /** The bytes as text, an invalid UTF-8 sequence read as U+FFFD as the editor reads files. */
    juce::String textOf (const std::uint8_t* data, size_t size)
    {
        juce::String text;
        juce::MemoryOutputStream out;
        for (size_t i = 0; i < size;)
        {
            const auto c = data[i];
            size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            bool valid = length > 0 && i + length <= size && c != 0;
            for (size_t k = 1; valid && k < length; ++k)
                valid = (data[i + k] & 0xc0) == 0x80;
            if (valid && juce::CharPointer_UTF8::isValidString ((const char*) data + i, (int) length))
                out.write (data + i, length);
            else
            {
                out.write ("\xef\xbf\xbd", 3);
                length = 1;
            }
            i += length;
        }
        return out.toUTF8();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static const auto registry = varn::ProcessRegistry::createWithBuiltIns();
    const auto parsed = varn::Script::parse (textOf (data, size), registry);

    if (parsed.steps.size() != parsed.lineNumbers.size())
        std::abort();
    for (const auto& error : parsed.errors)
        if (error.message.isEmpty())
            std::abort();
    // The round trip: a step's own line parses back to the same step, which prints the same line.
    const auto paramsOf = [] (const varn::ScriptStep& step)
    {
        juce::String all = step.action;
        for (const auto& p : step.params)
            all << "|" << p.name.toString() << "=" << juce::JSON::toString (p.value, true);
        return all;
    };
    for (const auto& step : parsed.steps)
    {
        const auto text = step.toText();
        juce::String error;
        const auto again = varn::Script::parseLine (text, registry, error);
        if (! again || paramsOf (*again) != paramsOf (step) || again->toText() != text)
        {
            fprintf (stderr, "does not read back: %s -> %s\n", text.toRawUTF8(),
                     again ? again->toText().toRawUTF8() : error.toRawUTF8());
            std::abort();
        }
    }
    return 0;
}
