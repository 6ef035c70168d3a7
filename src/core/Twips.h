#pragma once

#include <QSize>

// The windows' sizes and places were designed in twips, 15 to a pixel on the
// screens they were drawn for.
namespace design {

constexpr int kTwipsPerPixel = 15;

// Whole pixels of a design length (the remainder dropped).
constexpr int px(int twips) {
    return twips / kTwipsPerPixel;
}

constexpr QSize px(QSize twips) {
    return {px(twips.width()), px(twips.height())};
}

} // namespace design
