#pragma once

/**
 * The interface's fonts. The forms and the cell widgets were laid out in pixels for
 * the dialog font of the desktop they were drawn on: Tahoma at 8.25 points (11 pixels
 * at 96 dots per inch), which every widget without a size of its own inherits. The
 * Linux default (a wider sans serif at 9 or 10 points, at whatever resolution the
 * screen reports) cuts their texts, so the application sets that font itself.
 */
namespace PolicesInterface {

/** Point size of the dialog font the layouts assume. */
constexpr double taillePoints = 8.25;

/**
 * Registers the four fonts of the resources (Open Sans and Tahoma, regular and bold),
 * then makes Tahoma at `taillePoints` the application's font.
 */
void installer();

} // namespace PolicesInterface
