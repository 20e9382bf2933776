// Where the centre-window operation puts a window: centred over a rectangle, then kept
// inside the area it may occupy.
#pragma once

namespace velora {

struct Box {
    int left;
    int top;
    int right;
    int bottom;
};

struct Position {
    int x;
    int y;
};

// `size` gives the window's width and height through right - left and bottom - top.
// The window sticks out neither on the right nor at the bottom of `area`, and its left
// and top edges are never before the area's; the second rule wins when it is too big.
Position CenteredPosition(const Box& size, const Box& center, const Box& area);

}  // namespace velora
