#include "FactoryRecipes.h"

#include "plugin/ParameterIds.h"
#include "presets/PresetFile.h"

#include <cmath>

namespace
{
using Curve = QuorvelProcessor::Curve;
using Steps = QuorvelProcessor::Steps;

enum Mode { tape, analog, digital };
enum Timing { straight, dotted, triplet };
enum Division { d64, d32, d16, d8, d4, d2, d1 };
enum EqType { bell, lowShelf, highShelf, lowCut, highCut, notch, bandPass, tilt };
enum Slope { s6, s12, s24, s48 };

constexpr float kSilentDb = -1000.0f;
constexpr int kMaxSettlingPasses = 8;
constexpr int kMaxSettlingSteps = 4096;

float gainOf (float dB)
{
    return dB <= kSilentDb ? 0.0f : juce::jlimit (0.0f, 1.0f, std::pow (10.0f, dB / 20.0f));
}

/** Levels in dB along the curve, straight between the given points (position 0 … 1, dB). */
Curve through (std::initializer_list<std::pair<float, float>> points)
{
    const std::vector<std::pair<float, float>> p (points);
    Curve c {};
    for (int j = 0; j < qv::kCurvePoints; ++j)
    {
        const float x = (float) j / (float) (qv::kCurvePoints - 1);
        size_t k = 0;
        while (k + 2 < p.size() && x > p[k + 1].first)
            ++k;
        const float span = std::max (1.0e-6f, p[k + 1].first - p[k].first);
        const float t = juce::jlimit (0.0f, 1.0f, (x - p[k].first) / span);
        c[(size_t) j] = gainOf (p[k].second + (p[k + 1].second - p[k].second) * t);
    }
    return c;
}

/** One level per repeat of a train of `repeats` (dB, kSilentDb for a gap), exact at every
    repeat whatever the curve's sampling: each point takes the level of the repeat nearest to it. */
Curve perRepeat (int repeats, const std::function<float (int)>& levelDb)
{
    Curve c {};
    for (int j = 0; j < qv::kCurvePoints; ++j)
    {
        const double position = (double) j / (qv::kCurvePoints - 1) * (repeats - 1);
        c[(size_t) j] = gainOf (levelDb ((int) std::lround (position)));
    }
    return c;
}

/** Pitch steps for the first repeats, 0 for the rest. */
Steps steps (std::initializer_list<int> first)
{
    Steps s {};
    size_t i = 0;
    for (const int v : first)
        s[i++] = v;
    return s;
}

Steps everyStep (int semitones)
{
    Steps s {};
    s.fill (semitones);
    return s;
}

/** Writes a recipe into an instance, by plain values as the editor shows them. */
class Sound
{
public:
    explicit Sound (QuorvelProcessor& processor) : p (processor) {}

    Sound& set (const juce::String& id, float plain)
    {
        auto* param = p.parameters().getParameter (id);
        jassert (param != nullptr);
        param->setValueNotifyingHost (param->convertTo0to1 (settled (*param, plain)));
        return *this;
    }

    /** The value nearest to `plain` that a state keeps as it is: a load turns the saved value
        into a normalised one and back, which on a logarithmic range can move its last bits, so
        that a preset saved again would no longer be the same text. */
    static float settled (const juce::RangedAudioParameter& param, float plain)
    {
        auto roundTrip = [&param] (float v) { return param.convertFrom0to1 (param.convertTo0to1 (v)); };
        const float start = param.convertTo0to1 (plain);
        for (int step = 0; step < kMaxSettlingSteps; ++step)
            for (const float direction : { 1.0f, -1.0f })
            {
                float normalised = start;
                for (int i = 0; i < step; ++i)
                    normalised = std::nextafter (normalised, direction * 2.0f);
                const float v = param.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised));
                if (roundTrip (v) == v)
                    return v;
            }
        jassertfalse;
        return plain;
    }

    Sound& mode (Mode m, float color = 0.0f) { return set (pid::mode, (float) m).set (pid::color, color); }

    /** Tempo-synced times on both channels (the time link is on in a new instance). */
    Sound& synced (Division division, Timing timing, int repeats)
    {
        return set (pid::sync, 1).set (pid::timing, (float) timing).both ("division", (float) division).both ("repeats", (float) repeats);
    }

    Sound& freeTime (float ms, int repeats) { return set (pid::sync, 0).both ("time", ms).both ("repeats", (float) repeats); }

    /** Each channel its own time, repeat count and shape. */
    Sound& unlinked() { return set (pid::linkTime, 0).set (pid::linkFeedback, 0).set (pid::linkShape, 0); }

    Sound& both (const juce::String& stem, float plain) { return set (stem + "L", plain).set (stem + "R", plain); }

    Sound& curve (const Curve& c, int channel = -1)
    {
        p.setCurve (c, channel);
        return *this;
    }

    Sound& pitch (const Steps& s, int channel = -1)
    {
        p.setPitch (s, channel);
        return *this;
    }

    Sound& band (int stage, int band, EqType type, float hz, float gainDb = 0.0f, float q = 0.71f, Slope slope = s24)
    {
        auto id = [&] (const char* suffix) { return QuorvelProcessor::eqParamId (stage, band - 1, suffix); };
        return set (id ("On"), 1).set (id ("Type"), (float) type).set (id ("Freq"), hz).set (id ("Gain"), gainDb).set (id ("Q"), q).set (id ("Slope"), (float) slope);
    }
    Sound& pre (int b, EqType type, float hz, float gainDb = 0.0f, float q = 0.71f, Slope slope = s24) { return band (0, b, type, hz, gainDb, q, slope); }
    Sound& post (int b, EqType type, float hz, float gainDb = 0.0f, float q = 0.71f, Slope slope = s24) { return band (1, b, type, hz, gainDb, q, slope); }

    /** Repeats that sit behind a mix: no mud below, no fizz above. */
    Sound& tidy (float lowHz, float highHz) { return post (1, lowCut, lowHz, 0.0f, 0.71f, s12).post (6, highCut, highHz, 0.0f, 0.71f, s12); }

private:
    QuorvelProcessor& p;
};

using FactoryRecipes::Recipe;

Recipe recipe (const char* name, const char* category, std::function<void (Sound&)> make)
{
    return { name, category, [make] (QuorvelProcessor& p) { Sound s (p); make (s); } };
}
} // namespace

namespace FactoryRecipes
{
std::vector<Recipe> all()
{
    return {
        // A new instance, to come back to.
        recipe ("Init", "Basic", [] (Sound&) {}),

        // Tape --------------------------------------------------------------------------------
        recipe ("Tape Slapback", "Tape", [] (Sound& s)
        {
            s.mode (tape, 15.0f).freeTime (105.0f, 2).set (pid::mix, 30.0f).set (pid::drive, 12.0f);
            s.curve (perRepeat (2, [] (int i) { return i == 0 ? -2.0f : -15.0f; }));
            s.tidy (120.0f, 5200.0f);
        }),
        recipe ("Warm Tape Echo", "Tape", [] (Sound& s)
        {
            s.mode (tape, 30.0f).synced (d4, straight, 8).set (pid::mix, 28.0f).set (pid::drive, 18.0f);
            s.curve (through ({ { 0.0f, -3.0f }, { 1.0f, -30.0f } }));
            s.tidy (90.0f, 7000.0f);
        }),
        recipe ("Worn Tape Loop", "Tape", [] (Sound& s)
        {
            s.mode (tape, 85.0f).freeTime (340.0f, 12).set (pid::mix, 33.0f).set (pid::drive, 40.0f);
            // Dips where the tape is creased.
            s.curve (perRepeat (12, [] (int i) { return -2.0f - 2.2f * (float) i - (i % 4 == 2 ? 9.0f : 0.0f); }));
            s.tidy (220.0f, 3600.0f);
        }),

        // Rhythmic ----------------------------------------------------------------------------
        recipe ("Dotted Ping-Pong", "Rhythmic", [] (Sound& s)
        {
            s.mode (analog, 10.0f).synced (d8, dotted, 9).set (pid::pingPong, 1).set (pid::mix, 30.0f);
            s.curve (through ({ { 0.0f, -2.0f }, { 1.0f, -32.0f } }));
            s.tidy (150.0f, 8000.0f);
        }),
        recipe ("Drawn Gaps", "Rhythmic", [] (Sound& s)
        {
            // Sixteenths with holes in them: a groove drawn into the repeats.
            static constexpr int pattern[] { 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 1 };
            s.mode (digital).synced (d16, straight, 16).set (pid::mix, 32.0f);
            s.curve (perRepeat (16, [] (int i) { return pattern[i] ? -3.0f - 1.4f * (float) i : kSilentDb; }));
            s.tidy (180.0f, 10000.0f);
        }),
        recipe ("Triplet Stutter", "Rhythmic", [] (Sound& s)
        {
            s.mode (digital, 20.0f).synced (d16, triplet, 12).set (pid::mix, 35.0f).set (pid::drive, 10.0f);
            s.curve (perRepeat (12, [] (int i) { return i % 3 == 2 ? kSilentDb : -1.0f - 2.0f * (float) (i / 3) * 2.0f; }));
            s.tidy (200.0f, 9000.0f);
        }),
        recipe ("Two Against Three", "Rhythmic", [] (Sound& s)
        {
            // Each side its own time and shape: 300 ms on the left against 450 ms on the right.
            s.mode (analog, 15.0f).unlinked().set (pid::sync, 0);
            s.set ("timeL", 300.0f).set ("repeatsL", 6).set ("timeR", 450.0f).set ("repeatsR", 4);
            s.curve (through ({ { 0.0f, -4.0f }, { 1.0f, -26.0f } }), 0).curve (through ({ { 0.0f, -6.0f }, { 1.0f, -24.0f } }), 1);
            s.set (pid::width, 140.0f).set (pid::mix, 30.0f);
            s.tidy (160.0f, 8000.0f);
        }),
        recipe ("Swell Echo", "Rhythmic", [] (Sound& s)
        {
            // The repeats grow out of the note before they fall away.
            s.mode (analog, 25.0f).synced (d8, straight, 10).set (pid::mix, 34.0f);
            s.curve (through ({ { 0.0f, -24.0f }, { 0.45f, -3.0f }, { 1.0f, -36.0f } }));
            s.tidy (140.0f, 7500.0f);
        }),

        // Pitch -------------------------------------------------------------------------------
        recipe ("Octave Cascade", "Pitch", [] (Sound& s)
        {
            s.mode (digital).synced (d8, dotted, 6).set (pid::mix, 28.0f);
            s.pitch (steps ({ 0, 12, 12, 24, 24, 24 }));
            s.curve (through ({ { 0.0f, -3.0f }, { 1.0f, -26.0f } }));
            s.tidy (250.0f, 9000.0f);
        }),
        recipe ("Fifths Ladder", "Pitch", [] (Sound& s)
        {
            // Each repeat a fifth above the one before.
            s.mode (digital).synced (d4, straight, 4).set (pid::stackPitch, 1).set (pid::mix, 27.0f);
            s.pitch (steps ({ 0, 7, 7, 7 }));
            s.curve (through ({ { 0.0f, -4.0f }, { 1.0f, -18.0f } }));
            s.tidy (200.0f, 8500.0f);
        }),
        recipe ("Pitch Fall", "Pitch", [] (Sound& s)
        {
            // A minor third down with every repeat, an octave in all.
            s.mode (digital).synced (d8, straight, 5).set (pid::stackPitch, 1).set (pid::mix, 30.0f);
            s.pitch (steps ({ 0, -3, -3, -3, -3 }));
            s.curve (through ({ { 0.0f, -2.0f }, { 1.0f, -18.0f } }));
            s.tidy (100.0f, 6000.0f);
        }),
        recipe ("Minor Arpeggio", "Pitch", [] (Sound& s)
        {
            s.mode (digital).synced (d8, triplet, 5).set (pid::mix, 28.0f);
            s.pitch (steps ({ 0, 3, 7, 12, 15 }));
            s.curve (through ({ { 0.0f, -3.0f }, { 1.0f, -20.0f } }));
            s.tidy (220.0f, 9000.0f);
        }),
        recipe ("Harmony Split", "Pitch", [] (Sound& s)
        {
            // A fifth above on the left, a fourth below on the right.
            s.mode (digital).synced (d8, dotted, 4).set (pid::linkShape, 0).set (pid::width, 170.0f).set (pid::mix, 26.0f);
            s.pitch (everyStep (7), 0).pitch (everyStep (-5), 1);
            s.curve (through ({ { 0.0f, -4.0f }, { 1.0f, -24.0f } }), 0).curve (through ({ { 0.0f, -5.0f }, { 1.0f, -25.0f } }), 1);
            s.tidy (200.0f, 8000.0f);
        }),

        // Space -------------------------------------------------------------------------------
        recipe ("Wide Imager Wash", "Space", [] (Sound& s)
        {
            s.mode (analog, 20.0f).synced (d4, triplet, 10).set (pid::imager, 1).set (pid::width, 200.0f).set (pid::mix, 35.0f);
            s.curve (through ({ { 0.0f, -12.0f }, { 0.3f, -5.0f }, { 1.0f, -42.0f } }));
            s.tidy (220.0f, 6000.0f);
        }),
        recipe ("Haas Room", "Space", [] (Sound& s)
        {
            s.mode (analog, 30.0f).freeTime (62.0f, 10).set (pid::spread, 2).set (pid::width, 180.0f).set (pid::mix, 24.0f);
            s.curve (through ({ { 0.0f, -6.0f }, { 1.0f, -40.0f } }));
            s.tidy (250.0f, 6500.0f);
        }),
        recipe ("Shimmer Cloud", "Space", [] (Sound& s)
        {
            // Every third repeat an octave up, in a long, wide tail.
            s.mode (digital, 15.0f).synced (d4, dotted, 12).set (pid::imager, 1).set (pid::width, 190.0f).set (pid::mix, 32.0f);
            Steps up {};
            for (int i = 2; i < 12; i += 3)
                up[(size_t) i] = 12;
            s.pitch (up);
            s.curve (through ({ { 0.0f, -8.0f }, { 0.25f, -6.0f }, { 1.0f, -40.0f } }));
            s.tidy (300.0f, 7000.0f);
        }),

        // Vocal -------------------------------------------------------------------------------
        recipe ("Ducked Vocal", "Vocal", [] (Sound& s)
        {
            // Out of the way while the singer sings, blooming in the gaps.
            s.mode (analog, 20.0f).synced (d4, straight, 6).set (pid::duck, 70.0f).set (pid::mix, 32.0f);
            s.curve (through ({ { 0.0f, -2.0f }, { 1.0f, -26.0f } }));
            s.tidy (300.0f, 6500.0f);
            s.post (3, bell, 2500.0f, -3.0f, 1.2f);
        }),
        recipe ("Vocal Doubler", "Vocal", [] (Sound& s)
        {
            s.mode (digital).unlinked().set (pid::sync, 0).set ("timeL", 23.0f).set ("timeR", 31.0f).set ("repeatsL", 1).set ("repeatsR", 1);
            s.curve (through ({ { 0.0f, -3.0f }, { 1.0f, -3.0f } }), 0).curve (through ({ { 0.0f, -3.0f }, { 1.0f, -3.0f } }), 1);
            s.set (pid::width, 160.0f).set (pid::mix, 30.0f);
            s.tidy (150.0f, 12000.0f);
        }),

        // Dub ---------------------------------------------------------------------------------
        recipe ("Dub Throw", "Dub", [] (Sound& s)
        {
            // A long tail that gets darker the further it goes: the tape machine dulls every
            // pass, the colour adds more of it and the post EQ rolls off the top.
            s.mode (tape, 50.0f).synced (d4, dotted, 10).set (pid::drive, 25.0f).set (pid::mix, 40.0f);
            s.curve (through ({ { 0.0f, -1.0f }, { 0.6f, -10.0f }, { 1.0f, -34.0f } }));
            s.pre (1, lowCut, 180.0f, 0.0f, 0.71f, s12).pre (3, bell, 1000.0f, 4.0f, 0.9f);
            s.tidy (150.0f, 2600.0f);
        }),
        recipe ("Telephone Ping-Pong", "Dub", [] (Sound& s)
        {
            s.mode (analog, 30.0f).synced (d8, triplet, 10).set (pid::pingPong, 1).set (pid::drive, 45.0f).set (pid::mix, 34.0f);
            s.curve (through ({ { 0.0f, -3.0f }, { 1.0f, -30.0f } }));
            s.post (3, bandPass, 1300.0f, 0.0f, 1.2f, s12);
        }),

        // Lo-fi -------------------------------------------------------------------------------
        recipe ("Lo-fi Analog Loop", "Lo-fi", [] (Sound& s)
        {
            // A half-note loop that barely fades: a bucket-brigade chip playing back over and over.
            s.mode (analog, 25.0f).synced (d2, straight, 10).set (pid::drive, 35.0f).set (pid::mix, 38.0f);
            s.curve (through ({ { 0.0f, -2.0f }, { 1.0f, -14.0f } }));
            s.pre (6, highCut, 5000.0f, 0.0f, 0.71f, s12);
            s.post (3, bandPass, 900.0f, 0.0f, 0.6f, s12);
        }),
        recipe ("Crushed Radio", "Lo-fi", [] (Sound& s)
        {
            s.mode (tape, 100.0f).synced (d8, straight, 8).set (pid::drive, 65.0f).set (pid::mix, 30.0f);
            s.curve (perRepeat (8, [] (int i) { return -4.0f - 3.0f * (float) i; }));
            s.pre (1, lowCut, 400.0f, 0.0f, 0.71f, s24);
            s.tidy (500.0f, 3000.0f);
        }),
    };
}

juce::String fileName (int index, const juce::String& name)
{
    const auto slug = name.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789 -/").replaceCharacters (" -/", "___");
    return juce::String (index).paddedLeft ('0', 2) + "_" + slug + ".quorvelpreset";
}

juce::String presetText (const Recipe& r)
{
    QuorvelProcessor processor;
    r.make (processor);
    processor.followLinks();
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    // A value on a logarithmic range can move in its last bit when a state is read back (text to
    // normalised and back). The file keeps the values that a load and a save leave as they are,
    // so that the preset's state round-trips byte for byte.
    for (int pass = 0; pass < kMaxSettlingPasses; ++pass)
    {
        QuorvelProcessor reader;
        reader.setStateInformation (block.getData(), (int) block.getSize());
        juce::MemoryBlock again;
        reader.getStateInformation (again);
        if (again == block)
            break;
        block = again;
    }
    return PresetFile::toText (PresetFile::fromStateBlock (block, r.name, r.category));
}
} // namespace FactoryRecipes
