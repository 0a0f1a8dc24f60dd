#pragma once

#include <QImage>

class QWidget;

namespace walkthrough {

// A picture of what the screen shows now, cut to the program's windows and a small margin
// around them. Under an X server it is the screen itself, so that menus and boxes show where
// the server put them; under the offscreen platform, which has no screen to read, each window
// is drawn at its place. Where no window manager frames a box (Xvfb, offscreen), the title bar
// a desktop would give it is drawn with its caption, since the caption carries the error number.
class TScreenPictures {
  public:
    explicit TScreenPictures(bool fromScreen) : fromScreen_(fromScreen) {}

    // Waits (a few seconds at most) for every shown window to be on screen and painted, then
    // takes the picture. A null image when no window is shown.
    QImage Take() const;

  private:
    bool fromScreen_;
};

// True when the picture has more than one colour.
bool HasContent(const QImage& picture);

}  // namespace walkthrough
