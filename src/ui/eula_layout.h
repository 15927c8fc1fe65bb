#pragma once

// Where the licence window puts its controls in a client area of the given
// size. Margins and sizes are 96-DPI values scaled to `dpi`; the few small
// gaps between the blocks stay fixed pixels.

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

EulaLayout eulaLayout(int clientWidth, int clientHeight, int dpi);
