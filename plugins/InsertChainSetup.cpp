/*
 * Turns a chain's slots into a juce::var that can be stored, and answers questions about slots
 * whose plug-in is absent. A live plug-in is written out afresh from its instance, while a slot
 * without one hands back the setup it was given, so a plug-in that couldn't be loaded keeps its
 * settings through another save. setMissing and setLeftOut put such a setup into a slot, and the
 * getters read it back.
 */
#include "plugins/InsertChain.h"

#include "document/XmlParser.h"
#include "plugins/InsertChainSlots.h"

namespace varn
{
    namespace
    {
        constexpr int maxParameterNames = 4096;

        bool isSlot (int slot) { return juce::isPositiveAndBelow (slot, InsertChain::numSlots); }

        // "name" is written even when there is no description XML, and normaliseSetup relies on it
        // to tell a slot from the chain's own object. The returned var takes over the
        // reference-counted object.
        juce::var slotObjectOf (juce::AudioPluginInstance& plugin, bool bypassed)
        {
            auto* object = new juce::DynamicObject();
            if (auto xml = plugin.getPluginDescription().createXml())
                object->setProperty ("plugin", xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
            object->setProperty ("name", plugin.getName());
            juce::MemoryBlock state;
            plugin.getStateInformation (state);
            object->setProperty ("state", state.toBase64Encoding());
            object->setProperty ("bypassed", bypassed);
            juce::Array<juce::var> names;
            const auto& params = plugin.getParameters();
            // The names are stored so that getMissingParameterName can still label parameters once
            // the plug-in is absent; the cap bounds the size of the setup.
            for (int i = 0; i < juce::jmin (params.size(), maxParameterNames); ++i)
                names.add (params[i]->getName (64));
            object->setProperty ("parameters", names);
            return juce::var (object);
        }
    }

    // Gives void when no slot holds a plug-in or a kept setup, even with bypass-all on. Otherwise
    // empty slots add a void entry, so an entry's index stays its slot number.
    juce::var InsertChain::getSetup() const
    {
        juce::Array<juce::var> slots;
        bool anything = false;
        for (const auto& insert : inserts)
        {
            if (insert->plugin != nullptr)
            {
                slots.add (slotObjectOf (*insert->plugin, insert->bypassed.load()));
                anything = true;
            }
            else
            {
                slots.add (insert->setup);
                anything = anything || ! insert->setup.isVoid();
            }
        }
        if (! anything)
            return {};
        if (bypassAll.load())
        {
            auto* chainObject = new juce::DynamicObject();
            chainObject->setProperty ("bypassAll", true);
            slots.add (juce::var (chainObject));
        }
        return slots;
    }

    juce::var InsertChain::normaliseSetup (const juce::var& setup)
    {
        const auto* stored = setup.getArray();
        if (stored == nullptr)
            return setup;

        // Works on a copy, as the array belongs to the var passed in. Given two slots and a
        // {bypassAll} object, the object is taken off, the slots are padded with void up to
        // numSlots, and the object goes back at index numSlots. Resizing first would leave it
        // sitting in slot 2.
        auto slots = *stored;
        juce::var chainObject;
        if (! slots.isEmpty())
        {
            const auto& last = slots.getReference (slots.size() - 1);
            if (auto* object = last.getDynamicObject(); object != nullptr && ! object->hasProperty ("plugin") && ! object->hasProperty ("name"))
            {
                chainObject = last;
                slots.removeLast();
            }
        }
        slots.resize (numSlots);
        if (! chainObject.isVoid())
            slots.add (chainObject);
        return slots;
    }

    void InsertChain::setMissing (int slot, const juce::var& setup)
    {
        if (! isSlot (slot))
            return;
        swapPlugin (slot, nullptr);
        auto& insert = *inserts[(size_t) slot];
        insert.setup = setup;
        insert.bypassed.store ((bool) setup.getProperty ("bypassed", false));
        changed();
    }

    void InsertChain::setLeftOut (int slot, const juce::var& setup)
    {
        if (! isSlot (slot))
            return;
        setMissing (slot, setup);
        inserts[(size_t) slot]->leftOut = true;
    }

    bool InsertChain::hasAnyInserts() const
    {
        return std::any_of (inserts.begin(), inserts.end(), [] (const auto& i) { return i->plugin != nullptr || ! i->setup.isVoid(); });
    }

    juce::String InsertChain::getMissingName (int slot) const
    {
        if (! isSlot (slot))
            return {};
        const auto& setup = inserts[(size_t) slot]->setup;
        if (setup.isVoid())
            return {};
        // The stored name wins, then the one inside the description XML, then a fixed word. An
        // empty result therefore means a bad index or a slot without a setup.
        if (const auto name = setup.getProperty ("name", {}); name.isString() && name.toString().isNotEmpty())
            return name.toString();
        if (auto xml = XmlParser::parse (setup.getProperty ("plugin", {}).toString()))
        {
            juce::PluginDescription description;
            if (description.loadFromXml (*xml) && description.name.isNotEmpty())
                return description.name;
        }
        return "Plug-In";
    }

    juce::String InsertChain::getMissingParameterName (int slot, int index) const
    {
        if (! isSlot (slot))
            return {};
        // A void setup or one without "parameters" gives a var of size 0, so any index then yields
        // an empty string.
        const auto names = inserts[(size_t) slot]->setup.getProperty ("parameters", {});
        return juce::isPositiveAndBelow (index, names.size()) ? names[index].toString() : juce::String();
    }

    juce::var InsertChain::getSlotSetup (int slot) const
    {
        return isSlot (slot) ? inserts[(size_t) slot]->setup : juce::var();
    }

    bool InsertChain::isLeftOut (int slot) const
    {
        return isSlot (slot) && inserts[(size_t) slot]->leftOut;
    }
}
