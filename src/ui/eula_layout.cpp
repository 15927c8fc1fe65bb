#include "ui/eula_layout.h"

#include "common/dpi.h"

#include <algorithm>

EulaLayout eulaLayout(int clientWidth, int clientHeight, int dpi)
{
    const int margin = scaleForDpi(15, dpi);
    const int iconSize = scaleForDpi(32, dpi);
    const int headingHeight = scaleForDpi(25, dpi);
    const int explanationHeight = scaleForDpi(40, dpi);
    const int radioHeight = scaleForDpi(20, dpi);
    const int buttonWidth = scaleForDpi(100, dpi);
    const int buttonHeight = scaleForDpi(30, dpi);
    const int buttonGap = scaleForDpi(10, dpi);

    // The text column starts right of the icon; the radios sit above the
    // button row.
    const int textX = iconSize + 2 * margin;
    const int textWidth = clientWidth - margin - textX;
    const int radioY = clientHeight - 2 * radioHeight - 2 * margin - buttonHeight - 20;
    const int boxY = margin + headingHeight + explanationHeight + 10;
    const int buttonY = clientHeight - buttonHeight - margin;

    EulaLayout layout;
    layout.icon = {margin, margin, iconSize, iconSize};
    layout.heading = {textX, margin, textWidth, headingHeight};
    layout.explanation = {textX, margin + headingHeight + 5, textWidth, explanationHeight};
    layout.licenseBox = {textX, boxY, textWidth, std::max(0, radioY - 10 - boxY)};
    layout.acceptRadio = {textX, radioY, textWidth, radioHeight};
    layout.declineRadio = {textX, radioY + radioHeight + 5, textWidth, radioHeight};
    layout.cancelButton = {clientWidth - buttonWidth - margin, buttonY, buttonWidth, buttonHeight};
    layout.nextButton = {clientWidth - 2 * buttonWidth - buttonGap - margin, buttonY, buttonWidth, buttonHeight};
    return layout;
}
