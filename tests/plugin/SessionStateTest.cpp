/*
 * Drives a processor through saving and loading its state and checks parameters and the four drawn
 * arrays afterwards. Helpers build the binary blocks from an XML element, from raw text or from
 * single bytes, so that documents can be well formed, damaged or foreign. The table tests move a
 * fresh processor off its defaults, take a Snapshot, turn that into the expected result, load the
 * block and compare a second Snapshot with it. Further tests pin the written bytes, the conversion
 * of old feedback values, loads during audio processing, and the handling of hostile or very long
 * documents.
 */
#include "HostileStates.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace
{
using Curve = QuorvelProcessor::Curve;
using Steps = QuorvelProcessor::Steps;

// Takes the value in the parameter's own units and converts it to the 0 to 1 range that the host
// call expects. The ASSERT needs a void function and leaves only this helper when the id is
// unknown, so the calling test goes on.
void set (QuorvelProcessor& p, const juce::String& id, float value)
{
    auto* param = p.parameters().getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Reads the value in the parameter's own units, so it compares directly with what set() was given.
// The id must exist, because the pointer is used without a check.
float valueOf (QuorvelProcessor& p, const juce::String& id)
{
    return p.parameters().getRawParameterValue (id)->load();
}

Curve uniformCurve (float v)
{
    Curve c;
    c.fill (v);
    return c;
}

Steps uniformSteps (int s)
{
    Steps st;
    st.fill (s);
    return st;
}

// Returns a copy, so the result stays valid even when the argument belongs to a temporary.
Curve curveOf (const Curve& stored)
{
    return stored;
}

Steps stepsOf (const Steps& stored)
{
    return stored;
}

juce::MemoryBlock stateOf (QuorvelProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Lets JUCE write the header, while envelopeOfText() builds the same layout by hand.
juce::MemoryBlock envelope (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

juce::String join (const std::vector<juce::String>& tokens)
{
    juce::StringArray a;
    for (const auto& t : tokens)
        a.add (t);
    return a.joinIntoString (",");
}

// The count is the number of values, not of commas: repeated ("7", 3) gives "7,7,7".
juce::String repeated (const juce::String& token, int count)
{
    return join (std::vector<juce::String> ((size_t) count, token));
}

/** A state document as an older or foreign writer may produce it: root, attributes, PARAMs. */
juce::MemoryBlock document (const juce::String& root, const std::vector<std::pair<const char*, juce::String>>& attributes,
                            const std::vector<std::pair<const char*, juce::String>>& params = {})
{
    juce::XmlElement xml (root);
    for (const auto& [name, value] : attributes)
        xml.setAttribute (name, value);
    for (const auto& [id, value] : params)
    {
        auto* child = xml.createNewChildElement ("PARAM");
        child->setAttribute ("id", id);
        child->setAttribute ("value", value);
    }
    return envelope (xml);
}

/** The envelope around XML text as it is, for documents that XmlElement would not write. */
juce::MemoryBlock envelopeOfText (const std::string& text)
{
    // The length field counts the text without its closing zero byte, while the block includes
    // that byte. A text of 5 bytes gives a length of 5 and a block of 4 + 4 + 5 + 1 = 14 bytes.
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) text.size());
    out.write (text.c_str(), text.size() + 1);
    return out.getMemoryBlock();
}

juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (int v : values)
    {
        const auto byte = (char) v;
        block.append (&byte, 1);
    }
    return block;
}

/** Everything a state can set, to compare before and after a load. */
struct Snapshot
{
    Curve curveL, curveR;
    Steps pitchL, pitchR;
    std::vector<std::pair<juce::String, float>> params;  // only the ids a case looks at

    // Keeps the parameters in the order of ids, which expectSame() relies on.
    static Snapshot of (QuorvelProcessor& p, const std::vector<juce::String>& ids)
    {
        Snapshot s { curveOf (p.drawnData().curveL), curveOf (p.drawnData().curveR), stepsOf (p.drawnData().pitchL), stepsOf (p.drawnData().pitchR), {} };
        for (const auto& id : ids)
            s.params.emplace_back (id, valueOf (p, id));
        return s;
    }
};

/** A processor whose arrays and watched parameters all differ from both the defaults and the
    values the cases load, so that "unchanged" and "changed" are told apart. */
void prepareBefore (QuorvelProcessor& p)
{
    // Left and right get different values, so a load that copies one side to the other is noticed.
    p.setCurve (uniformCurve (0.3f), 0);
    p.setCurve (uniformCurve (0.6f), 1);
    p.setPitch (uniformSteps (5), 0);
    p.setPitch (uniformSteps (-5), 1);
    set (p, "repeatsL", 20);
    set (p, "repeatsR", 30);
    set (p, "mix", 80);
    set (p, "timeL", 900);
}

// The ids whose values ReadingRules and the hostile shapes compare. A case that expects a change
// to some other parameter would not see it until its id is added here.
const std::vector<juce::String> watched { "repeatsL", "repeatsR", "mix", "timeL", "pre2Freq", "width" };

// Compares exactly for the arrays. Parameters are matched by position, so both snapshots must be
// taken with the same list of ids.
void expectSame (const Snapshot& actual, const Snapshot& expected)
{
    EXPECT_EQ (actual.curveL, expected.curveL);
    EXPECT_EQ (actual.curveR, expected.curveR);
    EXPECT_EQ (actual.pitchL, expected.pitchL);
    EXPECT_EQ (actual.pitchR, expected.pitchR);
    for (size_t i = 0; i < expected.params.size(); ++i)
        EXPECT_FLOAT_EQ (actual.params[i].second, expected.params[i].second) << expected.params[i].first;
}

// The stored default is in the 0 to 1 range, so it is converted to the units valueOf() returns.
float defaultOf (QuorvelProcessor& p, const juce::String& id)
{
    auto* param = p.parameters().getParameter (id);
    return param->convertFrom0to1 (param->getDefaultValue());
}
} // namespace

TEST (SessionState, RoundTripRestoresEveryParameterAndArray)
{
    QuorvelProcessor source;
    // Each value must differ from the parameter's default. Otherwise a load that did nothing would
    // look right, and the check further down fails for such an entry.
    const std::vector<std::pair<juce::String, float>> edits {
        { "mode", 2 },        { "sync", 0 },      { "timing", 2 },     { "linkTime", 0 },   { "timeL", 123 },
        { "timeR", 1777 },    { "divisionR", 6 }, { "repeatsL", 33 },  { "repeatsR", 2 },   { "pingPong", 1 },
        { "color", 42.5f },   { "width", 187.3f }, { "spread", 2 },    { "stackPitch", 1 }, { "drive", 12.3f },
        { "pre3On", 1 },      { "pre3Type", 7 },  { "pre3Freq", 4321.5f }, { "pre3Q", 0.07f }, { "post6Gain", -17.25f },
        { "post6Slope", 0 },  { "postOn", 0 },    { "mix", 99.9f },
    };
    for (const auto& [id, value] : edits)
        set (source, id, value);

    // A fixed seed gives the same arrays on every run, so a failure can be repeated.
    juce::Random random (77);
    Curve left, right;
    Steps pitchL, pitchR;
    for (auto& v : left)
        v = random.nextFloat();
    for (auto& v : right)
        v = random.nextFloat();
    // The end of the range is excluded, so this draws from -24 to 24.
    for (auto& s : pitchL)
        s = random.nextInt ({ -24, 25 });
    for (auto& s : pitchR)
        s = random.nextInt ({ -24, 25 });
    // nextFloat() stays below 1, so both limits of the curve range are put in by hand.
    left.front() = 0.0f;
    left.back() = 1.0f;
    source.setCurve (left, 0);
    source.setCurve (right, 1);
    source.setPitch (pitchL, 0);
    source.setPitch (pitchR, 1);

    const auto saved = stateOf (source);
    QuorvelProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());

    // Walks all parameters, not just the edited ones, so an untouched parameter that changes on
    // the way is found too. The cast is needed because the id belongs to the ranged parameter
    // class.
    for (auto* p : source.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (p)->paramID;
        EXPECT_FLOAT_EQ (valueOf (restored, id), valueOf (source, id)) << id;
    }
    for (const auto& [id, value] : edits)  // the edits really moved away from the defaults
        EXPECT_NE (valueOf (restored, id), defaultOf (restored, id)) << id;

    // Curves are saved with five decimals, so rounding moves a value by at most 0.000005. The
    // tolerance leaves a little room for float error on top of that.
    for (size_t i = 0; i < left.size(); ++i)
    {
        EXPECT_NEAR (restored.drawnData().curveL[i], left[i], 6e-6) << i;
        EXPECT_NEAR (restored.drawnData().curveR[i], right[i], 6e-6) << i;
    }
    EXPECT_EQ (stepsOf (restored.drawnData().pitchL), pitchL);
    EXPECT_EQ (stepsOf (restored.drawnData().pitchR), pitchR);

    // Rounding must happen only once: a value already cut to five decimals has to print as the
    // same digits again, or a session would drift with every save.
    const auto resaved = stateOf (restored);
    EXPECT_TRUE (resaved == saved) << "a reloaded state saves the same bytes";
    EXPECT_FALSE (restored.parameters().state.hasProperty ("curve")) << "the live tree never holds the arrays";
}

TEST (SessionState, WrittenBytesFollowTheEnvelopeAndFormats)
{
    QuorvelProcessor p;
    Curve curve = uniformCurve (0.5f);
    curve[1] = 1.0f;
    curve[2] = 0.0f;
    // Has six decimals to show that the writer rounds: 0.123456 becomes 0.12346.
    curve[3] = 0.123456f;
    p.setCurve (curve, 0);
    Steps steps = uniformSteps (0);
    steps[0] = -24;
    steps[1] = 24;
    steps[2] = -3;
    p.setPitch (steps, 1);

    const auto block = stateOf (p);
    const auto* raw = static_cast<const unsigned char*> (block.getData());
    const auto size = block.getSize();
    // Eight header bytes and the closing zero make 9. The check must stop the test here, because
    // the lines below read the header and subtract 9 from an unsigned size.
    ASSERT_GT (size, 9u);

    EXPECT_EQ (juce::String::fromUTF8 ((const char*) raw, 4), "VC2!");
    // Put together byte by byte, lowest first, so the result does not depend on the machine's byte
    // order. The bytes 44, 1, 0, 0 give 44 + 256 = 300.
    const auto length = (uint32_t) raw[4] | (uint32_t) raw[5] << 8 | (uint32_t) raw[6] << 16 | (uint32_t) raw[7] << 24;
    EXPECT_EQ (length, size - 9);
    EXPECT_EQ (raw[size - 1], 0);

    const auto text = juce::String::fromUTF8 ((const char*) raw + 8, (int) length);
    EXPECT_TRUE (text.startsWith ("<?xml"));
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Quorvel");

    ASSERT_EQ (xml->getNumAttributes(), 4);
    // The order of the attributes is part of the format checked here, not just their presence.
    const char* order[] { "curve", "pitch", "curveR", "pitchR" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (xml->getAttributeName (i), order[i]);

    const auto curveText = xml->getStringAttribute ("curve");
    EXPECT_TRUE (curveText.startsWith ("0.50000,1.00000,0.00000,0.12346,0.50000,")) << curveText;
    EXPECT_FALSE (curveText.containsChar (' '));
    EXPECT_EQ (juce::StringArray::fromTokens (curveText, ",", "").size(), 128);
    EXPECT_EQ (xml->getStringAttribute ("pitch"), repeated ("0", 64));
    EXPECT_TRUE (xml->getStringAttribute ("pitchR").startsWith ("-24,24,-3,0,0,"));

    int params = 0;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_TRUE (child->hasAttribute ("id") && child->hasAttribute ("value"));
        ++params;
    }
    // The total number of saved parameters. Adding or removing one changes it, and this number has
    // to follow.
    EXPECT_EQ (params, 95);
    // Nothing in this test sets mix, so this is its default.
    EXPECT_EQ (xml->getChildByAttribute ("id", "mix")->getDoubleAttribute ("value"), 35.0);
}

TEST (SessionState, ReadingRules)
{
    // An array text counts only with exactly 128 curve values or 64 pitch values. The cases with
    // 127 and 129 curve values leave the curves as they were, and 63 right pitch values make the
    // right side copy the left.
    const auto halfCurve = repeated ("0.25", 128);
    const auto pitch7 = repeated ("7", 64);

    // The first entries are read as 1, 0, 0, 0, 1 and 0.125: values are clamped to 0 to 1, text
    // and "nan" count as 0, an overflowing number ends at the limit, and a leading space is
    // skipped.
    std::vector<juce::String> mixedCurve ((size_t) 128, "0.5");
    mixedCurve[0] = "1.7";
    mixedCurve[1] = "-0.2";
    mixedCurve[2] = "abc";
    mixedCurve[3] = "nan";
    mixedCurve[4] = "1e999";
    mixedCurve[5] = " 0.125";
    // Read as 24, -24, 2, 0, -7, 24, -24 and 12: fractions are cut off, digits before other text
    // still count, and numbers too large for an int end at the limit on their own side.
    std::vector<juce::String> mixedPitch ((size_t) 64, "1");
    mixedPitch[0] = "30";
    mixedPitch[1] = "-30";
    mixedPitch[2] = "2.9";
    mixedPitch[3] = "x";
    mixedPitch[4] = " -7";
    mixedPitch[5] = "99999999999";
    mixedPitch[6] = "-99999999999";
    mixedPitch[7] = "+12abc";

    // Cuts out a range of bytes with the end excluded, so 0 to 8 leaves just the header.
    auto valid = [] (const juce::MemoryBlock& b, int from, int to)
    {
        juce::MemoryBlock part;
        part.append (static_cast<const char*> (b.getData()) + from, (size_t) (to - from));
        return part;
    };
    const auto good = document ("Quorvel", { { "curve", halfCurve }, { "pitch", pitch7 } });

    // Each damaged copy differs from the good block in one header field, so that field alone must
    // cause the refusal.
    auto foreignMagic = good;
    static_cast<char*> (foreignMagic.getData())[2] = '1';
    auto zeroLength = good;
    std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);
    auto negativeLength = good;
    // Four 0xff bytes are -1 when read as a signed length.
    std::memset (static_cast<char*> (negativeLength.getData()) + 4, 0xff, 4);

    struct Case
    {
        // Names the case in the failure trace.
        const char* what;
        juce::MemoryBlock block;
        bool accepted;
        // Changes from the expected result, which is the state before the load for an ignored
        // block, and for an accepted one the arrays before the load with every parameter that the
        // document does not list at its default.
        std::function<void (Snapshot&)> expect = [] (Snapshot&) {};
    };
    const bool ignored = false, accepted = true;
    // Works on watched ids only. An id that is not in the snapshot is passed over silently.
    auto setParam = [] (Snapshot& s, const char* id, float value)
    {
        for (auto& [name, v] : s.params)
            if (name == id)
                v = value;
    };

    // The broken UTF-8 and processing instruction texts hold a complete mix entry of 50 on
    // purpose. If either were loaded after all, mix would move from the 80 set by prepareBefore()
    // and the case would fail.
    const Case cases[] {
        { "empty block", {}, ignored },
        { "8 bytes of a valid header", valid (good, 0, 8), ignored },
        { "other magic number", foreignMagic, ignored },
        { "zero length", zeroLength, ignored },
        { "negative length", negativeLength, ignored },
        { "broken UTF-8, otherwise a readable document", envelopeOfText (R"(<Quorvel><PARAM id="mix" value="50"/><x a=")" "\xc3" R"(X"/></Quorvel>)"),
          ignored },
        { "processing instruction inside, otherwise a readable document", envelopeOfText (R"(<Quorvel><PARAM id="mix" value="50"/><?x?></Quorvel>)"),
          ignored },
        { "not XML", bytes ({ 'V', 'C', '2', '!', 5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 0 }), ignored },
        { "another root", document ("Other", { { "curve", halfCurve }, { "pitch", pitch7 } }), ignored },
        { "lower-case root accepted", document ("quorvel", { { "curve", halfCurve } }), accepted,
          [] (Snapshot& s)
          {
              // A missing right curve copies the left one. Missing pitch is not the same as
              // missing curves: it resets both sides to zero, while curves that are absent on both
              // sides keep their values.
              s.curveL = s.curveR = uniformCurve (0.25f);
              s.pitchL = s.pitchR = uniformSteps (0);
          } },
        { "truncated document", valid (good, 0, (int) good.getSize() - 40), ignored },
        { "no right side: both sides take the left", good, accepted,
          [] (Snapshot& s)
          {
              s.curveL = s.curveR = uniformCurve (0.25f);
              s.pitchL = s.pitchR = uniformSteps (7);
          } },
        { "right side of its own", document ("Quorvel", { { "curve", halfCurve }, { "pitch", pitch7 }, { "curveR", repeated ("1", 128) }, { "pitchR", repeated ("-2", 64) } }), accepted,
          [] (Snapshot& s)
          {
              s.curveL = uniformCurve (0.25f);
              s.curveR = uniformCurve (1.0f);
              s.pitchL = uniformSteps (7);
              s.pitchR = uniformSteps (-2);
          } },
        { "no pitch at all: both sides zero", document ("Quorvel", {}), accepted, [] (Snapshot& s) { s.pitchL = s.pitchR = uniformSteps (0); } },
        { "only pitchR: left zero", document ("Quorvel", { { "pitchR", pitch7 } }), accepted,
          [] (Snapshot& s)
          {
              // The left side never copies from the right, so it falls back to zero.
              s.pitchL = uniformSteps (0);
              s.pitchR = uniformSteps (7);
          } },
        { "127 curve values, 63 right pitch values", document ("Quorvel", { { "curve", repeated ("0.25", 127) }, { "pitch", pitch7 }, { "pitchR", repeated ("3", 63) } }), accepted,
          [] (Snapshot& s) { s.pitchL = s.pitchR = uniformSteps (7); } },
        { "129 right curve values ignored", document ("Quorvel", { { "curveR", repeated ("0.25", 129) } }), accepted,
          [] (Snapshot& s) { s.pitchL = s.pitchR = uniformSteps (0); } },
        { "values clamped and read like atoi", document ("Quorvel", { { "curve", join (mixedCurve) }, { "pitch", join (mixedPitch) } }), accepted,
          [] (Snapshot& s)
          {
              s.curveL = uniformCurve (0.5f);
              for (auto [i, v] : { std::pair { 0, 1.0f }, { 1, 0.0f }, { 2, 0.0f }, { 3, 0.0f }, { 4, 1.0f }, { 5, 0.125f } })
                  s.curveL[(size_t) i] = v;
              // The document has no right side, so the right takes the left values after clamping.
              s.curveR = s.curveL;
              s.pitchL = uniformSteps (1);
              for (auto [i, v] : { std::pair { 0, 24 }, { 1, -24 }, { 2, 2 }, { 3, 0 }, { 4, -7 }, { 5, 24 }, { 6, -24 }, { 7, 12 } })
                  s.pitchL[(size_t) i] = v;
              s.pitchR = s.pitchL;
          } },
        { "parameter values out of range or not a number",
          document ("Quorvel", {}, { { "repeatsL", "500" }, { "mix", "nan" }, { "timeL", "-7" }, { "pre2Freq", "-5" }, { "width", "1e999" } }),
          accepted,
          [setParam] (Snapshot& s)
          {
              s.pitchL = s.pitchR = uniformSteps (0);
              // Each value ends at the nearer limit, for example 500 repeats at 64 and a time of
              // -7 at 1. mix is not listed because "nan" gives its default, which the expected
              // state already holds.
              for (auto [id, v] : { std::pair { "repeatsL", 64.0f }, { "timeL", 1.0f }, { "pre2Freq", 10.0f }, { "width", 200.0f } })
                  setParam (s, id, v);
          } },
        // Found by fuzzing: JUCE's reader overflowed an int on this exponent.
        { "exponents too long for an int", document ("Quorvel", { { "curve", repeated ("1e-99999999999999999999", 128) } },
                                                     { { "mix", "-23.1e999061035156" }, { "timeL", "7e2147483648" }, { "feedbackR", "1e-999999999999" } }),
          accepted,
          [setParam] (Snapshot& s)
          {
              // The exponent is so far below zero that the value counts as 0.
              s.curveL = s.curveR = uniformCurve (0.0f);
              s.pitchL = s.pitchR = uniformSteps (0);
              setParam (s, "mix", 0.0f);
              setParam (s, "timeL", 2000.0f);
              // The document gives feedbackR, not repeatsR. Its value is practically 0, which
              // converts to the lowest repeat count.
              setParam (s, "repeatsR", 1.0f);
          } },
        { "repeated attribute: the last one counts", envelopeOfText (R"(<Quorvel><PARAM id="mix" value="12" value="55"/></Quorvel>)"),
          accepted,
          [setParam] (Snapshot& s)
          {
              s.pitchL = s.pitchR = uniformSteps (0);
              setParam (s, "mix", 55.0f);
          } },
    };

    // Every case gets its own processor, so nothing carries over from one load to the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        QuorvelProcessor p;
        prepareBefore (p);
        // Must be taken before the load, since an ignored block has to leave exactly these values.
        auto expected = Snapshot::of (p, watched);
        if (c.accepted)
            for (auto& [id, value] : expected.params)
                value = defaultOf (p, id);
        // Runs after the defaults are filled in, so the changes of the case win over them.
        c.expect (expected);

        p.setStateInformation (c.block.getData(), (int) c.block.getSize());
        expectSame (Snapshot::of (p, watched), expected);
    }
}

TEST (SessionState, OldFeedbackBecomesRepeatCount)
{
    // Feedback outside 0 to 100 acts like the nearer limit: -20 gives 1 like 0, and 250 gives 64
    // like 100. "nan" acts like 0. The right side stays at 50 and must give 7 whatever the left
    // holds.
    const std::pair<const char*, int> cases[] { { "0", 1 }, { "10", 3 }, { "50", 7 }, { "75", 12 }, { "90", 25 }, { "100", 64 },
                                                { "-20", 1 }, { "250", 64 }, { "nan", 1 } };
    for (const auto& [feedback, repeats] : cases)
    {
        SCOPED_TRACE (feedback);
        QuorvelProcessor p;
        const auto block = document ("Quorvel", {}, { { "feedbackL", feedback }, { "feedbackR", "50" } });
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (valueOf (p, "repeatsL"), (float) repeats);
        EXPECT_EQ (valueOf (p, "repeatsR"), 7.0f);
    }

    // Left has both the old and the new id, and 100 would convert to 64 if the old one won. Right
    // has only the old one and must still convert, so the rule works for each side by itself.
    QuorvelProcessor p;
    const auto block = document ("Quorvel", {}, { { "feedbackL", "100" }, { "repeatsL", "5" }, { "feedbackR", "10" } });
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (valueOf (p, "repeatsL"), 5.0f) << "an existing repeat count is left alone";
    EXPECT_EQ (valueOf (p, "repeatsR"), 3.0f);
}

TEST (SessionState, ParameterMissingFromStateTakesItsDefault)
{
    QuorvelProcessor writer;
    set (writer, "timeL", 1500);
    // The state is built twice, once for the pointer and once for the size. Both temporaries live
    // until the end of this statement, and the result relies on the two saves being equally long.
    auto xml = juce::AudioProcessor::getXmlFromBinary (stateOf (writer).getData(), (int) stateOf (writer).getSize());
    ASSERT_NE (xml, nullptr);
    for (const char* gone : { "mix", "post4Freq", "stackPitch" })  // as if added after the state was saved
        xml->removeChildElement (xml->getChildByAttribute ("id", gone), true);
    const auto block = envelope (*xml);

    QuorvelProcessor p;
    // Moved off the defaults before the load, so a loader that merely skips missing parameters
    // would leave these values and fail.
    set (p, "mix", 80);
    set (p, "post4Freq", 20);
    set (p, "stackPitch", 1);
    p.setStateInformation (block.getData(), (int) block.getSize());

    // Shows that the document was really loaded, so the defaults below are not just the result of
    // a refusal.
    EXPECT_FLOAT_EQ (valueOf (p, "timeL"), 1500.0f);
    for (const char* id : { "mix", "post4Freq", "stackPitch" })
        EXPECT_FLOAT_EQ (valueOf (p, id), defaultOf (p, id)) << id;
}

TEST (SessionState, LoadWhileProcessingSeesWholeElements)
{
    // Two states whose every element differs; the audio thread must only ever read one or the
    // other of each element.
    auto makeState = [] (float level, int step, float mix)
    {
        QuorvelProcessor p;
        p.setCurve (uniformCurve (level), -1);
        p.setPitch (uniformSteps (step), -1);
        set (p, "mix", mix);
        return stateOf (p);
    };
    // 0.25 and 0.75 are exact both as floats and with five decimals, so the audio thread can
    // compare without a tolerance.
    const juce::MemoryBlock states[] { makeState (0.25f, 3, 10.0f), makeState (0.75f, -3, 90.0f) };

    QuorvelProcessor p;
    p.prepareToPlay (48000.0, 256);
    // Must come before the thread starts. The values of a new processor belong to neither state
    // and would be counted as torn.
    p.setStateInformation (states[0].getData(), (int) states[0].getSize());

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 }, torn { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (! done.load())
        {
            buffer.clear();
            p.processBlock (buffer, midi);
            // The result is not checked. The call is made so that this read also runs alongside
            // the loads.
            [[maybe_unused]] const auto setup = p.currentSetup();
            // A load may be half done here, so the array may mix elements of both states. Only a
            // value that is in neither state counts as torn: 0.25 next to 0.75 is fine, 0.5 is
            // not.
            const auto drawn = p.drawnData();
            for (size_t i = 0; i < qv::kCurvePoints; ++i)
                for (const auto* curve : { &drawn.curveL, &drawn.curveR })
                {
                    const float v = (*curve)[i];
                    torn += (v != 0.25f && v != 0.75f) ? 1 : 0;
                }
            for (size_t i = 0; i < qv::kPitchSteps; ++i)
                for (const auto* steps : { &drawn.pitchL, &drawn.pitchR })
                {
                    const int s = (*steps)[i];
                    torn += (s != 3 && s != -3) ? 1 : 0;
                }
            const float mix = valueOf (p, "mix");
            torn += (mix != 10.0f && mix != 90.0f) ? 1 : 0;
            ++blocks;
        }
    });

    // The last round has i = 299, which is odd, so the second state is the one expected at the
    // end.
    for (int i = 0; i < 300; ++i)
    {
        const auto& s = states[i % 2];
        p.setStateInformation (s.getData(), (int) s.getSize());
    }
    // The thread may start late. Without this wait all loads could be over before it had checked a
    // single block.
    while (blocks.load() < 10)
        std::this_thread::yield();
    // Has to be set before the join, which would otherwise wait forever.
    done = true;
    audio.join();

    EXPECT_EQ (torn.load(), 0);
    EXPECT_EQ (curveOf (p.drawnData().curveL), uniformCurve (0.75f));
    EXPECT_FLOAT_EQ (valueOf (p, "mix"), 90.0f);
}

TEST (SessionState, StateReadWithLowerCaseRootIsWrittenBackAsQuorvel)
{
    QuorvelProcessor p;
    const auto block = document ("quorvel", {}, { { "mix", "50" } });
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (valueOf (p, "mix"), 50.0f);

    // Saves again after the load, to show that the root name comes from the writer and not from
    // the document that was read.
    const auto saved = stateOf (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Quorvel");
}

TEST (SessionState, HostileShapesAreRefusedOrLoadWithinTheLimits)
{
    for (const auto& shape : HostileStates::allShapes())
    {
        SCOPED_TRACE (shape.name);
        QuorvelProcessor p;
        prepareBefore (p);
        const auto before = Snapshot::of (p, watched);

        // This is the envelope function of HostileStates, which takes text, not the local one for
        // XML elements.
        const auto block = HostileStates::envelope (shape.text());
        p.setStateInformation (block.getData(), (int) block.getSize());

        // A readable shape only has to deliver its mix value. A refused one must leave all arrays
        // and watched parameters untouched, so a partial load fails.
        if (shape.readable)
            EXPECT_FLOAT_EQ (valueOf (p, "mix"), HostileStates::kLoadedMix);
        else
            expectSame (Snapshot::of (p, watched), before);
    }
}

TEST (SessionState, LongestStateQuorvelWritesIsFarBelowTheSizeLimit)
{
    // Every parameter at a value whose text is long, noisy curves and the longest pitch texts.
    QuorvelProcessor p;
    juce::Random random (5);
    // The host call takes the 0 to 1 range directly here. The sum stays between about 0.1 and 0.9,
    // away from the limits, where the text could be short.
    for (auto* param : p.getParameters())
        param->setValueNotifyingHost (0.1f + 0.8f * random.nextFloat() + 1.0e-7f);
    Curve curve;
    for (auto& v : curve)
        v = 0.1f + 0.8f * random.nextFloat();
    p.setCurve (curve, -1);
    // -24 takes three characters, the most a pitch within the range needs.
    p.setPitch (uniformSteps (-24), -1);

    const auto saved = stateOf (p);
    // Asks for a wide margin: the longest state must stay under a sixteenth of the limit, so the
    // limit cannot refuse a session that Quorvel wrote itself.
    EXPECT_LT (saved.getSize() * 16, StateTextCheck::kMaxBytes) << saved.getSize() << " bytes";

    QuorvelProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    // A new processor has all pitches at zero, so -24 shows that the long state was accepted.
    EXPECT_EQ (stepsOf (restored.drawnData().pitchR), uniformSteps (-24));
}
