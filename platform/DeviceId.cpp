/*
 * Derives a stable text id for the computer by joining firmware and processor details and hashing
 * them. The pieces are joined in a fixed order, and changing that order, or the text of any piece,
 * gives the same machine a different id.
 */
#include "platform/DeviceId.h"
#include "platform/ToolProcess.h"

namespace varn
{
    namespace
    {
        // A file that is missing or may not be read gives an empty string, which is what makes
        // getDeviceId fall back from the board serial to the firmware details.
        juce::String firmwareText (const char* name)
        {
            const auto file = juce::File ("/sys/class/dmi/id").getChildFile (name);
            juce::FileInputStream in (file);
            return in.openedOk() ? in.readEntireStreamAsString() : juce::String();
        }

        // The key includes its colon, so "Model:" does not match "Model name:". From a line
        // "Model:   158" this returns "158", and a key that is not found adds nothing.
        juce::String valueAfter (const juce::String& text, const juce::String& key)
        {
            const auto index = text.indexOf (key);
            if (index < 0)
                return {};
            const auto start = text.indexOf (index, ":");
            const auto end = text.indexOf (start, "\n");
            return text.substring (start + 1, end).trim();
        }
    }

    juce::String getDeviceId()
    {
        auto data = firmwareText ("board_serial");
        if (data.isEmpty())
            data = firmwareText ("bios_date") + firmwareText ("bios_release") + firmwareText ("bios_vendor") + firmwareText ("bios_version");

        const auto lscpu = ToolProcess::findProgram ("lscpu");
        const auto cpu = lscpu == juce::File() ? std::optional<juce::String>()
                                               : ToolProcess::runToEnd ({ lscpu.getFullPathName() }, 5000, ToolProcess::Capture::outputOnly);
        if (cpu.has_value() && cpu->isNotEmpty())
            for (const auto* key : { "CPU family:", "Model:", "Model name:", "Vendor ID:" })
                data += valueAfter (*cpu, key);

        // The unsigned cast keeps a negative hash from printing with a minus sign.
        return juce::String ((juce::uint64) data.hashCode64());
    }
}
