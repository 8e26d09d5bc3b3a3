/*
 * Keeps insert setups as JSON files in two stores: sets the user names, and setups tied to the
 * path of an audio file. In each store a single getFile turns the name or path into a file, so
 * that saving and loading meet at the same place. Both wrap the setup in an object under "inserts"
 * and write through the same helper. The folders come from PluginFiles, with an override that the
 * testing setters can change.
 */
#include "plugins/InsertSets.h"

#include "document/JsonParser.h"
#include "document/Localization.h"
#include "plugins/PluginFiles.h"

namespace varn
{
    namespace
    {
        // Returned by reference so that setRootForTesting can assign to it; as a local static it
        // is constructed on first use.
        juce::File& setsOverride()
        {
            static juce::File folder;
            return folder;
        }

        juce::File& keptOverride()
        {
            static juce::File folder;
            return folder;
        }

        const juce::String setExtension = ".varninserts";

        /** Multi-line JSON with CRLF line ends and no byte-order mark. */
        bool writeJson (const juce::File& file, const juce::var& value)
        {
            // At most 15 decimal places are written for floating-point values.
            return file.replaceWithText (juce::JSON::toString (value, false, 15), false, false, "\r\n");
        }
    }

    //==============================================================================
    juce::File InsertSets::getFolder()
    {
        return PluginFiles::getDataFolder ("Insert Sets", setsOverride());
    }

    juce::File InsertSets::getFile (const juce::String& name)
    {
        // Characters not allowed in file names are removed, so "A:B" and "AB" share the file
        // "AB.varninserts". The name as typed is kept inside the document, where getNames looks
        // first.
        return getFolder().getChildFile (juce::File::createLegalFileName (name.trim()) + setExtension);
    }

    juce::StringArray InsertSets::getNames()
    {
        juce::StringArray names;
        for (const auto& file : PluginFiles::listFiles (getFolder(), setExtension))
        {
            const auto name = JsonParser::parseFile (file)["name"];
            names.add (name.isString() && name.toString().isNotEmpty() ? name.toString() : file.getFileNameWithoutExtension());
        }
        names.sortNatural();
        return names;
    }

    bool InsertSets::save (const juce::var& inserts, const juce::String& name, juce::String& error, const juce::var& windows)
    {
        const auto trimmed = name.trim();
        if (trimmed.isEmpty())
        {
            error = tr ("The set needs a name.");
            return false;
        }

        auto* set = new juce::DynamicObject();
        // The var takes ownership at once, so the object is freed on every way out of the method.
        const juce::var document (set);
        set->setProperty ("name", trimmed);
        set->setProperty ("saved", juce::Time::getCurrentTime().toISO8601 (true));
        set->setProperty ("inserts", inserts);
        if (! windows.isVoid())
            set->setProperty ("windows", windows);

        const auto file = getFile (trimmed);
        // The folder is created first because getFolder doesn't do so; the file is written just
        // when that succeeded.
        if (! file.getParentDirectory().createDirectory() || ! writeJson (file, document))
        {
            error = tr ("Varn couldn't save the set in {0}.", file.getParentDirectory().getFullPathName());
            return false;
        }
        return true;
    }

    juce::var InsertSets::load (const juce::String& name)
    {
        const auto inserts = JsonParser::parseFile (getFile (name))["inserts"];
        // Anything but an array is turned into void, so callers needn't check the type of a
        // hand-edited file.
        return inserts.isArray() ? inserts : juce::var();
    }

    juce::var InsertSets::loadWindows (const juce::String& name)
    {
        return JsonParser::parseFile (getFile (name))["windows"];
    }

    bool InsertSets::remove (const juce::String& name)
    {
        return PluginFiles::moveToTrash (getFile (name));
    }

    void InsertSets::setRootForTesting (const juce::File& folder)
    {
        setsOverride() = folder;
    }

    //==============================================================================
    juce::File KeptInserts::getFile (const juce::File& audioFile)
    {
        return PluginFiles::getDataFolder ("Inserts", keptOverride()).getChildFile (PluginFiles::getHashName (audioFile, ".json"));
    }

    void KeptInserts::keep (const juce::File& audioFile, const juce::var& setup)
    {
        const auto target = getFile (audioFile);
        // InsertChain::getSetup gives void for a chain that holds nothing, so keeping the setup of
        // an emptied chain removes the old file instead of leaving it to come back.
        if (setup.isVoid())
        {
            target.deleteFile();
            return;
        }

        auto* kept = new juce::DynamicObject();
        const juce::var document (kept);
        // The full path is stored because the file name holds a hash, from which load couldn't
        // tell whose setup it is.
        kept->setProperty ("file", audioFile.getFullPathName());
        kept->setProperty ("inserts", setup);

        if (target.getParentDirectory().createDirectory())
            writeJson (target, document);
    }

    juce::var KeptInserts::load (const juce::File& audioFile)
    {
        if (audioFile.getFullPathName().isEmpty())
            return {};

        const auto kept = JsonParser::parseFile (getFile (audioFile));
        // Two paths could share a hash, so the stored path must match before the setup is handed
        // out. The type check also turns down a "file" value that merely converts to the same
        // text.
        if (kept["file"].toString() != audioFile.getFullPathName() || ! kept["file"].isString())
            return {};
        return kept["inserts"];
    }

    void KeptInserts::setRootForTesting (const juce::File& folder)
    {
        keptOverride() = folder;
    }
}
