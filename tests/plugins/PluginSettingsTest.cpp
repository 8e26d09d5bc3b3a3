/*
 * Checks how PluginSettings finds a processor's parameters by name, sets them from text, refuses
 * text it can't read and writes values back as text. The tests run against Settings, a silent
 * processor whose parameters cover labelled numbers, a ratio, a switch, a choice and two awkward
 * converters. Table rows each get a fresh Settings, so no row sees a value left by another. The
 * last test closes the loop by feeding what getChanged lists into set on a second processor and
 * comparing the two.
 */
#include "plugins/PluginSettings.h"

#include "SilentProcessor.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // Builds a float parameter with a continuous range. An empty `show` gives one decimal (2.5
        // shows as "2.5"), and an empty `parse` leaves JUCE's own text conversion in place. The
        // raw pointer must go to addParameter, which takes ownership.
        juce::AudioParameterFloat* number (const char* id, const char* name, float lo, float hi, float def, const char* label,
                                           std::function<float (const juce::String&)> parse = {},
                                           std::function<juce::String (float, int)> show = {})
        {
            // The expected texts below, such as "-18.0 dB", depend on this single decimal, and so
            // does the tolerance in SetsNumbersFromLooseTexts.
            auto attributes = juce::AudioParameterFloatAttributes().withLabel (label)
                                  .withStringFromValueFunction (show ? show : [] (float v, int) { return juce::String (v, 1); });
            if (parse)
                attributes = attributes.withValueFromStringFunction (parse);
            return new juce::AudioParameterFloat ({ id, 1 }, name, { lo, hi }, def, attributes);
        }

        // The order of registration matters: the tests expect it in the search for a name, in the
        // list of settings in the refusal message, in getChanged and in the lines of describe.
        struct Settings final : test::SilentProcessor<>
        {
            Settings() : SilentProcessor ("Settings")
            {
                addParameter (freq = number ("freq", "Low-Cut Freq.", 20.0f, 20000.0f, 100.0f, "Hz"));
                // Equals "Low-Cut Freq." once case, spaces and punctuation are ignored. It must
                // stay behind that parameter, because the search is expected to return the first
                // of the two.
                addParameter (number ("freq2", "LOW CUT FREQ", 20.0f, 20000.0f, 100.0f, "Hz"));
                addParameter (gain = number ("gain", "Gain", -100.0f, 12.0f, 0.0f, "dB"));
                addParameter (ratio = number ("ratio", "Ratio", 1.0f, 20.0f, 2.0f, ":1"));
                addParameter (sw = new juce::AudioParameterBool ({ "switch", 1 }, "Switch", false));
                // Three choices lie at the normalised values 0, 0.5 and 1, which is how the tests
                // below name them.
                addParameter (mode = new juce::AudioParameterChoice ({ "mode", 1 }, "Mode", juce::StringArray { "Clean", "Warm", "Hot" }, 0));
                // Parses every text as 0, though its texts are numbers: only the search finds values.
                addParameter (broken = number ("broken", "Broken", 0.0f, 100.0f, 0.0f, "", [] (const juce::String&) { return 0.0f; }));
                // Shows no numbers at all.
                addParameter (texture = number ("texture", "Texture", 0.0f, 1.0f, 0.0f, "", {},
                                                [] (float, int) { return juce::String ("smooth"); }));
            }


            // These only point at parameters the processor owns, so they are valid no longer than
            // the Settings object.
            juce::AudioParameterFloat *freq, *gain, *ratio, *broken, *texture;
            juce::AudioParameterBool* sw;
            juce::AudioParameterChoice* mode;
        };
    }

    TEST (PluginSettings, FindsParametersByLooseNames)
    {
        Settings s;
        EXPECT_EQ (PluginSettings::find (s, "low cut freq"), s.freq);
        EXPECT_EQ (PluginSettings::find (s, "LOWCUT-FREQ"), s.freq); // the first of two alike
        EXPECT_EQ (PluginSettings::find (s, "gain!"), s.gain);
        // A name that matches nothing gives null, not the nearest parameter.
        EXPECT_EQ (PluginSettings::find (s, "volume"), nullptr);
    }

    TEST (PluginSettings, SetsNumbersFromLooseTexts)
    {
        struct Case { const char* name; const char* text; float expected; };
        const Case cases[] = {
            { "Gain", "-6 dB", -6.0f },
            { "Gain", "  \"+3.5\" ", 3.5f },
            { "Gain", "-200", -100.0f },        // past the end: the end that shows -100
            { "Gain", "40 dB", 12.0f },
            { "Low-Cut Freq.", "2.5k", 2500.0f },
            { "Low-Cut Freq.", "2500 Hz", 2500.0f },
            { "Low-Cut Freq.", "1.2 KHz", 1200.0f },
            { "Ratio", "4:1", 4.0f },
            { "Ratio", "4", 4.0f },
            { "Ratio", "1:2", 1.0f },           // 0.5, below the range
            { "Ratio", "10 : 4", 2.5f },
            { "Broken", "42", 42.0f },          // found by bisection of the shown texts
            { "Broken", "-5", 0.0f },
            { "Texture", "0.3", 0.3f },         // no numbers to compare: the parser's value stays
        };
        for (const auto& c : cases)
        {
            Settings s;
            juce::String error;
            // ASSERT rather than EXPECT, so a refused text ends the test here with its message.
            ASSERT_TRUE (PluginSettings::set (s, c.name, c.text, error)) << c.name << " " << c.text << ": " << error;
            auto* p = dynamic_cast<juce::AudioParameterFloat*> (PluginSettings::find (s, c.name));
            // Half a step of the one-decimal display is 0.05, so a value found through its shown
            // text can be that far off; 0.051 leaves a little slack. Large values get 0.5 %
            // instead: 2500 may be off by 12.5.
            EXPECT_NEAR (p->get(), c.expected, juce::jmax (0.051f, std::abs (c.expected) * 0.005f)) << c.name << " " << c.text;
        }
    }

    TEST (PluginSettings, SetsChoicesAndSwitchesByName)
    {
        struct Case { const char* name; const char* text; float expected; };
        const Case cases[] = {
            { "Switch", "yes", 1.0f }, { "Switch", "On", 1.0f }, { "Switch", "0", 0.0f }, { "Switch", "FALSE", 0.0f },
            { "Mode", "warm", 0.5f }, { "Mode", "\"Hot\"", 1.0f }, { "Mode", "clean", 0.0f },
        };
        for (const auto& c : cases)
        {
            Settings s;
            // Starts the switch at the opposite of the expected value, so a set that did nothing
            // would fail: "FALSE" has to bring it from 1 down to 0.
            s.sw->setValueNotifyingHost (1.0f - c.expected);
            juce::String error;
            ASSERT_TRUE (PluginSettings::set (s, c.name, c.text, error)) << error;
            // An exact comparison works here because 0, 0.5 and 1 have exact float forms.
            EXPECT_EQ (PluginSettings::find (s, c.name)->getValue(), c.expected) << c.name << " " << c.text;
        }
    }

    TEST (PluginSettings, RefusesWhatItCannotReadAndChangesNothing)
    {
        struct Case { const char* name; const char* text; const char* message; };
        const Case cases[] = {
            { "Ratio", "4:0", "\"Ratio\" needs a ratio such as 4:1 or 1:2, not \"4:0\"." },
            { "Ratio", "4:x", "\"Ratio\" needs a ratio such as 4:1 or 1:2, not \"4:x\"." },
            { "Switch", "maybe", "\"Switch\" is one of Off, On, not \"maybe\"." },
            { "Mode", "cold", "\"Mode\" is one of Clean, Warm, Hot, not \"cold\"." },
            { "Gain", "loud", "\"Gain\" needs a number, not \"loud\"." },
            { "Gain", "-.", "\"Gain\" needs a number, not \"-.\"." },
            { "Drive", "3", "\"Settings\" has no setting \"Drive\". Its settings are \"Low-Cut Freq.\", \"LOW CUT FREQ\", "
                            "\"Gain\", \"Ratio\", \"Switch\", \"Mode\", \"Broken\", \"Texture\"." },
        };
        for (const auto& c : cases)
        {
            Settings s;
            juce::String error;
            EXPECT_FALSE (PluginSettings::set (s, c.name, c.text, error));
            EXPECT_EQ (error, c.message);
            // With every parameter at its default in a new Settings, an empty list shows that the
            // refused text moved none of them.
            EXPECT_TRUE (PluginSettings::getChanged (s).empty()) << c.text;
        }
    }

    TEST (PluginSettings, WritesListsAndDescribesValues)
    {
        Settings s;
        // Starts as true so that the first call has to clear it; the call for the mode then has to
        // set it again.
        bool choice = true;
        // write takes a normalised value, hence the conversion: 4 in the range 1 to 20 is 3/19,
        // about 0.158. The label ":1" follows the number directly, while "dB" comes after a space.
        EXPECT_EQ (PluginSettings::write (*s.ratio, s.ratio->convertTo0to1 (4.0f), choice), "4.0:1");
        EXPECT_FALSE (choice);
        EXPECT_EQ (PluginSettings::write (*s.gain, s.gain->convertTo0to1 (-18.0f), choice), "-18.0 dB");
        EXPECT_EQ (PluginSettings::write (*s.mode, 0.5f, choice), "Warm");
        EXPECT_TRUE (choice);

        // Still empty after the calls above, so write only formats the value it is given and
        // leaves the parameter alone.
        EXPECT_TRUE (PluginSettings::getChanged (s).empty());
        juce::String error;
        ASSERT_TRUE (PluginSettings::set (s, "mode", "hot", error));
        ASSERT_TRUE (PluginSettings::set (s, "gain", "-3", error));
        // The list follows the order of the parameters, not that of the calls: Mode was set first
        // but comes after Gain. The choice is in quotes, which set has to accept in the loop
        // below.
        EXPECT_EQ (PluginSettings::getChanged (s), (PluginSettings::Changes { { "Gain", "-3.0 dB" }, { "Mode", "\"Hot\"" } }));

        // What getChanged lists sets the same values again.
        Settings other;
        for (const auto& [name, text] : PluginSettings::getChanged (s))
            ASSERT_TRUE (PluginSettings::set (other, name, text, error)) << error;
        EXPECT_EQ (PluginSettings::getChanged (other), PluginSettings::getChanged (s));

        const auto lines = juce::StringArray::fromLines (PluginSettings::describe (s));
        // One line for each of the eight parameters, in order of registration, which puts Gain at
        // index 2 and Mode at index 5.
        ASSERT_EQ (lines.size(), 8);
        EXPECT_EQ (lines[2], "\"Gain\": -3.0 dB (-100.0 dB to 12.0 dB; default 0.0 dB)");
        EXPECT_EQ (lines[5], "\"Mode\": Hot (one of Clean, Warm, Hot)");
    }
}
