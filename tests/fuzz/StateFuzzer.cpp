// Feeds arbitrary bytes to the saved-state loader of one processor, as a host hands over whatever
// a project file holds. After every input, everything a state can reach must still be sound:
// each curve level finite and in [0, 1], each pitch step in [-24, 24], each parameter finite and
// within its range. A violation aborts, so libFuzzer keeps the input that caused it.
//
//   QuorvelStateFuzzer --write-seeds=DIR   writes states this build produces itself into DIR
//                                          (a seed corpus) and exits; libFuzzer ignores "--" flags.

#include "PluginProcessor.h"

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
    for (const auto* curve : { &p.curveL, &p.curveR })
        for (size_t i = 0; i < curve->size(); ++i)
        {
            const float v = (*curve)[i].load();
            if (! std::isfinite (v) || v < 0.0f || v > 1.0f)
                fail ("curve point " + juce::String ((int) i) + " is " + juce::String (v));
        }

    for (const auto* steps : { &p.pitchL, &p.pitchR })
        for (size_t i = 0; i < steps->size(); ++i)
        {
            const int s = (*steps)[i].load();
            if (s < qv::kMinSemitones || s > qv::kMaxSemitones)
                fail ("pitch step " + juce::String ((int) i) + " is " + juce::String (s));
        }

    for (auto* param : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        if (ranged == nullptr)
            continue;
        const auto& range = ranged->getNormalisableRange();
        const float v = p.apvts.getRawParameterValue (ranged->paramID)->load();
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

    for (const auto& [name, block] : seeds)
        if (! dir.getChildFile (juce::String (name) + ".state").replaceWithData (block.getData(), block.getSize()))
            return 1;

    std::printf ("StateFuzzer: %d seed states written to %s\n", (int) std::size (seeds), dir.getFullPathName().toRawUTF8());
    return 0;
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
            std::exit (writeSeeds (juce::File::getCurrentWorkingDirectory().getChildFile (arg.substring (seedFlag.length()))));
    }

    processor = new QuorvelProcessor();
    processor->prepareToPlay (48000.0, 512);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    processor->setStateInformation (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));
    checkSound (*processor);

    // Whatever was accepted must be written so that reading it back gives the same arrays and
    // parameters. Values on a logarithmic range may move by a rounding step through the mapping.
    std::vector<float> before;
    for (auto* param : processor->getParameters())
        before.push_back (param->getValue());
    const auto curve = [] (auto& atoms) { std::vector<float> v; for (auto& a : atoms) v.push_back (a.load()); return v; };
    const auto steps = [] (auto& atoms) { std::vector<int> v; for (auto& a : atoms) v.push_back (a.load()); return v; };
    const auto curves = std::make_pair (curve (processor->curveL), curve (processor->curveR));
    const auto pitches = std::make_pair (steps (processor->pitchL), steps (processor->pitchR));

    const auto saved = stateOf (*processor);
    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    checkSound (*processor);

    if (std::make_pair (steps (processor->pitchL), steps (processor->pitchR)) != pitches)
        fail ("pitch steps read back differently");
    const auto reread = std::make_pair (curve (processor->curveL), curve (processor->curveR));
    for (size_t i = 0; i < curves.first.size(); ++i)
        if (std::abs (reread.first[i] - curves.first[i]) > 0.5e-5f + 1.0e-7f || std::abs (reread.second[i] - curves.second[i]) > 0.5e-5f + 1.0e-7f)
            fail ("curve point " + juce::String ((int) i) + " read back differently");
    for (int i = 0; i < (int) before.size(); ++i)
        if (std::abs (processor->getParameters()[i]->getValue() - before[(size_t) i]) > 1.0e-5f)
            fail ("parameter " + processor->getParameters()[i]->getName (64) + " read back differently");
    return 0;
}
