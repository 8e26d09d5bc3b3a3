#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <typeinfo>

namespace varn
{
    /** Writes every change of the keyboard focus to the diagnostics log ("Keyboard focus: ..."),
        so that a user's log shows where typed keys went. A repeat of the last line is not
        logged. Registers itself with the desktop on construction and unregisters on
        destruction. Message thread only. */
    class FocusLog final : public juce::FocusChangeListener
    {
    public:
        FocusLog();
        ~FocusLog() override;

        void globalFocusChanged (juce::Component* focused) override;

        /** "nothing", or the component's type, then " of " and its parent's type, " in " and
            its top-level component's, then " (not showing)" when it is not on screen. Never a
            name: names can be document titles, and the log goes out with problem reports. */
        static juce::String describe (const juce::Component* component);
        /** The demangled type name without "class ", "struct " and the program's namespace. */
        static juce::String typeName (const std::type_info& type);

    private:
        juce::String lastLine;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FocusLog)
    };
}
