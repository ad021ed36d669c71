/*
 * Mirrors the processor's setup, curves and pitch steps in refresh() and derives the plan and its
 * time span from them. The copies are also what the next call compares against, so a tick without
 * changes ends early. Painting draws only the panel background.
 */
#include "RepeatView.h"

#include "dsp/RepeatTimes.h"

namespace
{
// Each atomic is read on its own, so a set being written meanwhile can arrive half old, half new;
// a later refresh() picks up the rest.
template <typename Atomics, typename Values>
void load (const Atomics& source, Values& target)
{
    for (size_t i = 0; i < target.size(); ++i)
        target[i] = source[i].load();
}
} // namespace

RepeatView::RepeatView (QuorvelProcessor& p) : processor (p) {}

RepeatView::~RepeatView() = default;

QuorvelProcessor::Setup RepeatView::initialSetup()
{
    QuorvelProcessor::Setup s;
    s.left = { 375.0, 10 };
    s.right = { 375.0, 10 };
    s.pingPong = false;
    s.stereo = true;
    s.spreadMs = 0.0;
    return s;
}

bool RepeatView::sameSetup (const QuorvelProcessor::Setup& s) const
{
    return s.left.ms == setup.left.ms && s.left.repeats == setup.left.repeats && s.right.ms == setup.right.ms
           && s.right.repeats == setup.right.repeats && s.pingPong == setup.pingPong && s.stereo == setup.stereo
           && s.spreadMs == setup.spreadMs;
}

void RepeatView::refresh()
{
    const auto newSetup = processor.currentSetup();
    const bool newLinked = processor.apvts.getRawParameterValue (pid::linkShape)->load() > 0.5f;
    const bool newStacked = processor.apvts.getRawParameterValue (pid::stackPitch)->load() > 0.5f;

    std::array<QuorvelProcessor::Curve, 2> newCurves;
    std::array<QuorvelProcessor::Steps, 2> newPitches;
    load (processor.curveL, newCurves[0]);
    // With the shapes linked the right side takes the left curve, as in runBlock(), so a change to
    // curveR alone causes no rebuild.
    load (newLinked ? processor.curveL : processor.curveR, newCurves[1]);
    load (processor.pitchL, newPitches[0]);
    load (newLinked ? processor.pitchL : processor.pitchR, newPitches[1]);

    // Called on every editor tick: an unchanged state must cost no rebuild and no repaint.
    if (newCurves == curves && newPitches == pitches && newLinked == linked && newStacked == stacked
        && sameSetup (newSetup) && plan.count != 0)
        return;

    // An empty plan also gets here, even when nothing else differs.
    setup = newSetup;
    curves = newCurves;
    pitches = newPitches;
    linked = newLinked;
    stacked = newStacked;

    plan = qv::makePlan (setup.left, setup.right, setup.pingPong, setup.stereo, curves[0], setup.spreadMs,
                         &curves[1], &pitches[0], &pitches[1], stacked);
    // The span comes from a plan made without curves or pitch steps, so drawing levels never
    // changes it.
    spanMs = qv::repeatSpanMs (qv::timingPlan (setup.left, setup.right, setup.pingPong, setup.stereo, setup.spreadMs),
                               setup.left, setup.right, setup.stereo);
    repaint();
}

void RepeatView::paint (juce::Graphics& g)
{
    g.setColour (ui::panel);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
}
