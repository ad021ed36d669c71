#include "PluginProcessor.h"

#include "PluginEditor.h"

#include <cmath>

namespace
{
bool isOn (const std::atomic<float>* p)
{
    return p->load() > 0.5f;
}

int choiceIndex (const std::atomic<float>* p, int last)
{
    return juce::jlimit (0, last, (int) p->load());
}
} // namespace

QuorvelProcessor::QuorvelProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Quorvel", createLayout())
{
    const auto curve = defaultCurve();
    for (size_t i = 0; i < curve.size(); ++i)
    {
        curveL[i].store (curve[i]);
        curveR[i].store (curve[i]);
    }
    for (size_t i = 0; i < pitchL.size(); ++i)
    {
        pitchL[i].store (0);
        pitchR[i].store (0);
    }

    cacheParameterPointers();
}

QuorvelProcessor::~QuorvelProcessor() = default;

void QuorvelProcessor::cacheParameterPointers()
{
    auto raw = [this] (const juce::String& id)
    {
        auto* p = apvts.getRawParameterValue (id);
        jassert (p != nullptr);
        return p;
    };

    params.mode = raw (pid::mode);
    params.sync = raw (pid::sync);
    params.timing = raw (pid::timing);
    params.linkTime = raw (pid::linkTime);
    params.linkFeedback = raw (pid::linkFeedback);
    params.linkShape = raw (pid::linkShape);
    params.timeL = raw (pid::timeL);
    params.divisionL = raw (pid::divisionL);
    params.repeatsL = raw (pid::repeatsL);
    params.timeR = raw (pid::timeR);
    params.divisionR = raw (pid::divisionR);
    params.repeatsR = raw (pid::repeatsR);
    params.pingPong = raw (pid::pingPong);
    params.color = raw (pid::color);
    params.width = raw (pid::width);
    params.spread = raw (pid::spread);
    params.imager = raw (pid::imager);
    params.stackPitch = raw (pid::stackPitch);
    params.drive = raw (pid::drive);
    params.preOn = raw (pid::preOn);
    params.postOn = raw (pid::postOn);
    params.duck = raw (pid::duck);
    params.mix = raw (pid::mix);

    size_t k = 0;
    for (int stage = 0; stage < 2; ++stage)
        for (int band = 0; band < eqpid::kBands; ++band)
            for (const auto* suffix : eqpid::suffixes)
                params.eq[k++] = raw (eqParamId (stage, band, suffix));
}

QuorvelProcessor::Curve QuorvelProcessor::defaultCurve()
{
    Curve curve {};
    for (int i = 0; i < qv::kCurvePoints; ++i)
    {
        const double x = i / (double) (qv::kCurvePoints - 1);
        const double dB = x <= 0.2 ? -35.0 * x : -7.0 - 53.0 * (x - 0.2) / 0.8;
        curve[(size_t) i] = juce::jlimit (0.0f, 1.0f, (float) std::pow (10.0, dB / 20.0));
    }
    return curve;
}

void QuorvelProcessor::setCurve (const Curve& values, int channel)
{
    auto store = [&values] (std::array<std::atomic<float>, qv::kCurvePoints>& target)
    {
        for (size_t i = 0; i < values.size(); ++i)
            target[i].store (juce::jlimit (0.0f, 1.0f, values[i]));
    };

    if (channel <= 0)
        store (curveL);
    if (channel < 0 || channel == 1)
        store (curveR);
}

void QuorvelProcessor::setPitch (const Steps& steps, int channel)
{
    auto store = [&steps] (std::array<std::atomic<int>, qv::kPitchSteps>& target)
    {
        for (size_t i = 0; i < steps.size(); ++i)
            target[i].store (qv::clampSemitones (steps[i]));
    };

    if (channel <= 0)
        store (pitchL);
    if (channel < 0 || channel == 1)
        store (pitchR);
}

QuorvelProcessor::Setup QuorvelProcessor::currentSetup() const
{
    const bool sync = isOn (params.sync);
    const int timing = choiceIndex (params.timing, (int) qv::kTimingMult.size() - 1);
    const double tempo = std::max (1.0, bpm.load());

    auto layoutOf = [&] (const std::atomic<float>* time, const std::atomic<float>* division, const std::atomic<float>* repeats)
    {
        qv::Layout layout;
        double ms = time->load();
        if (sync)
        {
            const int d = choiceIndex (division, (int) qv::kDivisionBeats.size() - 1);
            ms = 60000.0 / tempo * qv::kDivisionBeats[(size_t) d] * qv::kTimingMult[(size_t) timing];
        }
        layout.ms = juce::jlimit (qv::kMinDelayMs, qv::kMaxDelayMs, ms);

        const int r = juce::roundToInt (repeats->load());
        const int fitting = std::max (1, (int) (qv::kMaxTrainMs / layout.ms));
        layout.repeats = r <= 0 ? 1 : std::min ({ r, qv::kMaxRepeats, fitting });
        return layout;
    };

    Setup setup;
    setup.left = layoutOf (params.timeL, params.divisionL, params.repeatsL);

    const bool linkTime = isOn (params.linkTime);
    setup.right = layoutOf (linkTime ? params.timeL : params.timeR,
                            linkTime ? params.divisionL : params.divisionR,
                            isOn (params.linkFeedback) ? params.repeatsL : params.repeatsR);

    setup.pingPong = isOn (params.pingPong);
    setup.stereo = getTotalNumOutputChannels() >= 2;
    setup.spreadMs = qv::kSpreadMs[(size_t) choiceIndex (params.spread, (int) qv::kSpreadMs.size() - 1)];
    return setup;
}

const juce::String QuorvelProcessor::getName() const { return "Quorvel"; }

void QuorvelProcessor::prepareToPlay (double sampleRate, int /*maximumExpectedSamplesPerBlock*/)
{
    preparedSampleRate.store (sampleRate);
}

void QuorvelProcessor::releaseResources() {}

void QuorvelProcessor::processBlock (juce::AudioBuffer<float>& /*buffer*/, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    // The audio path is not connected yet: the dry signal passes unchanged.
}

double QuorvelProcessor::getTailLengthSeconds() const { return qv::kTailSeconds; }
bool QuorvelProcessor::acceptsMidi() const { return false; }
bool QuorvelProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* QuorvelProcessor::createEditor()
{
    return new QuorvelEditor (*this);
}

bool QuorvelProcessor::hasEditor() const { return true; }
int QuorvelProcessor::getNumPrograms() { return 1; }
int QuorvelProcessor::getCurrentProgram() { return 0; }
void QuorvelProcessor::setCurrentProgram (int) {}
const juce::String QuorvelProcessor::getProgramName (int) { return {}; }
void QuorvelProcessor::changeProgramName (int, const juce::String&) {}

bool QuorvelProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuorvelProcessor();
}
