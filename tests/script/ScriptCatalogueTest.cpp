/*
 * Checks what the script language tells about itself: the catalogue of titled entries, the
 * reference text, the example lines, and the form that edits a step's settings. Registries filled
 * with processes that are nothing but a description show how names, order and duplicates are
 * handled, while the built-in registry is held against a stored reference. With an empty registry
 * there are 84 catalogue entries and 53 examples, and the processes' own come after them. Other
 * cases use those two numbers as offsets, so adding a fixed entry means changing them there as
 * well. The form checks go round in a circle, from line to step to values and back to the line.
 */
#include "processing/AudioProcess.h"
#include "processing/ProcessRegistry.h"
#include "script/Script.h"

#include "StepBuilder.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using test::step;
        // A process that has only its description. Rendering reports failure, which doesn't matter
        // here because these cases read the information and never run the process.
        class DescribedProcess final : public AudioProcess
        {
        public:
            explicit DescribedProcess (ProcessInfo i) : info (std::move (i)) {}
            const ProcessInfo& getInfo() const override { return info; }
            bool render (const EditList&, const juce::NamedValueSet&, WorkspaceWriter&, const ProgressCallback&) override { return false; }

        private:
            ProcessInfo info;
        };

        // The registry takes a factory rather than an object. The lambda keeps its own copy of the
        // description, so it can make a new process whenever it's called, long after the argument
        // is gone.
        void add (ProcessRegistry& registry, ProcessInfo info)
        {
            registry.add ([info] { return std::unique_ptr<AudioProcess> (std::make_unique<DescribedProcess> (info)); });
        }

        // Starts from the built-in defaults and sets only the parameters. A case that needs
        // another field changed, such as inScripts, does so on the result before adding it.
        ProcessInfo process (const char* id, const char* title, const char* category, std::vector<ParameterSpec> parameters = {})
        {
            auto info = ProcessInfo::builtIn (id, title, category);
            info.parameters = std::move (parameters);
            return info;
        }

        /** The build folder: the test binaries sit in its "bin". */
        juce::File buildFolder()
        {
            return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getParentDirectory();
        }

        /** Where the checked-in files lie: ctest runs the cases in their source folder. */
        juce::File sourceFolder()
        {
            return juce::File::getCurrentWorkingDirectory();
        }

    }

    TEST (ScriptCatalogue, TheFixedEntriesInTheirSections)
    {
        const ProcessRegistry empty;
        const auto catalogue = Script::getCatalogue (empty);
        // Nothing is registered, so these are the fixed entries alone.
        ASSERT_EQ (catalogue.size(), 84u);

        juce::StringArray sections;
        // Notes a section only when it differs from the one before. A section whose entries were
        // split up would therefore appear twice in the joined text and fail the check.
        for (const auto& entry : catalogue)
            if (sections.isEmpty() || sections[sections.size() - 1] != entry.section)
                sections.add (entry.section);
        EXPECT_EQ (sections.joinIntoString ("|"), "Selection|Words|Repair|Parts|Tracks|Inserts|Edit|Markers & Loops|Analysis|Format");

        juce::StringArray tracks, edit;
        for (const auto& entry : catalogue)
        {
            if (entry.section == "Tracks")
                tracks.add (entry.title);
            if (entry.section == "Edit")
                edit.add (entry.title);
        }
        EXPECT_EQ (tracks.joinIntoString ("|"),
                   "Select a Track|Select the Main Track|Select All Tracks|Select No Tracks|Separate into Stems|Select a Channel|"
                   "Select Channels|Set Volume...|Set Pan...|Volume Curve|Pan Curve|Clear the Volume Curve|Clear the Pan Curve|"
                   "Duck Under Another|Add a Track from a File");
        EXPECT_EQ (edit.joinIntoString ("|"), "Cut|Copy|Paste|Delete|Crop|Silence|Insert Silence...|Mix...|Voiceover Ducking...|Undo");

        const auto reference = Script::getReference (empty);
        EXPECT_TRUE (reference.startsWith ("Selection:\n  select all\n"));
        // The text stops at the heading for the processes, because an empty registry has none to
        // list under it.
        EXPECT_TRUE (reference.endsWith ("any left out are their defaults):\n"));
        EXPECT_TRUE (reference.contains ("  select 10% of length to 20% of length\n\nWords:\n"));

        const auto examples = Script::getExamples (empty);
        // There are fewer examples than catalogue entries, so positions in the two lists don't
        // correspond. The three lines checked are the first, one in the middle and the last.
        EXPECT_EQ (examples.size(), 53);
        EXPECT_EQ (examples[0], "select 0:00 to 0:03");
        EXPECT_EQ (examples[32], "cut");
        EXPECT_EQ (examples[52], "close");
    }

    TEST (ScriptCatalogue, ProcessesJoinByCategoryAndTitle)
    {
        ProcessRegistry registry;
        add (registry, process ("GAIN", "Change Gain...", "Gain", { ParameterSpec::number ("gain", "Gain", "dB", -96, 24, 0, 0.1) }));
        // Registered before "Filter 2" on purpose: the catalogue has to put 2 ahead of 10, which
        // neither the order of registration nor a plain comparison of characters would do.
        add (registry, process ("FLTA", "Filter 10...", "Filters", { ParameterSpec::number ("cut", "Cutoff", "Hz", 20, 20000, 1000, 1) }));
        add (registry, process ("FLTB", "Filter 2", "Filters"));
        add (registry, process ("FLTC", "Filter 2", "Filters"));      // the same example line as the one before
        // Kept out of the catalogue, yet still described in the reference, as the checks below
        // show.
        auto hidden = process ("HIDE", "Hidden", "Hidden");
        hidden.inScripts = false;
        add (registry, hidden);
        add (registry, process ("NONE", "(AI)...", "Odd"));            // a title that cleans to nothing: no line reads back

        // Thirteen names are more than the reference spells out: it prints eight, then a note that
        // there are others. The default is given by index, so 2 means "Hall 3".
        juce::StringArray impulses;
        for (int i = 1; i <= 13; ++i)
            impulses.add ("Hall " + juce::String (i));
        add (registry, process ("CONV", "Convolve...", "Effects",
                                { ParameterSpec::choice ("impulse", "Impulse", impulses, 2),
                                  ParameterSpec::choice ("mode", "Mode", { "Plain", "Ducked" }),
                                  ParameterSpec::number ("duck", "Duck Depth", "dB", -30, 0, -6, 1).shownOnlyWhen ("mode=1") }));

        const auto catalogue = Script::getCatalogue (registry);
        juce::StringArray tail;
        // Begins five entries before the end of the 84 fixed ones, at index 79, so the joined text
        // shows both where the fixed part stops and how the processes follow it.
        for (auto it = catalogue.begin() + 84 - 5; it != catalogue.end(); ++it)
            tail.add (it->section + ":" + it->title);
        EXPECT_EQ (tail.joinIntoString ("|"),
                   "Format:Convert Sample Rate...|Format:Convert to Mono|Format:Convert to Stereo|Format:Mix Down Tracks|"
                   "Format:Modify Sample Rate...|Gain:Change Gain...|Filters:Filter 2|Filters:Filter 2|Filters:Filter 10...|"
                   "Effects:Convolve...");

        const auto reference = Script::getReference (registry);
        // The title "(AI)..." cleans to nothing, so its entry has an empty name before the colon.
        // It's missing from the catalogue but not from here.
        EXPECT_TRUE (reference.contains ("\n  : no settings\n"));
        EXPECT_TRUE (reference.contains ("  hidden: no settings\n"));
        // The condition "mode=1" refers to a choice by its index, and the reference turns it into
        // that choice's name, "ducked".
        EXPECT_TRUE (reference.contains ("  convolve: impulse (hall 1|hall 2|hall 3|hall 4|hall 5|hall 6|hall 7|hall 8|"
                                         "... or another of the installed impulses' names; default hall 3), "
                                         "mode (plain|ducked; default plain), duck depth (-30 dB to 0 dB; default -6 dB) [only when mode is ducked]\n"));
        EXPECT_TRUE (reference.contains ("  filter 10: cutoff (20 Hz to 20000 Hz; default 1000 Hz)\n"));

        const auto examples = Script::getExamples (registry);
        // Indices 0 to 52 are the fixed examples, so 53 is the first that comes from a process.
        // Here filter 10 comes before filter 2, as registered, and not in the catalogue's order.
        EXPECT_EQ (examples[53], "filter 10 cutoff 1000 Hz");
        EXPECT_EQ (examples[54], "filter 2");
        // Two processes give the line "filter 2", but it may appear only once; the search starts
        // after the first, at 55.
        EXPECT_EQ (examples.indexOf ("filter 2", false, 55), -1);
        // Change Gain gets no line of its own from its default of 0 dB, because the fixed examples
        // already show that process.
        EXPECT_FALSE (examples.contains ("change gain gain 0 dB"));
    }

    TEST (ScriptCatalogue, TheReferenceOfTheBuiltInProcesses)
    {
        const auto registry = ProcessRegistry::createWithBuiltIns();
        // The processes the fixed example lines cover give no line of their own.
        const auto examples = Script::getExamples (registry);
        for (const auto* id : { "GAIN", "NORM", "FAIN", "FAOU", "NRMS" })
        {
            // The space at the end keeps a longer word that merely begins with the same letters
            // from matching.
            const auto name = scriptdetail::processName (*registry.find (id)) + " ";
            for (int i = 53; i < examples.size(); ++i)
                EXPECT_FALSE (examples[i].startsWith (name)) << id << ": " << examples[i];
        }

        const auto reference = Script::getReference (registry);
        const auto golden = sourceFolder().getChildFile ("reference.txt");
        const auto written = buildFolder().getChildFile ("script-reference.txt");
        // Written before the comparison, so that after a mismatch the new text is already there to
        // copy over the stored one. The line ending is fixed to a plain newline, since the two are
        // compared character by character.
        written.replaceWithText (reference, false, false, "\n");
        EXPECT_EQ (reference, golden.loadFileAsString()) << "copy " << written.getFullPathName() << " over "
                                                         << golden.getFullPathName() << " when the change is meant";

        juce::String table;
        juce::String section;
        for (const auto& entry : Script::getCatalogue (registry))
        {
            // A heading is written whenever the section changes, with a blank line before each but
            // the first. This relies on the entries of a section standing together.
            if (entry.section != section)
                table << (section.isEmpty() ? "" : "\n") << entry.section << "\n";
            section = entry.section;
            table << "  " << entry.title << "    " << entry.example << "\n";
        }
        // This table is only written out for reading; nothing compares it with a stored copy.
        buildFolder().getChildFile ("script-catalogue.txt").replaceWithText (table, false, false, "\n");
    }

    TEST (ScriptCatalogue, ChecksBeforeAScriptRuns)
    {
        // Two steps that differ only in their material, so the checks below show that the
        // request's wording affects "music" but leaves "speech" alone.
        const auto denoise = step ("denoise", { { "material", "music" }, { "quality", false } });
        const auto speech = step ("denoise", { { "material", "speech" }, { "quality", false } });
        const auto material = [] (const std::vector<ScriptStep>& steps) { return steps[0].params["material"].toString(); };

        // "Music" stays when the request speaks of a song or a remix. A request that mentions only
        // hiss doesn't support it, so the setting is taken back there.
        EXPECT_EQ (material (Script::keptToRequest ({ denoise }, "Clean up this song")), "music");
        EXPECT_EQ (material (Script::keptToRequest ({ denoise }, "remix it cleaner")), "music");
        EXPECT_EQ (material (Script::keptToRequest ({ denoise }, "clean up the hiss")), "");
        EXPECT_EQ (material (Script::keptToRequest ({ speech }, "clean up the hiss")), "speech");

        EXPECT_TRUE (Script::needsDemucs ({ step ("denoise") }));
        // The step that needs Demucs comes second here, so the whole list has to be searched and
        // not just its first step.
        EXPECT_TRUE (Script::needsDemucs ({ step ("cut"), step ("separate stems") }));
        EXPECT_FALSE (Script::needsDemucs ({ step ("cut") }));
        // It's the setting that calls for a transcript and not the action: "onWord" on a normalize
        // and "word" on a delete both count, while a plain cut doesn't.
        EXPECT_TRUE (Script::needsTranscript ({ step ("normalize", { { "onWord", "um" } }) }));
        EXPECT_TRUE (Script::needsTranscript ({ step ("delete", { { "word", "" } }) }));
        EXPECT_FALSE (Script::needsTranscript ({ step ("cut") }));
        EXPECT_EQ (scriptdetail::getSimpleCommands().size(), 21);
    }

    TEST (ScriptForms, EveryStepWithSettingsGetsItsForm)
    {
        const auto registry = ProcessRegistry::createWithBuiltIns();
        // Turns a missing form into the text "none", so that steps with and without a form fit in
        // one table.
        const auto id = [&registry] (const ScriptStep& s)
        {
            const auto form = Script::getForm (s, registry);
            return form ? form->info.id : juce::String ("none");
        };

        struct Case { ScriptStep step; const char* id; };
        // The action alone doesn't decide the form. A marker with an interval gives MKEV, one with
        // beats and a tempo gives MKTP, and one with neither has no form; "select" goes by its
        // kind in the same way. A "process" step is looked up by the name it carries, and gives no
        // form if that process has no settings or doesn't exist.
        const Case cases[] {
            { step ("mix", { { "amount", 30.0 } }), "MIXC" },
            { step ("crossfade loop"), "XFLP" },
            { step ("normalize", { { "level", "-1 dB" } }), "NORM" },
            { step ("process", { { "process", "compressor" } }), "COMP" },
            { step ("marker", { { "interval", "10 s" } }), "MKEV" },
            { step ("marker", { { "beats", "1" }, { "bpm", "120" } }), "MKTP" },
            { step ("select", { { "kind", "first" }, { "length", "3 s" } }), "SELF" },
            { step ("select", { { "kind", "last" }, { "length", "3 s" } }), "SELL" },
            { step ("insert silence", { { "length", "1 s" } }), "INSS" },
            { step ("repair clicks"), "RCLK" },
            { step ("strip silence"), "STRP" },
            { step ("convert sample rate", { { "rate", 48000.0 } }), "CSRT" },
            { step ("modify sample rate", { { "rate", 48000.0 } }), "MSRT" },
            { step ("set volume", { { "level", "0 dB" } }), "VOLM" },
            { step ("set pan", { { "pan", "center" } }), "PANN" },
            { step ("voiceover ducking"), "DUCK" },
            { step ("threshold"), "THRS" },
            { step ("define tracks"), "DTRK" },
            { step ("nudge markers", { { "by", "10 ms" } }), "NUDG" },
            { step ("select", { { "kind", "all" } }), "none" },
            { step ("process", { { "process", "remove dc offset" } }), "none" },
            { step ("process", { { "process", "no such process" } }), "none" },
            { step ("cut"), "none" },
            { step ("marker"), "none" },
        };
        for (const auto& c : cases)
            EXPECT_EQ (id (c.step), juce::String (c.id)) << c.step.toText();

        // Of namesakes the first is the one the parser and the runner take: its form or none, never a later one's.
        ProcessRegistry shared;
        // "Echo" and "Echo..." both read as "echo". The first has no settings, so the right answer
        // is no form at all, even though the second could offer one.
        add (shared, process ("ECHA", "Echo", "Effects"));
        add (shared, process ("ECHB", "Echo...", "Effects", { ParameterSpec::number ("delay", "Delay", "ms", 1, 1000, 100, 1) }));
        // Here both namesakes have settings, so the id tells which one was taken.
        add (shared, process ("PADA", "Pad...", "Effects", { ParameterSpec::number ("amount", "Amount", "%", 0, 100, 50, 1) }));
        add (shared, process ("PADB", "Pad", "Effects", { ParameterSpec::number ("other", "Other", "%", 0, 100, 50, 1) }));
        EXPECT_FALSE (Script::getForm (step ("process", { { "process", "echo" } }), shared).has_value());
        const auto pad = Script::getForm (step ("process", { { "process", "pad" } }), shared);
        ASSERT_TRUE (pad.has_value());
        EXPECT_EQ (pad->info.id, "PADA");

        // Uses the form without checking that there is one, so pass it only steps that are known
        // to have one.
        const auto values = [&registry] (const ScriptStep& s) { return Script::getForm (s, registry)->fromStep (s); };
        auto norm = values (step ("normalize", { { "level", "-1 dB" } }));
        EXPECT_EQ ((int) norm["unit"], 0);
        EXPECT_EQ ((double) norm["level"], -1.0);
        // The unit decides which field holds the number: "-1 dB" gives unit 0 and fills level,
        // while "90%" gives unit 1 and fills percent. Writing the values back has to choose the
        // same field, which the line "normalize to 90%" confirms.
        norm = values (step ("normalize", { { "level", "90%" } }));
        EXPECT_EQ ((int) norm["unit"], 1);
        EXPECT_EQ ((double) norm["percent"], 90.0);
        EXPECT_EQ (Script::getForm (step ("normalize", { { "level", "90%" } }), registry)->toLine (norm), "normalize to 90%");

        const auto* compressor = registry.find ("COMP");
        ASSERT_NE (compressor, nullptr);
        // No values are passed, so the line is built without settings from the caller. It has to
        // parse again, and the form must then write the very same line.
        const auto line = Script::lineFor (*compressor, {}, registry);
        juce::String error;
        const auto parsed = Script::parseLine (line, registry, error);
        ASSERT_TRUE (parsed.has_value()) << line << ": " << error;
        // The form and scriptdetail::paramsFromStep each read the step, and they have to agree, or
        // the form would show other values than those read from the step elsewhere.
        EXPECT_EQ (values (*parsed), scriptdetail::paramsFromStep (*compressor, *parsed));
        EXPECT_EQ (Script::getForm (*parsed, registry)->toLine (values (*parsed)), line);

        // The same round trip with settings given in the line, so that values the user chose are
        // shown to survive it too. The result is compared with the step's own text, which is the
        // form a parsed line is written in, rather than with the typed line.
        const auto set = Script::parseLine ("compressor threshold -30 dB, ratio 6, knee hard", registry, error);
        ASSERT_TRUE (set.has_value()) << error;
        const auto read = values (*set);
        EXPECT_EQ (read, scriptdetail::paramsFromStep (*compressor, *set));
        EXPECT_EQ ((double) read["threshold"], -30.0);
        EXPECT_EQ (Script::getForm (*set, registry)->toLine (read), set->toText());

    }
}
