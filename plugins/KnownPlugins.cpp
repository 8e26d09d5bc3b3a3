/*
 * Turns stored XML text into plug-in descriptions and failed files, then puts them straight into
 * the class library's list. XmlParser drives Reader element by element; Describer converts each
 * PLUGIN's attributes, and a hash index finds an earlier entry with the same identity without
 * searching the list. restore then replaces the list's private arrays through member pointers
 * obtained from the Reach templates, and announces the change once both are in place.
 */
#include "plugins/KnownPlugins.h"

#include "document/XmlParser.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace varn
{
    namespace
    {
        // The class library's list offers no way to take many entries at once, so its members
        // are reached: an explicit instantiation may name a private member, and the friend
        // it defines hands out the pointer to it.
        template <typename Tag, typename Tag::Type member>
        struct Reach
        {
            // Defined inside the template, so each instantiation supplies the body of the memberOf
            // that its tag declares.
            friend typename Tag::Type memberOf (Tag) { return member; }
        };

        // Each tag gives the exact type of one private member and declares memberOf, which
        // argument-dependent lookup finds from a call such as memberOf (Types()). If the library
        // changes a member's name or type, this stops compiling.
        struct Types     { using Type = juce::Array<juce::PluginDescription> juce::KnownPluginList::*; friend Type memberOf (Types); };
        struct Failed    { using Type = juce::StringArray juce::KnownPluginList::*;                     friend Type memberOf (Failed); };
        struct TypesLock { using Type = juce::CriticalSection juce::KnownPluginList::*;                 friend Type memberOf (TypesLock); };
    }

    // Access checks don't apply to the names in an explicit instantiation, which is what lets
    // these lines name private members. Each one brings the matching memberOf into being.
    template struct Reach<Types, &juce::KnownPluginList::types>;
    template struct Reach<Failed, &juce::KnownPluginList::blacklist>;
    template struct Reach<TypesLock, &juce::KnownPluginList::typesArrayLock>;

    namespace
    {
        /** What the class library's list counts as the same plug-in (PluginDescription::isDuplicateOf). */
        struct Identity
        {
            juce::String file;
            int deprecatedUid, uniqueId;

            // Compares the two numbers before the text, as they are cheaper. It must use the same
            // fields as IdentityHash, or equal entries could land in different buckets.
            bool operator== (const Identity& other) const
            {
                return deprecatedUid == other.deprecatedUid && uniqueId == other.uniqueId && file == other.file;
            }
        };

        struct IdentityHash
        {
            size_t operator() (const Identity& i) const noexcept
            {
                // The multiplication spreads uniqueId over the high bits; with a plain XOR, two
                // equal ids would cancel each other out. Going through uint32 stops a negative id
                // from filling the upper half with sign bits.
                return i.file.hash() ^ ((size_t) (juce::uint32) i.uniqueId * 0x9e3779b97f4a7c15ull) ^ (size_t) (juce::uint32) i.deprecatedUid;
            }
        };

        /** A PLUGIN element's attributes as PluginDescription::loadFromXml reads them. The few
            texts many entries share (formats, categories, makers) share one copy. */
        class Describer
        {
        public:
            // `attributes` alternates names and values and ends with a null name, hence the step
            // of two. Unknown names are ignored, and an absent attribute leaves the description's
            // default.
            juce::PluginDescription describe (const char** attributes)
            {
                juce::PluginDescription d;
                // Attributes can come in any order, so the fallback to the plain name waits until
                // the loop is over. The flag also keeps a descriptiveName that is present but
                // empty.
                bool namedDescriptively = false;
                const char* uniqueId = "0";

                for (auto** a = attributes; a[0] != nullptr; a += 2)
                {
                    const std::string_view key (a[0]);
                    const juce::CharPointer_UTF8 value (a[1]);

                    if (key == "name")                  d.name = juce::String (value);
                    else if (key == "descriptiveName")  { d.descriptiveName = juce::String (value); namedDescriptively = true; }
                    else if (key == "format")           d.pluginFormatName = shared (a[1]);
                    else if (key == "category")         d.category = shared (a[1]);
                    else if (key == "manufacturer")     d.manufacturerName = shared (a[1]);
                    else if (key == "version")          d.version = juce::String (value);
                    else if (key == "file")             d.fileOrIdentifier = juce::String (value);
                    else if (key == "isInstrument")     d.isInstrument = isTrue (a[1]);
                    else if (key == "fileTime")         d.lastFileModTime = juce::Time ((juce::int64) hex<juce::uint64> (value));
                    else if (key == "infoUpdateTime")   d.lastInfoUpdateTime = juce::Time ((juce::int64) hex<juce::uint64> (value));
                    else if (key == "numInputs")        d.numInputChannels = juce::CharacterFunctions::getIntValue<int> (value);
                    else if (key == "numOutputs")       d.numOutputChannels = juce::CharacterFunctions::getIntValue<int> (value);
                    else if (key == "isShell")          d.hasSharedContainer = isTrue (a[1]);
                    else if (key == "hasARAExtension")  d.hasARAExtension = isTrue (a[1]);
                    else if (key == "uid")              d.deprecatedUid = (int) hex<juce::uint32> (value);
                    else if (key == "uniqueId")         uniqueId = a[1];
                }

                if (! namedDescriptively)
                    d.descriptiveName = d.name;
                d.uniqueId = (int) hex<juce::uint32> (juce::CharPointer_UTF8 (uniqueId));
                return d;
            }

        private:
            std::unordered_map<std::string, juce::String> texts;

            // juce::String shares its buffer between copies, so each entry that takes a text from
            // here adds a reference, not a new allocation. The reference returned stays valid as
            // the map grows.
            const juce::String& shared (const char* text)
            {
                auto known = texts.find (text);
                if (known == texts.end())
                    known = texts.emplace (text, juce::String (juce::CharPointer_UTF8 (text))).first;
                return known->second;
            }

            template <typename Unsigned>
            static Unsigned hex (juce::CharPointer_UTF8 text)
            {
                // Parses into an unsigned type that the caller casts to a signed one, so ids with
                // the top bit set come through: "ffffffff" becomes 0xffffffff and then -1.
                return juce::CharacterFunctions::HexParser<Unsigned>::parse (text);
            }

            // The class library's XmlElement::getBoolAttribute.
            static bool isTrue (const char* text)
            {
                while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
                    ++text;
                // The test for the terminator is needed because strchr also finds the closing zero
                // of its string, which would make an empty value true. " yes" gives true; "0" and
                // "" give false.
                return *text != 0 && std::strchr ("1tyTY", *text) != nullptr;
            }
        };

        struct Reader final : XmlVisitor
        {
            juce::Array<juce::PluginDescription> types;
            juce::StringArray failed;

            bool opened (int depth, const char* name, const char** attributes, size_t) override
            {
                if (depth == 0)
                    return std::strcmp (name, "KNOWNPLUGINS") == 0;

                // Entries are the root's direct children; elements nested deeper add nothing.
                if (depth != 1)
                    return true;

                if (std::strcmp (name, "BLACKLISTED") == 0)
                {
                    juce::String id;
                    for (auto** a = attributes; a[0] != nullptr; a += 2)
                        if (std::strcmp (a[0], "id") == 0)
                            id = juce::String::fromUTF8 (a[1]);
                    // The set answers quickly whether the id was seen, while the array keeps the
                    // order of first appearance.
                    if (failedSeen.insert (id).second)
                        failed.add (id);
                }
                else if (std::strcmp (name, "PLUGIN") == 0)
                {
                    auto description = describer.describe (attributes);
                    // The key is copied from the description before that is moved away, and
                    // types.size() is the index a new entry is about to get. For A, B and then a
                    // repeat of A, the third finds index 0 and overwrites it, leaving the new A
                    // followed by B.
                    const auto [at, added] = indexOf.try_emplace ({ description.fileOrIdentifier, description.deprecatedUid,
                                                                    description.uniqueId }, types.size());
                    if (added)
                        types.add (std::move (description));
                    else
                        types.getReference (at->second) = std::move (description);
                }

                return true;
            }

        private:
            Describer describer;
            // Positions in `types`. They stay right because entries are appended or overwritten in
            // place, not removed or reordered.
            std::unordered_map<Identity, int, IdentityHash> indexOf;
            std::unordered_set<juce::String> failedSeen;
        };
    }

    KnownPlugins::Entries KnownPlugins::read (const juce::String& stored)
    {
        Reader reader;
        XmlParser::scanAccepted (stored.toRawUTF8(), stored.getNumBytesAsUTF8(), reader);
        return { std::move (reader.types), std::move (reader.failed) };
    }

    void KnownPlugins::restore (juce::KnownPluginList& list, Entries entries)
    {
        {
            // The list's own lock covers the swap of the types and is released before the
            // listeners are told.
            const juce::ScopedLock lock (list.*memberOf (TypesLock()));
            list.*memberOf (Types()) = std::move (entries.types);
        }
        list.*memberOf (Failed()) = std::move (entries.failed);
        // Sent after both arrays are replaced, so a listener doesn't find new types beside old
        // failed files.
        list.sendChangeMessage();
    }

    void KnownPlugins::restore (juce::KnownPluginList& list, const juce::String& stored)
    {
        restore (list, read (stored));
    }
}
