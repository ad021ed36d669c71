#include "ScopeView.h"

ScopeView::ScopeView (QuorvelProcessor& p) : proc (p)
{
    tapTimes.reserve ((size_t) qv::kMaxTaps);  // refilled on every tick without allocating
}

ScopeView::~ScopeView() = default;

void ScopeView::paint (juce::Graphics& g)
{
    g.setColour (ui::panel);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
}
