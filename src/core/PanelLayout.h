#pragma once

#include <QSize>
#include <array>

// Which panel positions a panel size uses and how large it makes the main
// window. Positions run 1-24; element 0 is unused.
struct PanelLayout {
    int buttonCount = 24;
    std::array<bool, 25> used{};
    QSize windowTwips;
};

// The layout of each panel size (4, 8, 12, 18 or 24 buttons); any other
// number gives the full panel of 24.
PanelLayout panelLayout(int buttonCount);
