#include "framework/center_rules.h"

namespace velora {

Position CenteredPosition(const Box& size, const Box& center, const Box& area) {
    int width = size.right - size.left;
    int height = size.bottom - size.top;
    int x = (center.left + center.right) / 2 - width / 2;
    int y = (center.top + center.bottom) / 2 - height / 2;
    if (x + width > area.right)
        x = area.right - width;
    if (x < area.left)
        x = area.left;
    if (y + height > area.bottom)
        y = area.bottom - height;
    if (y < area.top)
        y = area.top;
    return {x, y};
}

}  // namespace velora
