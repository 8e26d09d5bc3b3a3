/*
 * Builds the script language's vocabulary from hand-written tables and the process registry, as
 * sectioned entries, a flat list of example lines and a plain-text reference. Text for processes
 * is generated from their descriptions at call time, so a newly registered one reaches the
 * examples and the reference without an edit here. The reference is printed from the catalogue and
 * relies on its sort to give a section one heading. The tables are function-local statics, handed
 * out by reference and copied before anything is appended. The remaining functions work on parsed
 * steps: two scan them for work that needs a transcript or the separation tool, and one drops a
 * denoise setting the user's request gives no ground for.
 */
#include "processing/ProcessRegistry.h"
#include "script/Script.h"

#include <algorithm>

namespace varn
{
    namespace
    {
        using Entry = Script::CatalogueEntry;

        // Section, title and example line of the commands written by hand. The order of the rows
        // matters twice: a section's first row places that section in the catalogue, and in the
        // sections named by orderedSections the rows keep this order. The early Denoise row
        // therefore puts Repair third, ahead of Parts, although the other Repair rows come much
        // later.
        const std::vector<Entry>& fixedEntries()
        {
            static const std::vector<Entry> entries {
                { "Selection", "Select All", "select all" },
                { "Selection", "Select None", "select none" },
                { "Selection", "Select the First...", "select the first 3 s" },
                { "Selection", "Select the Last...", "select the last 3 s" },
                { "Selection", "Select a Range", "select 0:00 to 0:03" },
                { "Selection", "Select a Region", "select region \"Name\"" },
                { "Selection", "Go to the Start", "go to 0:00" },
                { "Selection", "Go to the End", "go to end" },
                { "Selection", "Go to a Time", "go to 0:10" },
                { "Selection", "Go to a Marker", "go to marker \"Name\"" },
                { "Selection", "Select a Share of the Length", "select 10% of length to 20% of length" },
                { "Words", "Select a Word", "select the word \"Name\"" },
                { "Words", "Go to a Word", "go to the word \"Name\"" },
                { "Words", "Marker at a Word", "marker at the word \"Name\"" },
                { "Words", "Markers at Every Word", "markers at every word \"Name\"" },
                { "Words", "Region on a Word", "region on the word \"Name\"" },
                { "Words", "Regions on Every Word", "regions on every word \"Name\"" },
                { "Words", "Delete Every Word", "delete every word \"Name\"" },
                { "Words", "Silence Every Word", "silence every word \"Name\"" },
                { "Words", "Delete the Filler Words", "delete every filler word" },
                { "Words", "Silence the Filler Words", "silence every filler word" },
                { "Words", "Remove a Part at Every Word", "remove vocals on every word \"Name\"" },
                { "Repair", "Denoise (AI)", "denoise" },
                { "Parts", "Remove the Vocals", "remove vocals" },
                { "Parts", "Keep Only the Vocals", "keep only vocals" },
                { "Parts", "Remove the Drums", "remove drums" },
                { "Parts", "Keep Only the Drums", "keep only drums" },
                { "Parts", "Remove the Bass", "remove bass" },
                { "Parts", "Remove the Guitar", "remove guitar" },
                { "Parts", "Remove the Piano", "remove piano" },
                { "Tracks", "Select a Track", "select track \"Name\"" },
                { "Tracks", "Select the Main Track", "select track 1" },
                { "Tracks", "Select All Tracks", "select all tracks" },
                { "Tracks", "Select No Tracks", "select no tracks" },
                { "Tracks", "Separate into Stems", "separate into stems" },
                { "Tracks", "Select a Channel", "select channel \"Name\"" },
                { "Tracks", "Select Channels", "select channels 1, 2" },
                { "Tracks", "Set Volume...", "set volume to 0 dB" },
                { "Tracks", "Set Pan...", "set pan to center" },
                { "Tracks", "Volume Curve", "volume curve 0:00 0 dB, 0:05 -6 dB" },
                { "Tracks", "Pan Curve", "pan curve 0:00 center, 0:05 30% left" },
                { "Tracks", "Clear the Volume Curve", "clear volume curve" },
                { "Tracks", "Clear the Pan Curve", "clear pan curve" },
                { "Inserts", "Put a Plug-In in an Insert", "insert 1 \"Brimtone-6\", \"Band 3 Gain\" -3 dB" },
                { "Inserts", "Change an Insert's Settings", "set insert 1 \"Band 3 Gain\" -3 dB" },
                { "Inserts", "Automate an Insert's Setting", "insert 1 curve \"Band 3 Gain\" 0:00 0 dB, 0:05 -3 dB" },
                { "Inserts", "Clear an Insert's Curves", "clear insert 1 curves" },
                { "Inserts", "Bypass an Insert", "bypass insert 1" },
                { "Inserts", "Stop Bypassing an Insert", "unbypass insert 1" },
                { "Inserts", "Remove an Insert", "remove insert 1" },
                { "Edit", "Cut", "cut" },
                { "Edit", "Copy", "copy" },
                { "Edit", "Paste", "paste" },
                { "Edit", "Delete", "delete" },
                { "Edit", "Crop", "crop" },
                { "Edit", "Silence", "silence" },
                { "Edit", "Insert Silence...", "insert silence 1 s" },
                { "Edit", "Mix...", "mix 50%" },
                { "Edit", "Voiceover Ducking...", "voiceover ducking depth -18 dB" },
                { "Tracks", "Duck Under Another", "duck channel 2 under channel 1" },
                { "Tracks", "Add a Track from a File", "add track from \"Name\"" },
                { "Edit", "Undo", "undo" },
                { "Markers & Loops", "New Marker", "marker" },
                { "Markers & Loops", "New Marker at a Time", "marker at 0:10 \"Name\"" },
                { "Markers & Loops", "Markers Every...", "markers every 10 s" },
                { "Markers & Loops", "New Region", "region \"Name\"" },
                { "Markers & Loops", "New Region at Times", "region 0:10 to 0:20 \"Name\"" },
                { "Markers & Loops", "Loop This Selection", "loop" },
                { "Markers & Loops", "Crossfade Loop...", "crossfade loop 50 ms, end into start, straight" },
                { "Analysis", "Find Peak", "find peak" },
                { "Analysis", "Guess Tempo", "guess tempo" },
                { "Repair", "Repair Click", "repair click" },
                { "Repair", "Repair Clicks...", "repair clicks amount 25%" },
                { "Repair", "Strip Silence...", "strip silence below -50 dB, shortest 500 ms, keep 100 ms" },
                { "Repair", "Fix Plosives", "fix plosives" },
                { "Repair", "Fix Sibilance", "fix sibilance" },
                { "Repair", "Remove Hum", "remove hum" },
                { "Repair", "Silence Damaged Audio", "silence damaged audio" },
                { "Repair", "Fix All Problems", "fix all problems" },
                { "Format", "Convert Sample Rate...", "convert sample rate to 44100" },
                { "Format", "Modify Sample Rate...", "modify sample rate to 44100" },
                { "Format", "Convert to Mono", "convert to mono" },
                { "Format", "Convert to Stereo", "convert to stereo" },
                { "Format", "Mix Down Tracks", "mix down tracks" },
            };
            return entries;
        }

        // Sections whose rows getCatalogue leaves in the order they were added; a section missing
        // here is sorted by title. The order of the names in this list has no effect, as it is
        // just asked whether it contains one. The spelling must match the rows' section text
        // exactly, case included.
        const juce::StringArray& orderedSections()
        {
            static const juce::StringArray sections { "Selection", "Words", "Parts", "Tracks", "Edit", "Markers & Loops" };
            return sections;
        }

        // Lines with typical values filled in, which getExamples puts first. They can show more
        // than the generated lines, which stop after a process's first setting: "normalize rms to
        // -18 dB, ceiling -1 dB" carries two.
        const juce::StringArray& fixedExamples()
        {
            static const juce::StringArray lines {
                "select 0:00 to 0:03", "select all", "select the first 3 seconds", "select region \"Chorus\"", "go to 1:10",
                "go to marker \"Verse\"", "marker at 1:10 \"Verse\"", "region 0:10 to 0:20 \"Intro\"", "loop 0:10 to 0:20",
                "fade in", "fade out equal power", "normalize to -1 dB", "normalize to 90%",
                "normalize rms to -18 dB, ceiling -1 dB", "gain +3 dB", "insert silence 2 seconds", "mix 50%",
                "convert sample rate to 44100", "modify sample rate to 22050", "repair clicks amount 25%",
                "strip silence below -50 dB, shortest 500 ms, keep 100 ms", "crossfade loop 50 ms, equal power",
                "threshold markers above -24 dB, gap 200 ms", "define tracks below -50 dB, silence 2 s, shortest 10 s",
                "markers every 1 beat at 120 bpm", "regions from markers", "nudge markers by -50 ms",
                "rename markers \"Take #\" from 1", "delete except audio", "open \"~/Music/take.wav\"",
                "save as \"~/Music/take edit.wav\" wav 24-bit", "save as project \"~/Music/Song.varn\""
            };
            return lines;
        }

        // Ids for which getExamples generates no line. An id added here takes that process out of
        // the suggestions unless fixedExamples has a line for it, so the two lists change
        // together.
        bool coveredByFixedExamples (const juce::String& id)
        {
            return id == "GAIN" || id == "NORM" || id == "FAIN" || id == "FAOU" || id == "NRMS";
        }

        // The cleaned name of a choice from its stored value, a number that counts from 0.
        // Rounding comes before the clamp: with three choices, 1.9999 gives the third, and so does
        // 7. The choices must not be empty, which the callers test first, because the clamp's
        // upper bound would then fall below its lower one.
        juce::String choiceText (const ParameterSpec& spec, double index)
        {
            return scriptdetail::clean (spec.choices[juce::jlimit (0, spec.choices.size() - 1, (int) std::lround (index))]);
        }

        // One setting as the reference prints it: the name, the choices or the range in brackets
        // with the default, and a condition when the setting depends on another. A numeric one
        // might read "threshold (-60 dB to 0 dB; default -24 dB)". The info must be the process
        // that owns the spec, since the condition is looked up among its parameters.
        juce::String describeParameter (const ProcessInfo& info, const ParameterSpec& spec)
        {
            using scriptdetail::withUnit;
            auto text = scriptdetail::parameterName (spec);
            if (! spec.choices.isEmpty())
            {
                juce::StringArray choices;
                for (const auto& choice : spec.choices)
                    choices.add (scriptdetail::clean (choice));
                // Long lists are the user's impulses: a few names show the model what fits.
                if (choices.size() > 12)
                {
                    // A list of 13 becomes the first 8 names and the closing phrase, 9 items; a
                    // list of 12 is printed whole. The second argument is a count, larger than
                    // what is left after index 8, and JUCE trims it to the end.
                    choices.removeRange (8, choices.size());
                    choices.add ("... or another of the installed impulses' names");
                }
                // The default comes from the spec and not from the shortened list, so a default at
                // index 10 is still named.
                text << " (" << choices.joinIntoString ("|") << "; default " << choiceText (spec, spec.defaultValue) << ")";
            }
            else
            {
                text << " (" << withUnit (spec.minimum, spec.unit) << " to " << withUnit (spec.maximum, spec.unit)
                     << "; default " << withUnit (spec.defaultValue, spec.unit)
                     << (spec.isCurve ? "; can change along the selection" : "") << ")";
            }

            // The condition is written id=index: "mode=1" prints the second choice of the
            // parameter whose id is "mode".
            if (spec.shownWhen.containsChar ('='))
            {
                const auto key = spec.shownWhen.upToFirstOccurrenceOf ("=", false, false);
                const auto n = spec.shownWhen.fromFirstOccurrenceOf ("=", false, false).getIntValue();
                // No note is added when no parameter has that id or the index lies outside its
                // choices. A numeric parameter has no choices, so a condition on one prints
                // nothing.
                for (const auto& other : info.parameters)
                    if (other.id == key && n >= 0 && other.choices.size() > n)
                        text << " [only when " << scriptdetail::parameterName (other) << " is " << scriptdetail::clean (other.choices[n]) << "]";
            }
            return text;
        }

        // Fragments that keptToRequest takes as talk of music. They are found anywhere in the
        // request, so "mix" also matches "remix". New ones must be in lower case, because the
        // request is lowered before the search.
        const juce::StringArray& musicWords()
        {
            static const juce::StringArray words { "music", "song", "mix", "band", "instrument", "album", "melody", "chorus" };
            return words;
        }
    }

    //==============================================================================
    const juce::StringArray& scriptdetail::getSimpleCommands()
    {
        // Built once, on first use, which C++ guards against concurrent callers; the reference
        // stays valid for the rest of the program. getExamples appends these lines too, so a
        // command added here also becomes a possible suggestion.
        static const juce::StringArray commands { "cut", "copy", "paste", "delete", "crop", "silence", "undo", "redo",
                                                  "repair click", "find peak", "guess tempo", "fix plosives", "fix sibilance",
                                                  "fix all problems", "remove hum", "silence damaged audio", "convert to mono",
                                                  "convert to stereo", "mix down tracks", "save", "close" };
        return commands;
    }

    // Starts from the hand-written rows, adds one for a process that is open to scripts, then
    // sorts. The example is the line for the process's default values, and a process for which
    // lineFor gives an empty line is left out, so no generated example is one that fails to read
    // back.
    std::vector<Script::CatalogueEntry> Script::getCatalogue (const ProcessRegistry& registry)
    {
        // A copy, because the rows are a shared static and the loop below appends to the list.
        auto entries = fixedEntries();
        for (const auto& info : registry.getDescriptions())
            if (info.inScripts)
                if (const auto line = lineFor (info, info.getDefaultParams(), registry); line.isNotEmpty())
                    entries.push_back ({ info.category, info.title, line });

        // A section ranks by where it first occurs, with the hand-written rows ahead of the
        // registry's. A process category the table lacks therefore comes after the table's
        // sections, in registry order.
        juce::StringArray sections;
        for (const auto& entry : entries)
            sections.addIfNotAlreadyThere (entry.section);

        // The sort must be stable: rows that compare as equal keep the order they were added in,
        // and that is how the hand-written order survives.
        std::stable_sort (entries.begin(), entries.end(), [&sections] (const Entry& a, const Entry& b)
        {
            const auto sa = sections.indexOf (a.section), sb = sections.indexOf (b.section);
            if (sa != sb)
                return sa < sb;
            // False both ways round makes two rows of such a section equal, so generated rows stay
            // behind the hand-written ones.
            if (orderedSections().contains (a.section))
                return false;
            // Natural order compares runs of digits as numbers, so a title ending in 2 comes
            // before one ending in 10.
            return a.title.compareNatural (b.title) < 0;
        });
        return entries;
    }

    // The lines come in three runs: the fixed examples, the commands that are a whole line, and
    // one generated line for a process the fixed examples do not cover.
    juce::StringArray Script::getExamples (const ProcessRegistry& registry)
    {
        auto lines = fixedExamples();
        lines.addArray (scriptdetail::getSimpleCommands());
        for (const auto& info : registry.getDescriptions())
        {
            if (coveredByFixedExamples (info.id))
                continue;
            // The generated line is the name with the first setting at its default. A process
            // named "compressor" whose first setting is a threshold of -24 dB gives "compressor
            // threshold -24 dB"; one without parameters gives its bare name.
            auto line = scriptdetail::processName (info);
            if (! info.parameters.empty())
            {
                const auto& first = info.parameters.front();
                line << " " << scriptdetail::parameterName (first) << " "
                     << (first.choices.isEmpty() ? scriptdetail::withUnit (first.defaultValue, first.unit) : choiceText (first, first.defaultValue));
            }
            // Processes can share a name in scripts, and a repeated line would add nothing to a
            // search for the nearest text.
            lines.addIfNotAlreadyThere (line);
        }
        return lines;
    }

    // Prints the catalogue's examples under their section headings, then a second list with the
    // settings of the registered processes. The second list does not look at inScripts, so it can
    // name a process that the first part leaves out.
    juce::String Script::getReference (const ProcessRegistry& registry)
    {
        juce::String text;
        juce::String section;
        // Needed beside the section text: a first section with an empty name would equal the empty
        // start value and get no heading.
        bool first = true;
        for (const auto& entry : getCatalogue (registry))
        {
            // A heading is printed where the section changes, so this depends on getCatalogue
            // keeping the rows of a section together.
            if (first || entry.section != section)
            {
                if (! first)
                    text << "\n";
                text << entry.section << ":\n";
                section = entry.section;
                first = false;
            }
            text << "  " << entry.example << "\n";
        }

        text << "\nProcess settings (written after the name, separated by commas, e.g. "
                "\"compressor threshold -24 dB, ratio 3, knee soft\"; any left out are their defaults):\n";
        for (const auto& info : registry.getDescriptions())
        {
            juce::StringArray settings;
            for (const auto& spec : info.parameters)
                settings.add (describeParameter (info, spec));
            text << "  " << scriptdetail::processName (info) << ": "
                 << (settings.isEmpty() ? juce::String ("no settings") : settings.joinIntoString (", ")) << "\n";
        }
        return text;
    }

    //==============================================================================
    bool Script::needsTranscript (const std::vector<ScriptStep>& steps)
    {
        // The presence of the key decides, whatever its value; an empty script needs nothing. A
        // step that finds spoken words under another key has to be added here to be counted.
        return std::any_of (steps.begin(), steps.end(), [] (const ScriptStep& s)
                            { return s.params.contains ("word") || s.params.contains ("onWord"); });
    }

    bool Script::needsDemucs (const std::vector<ScriptStep>& steps)
    {
        // The action alone decides, so a denoise step counts whatever its settings. These names
        // must stay equal to the action texts the parser gives its steps.
        return std::any_of (steps.begin(), steps.end(), [] (const ScriptStep& s)
                            { return s.action == "stem" || s.action == "separate stems" || s.action == "denoise"; });
    }

    // Works on its own copy of the steps and returns it. With the request "clean up my interview",
    // a denoise step loses its music material; with "clean up this song" the steps come back
    // untouched.
    std::vector<ScriptStep> Script::keptToRequest (std::vector<ScriptStep> steps, const juce::String& request)
    {
        const auto lower = request.toLowerCase();
        for (const auto& word : musicWords())
            if (lower.contains (word))
                return steps;
        // Another material stays as it is, and so do steps with other actions. A step without the
        // setting reads as empty text here and is passed over.
        for (auto& step : steps)
            if (step.action == "denoise" && step.params["material"].toString() == "music")
                step.params.remove ("material");
        return steps;
    }
}
