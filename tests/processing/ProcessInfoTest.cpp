/*
 * Checks how parameter descriptions turn into values: when a conditional parameter is shown, what
 * the default set contains, and how a value is read back as a number. The cases mix integers,
 * doubles and text because a parameter set can hold any of them.
 */
#include <gtest/gtest.h>

#include "processing/ProcessInfo.h"

using varn::ParameterSpec;

TEST (ParameterSpec, ShownWhenItsConditionHolds)
{
    struct Case { const char* condition; juce::NamedValueSet params; bool shown; };

    juce::NamedValueSet unitOne;
    unitOne.set ("unit", 1);
    juce::NamedValueSet unitText;
    // The same value as text, and below as a double; all three forms must satisfy "unit=1", so the
    // match cannot depend on the stored type.
    unitText.set ("unit", "1");
    juce::NamedValueSet unitDouble;
    unitDouble.set ("unit", 1.0);

    const Case cases[] = {
        { "", {}, true },
        { "unit=0", {}, true }, // a missing key reads as 0
        { "unit=1", {}, false },
        { "unit=1", unitOne, true },
        { "unit=0", unitOne, false },
        { "unit=1", unitText, true },
        { "unit=1", unitDouble, true },
        { "=0", unitOne, true },
    };

    for (const auto& c : cases)
    {
        ParameterSpec param;
        param.shownWhen = c.condition;
        EXPECT_EQ (param.isShown (c.params), c.shown) << c.condition;
    }
}

TEST (ProcessInfo, DefaultParamsHoldNumbersAndCurveText)
{
    varn::ProcessInfo info;
    ParameterSpec number, curve;
    number.id = "level";
    number.defaultValue = -3.0;
    curve.id = "gain";
    // No defaultValue is set for the curve: its default is the text of a flat curve, as checked
    // below.
    curve.isCurve = true;
    info.parameters = { number, curve };

    const auto params = info.getDefaultParams();
    ASSERT_EQ (params.size(), 2);
    EXPECT_EQ (params.getName (0).toString(), "level");
    EXPECT_TRUE (params["level"].isDouble());
    EXPECT_DOUBLE_EQ ((double) params["level"], -3.0);
    EXPECT_TRUE (params["gain"].isString());
    EXPECT_EQ (params["gain"].toString(), "0:0;1:0");
}

TEST (ProcessInfo, GetParamReadsNumbersWithADefault)
{
    juce::NamedValueSet params;
    // The number at the start of the text counts and the unit after it is ignored.
    params.set ("gain", "-18 dB");
    params.set ("shape", 2);

    EXPECT_DOUBLE_EQ (varn::getParam (params, "gain", 0.0), -18.0);
    EXPECT_DOUBLE_EQ (varn::getParam (params, "shape", 0.0), 2.0);
    // The fallback applies to a missing key; above, a fallback of 0.0 does not displace a stored
    // value.
    EXPECT_DOUBLE_EQ (varn::getParam (params, "missing", 4.5), 4.5);
}
