#include "plugins/KnownPlugins.h"

#include "SanitizerBuild.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        juce::PluginDescription plugin (const juce::String& name, const juce::String& format, const juce::String& file, int uid)
        {
            juce::PluginDescription d;
            d.name = name;
            d.descriptiveName = name + " (stereo)";
            d.pluginFormatName = format;
            d.category = "Fx|Delay";
            d.manufacturerName = "Maker";
            d.version = "1.2.3";
            d.fileOrIdentifier = file;
            d.uniqueId = uid;
            d.deprecatedUid = uid ^ 0x5a5a;
            d.lastFileModTime = juce::Time (1700000000123);
            d.lastInfoUpdateTime = juce::Time (1700000999456);
            d.numInputChannels = 2;
            d.numOutputChannels = 6;
            return d;
        }

        // Each entry as the class library writes it: everything it keeps of a plug-in.
        juce::StringArray entriesOf (const juce::Array<juce::PluginDescription>& types)
        {
            juce::StringArray entries;
            for (const auto& t : types)
                entries.add (t.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
            return entries;
        }
    }

    TEST (KnownPlugins, ReadsWhatTheClassLibraryWritesAsItsOwnReaderDoes)
    {
        juce::KnownPluginList written;
        auto shell = plugin (juce::CharPointer_UTF8 ("Sp\xC3\xA4t & \"Hall\" <2>"), "VST3",
                             juce::CharPointer_UTF8 ("/usr/lib/vst3/Hall \xE2\x99\xAB.vst3"), 0x7fffffff);
        shell.hasSharedContainer = true;
        shell.hasARAExtension = true;
        auto organ = plugin ("Organ", "LV2", "urn:example:organ#mono", (int) 0x80000001);
        organ.isInstrument = true;
        organ.descriptiveName = {};
        auto plain = plugin ("Plain", "VST3", "/usr/lib/vst3/Plain.vst3", 0);
        plain.deprecatedUid = -1;
        for (const auto& d : { shell, organ, plain })
            written.addType (d);
        written.addToBlacklist ("/usr/lib/vst3/Crashes.vst3");
        written.addToBlacklist ("urn:example:hangs");

        // A later entry of the same plug-in (file and ids) replaces the earlier one; a failed
        // file named twice is kept once.
        auto updated = organ;
        updated.version = "2.0";
        auto xml = written.createXml();
        xml->addChildElement (updated.createXml().release());
        xml->createNewChildElement ("BLACKLISTED")->setAttribute ("id", "urn:example:hangs");
        const auto text = xml->toString();   // laid out over several lines, as the properties file writes it

        juce::KnownPluginList theirs, ours;
        theirs.recreateFromXml (*juce::parseXML (text));
        KnownPlugins::restore (ours, text);

        auto expected = entriesOf (theirs.getTypes());
        auto actual = entriesOf (ours.getTypes());
        // Ours keeps the order they were written in, the updated entry in the first one's place;
        // theirs puts each at the front.
        EXPECT_EQ (actual, entriesOf ({ plain, updated, shell }));
        expected.sort (false);
        actual.sort (false);
        EXPECT_EQ (actual, expected);
        EXPECT_EQ (ours.getBlacklistedFiles(), juce::StringArray ({ "/usr/lib/vst3/Crashes.vst3", "urn:example:hangs" }));

        // Anything but the list clears it.
        for (const auto* other : { "", "<OTHER><PLUGIN name=\"x\"/></OTHER>", "<KNOWNPLUGINS><PLUGIN" })
        {
            juce::KnownPluginList list;
            list.addType (shell);
            KnownPlugins::restore (list, other);
            EXPECT_EQ (list.getNumTypes(), 0) << other;
        }
    }

    TEST (KnownPlugins, AHundredThousandEntriesAreReadInWellUnderASecond)
    {
        // The class library's reader took minutes for a fifth of this.
        juce::MemoryOutputStream out;
        out << "<KNOWNPLUGINS>";
        for (int i = 0; i < 100000; ++i)
            out << plugin ("Echo " + juce::String (i), i % 3 == 0 ? "LV2" : "VST3", "/usr/lib/vst3/Echo" + juce::String (i / 2) + ".vst3",
                           i).createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        out << "</KNOWNPLUGINS>";
        const auto text = out.toString();

        juce::KnownPluginList list;
        const auto start = test::threadCpuMs();
        KnownPlugins::restore (list, text);
        EXPECT_LT (test::threadCpuMs() - start, VARN_SANITIZED_BUILD ? 8000.0 : 800.0);
        ASSERT_EQ (list.getNumTypes(), 100000);
        EXPECT_EQ (list.getTypes()[99999].name, "Echo 99999");
    }
}
