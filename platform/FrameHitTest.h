#pragma once

#include <QPoint>
#include <QRect>

// Codes of the frameless frame's hit test; the values are the Win32 hit-test codes.
enum FrameHit {
    FrameHitNone = 0,
    FrameHitCaption = 2,
    FrameHitLeft = 10,
    FrameHitRight = 11,
    FrameHitTop = 12,
    FrameHitTopLeft = 13,
    FrameHitTopRight = 14,
    FrameHitBottom = 15,
    FrameHitBottomLeft = 16,
    FrameHitBottomRight = 17,
};

struct FrameHitInput
{
    QRect windowRect;           // in screen pixels
    QPoint point;               // in screen pixels
    bool horizontallyResizable = true;
    bool verticallyResizable = true;
    bool maximized = false;
    bool onCaptionWidget = false; // the topmost widget there is a caption widget or the window
};

constexpr int frameBorderWidth = 4;

// Classifies a point of a frameless window: a resize band or corner, the caption, or nothing.
FrameHit frameHitTest(const FrameHitInput &input);
