/*
 * Shows inspector sections in floating palettes, one for each section key, by borrowing the
 * section components of the front inspector. update() compares the layout options with the
 * palettes and makes, fills, shows or hides them; it runs on option changes and, through follow(),
 * on command status changes. A palette's holder takes its size from the section it holds, while
 * the size the user asked for is kept apart and saved with the position. Dragging moves a palette
 * and, when released over an inspector, docks its section there.
 */
#include "ui/FloatingSections.h"

#include "app/AppContext.h"
#include "app/InspectorLayout.h"
#include "document/Localization.h"
#include "ui/ScreenPlacement.h"
#include "views/inspector/InspectorSection.h"

namespace varn
{
    namespace
    {
        constexpr int minimumWidth = 220;

        juce::String settingKey (const juce::String& key)     { return "floatingSection " + key; }

        // Skips empty parts, so a missing setting gives an empty array and callers can judge by
        // the count: "120 80 289 300" gives four numbers.
        juce::Array<int> numbersOf (const juce::String& text)
        {
            juce::Array<int> numbers;
            for (const auto& part : juce::StringArray::fromTokens (text, " ", {}))
                if (part.isNotEmpty())
                    numbers.add (part.getIntValue());
            return numbers;
        }
    }

    //==============================================================================
    FloatingSections::Palette::Holder::Holder (AppContext& c) : context (c), keyForwarder (c, false)
    {
        // A starting size that lasts until a section is held and brings its own.
        setSize (289, 24);
        setWantsKeyboardFocus (false);
        addKeyListener (&keyForwarder);
    }

    FloatingSections::Palette::Holder::~Holder()
    {
        // The forwarder is a member, so it is unregistered before it is destroyed.
        removeKeyListener (&keyForwarder);
        hold (nullptr);
    }

    // Fits the holder to the section. setSize() calls resized() at once, and the guard stops that
    // call from storing the section's size as the user's wish or sizing the section again.
    void FloatingSections::Palette::Holder::takeHeldSize()
    {
        if (held == nullptr)
            return;
        const juce::ScopedValueSetter<bool> guard (inResize, true);
        setSize (held->getWidth(), held->getHeight());
        if (onSizeChanged)
            onSizeChanged();
    }

    void FloatingSections::Palette::Holder::hold (juce::Component* component)
    {
        // Nothing to do if the component is already held and still a child here. If another parent
        // has taken it meanwhile, it goes on and is added again.
        if (component == held.getComponent() && (component == nullptr || component->getParentComponent() == this))
            return;
        // A section that has already moved to another parent is left there.
        if (held != nullptr && held->getParentComponent() == this)
            removeChildComponent (held.getComponent());
        // Set before the component is added, so that childBoundsChanged() recognises it.
        held = component;
        if (component == nullptr)
            return;
        addAndMakeVisible (component);
        component->setTopLeftPosition (0, 0);
        // The section is offered the saved size and may settle on another, which the holder then
        // takes over.
        Inspector::setFloatingSize (*component, savedWidth, savedHeight);
        takeHeldSize();
    }

    // Runs when the panel is resized from outside. If the user drags to 400 by 500 and the section
    // settles at 400 by 320, the holder shrinks to 320 while 500 stays saved as the wish.
    void FloatingSections::Palette::Holder::resized()
    {
        if (inResize || held == nullptr)
            return;
        savedWidth = std::max (getWidth(), minimumWidth);
        savedHeight = getHeight();
        Inspector::setFloatingSize (*held, getWidth(), getHeight());
        takeHeldSize();
    }

    void FloatingSections::Palette::Holder::childBoundsChanged (juce::Component* child)
    {
        if (child == nullptr || child != held.getComponent())
            return;
        // Moving the child back calls this method again, but then the position is already zero, so
        // it goes no deeper.
        if (child->getPosition() != juce::Point<int>())
            child->setTopLeftPosition (0, 0);
        takeHeldSize();
    }

    void FloatingSections::Palette::Holder::paint (juce::Graphics& g)
    {
        g.fillAll (Inspector::panelColour);
    }

    juce::ApplicationCommandTarget* FloatingSections::Palette::Holder::getNextCommandTarget()
    {
        return context.host().getCommandTarget();
    }

    //==============================================================================
    FloatingSections::Palette::Palette (AppContext& c, const juce::String& k) : context (c), holder (c), key (k)
    {
        // Needs all four numbers: place() may have stored only a position, and then the holder
        // keeps its default wish for the size.
        if (const auto numbers = numbersOf (context.getSettings().getValue (settingKey (key))); numbers.size() == 4)
        {
            holder.savedWidth = std::max (numbers[2], minimumWidth);
            holder.savedHeight = std::max (numbers[3], 0);
        }
        holder.onSizeChanged = [this] { setLimits(); };
        panel = std::make_unique<FloatingPanel> (holder, tr (key), true, false);
        panel->onClose = [this]
        {
            if (onClose)
                onClose();
        };
        setLimits();
    }

    FloatingSections::Palette::~Palette()
    {
        // A hidden palette had its place saved when it was hidden, so only a shown one is saved
        // here.
        if (shown)
            savePlace (panel->getTopLeft());
        // The section belongs to an inspector, so it is let go before the panel around the holder
        // is destroyed.
        holder.hold (nullptr);
        panel.reset();
    }

    void FloatingSections::Palette::setLimits()
    {
        // The holder can report a size before the constructor has made the panel.
        if (panel == nullptr)
            return;
        const auto* held = holder.getHeld();
        // The lowest height depends on the section held, so the limits are set again after each
        // change of size; with no section the present height serves.
        panel->setSizeLimits (minimumWidth, held != nullptr ? Inspector::getMinimumFloatingHeight (*held) : holder.getHeight(),
                                     16384, 16384);
    }

    void FloatingSections::Palette::savePlace (juce::Point<int> topLeft)
    {
        // Stores the wished size from the holder, not its present one, so a section that is low
        // for the moment does not lose the height the user gave it.
        context.getSettings().setValue (settingKey (key), juce::String (topLeft.x) + " " + juce::String (topLeft.y) + " "
                                                              + juce::String (holder.savedWidth) + " " + juce::String (holder.savedHeight));
    }

    void FloatingSections::Palette::restorePlace()
    {
        const auto numbers = numbersOf (context.getSettings().getValue (settingKey (key)));
        // Without a saved position the holder is centred on the primary display: 300 by 400 on a
        // 1920 by 1040 area at the origin goes to (810, 320).
        if (numbers.size() < 2)
        {
            juce::Rectangle<int> area;
            if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
                area = display->userArea;
            panel->setTopLeft (area.getPosition() + juce::Point<int> (area.getWidth() / 2 - holder.getWidth() / 2,
                                                                      area.getHeight() / 2 - holder.getHeight() / 2));
            return;
        }
        panel->setTopLeft ({ numbers[0], numbers[1] });
        // The saved position may lie on a screen that is no longer there.
        keepOnScreen();
    }

    void FloatingSections::Palette::keepOnScreen()
    {
        const auto frame = panel->getFrameBounds();
        // The difference in height between frame and holder is passed along as the part of the
        // frame above the content.
        const auto target = ScreenPlacement::keepReachable (frame, ScreenPlacement::getScreens(), frame.getHeight() - holder.getHeight());
        // Moves by the distance between the two frames, so it does not matter how the panel's own
        // top-left relates to the frame's. From x -500 to a target of -200, the panel moves 300 to
        // the right.
        if (target.getPosition() != frame.getPosition())
            panel->setTopLeft (panel->getTopLeft() + (target.getPosition() - frame.getPosition()));
    }

    //==============================================================================
    FloatingSections::FloatingSections (AppContext& c, std::function<Inspector*()> front,
                                        std::function<Inspector* (juce::Point<int>)> at)
        : context (c), getFrontInspector (std::move (front)), getInspectorAt (std::move (at))
    {
        context.optionsChanged.addChangeListener (this);
        update();
        // Started after the first update(), so follow() finds the object fully set up.
        frontWatch = std::make_unique<CommandStatusWatch> (context.commandManager, [this] { follow(); });
    }

    FloatingSections::~FloatingSections()
    {
        // Both sources of update() are cut off before the palettes go; clearing them saves the
        // places of those still shown.
        frontWatch.reset();
        context.optionsChanged.removeChangeListener (this);
        dropTarget = nullptr;
        palettes.clear();
    }

    // Gives null for a section that has not floated yet; once made, a palette stays in the map,
    // even while hidden.
    FloatingSections::Palette* FloatingSections::getPalette (const juce::String& key) const
    {
        const auto found = palettes.find (key);
        return found != palettes.end() ? found->second.get() : nullptr;
    }

    void FloatingSections::update()
    {
        auto* inspector = getFrontInspector ? getFrontInspector() : nullptr;
        const auto& layout = context.options.inspectorLayout;

        for (const auto& key : InspectorLayout::getSectionKeys())
        {
            // Stays null when there is no front inspector or when the section is docked or hidden.
            juce::Component* section = nullptr;
            if (inspector != nullptr && layout.floating.contains (key) && ! layout.hidden.contains (key))
                section = inspector->getFloatingSection (key);

            auto* palette = getPalette (key);
            if (section != nullptr && foreground)
            {
                if (palette == nullptr)
                {
                    palette = (palettes[key] = std::make_unique<Palette> (context, key)).get();
                    palette->onClose = [this, key]
                    {
                        auto options = context.options;
                        options.inspectorLayout.setShown (key, false);
                        context.setOptions (options);
                        context.commandManager.commandStatusChanged();
                    };
                }
                // Done on each pass, so when another inspector comes to the front its section
                // replaces the old one in the same palette.
                palette->holder.hold (section);
                if (! palette->shown)
                {
                    palette->shown = true;
                    // Placed after the section has given the holder its size, which centring
                    // needs, and before the panel becomes visible.
                    palette->restorePlace();
                    palette->panel->setVisible (true);
                }
            }
            else if (palette != nullptr)
            {
                if (palette->shown)
                {
                    palette->shown = false;
                    palette->savePlace (palette->panel->getTopLeft());
                    palette->panel->setVisible (false);
                }
                // While the program is merely in the background the palette keeps its section; it
                // gives it up only when the section should no longer float.
                if (section == nullptr)
                    palette->holder.hold (nullptr);
            }
        }
    }

    void FloatingSections::place (const juce::String& key, juce::Point<int> point)
    {
        if (auto* palette = getPalette (key))
        {
            if (palette->shown)
                palette->panel->setTopLeft (point);
            else
                palette->savePlace (point);
            return;
        }
        // With no palette yet, just the position is stored; restorePlace() accepts two numbers
        // when the palette is made.
        context.getSettings().setValue (settingKey (key), juce::String (point.x) + " " + juce::String (point.y));
    }

    void FloatingSections::drag (const juce::String& key, juce::Point<int> mouseDown, juce::Point<int> mouse, bool released)
    {
        auto* palette = getPalette (key);
        if (palette == nullptr)
            return;
        // The first call of a drag records where the panel stood. Later positions are that origin
        // plus the whole mouse distance: from (300, 200), a move from (310, 205) to (350, 265)
        // gives (340, 260).
        if (! dragOrigin)
            dragOrigin = palette->panel->getTopLeft();
        palette->panel->setTopLeft (*dragOrigin + (mouse - mouseDown));

        auto* target = getInspectorAt ? getInspectorAt (mouse) : nullptr;
        // The drop mark is cleared in the inspector the mouse has just left.
        if (auto* previous = dynamic_cast<Inspector*> (dropTarget.getComponent()); previous != nullptr && previous != target)
            previous->showDropAt (std::nullopt, 0);
        dropTarget = target;

        if (released)
        {
            // Cleared before either way out, so the next drag records a new origin.
            dropTarget = nullptr;
            dragOrigin.reset();
            if (target == nullptr)
            {
                palette->savePlace (palette->panel->getTopLeft());
                return;
            }
            // Docking rebuilds the palettes while this palette's mouse handling still runs.
            juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<Inspector> (target), key, mouse]
            {
                // The inspector may have been deleted before the message is delivered.
                if (safe != nullptr)
                    safe->dropSection (key, mouse);
            });
            return;
        }
        if (target != nullptr)
            target->showDropAt (mouse, palette->holder.getHeight());
    }

    void FloatingSections::toFront (const juce::String& key)
    {
        if (auto* palette = getPalette (key); palette != nullptr && palette->shown)
            palette->panel->toFront();
    }

    void FloatingSections::keepOnScreen()
    {
        for (auto& [key, palette] : palettes)
            if (palette->shown)
                palette->keepOnScreen();
    }

    void FloatingSections::changeListenerCallback (juce::ChangeBroadcaster*)
    {
        update();
    }

    void FloatingSections::follow()
    {
        // Read before update(), which shows palettes only while this flag is set.
        foreground = FloatingPanel::isProgramInForeground();
        update();
    }
}
