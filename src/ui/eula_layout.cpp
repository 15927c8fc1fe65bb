/*
 * Turns the client size, DPI and measured text needs into one rectangle for each licence-window
 * control. Each size is the larger of a DPI-scaled design value and the measured need. The icon
 * sits in the top-left margin, and the text column runs from the icon's right edge to the right
 * margin. The heading, explanation and licence box stack down that column, while the radios and
 * buttons are anchored to the bottom.
 */
#include "ui/eula_layout.h"

#include "common/dpi.h"

#include <algorithm>

namespace {

int textColumnX(int dpi)
{
    // At 96 DPI this is 32 + 30 = 62, the icon and a margin on each side of it.
    return scaleForDpi(32, dpi) + 2 * scaleForDpi(15, dpi);
}

}  // namespace

int eulaTextColumnWidth(int clientWidth, int dpi)
{
    return clientWidth - scaleForDpi(15, dpi) - textColumnX(dpi);
}

EulaLayout eulaLayout(int clientWidth, int clientHeight, int dpi, const EulaTextNeeds& needs)
{
    const int margin = scaleForDpi(15, dpi);
    const int iconSize = scaleForDpi(32, dpi);
    const int headingHeight = std::max(scaleForDpi(25, dpi), needs.headingHeight);
    const int explanationHeight = std::max(scaleForDpi(40, dpi), needs.explanationHeight);
    const int radioHeight = std::max(scaleForDpi(20, dpi), needs.radioHeight);
    const int buttonWidth = std::max(scaleForDpi(100, dpi), needs.buttonWidth);
    const int buttonHeight = scaleForDpi(30, dpi);
    const int buttonGap = scaleForDpi(10, dpi);

    // The text column starts right of the icon; the radios sit above the
    // button row.
    const int textX = textColumnX(dpi);
    const int textWidth = eulaTextColumnWidth(clientWidth, dpi);
    // Example at 96 DPI with no needs and a client 600 pixels high: 600 - 40 - 30 - 30 - 20 = 480.
    const int radioY = clientHeight - 2 * radioHeight - 2 * margin - buttonHeight - 20;
    const int boxY = margin + headingHeight + explanationHeight + 10;
    const int buttonY = clientHeight - buttonHeight - margin;

    EulaLayout layout;
    layout.icon = {margin, margin, iconSize, iconSize};
    layout.heading = {textX, margin, textWidth, headingHeight};
    layout.explanation = {textX, margin + headingHeight + 5, textWidth, explanationHeight};
    // The box fills the space between the explanation and the radios, and its height is clamped at
    // 0 when the client is too short.
    layout.licenseBox = {textX, boxY, textWidth, std::max(0, radioY - 10 - boxY)};
    layout.acceptRadio = {textX, radioY, textWidth, radioHeight};
    layout.declineRadio = {textX, radioY + radioHeight + 5, textWidth, radioHeight};
    layout.cancelButton = {clientWidth - buttonWidth - margin, buttonY, buttonWidth, buttonHeight};
    layout.nextButton = {clientWidth - 2 * buttonWidth - buttonGap - margin, buttonY, buttonWidth, buttonHeight};
    return layout;
}
