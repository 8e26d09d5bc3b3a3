/*
 * Turns a list of plug-in names into a text about the newest matching suite's presets. Control
 * passes through three calls: find picks the suite and its preset folder, read parses that
 * folder's XML files into a sorted list, and describe prints the list. describe needs read's
 * order, since it starts a heading wherever the category changes. No state is kept between calls,
 * and a failed step hands on an empty value that the next one accepts.
 */
#include "plugins/MasteringPresets.h"
#include "document/TextFromBytes.h"

#include "document/XmlParser.h"
#include "document/UserFolders.h"

namespace varn
{
    namespace
    {
        // "At any depth" walks follow links only where they make no cycle.
        constexpr auto followLinks = juce::File::FollowSymlinks::noCycles;

        // True as soon as the walk yields one XML file at any depth, so a large folder costs no
        // full scan. A path that is not a folder, the empty file included, gives false.
        bool holdsPresetFiles (const juce::File& folder)
        {
            if (! folder.isDirectory())
                return false;

            for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.xml", juce::File::findFiles, followLinks))
            {
                juce::ignoreUnused (entry);
                return true;
            }
            return false;
        }

        // Treats the second argument as a set of characters, not as a prefix: "::a" without ":"
        // becomes "a". Text made up only of such characters becomes empty.
        juce::String dropLeading (juce::String text, const juce::String& characters)
        {
            int i = 0;
            while (i < text.length() && characters.containsChar (text[i]))
                ++i;
            return text.substring (i);
        }

        // The caller must make sure that four bytes can be read. Each byte is widened to unsigned
        // before its shift, because a high byte shifted by 24 as a signed int could reach the sign
        // bit. The bytes 12, 1, 0, 0 give 12 + 256 = 268.
        juce::uint32 readLittleEndian32 (const juce::uint8* bytes)
        {
            return (juce::uint32) bytes[0] | ((juce::uint32) bytes[1] << 8) | ((juce::uint32) bytes[2] << 16)
                 | ((juce::uint32) bytes[3] << 24);
        }
    }

    // Cuts the name down from the front: maker, optional colon, product word, digits, and then the
    // edition must be all that is left. A rest of "11 Advanced" gives 11, while "11 Equalizer"
    // gives 0, which keeps the suite's single modules from passing as the suite.
    int MasteringPresets::getOzoneVersion (const juce::String& name)
    {
        auto rest = name.trim();
        if (rest.startsWithIgnoreCase ("iZotope"))
            rest = dropLeading (dropLeading (rest.substring (7).trimStart(), ":"), " \t\r\n").trimStart();

        if (! rest.startsWithIgnoreCase ("Ozone"))
            return 0;

        rest = rest.substring (5).trimStart();
        const auto digits = rest.initialSectionContainingOnly ("0123456789");
        const auto after = rest.substring (digits.length()).trim();

        // A name with an edition but no number has no version to compare, so it counts as no
        // suite.
        if (digits.isEmpty())
            return 0;

        for (auto edition : { "", "Elements", "Standard", "Advanced", "Pro" })
            if (after.equalsIgnoreCase (edition))
                return digits.getIntValue();

        return 0;
    }

    MasteringPresets::Suite MasteringPresets::find (const juce::StringArray& names, const juce::Array<juce::File>& roots)
    {
        Suite suite;
        // The strict comparison skips names that give 0 and keeps the first of several names with
        // the same version.
        for (const auto& name : names)
            if (const auto version = getOzoneVersion (name); version > suite.version)
            {
                suite.name = name;
                suite.version = version;
            }

        if (suite.version == 0)
            return {};

        const juce::String n (suite.version);
        const juce::StringArray candidates { "Ozone " + n, "Ozone" + n, "iZotope Ozone " + n, "Ozone " + n + " Advanced",
                                             "Ozone " + n + " Standard", "Ozone " + n + " Elements" };
        // The order decides: an earlier root wins over a later one, then an earlier spelling of
        // the folder name over a later one.
        for (const auto& root : roots)
            for (const auto& candidate : candidates)
            {
                const auto folder = root.getChildFile (candidate);
                // The inner folder is tried first because the outer test also looks at any depth
                // and would succeed for the same files. "Presets" would then become the first part
                // of their categories.
                if (holdsPresetFiles (folder.getChildFile ("Presets")))
                {
                    suite.folder = folder.getChildFile ("Presets");
                    return suite;
                }
                if (holdsPresetFiles (folder))
                {
                    suite.folder = folder;
                    return suite;
                }
            }

        // Name and version are kept without a folder: read then returns nothing, and describe can
        // still name the suite.
        return suite;
    }

    juce::Array<juce::File> MasteringPresets::getDefaultRoots()
    {
        return { UserFolders::getDataHome().getChildFile ("iZotope"),
                 juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("iZotope") };
    }

    juce::StringArray MasteringPresets::readModules (const juce::XmlElement& root)
    {
        // The first matching element in document order is used, and both loops end there.
        const juce::XmlElement* chain = nullptr;
        for (auto* global : root.getChildWithTagNameIterator ("Global"))
        {
            for (auto* extra : global->getChildWithTagNameIterator ("ExtraBytes"))
                if (extra->getStringAttribute ("ElementID") == "ElementChain")
                {
                    chain = extra;
                    break;
                }
            if (chain != nullptr)
                break;
        }
        if (chain == nullptr)
            return {};

        juce::MemoryOutputStream decoded;
        // A record has a header of five bytes, so shorter data cannot hold even one.
        if (! juce::Base64::convertFromBase64 (decoded, chain->getStringAttribute ("Data")) || decoded.getDataSize() < 5)
            return {};

        const auto* bytes = static_cast<const juce::uint8*> (decoded.getData());
        const auto size = decoded.getDataSize();
        juce::StringArray modules;

        // Each record is one byte that is skipped here, a length of four bytes, then the text. A
        // length of 9 at offset 0 puts the text at 5 and the next record at 14. The offset never
        // passes the size, so the unsigned subtraction cannot wrap; fewer than five bytes left
        // over are ignored.
        for (size_t offset = 0; size - offset >= 5;)
        {
            const auto length = (size_t) readLittleEndian32 (bytes + offset + 1);
            const auto text = offset + 5;
            // One bad length makes all later offsets meaningless, so the names read so far are
            // dropped too.
            if (length == 0 || length > size - text)
                return {};

            modules.add (textFromBytes (reinterpret_cast<const char*> (bytes + text), (int) length));
            offset = text + length;
        }
        return modules;
    }

    std::vector<MasteringPresets::Preset> MasteringPresets::read (const Suite& suite)
    {
        if (! suite.folder.isDirectory())
            return {};

        // A direct subfolder with "Global" in its name becomes the root. Files outside it are then
        // not read, and categories start below it.
        auto root = suite.folder;
        for (const auto& entry : juce::RangedDirectoryIterator (suite.folder, false, "*", juce::File::findDirectories, followLinks))
            if (entry.getFile().getFileName().containsIgnoreCase ("Global"))
                root = entry.getFile();

        std::vector<Preset> presets;
        for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*.xml", juce::File::findFiles, followLinks))
        {
            const auto file = entry.getFile();
            const auto xml = XmlParser::parseFile (file);
            // A file that does not parse is left out; the others are still read.
            if (xml == nullptr)
                continue;

            Preset preset;
            preset.description = xml->getStringAttribute ("Comments").trim();
            if (xml->getStringAttribute ("Comments").isEmpty())
                preset.description = xml->getStringAttribute ("Description").trim();

            // A file in root/Genre/Rock gets the category "Genre > Rock" with either path
            // separator. One directly in the root keeps an empty category.
            const auto folder = file.getParentDirectory();
            if (! folder.getFullPathName().equalsIgnoreCase (root.getFullPathName()))
                preset.category = folder.getRelativePathFrom (root).replaceCharacter ('\\', '/').replace ("/", " > ");

            preset.name = file.getFileNameWithoutExtension();
            preset.modules = readModules (*xml);
            presets.push_back (std::move (preset));
        }

        // The natural comparison ignores case and orders numbers by value, so "Loud 2" comes
        // before "Loud 10".
        std::sort (presets.begin(), presets.end(), [] (const Preset& a, const Preset& b)
        {
            if (const auto c = a.category.compareNatural (b.category, false); c != 0)
                return c < 0;
            return a.name.compareNatural (b.name, false) < 0;
        });
        return presets;
    }

    juce::String MasteringPresets::describe (const Suite& suite, const std::vector<Preset>& presets)
    {
        juce::String body;
        for (size_t i = 0; i < presets.size(); ++i)
        {
            const auto& preset = presets[i];
            // A new category gets a heading, with an empty line before all but the first.
            if (i == 0 || preset.category != presets[i - 1].category)
                body << (i == 0 ? "" : "\n") << (preset.category.isEmpty() ? juce::String ("(No category)") : preset.category) << ":\n";

            body << "  " << preset.name;
            if (preset.description.isNotEmpty())
                body << ": " << preset.description;
            if (! preset.modules.isEmpty())
                body << " [" << preset.modules.joinIntoString (", ") << "]";
            body << "\n";
        }

        // The body is empty only when the list is, so this answer also covers a suite whose folder
        // was not found.
        if (body.isEmpty())
            return suite.name + ": its presets can't be read here (this version keeps them where Varn doesn't look, "
                                "or in a form it can't read). Describe what to choose in general terms (a mastering "
                                "preset for the genre).";

        return suite.name + "'s presets (the user chooses one in its preset browser: the category, then the name; "
                            "each one's chain of modules, in order, in brackets, where it's known), "
             + juce::String ((int) presets.size()) + ":\n\n" + body;
    }
}
