/*
 * Builds a strip of small icon buttons, each tied to a command id, in one of two sets chosen at
 * construction. update() is the hub: it refreshes the buttons, works out which sections should be
 * on view and, when that differs from last time, records it in lastShown and lastApplies, sets
 * visibility, calls resized() and tells the owner through onLayoutChanged. getIdealWidth() and
 * resized() read lastShown back, so the width asked for follows the layout of the last update().
 */
#include "controls/ViewButtons.h"

#include "app/CommandTable.h"
#include "app/InspectorLayout.h"

namespace varn
{
    namespace
    {
        constexpr int buttonSize = 20;
        constexpr int gap = 2;

        struct LaneButton
        {
            int command;
            const char* icon;
        };

        // The order here is the order on screen: the constructor adds the rows as they come and
        // resized() places them from left to right.
        const LaneButton laneButtonTable[] = {
            { CommandIds::showOverview, "panel-top" },
            { CommandIds::showTrackHeaders, "panel-left" },
            { CommandIds::showTranscriptLane, "captions" },
            { CommandIds::showProblemsLane, "triangle-alert" },
            { CommandIds::showOverviewMarkers, "flag-triangle-right" },
            { CommandIds::showMusicAnalysis, "music" },
            { CommandIds::showCursorInfo, "crosshair" },
        };

        // A key that isn't in the table still gets a button, with the "panel-right" icon. The map
        // is static, so it's built once, on the first call.
        juce::String sectionIcon (const juce::String& key)
        {
            static const std::map<juce::String, juce::String> icons {
                { "Signal", "activity" }, { "History", "history" }, { "Processing Assistant", "sparkles" },
                { "Generate", "wand-sparkles" }, { "Transcript", "file-text" }, { "Selection", "text-select" },
                { "Inserts", "plug-zap" }, { "Marker", "flag" }, { "Region", "brackets" }, { "Problems", "stethoscope" },
                { "Analysis", "audio-lines" }, { "File", "file-audio" }, { "Video", "film" },
            };
            const auto found = icons.find (key);
            return found != icons.end() ? found->second : juce::String ("panel-right");
        }

        std::unique_ptr<CommandIconButton> makeButton (juce::ApplicationCommandManager& commands, int id, const juce::String& icon)
        {
            auto button = std::make_unique<CommandIconButton> (commands, id, icon);
            button->tickShowsAsIcon = true;
            button->iconScale = 0.8f;
            return button;
        }
    }

    ViewButtons::ViewButtons (juce::ApplicationCommandManager& commands, Group g, std::function<bool()> test)
        : group (g), shownTest (std::move (test)), commandsWatch (commands, [this] { update(); })
    {
        if (group == Group::lanes)
        {
            for (auto& row : laneButtonTable)
                addAndMakeVisible (laneButtons.add (makeButton (commands, row.command, row.icon).release()));
        }
        else
        {
            // A key's position is also its command's offset from firstInspectorSection, so the key
            // list and that run of command ids have to stay in the same order. The buttons start
            // hidden; update() shows them.
            const auto& keys = InspectorLayout::getSectionKeys();
            for (int i = 0; i < keys.size(); ++i)
                addChildComponent (sectionButtons.add (makeButton (commands, CommandIds::firstInspectorSection + i, sectionIcon (keys[i])).release()));
            inspectorButton = makeButton (commands, CommandIds::inspector, "info");
            addAndMakeVisible (*inspectorButton);
        }
    }

    ViewButtons::~ViewButtons() = default;

    bool ViewButtons::applies (int sectionIndex) const
    {
        const auto& keys = InspectorLayout::getSectionKeys();
        if (sectionIndex < 0 || sectionIndex >= keys.size())
            return false;
        return ! sectionApplies || sectionApplies (keys[sectionIndex]);
    }

    int ViewButtons::getNumSectionsShown() const
    {
        int count = 0;
        for (int i = 0; i < sectionButtons.size(); ++i)
            count += applies (i) ? 1 : 0;
        return count;
    }

    // Has to match what resized() places. Seven lane buttons take 20 * 7 + 2 * 7 - 2 = 152 pixels,
    // as no gap follows the last. Three sections take 20 * 3 + 2 * 3 + 26 = 92, where 26 is the
    // extra space of 6 plus the Inspector button's 20.
    int ViewButtons::getIdealWidth() const
    {
        if (group == Group::lanes)
        {
            const auto n = laneButtons.size();
            return buttonSize * n + gap * std::max (n, 1) - gap;
        }
        if (! lastShown)
            return buttonSize;
        const auto a = getNumSectionsShown();
        return buttonSize * a + gap * std::max (a, 1) + 26;
    }

    // The first update waits for a parent: the owner's shown test may read members it has
    // not constructed yet while this one is being made.
    void ViewButtons::parentHierarchyChanged()
    {
        if (getParentComponent() != nullptr)
            update();
    }

    void ViewButtons::update()
    {
        for (auto* b : laneButtons)
            b->refresh();
        // The lanes group has to leave here, as its inspectorButton was never made.
        if (group != Group::sections)
            return;

        for (auto* b : sectionButtons)
            b->refresh();
        inspectorButton->refresh();

        // One digit a section, such as "1101", so a change in any of them shows up in one
        // comparison. lastApplies starts empty, so the first call with sections goes on to the
        // layout even when nothing is shown.
        juce::String appliesNow;
        for (int i = 0; i < sectionButtons.size(); ++i)
            appliesNow << (applies (i) ? "1" : "0");
        const auto shown = shownTest ? shownTest() : false;
        if (shown == lastShown && appliesNow == lastApplies)
            return;

        // Recorded before resized() and onLayoutChanged, since resized() and an owner asking for
        // getIdealWidth() read lastShown.
        lastShown = shown;
        lastApplies = appliesNow;
        for (int i = 0; i < sectionButtons.size(); ++i)
            sectionButtons[i]->setVisible (shown && applies (i));
        resized();
        if (onLayoutChanged)
            onLayoutChanged();
    }

    void ViewButtons::resized()
    {
        const auto y = (getHeight() - buttonSize) / 2;
        auto x = 0;
        const auto place = [&] (juce::Component& c)
        {
            c.setBounds (x, y, buttonSize, buttonSize);
            x += buttonSize + gap;
        };

        for (auto* b : laneButtons)
            place (*b);
        if (group != Group::sections)
            return;

        if (lastShown)
        {
            for (int i = 0; i < sectionButtons.size(); ++i)
                if (applies (i))
                    place (*sectionButtons[i]);
            x += 6;
        }
        inspectorButton->setBounds (x, y, buttonSize, buttonSize);
    }
}
