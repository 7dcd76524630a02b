/*
 * Classifies a point by precedence: a maximized window gives no hit, even on its caption;
 * otherwise corners beat edges, and the caption counts only where no resize band matched.
 */
#include "platform/FrameHitTest.h"

FrameHit frameHitTest(const FrameHitInput &input)
{
    if (input.maximized)
        return FrameHitNone;

    // Right and bottom are exclusive, as a native window rectangle is.
    const int left = input.windowRect.left();
    const int top = input.windowRect.top();
    const int right = left + input.windowRect.width();
    const int bottom = top + input.windowRect.height();
    const int x = input.point.x();
    const int y = input.point.y();

    // With left 100 and width 200, right is 300: the left band covers x 100 to 103 and the right
    // band 296 to 299.
    const bool inLeft = x >= left && x < left + frameBorderWidth;
    const bool inRight = x >= right - frameBorderWidth && x < right;
    const bool inTop = y >= top && y < top + frameBorderWidth;
    const bool inBottom = y >= bottom - frameBorderWidth && y < bottom;

    // Later matches replace earlier ones, so corners win over edges.
    FrameHit hit = FrameHitNone;
    if (input.horizontallyResizable) {
        if (inLeft)
            hit = FrameHitLeft;
        // In a window narrower than two bands both sides can match, and right wins.
        if (inRight)
            hit = FrameHitRight;
    }
    if (input.verticallyResizable) {
        if (inBottom)
            hit = FrameHitBottom;
        if (inTop)
            hit = FrameHitTop;
    }
    // A corner needs both directions resizable; with one fixed, the same point keeps the edge
    // chosen above.
    if (input.horizontallyResizable && input.verticallyResizable) {
        if (inLeft && inBottom)
            hit = FrameHitBottomLeft;
        if (inRight && inBottom)
            hit = FrameHitBottomRight;
        if (inLeft && inTop)
            hit = FrameHitTopLeft;
        if (inRight && inTop)
            return FrameHitTopRight;
    }
    if (hit != FrameHitNone)
        return hit;
    return input.onCaptionWidget ? FrameHitCaption : FrameHitNone;
}
