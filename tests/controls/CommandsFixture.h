#pragma once

#include "app/CommandTable.h"
#include "editor/DocumentEditor.h"
#include "ui/shell/VarnApplication.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <set>

namespace varn::test
{
    /** A command target that answers every fixed command of the two tables with its name, and
        reports the commands a test marks as disabled or ticked. Registered and made the front
        target of the manager for its life. */
    struct AllCommands : juce::ApplicationCommandTarget
    {
        explicit AllCommands (juce::ApplicationCommandManager& m) : manager (m)
        {
            manager.registerAllCommandsForTarget (this);
            manager.setFirstCommandTarget (this);
        }

        ~AllCommands() override
        {
            manager.setFirstCommandTarget (nullptr);
        }

        juce::ApplicationCommandTarget* getNextCommandTarget() override     { return nullptr; }
        void getAllCommands (juce::Array<juce::CommandID>& ids) override
        {
            for (const auto& row : VarnApplication::getCommandRows())
                ids.add (row.id);
            for (const auto& row : DocumentEditor::getCommandRows())
                ids.add (row.id);
            for (int i = 0; i < numProcesses; ++i)
                ids.add (CommandIds::firstProcess + i);
        }
        void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
        {
            VarnApplication::describeAnyCommand (id, info);
            if (id >= CommandIds::firstProcess)
                info.setInfo ("Process " + juce::String (id - CommandIds::firstProcess), {}, "DSP", 0);
            info.setActive (disabled.count (id) == 0);
            info.setTicked (ticked.count (id) != 0);
        }
        bool perform (const InvocationInfo& invocation) override
        {
            performed.push_back (invocation.commandID);
            return true;
        }

        static constexpr int numProcesses = 40;     // more than are built in
        juce::ApplicationCommandManager& manager;
        std::set<int> disabled, ticked;
        std::vector<int> performed;
    };

    /** A left click at a point of a component, with the modifiers given. */
    inline juce::MouseEvent clickAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0, 0, 0, 0, &c, &c, now, p, now, 1, false };
    }
}
