#pragma once

#include <QColor>
#include <QPoint>
#include <functional>
#include <optional>

class QWidget;

// The one seam through which the station asks the operator for a colour.
// Production opens a QColorDialog at `at` (global coordinates); tests install
// a handler that answers. Nothing comes back when the operator cancels.
using ColourHandler =
    std::function<std::optional<QColor>(const QColor& initial, const QPoint& at, QWidget* parent)>;

std::optional<QColor> chooseColour(const QColor& initial, const QPoint& at, QWidget* parent);

// Replaces the handler; returns the previous one so a caller can restore it.
ColourHandler setColourHandler(ColourHandler handler);
