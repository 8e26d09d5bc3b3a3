/*
 * Stores a plug-in's named settings as XML files and applies built-in presets from embedded XML
 * documents. Saved settings travel as the plug-in's opaque state: save writes it in Base64 beside
 * the plug-in's identity, and load checks both before handing the state over. Built-in presets are
 * set parameter by parameter instead, matched by parameter ID. getSettingsFile gives save, load
 * and remove the same path for a name, and the root override is shared by all of them. Both ways
 * of loading end by telling the host that the state changed.
 */
#include "plugins/PluginPresets.h"

#include "document/XmlParser.h"
#include "document/Localization.h"
#include "plugins/BuiltInEffects.h"
#include "plugins/PluginFiles.h"
#include "resources/VarnPresets.h"

namespace varn
{
    namespace
    {
        // A static inside a function is set up on first use, so it does not depend on the order in
        // which other statics are set up.
        juce::File& rootOverride()
        {
            static juce::File root;
            return root;
        }

        const juce::String settingsExtension = ".varnsettings";

        // Characters that a file name can't hold are dropped, so two names that differ only in
        // those share one file. The name as typed survives in the document's "name" attribute.
        juce::File getSettingsFile (const juce::PluginDescription& description, const juce::String& name)
        {
            return PluginPresets::getFolder (description)
                .getChildFile (juce::File::createLegalFileName (name.trim()) + settingsExtension);
        }

        /** The embedded preset documents, searched in this order by the file each was made from. */
        const char* const presetResources[] = {
            "Kelvane1_xml", "Kelvane3_xml", "Brimtone6_xml", "mda_Detune_xml", "mda_Leslie_xml",
            "mda_Loudness_xml", "mda_Splitter_xml", "mda_ThruZero_xml", "mda_Vocoder_xml"
        };

        // Matches by file name: the effect "mda Detune" looks for a resource made from "mda
        // Detune.xml". Callers take null, which also covers effects that are not built in, to mean
        // there are no presets.
        std::unique_ptr<juce::XmlElement> readBuiltInDocument (const juce::PluginDescription& description)
        {
            if (description.pluginFormatName != BuiltInEffects::formatName)
                return nullptr;

            const auto fileName = description.name + ".xml";
            for (auto* resource : presetResources)
            {
                const auto* original = VarnPresets::getNamedResourceOriginalFilename (resource);
                if (original == nullptr || fileName != juce::String::fromUTF8 (original))
                    continue;

                int size = 0;
                const auto* data = VarnPresets::getNamedResource (resource, size);
                if (data == nullptr)
                    return nullptr;
                return XmlParser::parse (juce::String::fromUTF8 (data, size));
            }
            return nullptr;
        }

        // The presets need both an ID and a conversion to the 0 to 1 scale, which a ranged
        // parameter has. Other parameters are left out and so are neither set nor kept. The
        // pointers belong to the plug-in.
        juce::Array<juce::RangedAudioParameter*> getRangedParameters (juce::AudioPluginInstance& plugin)
        {
            juce::Array<juce::RangedAudioParameter*> ranged;
            for (auto* parameter : plugin.getParameters())
                if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                    ranged.add (r);
            return ranged;
        }

        void tellHostStateChanged (juce::AudioPluginInstance& plugin)
        {
            plugin.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
        }
    }

    //==============================================================================
    juce::File PluginPresets::getFolder (const juce::PluginDescription& description)
    {
        // "Comp" as an Audio Unit gets the folder "Comp (AU)", apart from "Comp (VST3)", so equal
        // names saved in two formats don't replace each other.
        const auto format = description.pluginFormatName == "AudioUnit" ? juce::String ("AU") : description.pluginFormatName;
        return PluginFiles::getDataFolder ("Plug-In Settings", rootOverride())
            .getChildFile (juce::File::createLegalFileName (description.name + " (" + format + ")"));
    }

    juce::StringArray PluginPresets::getNames (const juce::PluginDescription& description)
    {
        juce::StringArray names;
        // A file that doesn't parse is skipped. The root tag and the plug-in are checked only in
        // load, so a listed name can still be refused there.
        for (const auto& file : PluginFiles::listFiles (getFolder (description), settingsExtension))
            if (auto xml = XmlParser::parseFile (file))
                names.add (xml->getStringAttribute ("name", file.getFileNameWithoutExtension()));

        names.sortNatural();
        return names;
    }

    bool PluginPresets::save (juce::AudioPluginInstance& plugin, const juce::String& name, juce::String& error)
    {
        const auto trimmed = name.trim();
        if (trimmed.isEmpty())
        {
            error = tr ("The settings need a name.");
            return false;
        }

        const auto description = plugin.getPluginDescription();
        juce::MemoryBlock state;
        plugin.getStateInformation (state);

        juce::XmlElement document ("VarnPluginSettings");
        document.setAttribute ("name", trimmed);
        document.setAttribute ("plugin", description.createIdentifierString());
        // The plain name goes in beside the identifier so that load can recognise the plug-in in
        // another format.
        document.setAttribute ("pluginName", description.name);
        document.setAttribute ("saved", juce::Time::getCurrentTime().toISO8601 (true));
        // This is MemoryBlock's own Base64 form, which fromBase64Encoding in load reads back; an
        // ordinary Base64 decoder does not.
        document.createNewChildElement ("State")->addTextElement (state.toBase64Encoding());

        const auto file = getSettingsFile (description, trimmed);
        const auto folder = file.getParentDirectory();
        // The folder is made at the first save, since getFolder only names it.
        if (! folder.createDirectory() || ! document.writeTo (file))
        {
            error = tr ("Varn couldn't save the settings in {0}.", folder.getFullPathName());
            return false;
        }
        return true;
    }

    bool PluginPresets::load (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        const auto description = plugin.getPluginDescription();
        const auto xml = XmlParser::parseFile (getSettingsFile (description, name));
        if (xml == nullptr || ! xml->hasTagName ("VarnPluginSettings"))
            return false;

        // A file copied from the same plug-in in another format carries another identifier.
        if (xml->getStringAttribute ("plugin") != description.createIdentifierString()
            && xml->getStringAttribute ("pluginName") != description.name)
            return false;

        const auto* stateElement = xml->getChildByName ("State");
        juce::MemoryBlock state;
        if (stateElement == nullptr || ! state.fromBase64Encoding (stateElement->getAllSubText())
             || ! XmlParser::isSafePluginState (state.getData(), state.getSize()))
            return false;

        // Every refusal lies above, so a false result leaves the plug-in untouched. The levels
        // must be recorded before the new state replaces them; they are put back when this object
        // goes on return, after the host has been told.
        const KeepLevels levels (plugin);
        plugin.setStateInformation (state.getData(), (int) state.getSize());
        tellHostStateChanged (plugin);
        return true;
    }

    bool PluginPresets::remove (const juce::PluginDescription& description, const juce::String& name)
    {
        return PluginFiles::moveToTrash (getSettingsFile (description, name));
    }

    juce::StringArray PluginPresets::getBuiltInNames (const juce::PluginDescription& description)
    {
        juce::StringArray names;
        if (auto document = readBuiltInDocument (description))
            for (auto* preset : document->getChildWithTagNameIterator ("VarnPluginSettings"))
                names.add (preset->getStringAttribute ("name"));
        return names;
    }

    bool PluginPresets::loadBuiltIn (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        const auto document = readBuiltInDocument (plugin.getPluginDescription());
        if (document == nullptr)
            return false;

        const juce::XmlElement* preset = nullptr;
        // The name must match exactly, including case, and the first of equal names wins.
        for (auto* candidate : document->getChildWithTagNameIterator ("VarnPluginSettings"))
            if (candidate->getStringAttribute ("name") == name)
            {
                preset = candidate;
                break;
            }
        if (preset == nullptr)
            return false;

        const auto parameters = getRangedParameters (plugin);
        juce::StringArray ids;
        for (auto* parameter : parameters)
            ids.add (parameter->paramID);

        // Checks all IDs before any parameter changes, so one unknown ID refuses the whole preset
        // instead of leaving it half applied.
        for (auto* setting : preset->getChildWithTagNameIterator ("Setting"))
            if (! ids.contains (setting->getStringAttribute ("id")))
                return false;

        // A ported effect ("mda ...") with an Output of its own gets only the host's input
        // level, and its Output serves as the output level; but that Output is one of the
        // port's settings, so a preset that leaves it out resets it, as it resets every other
        // setting it does not name. (The program's own effects keep both their levels.)
        auto levelIds = BuiltInEffects::getLevelIds (plugin);
        // Taking "output" off the list is what lets the loop below set it.
        if (plugin.getName().startsWith ("mda ") && ! levelIds.contains ("levelOut"))
            levelIds.removeString ("output");

        for (auto* parameter : parameters)
        {
            if (levelIds.contains (parameter->paramID))
                continue;

            // The default is already on the 0 to 1 scale, but a preset holds values in the
            // parameter's own units: on a linear range from 0 to 10, 2.5 becomes 0.25.
            float value = parameter->getDefaultValue();
            for (auto* setting : preset->getChildWithTagNameIterator ("Setting"))
                if (setting->getStringAttribute ("id") == parameter->paramID)
                {
                    value = parameter->convertTo0to1 ((float) setting->getDoubleAttribute ("value"));
                    break;
                }

            parameter->setValueNotifyingHost (value);
        }

        tellHostStateChanged (plugin);
        return true;
    }

    void PluginPresets::setRootForTesting (const juce::File& root)
    {
        rootOverride() = root;
    }

    //==============================================================================
    PluginPresets::KeepLevels::KeepLevels (juce::AudioPluginInstance& plugin)
    {
        // Keeps bare pointers to the plug-in's parameters, so the plug-in must outlive this
        // object.
        const auto levelIds = BuiltInEffects::getLevelIds (plugin);
        for (auto* parameter : getRangedParameters (plugin))
            if (levelIds.contains (parameter->paramID))
                kept.emplace_back (parameter, parameter->getValue());
    }

    PluginPresets::KeepLevels::~KeepLevels()
    {
        // A level that still has its value is skipped, so the host isn't notified for nothing.
        for (auto& [parameter, value] : kept)
            if (parameter->getValue() != value)
                parameter->setValueNotifyingHost (value);
    }
}
