/*
 * Computes both outputs as weighted sums of both inputs. update() folds mode, levels, pans and
 * output gain into four weights, named by source and destination, and process() applies them. No
 * audio is remembered from sample to sample, so there is nothing to reset and cutting a block into
 * pieces doesn't change the result.
 */
#include "effects/ports/MdaPlugin.h"
#include "effects/ports/PortMath.h"

namespace varn
{
    namespace
    {
        using namespace portmath;

        /** A 2 x 2 matrix between left/right and mid/side forms, with width, level and pan of
            the mid and side parts. */
        class Image final : public MdaPlugin
        {
        public:
            Image() : MdaPlugin ("mda Image", "Spatial", createLayout(), {}) {}

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
            {
                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (choice ("mode", "Mode", { "SM to LR", "MS to LR", "LR to LR", "LR to MS" }, 2));
                layout.add (number ("sWidth", "Side Width", -200.0f, 200.0f, 100.0f, "%", 0));
                layout.add (number ("sPan", "Side Pan", -100.0f, 100.0f, 0.0f, "%", 0));
                layout.add (number ("mLevel", "Mid Level", -200.0f, 200.0f, 100.0f, "%", 0));
                layout.add (number ("mPan", "Mid Pan", -100.0f, 100.0f, 0.0f, "%", 0));
                layout.add (number ("output", "Output", -20.0f, 20.0f, 0.0f, "dB", 1));
                return layout;
            }

        private:
            enum { mode, sWidth, sPan, mLevel, mPan, output };

            void update() override
            {
                auto w = raw (sWidth) / 100.0f;
                // Splits the part into a left share of 2 - s and a right share of s, which add up
                // to 2: +50 % gives 0.5 and 1.5.
                auto s = 1.0f + raw (sPan) / 100.0f;
                auto m = raw (mLevel) / 100.0f;
                auto p = 1.0f + raw (mPan) / 100.0f;
                auto g = dbGain (raw (output));
                // Half gain for the modes fed with left and right, because forming mid or side
                // combines two channels.
                auto h = g / 2.0f;

                switch (index (mode))
                {
                    case 0:
                        // The left input carries the side and the right input the mid. Default
                        // settings give mid + side on the left and mid - side on the right.
                        l2l = (2.0f - s) * w * g;  r2l = (2.0f - p) * m * g;
                        l2r = -s * w * g;          r2r = p * m * g;
                        break;
                    case 1:
                        // The same weights as in case 0, with the two inputs exchanged.
                        l2l = (2.0f - p) * m * g;  r2l = (2.0f - s) * w * g;
                        l2r = p * m * g;           r2r = -s * w * g;
                        break;
                    case 2:
                        // Splits into mid and side and recombines in one matrix. Defaults leave
                        // the signal unchanged; width 0 makes all four weights 0.5, width 200 %
                        // gives 1.5 and -0.5, and -100 % swaps the channels.
                        l2l = h * (m * (2.0f - p) + w * (2.0f - s));
                        r2l = h * (m * (2.0f - p) - w * (2.0f - s));
                        l2r = h * (m * p - w * s);
                        r2r = h * (m * p + w * s);
                        break;
                    default:
                        // Side Width and Mid Level play no part here: s weighs the two inputs
                        // against each other, p the two outputs.
                        l2l = h * (2.0f - p) * (2.0f - s);  r2l = h * (2.0f - p) * s;
                        l2r = -h * p * (2.0f - s);          r2r = h * p * s;
                        break;
                }
            }

            void resetState() override {}

            void process (float* left, float* right, int n) override
            {
                // In vector operations over stretches of the block, the left input kept aside.
                constexpr int stretch = 256;
                float original[stretch];
                for (int start = 0; start < n; start += stretch)
                {
                    auto m = std::min (stretch, n - start);
                    auto* l = left + start;
                    auto* r = right + start;
                    juce::FloatVectorOperations::copy (original, l, m);
                    // The order matters: l is finished while r still holds its input, and r then
                    // takes its share of the left from the copy, since l has been overwritten.
                    juce::FloatVectorOperations::copyWithMultiply (l, original, l2l, m);
                    juce::FloatVectorOperations::addWithMultiply (l, r, r2l, m);
                    juce::FloatVectorOperations::multiply (r, r2r, m);
                    juce::FloatVectorOperations::addWithMultiply (r, original, l2r, m);
                }
            }

            float l2l = 1.0f, r2l = 0.0f, l2r = 0.0f, r2r = 1.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaImage()
    {
        return std::make_unique<Image>();
    }
}
