/*
 * Shows a document's facts as rows of caption and value, with editable tempo, beats per bar, first
 * beat and key below them. The section's refresh turns the facts into text in items; painting,
 * layout and preferred height all work from that list, so its length sets where the fields start.
 * The rows are a copy and change only when that refresh runs again. Edits go the other way, from a
 * field to the document, after which the fields alone are refreshed.
 */
#include "views/inspector/FileSection.h"

#include "app/AppContext.h"
#include "document/Localization.h"

namespace varn
{
    namespace
    {
        constexpr int rowHeight = 18;

        // Cue, loop and sampler entries belong to the markers and the sampler, not to the facts;
        // the file readers also note where the metadata came from and the channel layout's
        // mask, which are no tags of the file.
        bool isHiddenMetadata (const juce::String& key)
        {
            // Prefixes match in any case and whatever follows them, so "cue0Label" is hidden. The
            // full names further down must match exactly, case included.
            for (const char* prefix : { "Cue", "Loop", "Marker", "NumCue", "Num" })
                if (key.startsWithIgnoreCase (prefix))
                    return true;
            if (key.containsIgnoreCase ("Smpl"))
                return true;
            for (const char* name : { "MidiUnityNote", "Manufacturer", "Product", "SamplePeriod", "MidiPitchFraction",
                                      "SmpteFormat", "SmpteOffset", "SamplerData", "MetaDataSource", "ChannelMask" })
                if (key == name)
                    return true;
            return false;
        }

        juce::String formatName (const juce::String& format)
        {
            if (format.isEmpty())
                return tr ("Not saved yet");
            // The search runs on a lower-case copy but the cut is made in the original, which
            // keeps its capitals: "WAV file" becomes "WAV". A name without " file" is returned
            // whole.
            const auto cut = format.toLowerCase().lastIndexOf (" file");
            return cut >= 0 ? format.substring (0, cut) : format;
        }

        // Zero or less means no tempo and gives an empty text, so the field shows its "Not set"
        // hint. apply compares against this same text to tell whether the user typed something.
        juce::String tempoText (double tempo)
        {
            if (tempo <= 0.0)
                return {};
            auto text = juce::String (tempo, 1);
            // Zeros and the point are trimmed in two steps: "120.0" becomes "120." and then "120".
            // Trimming both characters in one step would go on to eat the zero of 120.
            if (text.containsChar ('.'))
                text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
            return text;
        }

        juce::String rateText (double rate)
        {
            return rate == std::floor (rate) ? juce::String ((juce::int64) rate) : juce::String (rate);
        }

        // Seconds to three decimals, so the text can be coarser than the sample position: sample
        // 1000 at 48000 Hz shows as "0.021", which would read back as sample 1008.
        juce::String firstBeatText (juce::int64 firstBeat, double rate)
        {
            return juce::String (rate > 0.0 ? (double) firstBeat / rate : 0.0, 3);
        }
    }

    Inspector::FileSection::FileSection (Inspector& owner, AppContext& c, Document& d)
        : Section ("File"), tempoFields (owner, d), context (c), document (d)
    {
        addAndMakeVisible (tempoFields);
        refresh();
    }

    // Rebuilds every row, then lays out again, because the number of rows varies: Folder and Size
    // need a file, Tracks needs extra tracks, and tags differ from file to file. The Length text
    // follows context.timeUnit, so a new unit shows only after another call.
    void Inspector::FileSection::refresh()
    {
        const auto state = document.getState();
        const auto& audio = state->audio;
        const auto& settings = document.fileSettings;

        items.clear();
        items.emplace_back (tr ("Name"), document.getDisplayName());
        if (const auto& file = document.getFile(); file != juce::File())
        {
            items.emplace_back (tr ("Folder"), file.getParentDirectory().getFullPathName());
            items.emplace_back (tr ("Size"), juce::File::descriptionOfSizeInBytes (file.getSize()));
        }
        items.emplace_back (tr ("Format"), formatName (settings.format));
        items.emplace_back (tr ("Bit depth"), tr ("{0}-bit", settings.bitDepth));
        items.emplace_back (tr ("Sample rate"), rateText (audio.getSampleRate()) + " Hz");
        const auto channels = audio.getNumChannels();
        items.emplace_back (tr ("Channels"), channels == 1 ? tr ("Mono") : channels == 2 ? tr ("Stereo") : juce::String (channels));
        items.emplace_back (tr ("Length"), TimeFormat::toString (audio.getLength(), audio.getSampleRate(), context.timeUnit));
        items.emplace_back (tr ("Samples"), juce::String (audio.getLength()));
        // The document's main audio counts as a track besides those in the list, so two entries
        // show as 3.
        if (! state->tracks.empty())
            items.emplace_back (tr ("Tracks"), juce::String ((int) state->tracks.size() + 1));
        items.emplace_back (tr ("Markers"),
                            tr ("{0}, {1}", trCount ((int64) state->markers.markers.size(), "{0} marker", "{0} markers"),
                                trCount ((int64) state->markers.regions.size(), "{0} region", "{0} regions")));

        const auto& keys = settings.metadata.getAllKeys();
        const auto& values = settings.metadata.getAllValues();
        // Keys and values are parallel arrays, paired by index. Tags with a blank value get no
        // row.
        for (int i = 0; i < keys.size(); ++i)
        {
            const auto value = values[i].trim();
            if (value.isNotEmpty() && ! isHiddenMetadata (keys[i]))
                items.emplace_back (keys[i], value);
        }

        tempoFields.refresh();
        resized();
        repaint();
    }

    // Beyond the rows, 150 covers the 6 px gap and the 108 px of fields that resized sets out, and
    // leaves 36 for the space around the content. Eight rows give 144 + 150 = 294.
    int Inspector::FileSection::getPreferredHeight() const
    {
        return rowHeight * (int) items.size() + 150;
    }

    void Inspector::FileSection::paint (juce::Graphics& g)
    {
        Section::paint (g);
        // A floating section draws its rows even while it is marked collapsed.
        if (collapsed && ! floating)
            return;

        auto area = getContentArea();
        g.setFont (juce::Font (12.0f));
        for (const auto& [caption, value] : items)
        {
            auto row = takeRow (area, rowHeight);
            // Once the area is used up no later row can fit either, so drawing stops.
            if (row.isEmpty())
                break;
            g.setColour (labelColour);
            g.drawText (caption, takeLeft (row, 74, 6), juce::Justification::centredRight, true);
            g.setColour (textColour);
            g.drawFittedText (value, row, juce::Justification::centredLeft, 1, 0.8f);
        }
    }

    void Inspector::FileSection::resized()
    {
        auto area = getContentArea();
        takeRow (area, rowHeight * (int) items.size() + 6);
        // Four rows of 24 with three gaps of 4 make 108; the gap after the last row is not needed.
        tempoFields.setBounds (takeRow (area, 108));
    }

    //==============================================================================
    Inspector::FileSection::TempoFields::TempoFields (Inspector& o, Document& d) : owner (o), document (d)
    {
        const std::pair<juce::Label*, juce::String> captions[] = {
            { &tempoLabel, tr ("Tempo (BPM)") }, { &beatsLabel, tr ("Beats/Bar") },
            { &firstBeatLabel, tr ("First Beat (s)") }, { &keyLabel, tr ("Key") } };
        for (const auto& [label, text] : captions)
        {
            label->setText (text, juce::dontSendNotification);
            label->setFont (juce::Font (12.0f));
            label->setColour (juce::Label::textColourId, labelColour);
            label->setJustificationType (juce::Justification::centredRight);
            addAndMakeVisible (*label);
        }

        for (auto* field : { &tempoField, &beatsField, &firstBeatField })
        {
            styleEditor (*field);
            field->setInputRestrictions (6, "0123456789.");
            field->onReturnKey = [this] { apply(); };
            field->onFocusLost = [this] { apply(); };
            addAndMakeVisible (*field);
        }
        tempoField.setTextToShowWhenEmpty (tr ("Not set"), labelColour);
        firstBeatField.setTooltip (tr ("Where the beats start, in seconds (Analyze finds the music's first beat)"));

        styleEditor (keyField);
        keyField.setInputRestrictions (24);
        keyField.setTextToShowWhenEmpty (tr ("Not known"), labelColour);
        keyField.setTooltip (tr ("The music's key, e.g. A major (found with the tempo, or type it)"));
        // The key is committed apart from the other three fields, since setTempo does not take it.
        // The lambda holds only this, so both handlers can keep their own copy.
        const auto commitKey = [this]
        {
            document.setKey (keyField.getText());
            refresh();
        };
        keyField.onReturnKey = commitKey;
        keyField.onFocusLost = commitKey;
        addAndMakeVisible (keyField);

        analyzeButton.setButtonText (tr ("Analyze"));
        analyzeButton.setTooltip (tr ("Finds the tempo from the beat (the selection's, or the first minute's)"));
        analyzeButton.setMouseClickGrabsKeyboardFocus (false);
        analyzeButton.onClick = [this]
        {
            if (owner.onAnalyzeTempo)
                owner.onAnalyzeTempo();
            refresh();
        };
        addAndMakeVisible (analyzeButton);
    }

    void Inspector::FileSection::TempoFields::refresh()
    {
        const auto state = document.getState();
        const auto rate = state->audio.getSampleRate();
        const auto setField = [] (juce::TextEditor& field, const juce::String& text)
        {
            // A field with the focus is left alone, so a refresh never replaces text while it is
            // being typed.
            if (! field.hasKeyboardFocus (true))
                field.setText (text, juce::dontSendNotification);
        };
        setField (tempoField, tempoText (state->tempo));
        setField (beatsField, juce::String (state->beatsPerBar));
        setField (firstBeatField, firstBeatText (state->firstBeat, rate));
        setField (keyField, state->key);
    }

    // Runs on Return and on loss of focus in any of the three number fields, and always sends all
    // three values. Merely tabbing through must therefore not alter what the user left untouched.
    void Inspector::FileSection::TempoFields::apply()
    {
        const auto state = document.getState();
        const auto rate = state->audio.getSampleRate();

        // A field still showing what refresh wrote keeps the exact value behind its rounding.
        const auto tempoTyped = tempoField.getText().trim();
        // With a tempo of 123.456 the field shows "123.5"; left so, 123.456 is kept. A cleared
        // field reads as 0, which is passed on as the tempo.
        const auto tempo = tempoTyped == tempoText (state->tempo) ? state->tempo : tempoTyped.getDoubleValue();
        const auto beatsTyped = beatsField.getText().getIntValue();
        // Blank or zero beats keep the current count, and a fraction is cut off: "3.5" reads as 3.
        const auto beats = beatsTyped > 0 ? beatsTyped : state->beatsPerBar;
        const auto beatTyped = firstBeatField.getText().trim();
        auto firstBeat = state->firstBeat;
        // Unlike the tempo, a blank first beat keeps the old position. Typed seconds are rounded
        // to the nearest sample: "0.5" at 44100 Hz gives 22050.
        if (beatTyped.isNotEmpty() && beatTyped != firstBeatText (state->firstBeat, rate))
            firstBeat = (int64) std::llround (beatTyped.getDoubleValue() * rate);

        document.setTempo (tempo, beats, firstBeat);
        refresh();
    }

    void Inspector::FileSection::TempoFields::resized()
    {
        auto area = getLocalBounds();
        // The number is the field's width in pixels; 0 marks the tempo row, whose field fills what
        // the Analyze button leaves. Captions use the same 74 + 6 column as paint, so they line up
        // with the rows above.
        const std::tuple<juce::Label*, juce::Component*, int> rows[] = {
            { &tempoLabel, &tempoField, 0 }, { &beatsLabel, &beatsField, 60 },
            { &firstBeatLabel, &firstBeatField, 80 }, { &keyLabel, &keyField, 120 } };
        for (const auto& [label, field, width] : rows)
        {
            auto row = Section::takeRow (area, 24, 4);
            label->setBounds (Section::takeLeft (row, 74, 6));
            if (width == 0)
            {
                analyzeButton.setBounds (Section::takeRight (row, 74, 6));
                field->setBounds (row);
            }
            else
            {
                field->setBounds (Section::takeLeft (row, width));
            }
        }
    }
}
