/*
 * Maps a button count to the positions in use and the window size.
 */
#include "core/PanelLayout.h"

PanelLayout panelLayout(int buttonCount) {
    PanelLayout layout;
    const auto use = [&layout](int from, int to) {
        for (int i = from; i <= to; ++i)
            layout.used[i] = true;
    };
    switch (buttonCount) {
    case 4:
        use(1, 4);
        layout.windowTwips = QSize(2715, 4500);
        break;
    case 8:
        use(1, 4);
        // Positions 5 and 6 stay unused: eight buttons are not numbered 1-8.
        use(7, 10);
        layout.windowTwips = QSize(4865, 4500);
        break;
    case 12:
        use(1, 12);
        layout.windowTwips = QSize(4965, 5645);
        break;
    case 18:
        use(1, 18);
        layout.windowTwips = QSize(7125, 5645);
        break;
    default:
        // Reports 24 for a count such as 10, matching the positions marked.
        buttonCount = 24;
        use(1, 24);
        layout.windowTwips = QSize(9275, 5650);
        break;
    }
    layout.buttonCount = buttonCount;
    return layout;
}
