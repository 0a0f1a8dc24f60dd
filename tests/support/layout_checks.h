#pragma once

// What a user would see wrong in a window, whatever the numbers its code places things at: a
// component reaching outside the window's shape, two shown components on top of each other, a
// text that does not fit its component in the component's font.

#include <QRegion>
#include <QWidget>
#include <string>
#include <vector>

namespace testing_support {

struct LayoutRules {
    // The window's visible surface, in its own coordinates.
    QRegion shape;
    // Pictures meant to lie under the others (a background, a band): neither checked against
    // the shape nor against overlaps.
    std::vector<const QWidget*> backdrops;
    // Pictures meant to lie on top of each other at one place (one shows at a time, or one
    // covers the other on purpose).
    std::vector<const QWidget*> stacked;
};

// One line for each problem of the components `window` shows now, naming the component;
// empty when there is none. Components are the widgets without shown children of their own.
std::vector<std::string> LayoutProblems(const QWidget& window, const LayoutRules& rules);

}  // namespace testing_support
