/*
 * Logs where the keyboard focus goes, as a line of class names. The desktop reports a change to
 * globalFocusChanged, describe builds the text with the help of typeName, and the line goes to
 * Diagnostics unless it equals the last one.
 */
#include "ui/shell/FocusLog.h"

#include "document/Diagnostics.h"

#include <cxxabi.h>
#include <cstdlib>

namespace varn
{
    namespace
    {
        // Components by class only: their names can be a document's title or a file's name
        // (a main window, a recent-file button), and this log goes out with problem reports.
        juce::String nameForm (const juce::Component& component)
        {
            return FocusLog::typeName (typeid (component));
        }
    }

    FocusLog::FocusLog()
    {
        juce::Desktop::getInstance().addFocusChangeListener (this);
    }

    FocusLog::~FocusLog()
    {
        juce::Desktop::getInstance().removeFocusChangeListener (this);
    }

    void FocusLog::globalFocusChanged (juce::Component* focused)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        const auto line = "Keyboard focus: " + describe (focused);
        // The texts are compared, not the components, so a move between two components with the
        // same description is logged once.
        if (line == lastLine)
            return;
        lastLine = line;
        Diagnostics::log (line);
    }

    juce::String FocusLog::describe (const juce::Component* component)
    {
        if (component == nullptr)
            return "nothing";

        auto text = nameForm (*component);
        auto* top = component->getTopLevelComponent();
        // A parent that is also the top-level component is left out here, since " in " names it
        // below.
        if (auto* parent = component->getParentComponent(); parent != nullptr && parent != top)
            text << " of " << nameForm (*parent);
        if (top != nullptr && top != component)
            text << " in " << nameForm (*top);
        if (! component->isShowing())
            text << " (not showing)";
        return text;
    }

    juce::String FocusLog::typeName (const std::type_info& type)
    {
        int status = 0;
        // The demangled text is allocated with malloc, so it must go to std::free, which accepts
        // the null of a failed call. On failure the raw type name is used.
        char* demangled = abi::__cxa_demangle (type.name(), nullptr, nullptr, &status);
        juce::String name (status == 0 && demangled != nullptr ? demangled : type.name());
        std::free (demangled);
        return name.replace ("class ", "").replace ("struct ", "").replace ("varn::", "");
    }
}
