/*
 * Keeps the newest kFftSize samples of the shown stage in a ring that refresh() fills from the
 * analyser queues; painting draws only the panel.
 */
#include "EqView.h"

EqView::EqView (QuorvelProcessor& p) : proc (p) {}

EqView::~EqView() = default;

void EqView::drainAnalyzer (Analyzer& analyzer, bool keep)
{
    analyzer.drain ([this, keep] (const float* samples, int n)
    {
        if (! keep)
            return;
        for (int i = 0; i < n; ++i)
        {
            // historyPos is the next slot to write and so, once the ring is full, the oldest
            // sample; after 8191 it wraps to 0.
            history[(size_t) historyPos] = samples[i];
            historyPos = (historyPos + 1) % kFftSize;
        }
    });
}

void EqView::refresh()
{
    eqOn = proc.apvts.getRawParameterValue (stage == 0 ? pid::preOn : pid::postOn)->load() > 0.5f;

    // The stage not shown is drained too, so that neither queue stays full behind the editor.
    drainAnalyzer (proc.preAnalyzer, stage == 0);
    drainAnalyzer (proc.postAnalyzer, stage == 1);

    if (! isVisible())
        return;
    repaint();
}

void EqView::paint (juce::Graphics& g)
{
    g.setColour (ui::panel);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
}
