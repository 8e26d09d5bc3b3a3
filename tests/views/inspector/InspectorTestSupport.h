#pragma once

#include "app/AppContext.h"
#include "app/ContextFixture.h"
#include "document/Document.h"
#include "document/Localization.h"
#include "views/inspector/FileSection.h"
#include "views/inspector/HistorySection.h"
#include "views/inspector/InsertsSection.h"
#include "views/inspector/Inspector.h"
#include "views/inspector/MarkerSection.h"
#include "views/inspector/SelectionSection.h"

#include "DisplaySupport.h"
#include "InstalledLook.h"
#include "Pictures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn::test
{
    /** A mouse event on a component at a local point, pressed at `down`, with modifiers. */
    inline juce::MouseEvent mouseOn (juce::Component& component, juce::Point<int> at, juce::Point<int> down,
                                     juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (source, at.toFloat(), mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now,
                                 down.toFloat(), now, 1, at != down);
    }

    /** Presses at `from`, drags through every point of `path` and lets go at the last. */
    inline void dragOn (juce::Component& component, juce::Point<int> from, std::initializer_list<juce::Point<int>> path)
    {
        component.mouseDown (mouseOn (component, from, from));
        auto last = from;
        for (auto p : path)
        {
            component.mouseDrag (mouseOn (component, p, from));
            last = p;
        }
        component.mouseUp (mouseOn (component, last, from, juce::ModifierKeys()));
    }

    /** A press at `from`, a drag to `to` and the release there, through the window's peer as the
        mouse's would come (the pointer moved there too, since buttons ask where it is). */
    inline void dragThroughWindow (juce::Component& component, juce::Point<int> from, juce::Point<int> to,
                                   juce::ModifierKeys pressed = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        auto* peer = component.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto at = [&] (juce::Point<int> p) { return peer->globalToLocal (component.localPointToGlobal (p).toFloat()); };
        const auto left = pressed, none = pressed.withoutMouseButtons();
        const auto source = juce::MouseInputSource::InputSourceType::mouse;
        juce::Desktop::setMousePosition (component.localPointToGlobal (to));
        // The keys held come from the keyboard's state, as the display's events set it.
        const auto keysBefore = juce::ModifierKeys::currentModifiers;
        juce::ModifierKeys::currentModifiers = none;
        auto time = juce::Time::currentTimeMillis();
        peer->handleMouseEvent (source, at (from), none, 0.0f, 0.0f, time);
        peer->handleMouseEvent (source, at (from), left, 0.0f, 0.0f, time + 10);
        peer->handleMouseEvent (source, at (to), left, 0.0f, 0.0f, time + 20);
        peer->handleMouseEvent (source, at (to), none, 0.0f, 0.0f, time + 30);
        juce::ModifierKeys::currentModifiers = keysBefore;
    }

    /** A section as it shows in the panel, over the panel's colour. */
    inline juce::Image onPanel (juce::Component& section)
    {
        juce::Image image (juce::Image::ARGB, std::max (1, section.getWidth()), std::max (1, section.getHeight()), true);
        juce::Graphics g (image);
        g.fillAll (Inspector::panelColour);
        section.paintEntireComponent (g, true);
        return image;
    }

    /** Messages run for a while, so asynchronous broadcasts arrive. */
    inline void settleMessages (int ms = 50)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        runMessagesUntil ([end] { return juce::Time::getMillisecondCounter() >= end; }, ms + 1000);
    }

    /** An Inspector of a 10000-sample mono document on a context of its own, on the desktop. */
    struct InspectorFixture
    {
        explicit InspectorFixture (double rate = 44100.0, juce::int64 length = 10000)
            : document (EditList::silence (1, rate, length), MarkerList())
        {
            prepareDisplay();
            inspector = std::make_unique<Inspector> (context, document);
            inspector->setBounds (100, 100, 290, 900);
        }

        ~InspectorFixture()
        {
            inspector.reset();
        }

        void show()
        {
            inspector->addToDesktop (0);
            inspector->setVisible (true);
            inspector->setTopLeftPosition (100, 100);
        }

        template <typename SectionType>
        SectionType& section (const juce::String& key)
        {
            auto* found = dynamic_cast<SectionType*> (inspector->findSection (key));
            EXPECT_NE (found, nullptr) << key;
            return *found;
        }

        juce::StringArray shownKeys() const
        {
            juce::StringArray keys;
            for (auto* s : inspector->getSections())
                if (s->isVisible() && s->getParentComponent() == &inspector->getColumn())
                    keys.add (s->key);
            return keys;
        }

        juce::Image picture() { return inspector->createComponentSnapshot (inspector->getLocalBounds(), true, 1.0f); }

        InstalledLook look;
        ContextFixture fixture;
        AppContext& context = fixture.make();
        Document document;
        std::unique_ptr<Inspector> inspector;
    };
}
