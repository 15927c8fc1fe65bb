#pragma once

// The licence window's controls by their dialog ids, by which the window
// tells them apart and by which programs that drive it find them.
enum EulaControlId : int {
    licenseBoxId = 1001,
    acceptRadioId = 1002,
    declineRadioId = 1003,
    nextButtonId = 1004,
    cancelButtonId = 1005,
    iconControlId = 1006,
};
