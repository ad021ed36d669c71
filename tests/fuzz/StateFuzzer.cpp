// Feeds arbitrary bytes to the saved-state loader of one processor, as a host hands over whatever
// a project file holds. After every input, everything a state can reach must still be sound:
// each curve level finite and in [0, 1], each pitch step in [-24, 24], each parameter finite and
// within its range; and a text that the loader's check lets through must parse into no more
// depth, elements and attributes than the check allows. A violation aborts, so libFuzzer keeps
// the input that caused it.
//
//   QuorvelStateFuzzer --write-seeds=DIR   writes states this build produces itself into DIR
//                                          (a seed corpus) and exits; libFuzzer ignores "--" flags.

#include "HostileStates.h"
#include "plugin/PluginProcessor.h"
#include "state/StateTextCheck.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
// Kept for the whole run: the framework and the processor outlive every input.
juce::ScopedJuceInitialiser_GUI* framework = nullptr;
QuorvelProcessor* processor = nullptr;

[[noreturn]] void fail (const juce::String& what)
{
    std::fprintf (stderr, "StateFuzzer: %s\n", what.toRawUTF8());
    std::abort();
}

void checkSound (QuorvelProcessor& p)
{
    const auto drawn = p.drawnData();
    for (const auto* curve : { &drawn.curveL, &drawn.curveR })
        for (size_t i = 0; i < curve->size(); ++i)
        {
            const float v = (*curve)[i];
            if (! std::isfinite (v) || v < 0.0f || v > 1.0f)
                fail ("curve point " + juce::String ((int) i) + " is " + juce::String (v));
        }

    for (const auto* steps : { &drawn.pitchL, &drawn.pitchR })
        for (size_t i = 0; i < steps->size(); ++i)
        {
            const int s = (*steps)[i];
            if (s < qv::kMinSemitones || s > qv::kMaxSemitones)
                fail ("pitch step " + juce::String ((int) i) + " is " + juce::String (s));
        }

    for (auto* param : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        if (ranged == nullptr)
            continue;
        const auto& range = ranged->getNormalisableRange();
        const float v = p.parameters().getRawParameterValue (ranged->paramID)->load();
        // A logarithmic mapping may land a rounding step beyond its end; that is not a fault.
        const float slack = (range.end - range.start) * 1.0e-6f;
        if (! std::isfinite (v) || v < range.start - slack || v > range.end + slack)
            fail ("parameter " + ranged->paramID + " is " + juce::String (v));
    }
}

juce::MemoryBlock stateOf (QuorvelProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

juce::MemoryBlock withXml (const juce::MemoryBlock& state, const std::function<void (juce::XmlElement&)>& change)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    change (*xml);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

/** States as Quorvel writes them, plus the older and edited shapes the loader must read. */
int writeSeeds (const juce::File& dir)
{
    if (! dir.createDirectory())
        return 1;

    QuorvelProcessor fresh;
    const auto plain = stateOf (fresh);

    QuorvelProcessor edited;
    juce::Random random (2024);
    QuorvelProcessor::Curve curve {};
    QuorvelProcessor::Steps steps {};
    for (int side = 0; side < 2; ++side)
    {
        for (auto& v : curve)
            v = random.nextFloat();
        for (auto& s : steps)
            s = random.nextInt ({ qv::kMinSemitones, qv::kMaxSemitones + 1 });
        edited.setCurve (curve, side);
        edited.setPitch (steps, side);
    }
    for (auto* param : edited.getParameters())
        param->setValueNotifyingHost (random.nextFloat());
    const auto full = stateOf (edited);

    const std::pair<const char*, juce::MemoryBlock> seeds[] {
        { "plain", plain },
        { "edited", full },
        { "older-shared-arrays-and-feedback", withXml (full, [] (juce::XmlElement& xml)
          {
              xml.removeAttribute ("curveR");
              xml.removeAttribute ("pitchR");
              for (const char* side : { "L", "R" })
              {
                  auto* repeats = xml.getChildByAttribute ("id", juce::String ("repeats") + side);
                  repeats->setAttribute ("id", juce::String ("feedback") + side);
                  repeats->setAttribute ("value", side[0] == 'L' ? 50 : 90);
              }
          }) },
        { "lower-case-root", withXml (plain, [] (juce::XmlElement& xml) { xml.setTagName ("quorvel"); }) },
        { "arrays-only", withXml (full, [] (juce::XmlElement& xml) { xml.deleteAllChildElements(); }) },
        { "some-parameters-missing", withXml (full, [] (juce::XmlElement& xml)
          {
              for (const char* id : { "mix", "pre1Freq", "mode" })
                  xml.removeChildElement (xml.getChildByAttribute ("id", id), true);
          }) },
    };

    std::vector<std::pair<juce::String, juce::MemoryBlock>> all (std::begin (seeds), std::end (seeds));
    // Found by a long run: an exponent that overflowed JUCE's number reader.
    all.emplace_back ("long-exponent", withXml (full, [] (juce::XmlElement& xml)
    {
        xml.getChildByAttribute ("id", "mix")->setAttribute ("value", "-23.1e999061035156");
    }));
    // Near the loader's limits on depth, attributes and size, and through the parser's other doors.
    auto hostile = HostileStates::limitShapes (false);
    for (auto& shape : HostileStates::otherDoors())
        hostile.push_back (std::move (shape));
    for (const auto& shape : hostile)
        all.emplace_back ("hostile-" + juce::String (shape.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789 ").replaceCharacter (' ', '-'),
                          HostileStates::envelope (shape.text()));

    for (const auto& [name, block] : all)
        if (! dir.getChildFile (name + ".state").replaceWithData (block.getData(), block.getSize()))
            return 1;

    std::printf ("StateFuzzer: %d seed states written to %s\n", (int) all.size(), dir.getFullPathName().toRawUTF8());
    return 0;
}
/** What the parser made of a text that the loader's check let through must lie within the limits
    that the check promises: the check and the parser must read the markup alike. */
void checkWithinLimits (const juce::XmlElement& xml, int depth, int& elements, int& attributes)
{
    if (depth > StateTextCheck::kMaxDepth)
        fail ("an element at depth " + juce::String (depth) + " passed the check");
    if (xml.getNumAttributes() > StateTextCheck::kMaxAttributesPerElement)
        fail ("an element with " + juce::String (xml.getNumAttributes()) + " attributes passed the check");
    ++elements;
    attributes += xml.getNumAttributes();
    for (auto* child : xml.getChildIterator())
        if (! child->isTextElement())
            checkWithinLimits (*child, depth + 1, elements, attributes);
}

void checkParsedWithinLimits (const uint8_t* data, int size)
{
    if (! StateTextCheck::isReadable (data, size))
        return;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (data, size))
    {
        int elements = 0, attributes = 0;
        checkWithinLimits (*xml, 1, elements, attributes);
        if (elements > StateTextCheck::kMaxElements || attributes > StateTextCheck::kMaxAttributes)
            fail (juce::String (elements) + " elements and " + juce::String (attributes) + " attributes passed the check");
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    framework = new juce::ScopedJuceInitialiser_GUI();

    const juce::String seedFlag ("--write-seeds=");
    for (int i = 1; i < *argc; ++i)
    {
        const juce::String arg ((*argv)[i]);
        if (arg.startsWith (seedFlag))
        {
            const int result = writeSeeds (juce::File::getCurrentWorkingDirectory().getChildFile (arg.substring (seedFlag.length())));
            // Shut the framework down before leaving, so that its leak check finds nothing alive.
            delete framework;
            std::exit (result);
        }
    }

    processor = new QuorvelProcessor();
    processor->prepareToPlay (48000.0, 512);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto length = (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max());
    checkParsedWithinLimits (data, length);
    processor->setStateInformation (data, length);
    checkSound (*processor);

    // Whatever was accepted must be written so that reading it back gives the same arrays and
    // parameters. Values on a logarithmic range may move by a rounding step through the mapping.
    std::vector<float> before;
    for (auto* param : processor->getParameters())
        before.push_back (param->getValue());
    const auto curve = [] (const auto& values) { return std::vector<float> (values.begin(), values.end()); };
    const auto steps = [] (const auto& values) { return std::vector<int> (values.begin(), values.end()); };
    const auto curves = std::make_pair (curve (processor->drawnData().curveL), curve (processor->drawnData().curveR));
    const auto pitches = std::make_pair (steps (processor->drawnData().pitchL), steps (processor->drawnData().pitchR));

    const auto saved = stateOf (*processor);
    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    checkSound (*processor);

    if (std::make_pair (steps (processor->drawnData().pitchL), steps (processor->drawnData().pitchR)) != pitches)
        fail ("pitch steps read back differently");
    const auto reread = std::make_pair (curve (processor->drawnData().curveL), curve (processor->drawnData().curveR));
    for (size_t i = 0; i < curves.first.size(); ++i)
        if (std::abs (reread.first[i] - curves.first[i]) > 0.5e-5f + 1.0e-7f || std::abs (reread.second[i] - curves.second[i]) > 0.5e-5f + 1.0e-7f)
            fail ("curve point " + juce::String ((int) i) + " read back differently");
    for (int i = 0; i < (int) before.size(); ++i)
        if (std::abs (processor->getParameters()[i]->getValue() - before[(size_t) i]) > 1.0e-5f)
            fail ("parameter " + processor->getParameters()[i]->getName (64) + " read back differently");
    return 0;
}
