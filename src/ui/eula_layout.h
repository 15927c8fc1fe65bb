#pragma once

// Where the licence window puts its controls in a client area of the given
// size. Margins and sizes are 96-DPI values scaled to `dpi`; the few small
// gaps between the blocks stay fixed pixels. Controls grow with their text:
// what a language's texts need, measured in the window's fonts, replaces a
// designed size that is too small.

struct ControlRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const ControlRect&) const = default;
};

struct EulaLayout {
    ControlRect icon;
    ControlRect heading;
    ControlRect explanation;
    ControlRect licenseBox;
    ControlRect acceptRadio;
    ControlRect declineRadio;
    ControlRect nextButton;
    ControlRect cancelButton;
};

// Pixels the texts need at the layout's DPI; 0 asks for no more than the
// design gives.
struct EulaTextNeeds {
    int headingHeight = 0;      // the heading wrapped at the text column's width
    int explanationHeight = 0;  // the explanation wrapped at the text column's width
    int radioHeight = 0;        // the taller radio's text wrapped beside its circle
    int buttonWidth = 0;        // the wider button's text with its padding
};

// The width of the column that the heading, explanation, licence and radios
// share: what their texts are wrapped to.
int eulaTextColumnWidth(int clientWidth, int dpi);

EulaLayout eulaLayout(int clientWidth, int clientHeight, int dpi, const EulaTextNeeds& needs = {});
