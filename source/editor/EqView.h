#pragma once

#include "editor/Palette.h"
#include "plugin/EditScope.h"
#include "plugin/PluginProcessor.h"
#include "editor/UiFont.h"
#include "dsp/Eq.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cmath>
#include <complex>
#include <vector>

/** The graph of one six-band equaliser (pre or post) over the live spectrum of the signal that
    leaves it. Every edit goes straight to the band parameters as a host-recorded gesture; the view
    keeps no EQ state of its own and re-reads the parameters on each `refresh()`. */
class EqView : public juce::Component
{
public:
    static constexpr int kFftOrder = 13;
    static constexpr int kFftSize = 1 << kFftOrder;  // 8192 points
    static constexpr int kBins = kFftSize / 2;       // displayed bins 1 .. kBins - 1
    static constexpr float kSilentDb = -200.0f;

    /** e^(-jw) and e^(-2jw) of one frequency, shared by every section evaluated there. */
    struct UnitCircle
    {
        double c1 = 1.0, s1 = 0.0, c2 = 1.0, s2 = 0.0;

        static UnitCircle at (double w) { return { std::cos (w), std::sin (w), std::cos (2.0 * w), std::sin (2.0 * w) }; }
    };

    explicit EqView (QuorvelProcessor& processor);

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    /** Delete or Backspace removes the selected band; every other key goes on to the editor. */
    bool keyPressed (const juce::KeyPress&) override;

    /** Message thread, every editor tick: re-reads the bands, drains both analyser queues and,
        while visible, advances the spectrum. */
    void refresh();
    /** Empties both analyser queues, keeping the shown stage's samples; refresh() does this too. */
    void drainAnalyzers();

    /** After an edit made in the view: re-reads the bands and redraws the curves. The spectrum
        does not move, so that it falls at the tick's pace however fast the edits come. */
    void showEdit();

    /** The band whose node lies nearest to `p` and closer than 11 pixels, or -1; ties go to the
        lower band. Only bands that are on count. */
    int nodeAt (juce::Point<float> p) const;

    /** The right-click menu of one band: type, slope, reset and delete. */
    void showMenu (int band);
    juce::PopupMenu makeMenu (int band);

    static juce::Colour bandColour (int band);

    /** The readout of a band, e.g. "Bell  250 Hz  -2.0 dB  Q 0.71". */
    static juce::String readoutText (const qv::EqBand& band);

    /** |H| of one band at `freq`, from the same sections the audio path runs. */
    static double bandMagnitude (const qv::EqBand& band, double freq, double sampleRate);

    /** |H| of all the shown bands that are on, at `freq`, at the processor's sample rate. */
    double totalMagnitude (double freq) const;

    // Plot geometry of the current size.
    float freqToX (double freq) const;
    double xToFreq (float x) const;
    float gainToY (double gainDb) const;
    double yToGain (float y) const;
    juce::Point<float> nodePosition (int band) const;

    juce::Colour accent { ui::tapeAccent };
    QuorvelProcessor& proc;
    int stage = 0;
    int selected = -1;
    int hover = -1;
    int dragging = -1;
    std::array<qv::EqBand, 6> bands {};
    bool eqOn = true;
    juce::Point<float> dragStart;
    float dragStartFreq = 1000.0f;
    float dragStartGain = 0.0f;
    /** Half-size complex transform: the 8192 real samples go in as 4096 complex pairs, which
        costs half of a full-size transform, and `spectrumFromPackedTransform` unpacks the bins. */
    juce::dsp::FFT fft { kFftOrder - 1 };
    juce::dsp::WindowingFunction<float> window { (size_t) kFftSize, juce::dsp::WindowingFunction<float>::hann, true };
    std::vector<float> history = std::vector<float> ((size_t) kFftSize, 0.0f);
    std::vector<float> fftData = std::vector<float> ((size_t) kFftSize * 2, 0.0f);
    std::vector<float> spectrum = std::vector<float> ((size_t) kBins, kSilentDb);
    int historyPos = 0;

private:
    struct Plot
    {
        float left = 44.0f, top = 10.0f, width = 0.0f, height = 0.0f, bottom = 10.0f, mid = 10.0f;
    };

    Plot plot() const;
    double sampleRate() const;
    bool isBandOn (int band) const;

    void readBands();
    void updateSpectrum();
    void spectrumFromPackedTransform (const std::complex<float>* packed, float* magnitudes) const;
    float spectrumAt (float x) const;

    void paintGrid (juce::Graphics&, const Plot&) const;
    void paintSpectrum (juce::Graphics&, const Plot&);
    void paintBandHighlight (juce::Graphics&, const Plot&) const;
    void paintTotalResponse (juce::Graphics&, const Plot&) const;
    void updateResponsePaths (const Plot&);
    void buildBandHighlight (const Plot&, int band);
    void buildTotalResponse (const Plot&);
    void paintNodes (juce::Graphics&) const;
    void paintTitle (juce::Graphics&, const Plot&) const;
    void paintReadout (juce::Graphics&, const Plot&) const;
    float responseY (double magnitude, const Plot&) const;
    void prepareResponseGrid (const Plot&);

    juce::RangedAudioParameter& parameter (int band, const char* suffix) const;
    void setValue (int band, const char* suffix, float value) const;
    void setAsGesture (int band, const char* suffix, float value) const;
    /** The undo history's name of an edit of one band ("Pre EQ band 2 move"). */
    juce::String editName (int band, const char* what) const;
    void removeBand (int band);
    void addBandAt (juce::Point<float> position);

    /** What the response curves are drawn from; they are rebuilt only when this changes, since
        between edits the spectrum is all that moves. */
    struct ResponseKey
    {
        std::array<qv::EqBand, 6> bands {};
        int highlight = -1;
        float width = -1.0f, height = -1.0f;
        double sampleRate = 0.0;

        bool operator== (const ResponseKey&) const;
    };

    ResponseKey responseKey;
    bool responseValid = false;
    int highlightBand = -1;         // the band whose highlight `highlightShape` holds, or -1
    juce::Path highlightShape;      // filled
    juce::Path totalGlow, totalLine;  // the total response, stroked 5 and 1.8 pixels wide

    // Paint scratch, sized once so that painting does not allocate per frame.
    std::vector<juce::Point<float>> spectrumPoints;
    juce::Path spectrumOutline, spectrumArea, spectrumStroke;
    std::vector<UnitCircle> responseGrid;
    std::vector<std::complex<float>> unpackTwiddles;  // e^(-j 2 pi k / 8192), k = 0 .. 4095

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqView)
};
