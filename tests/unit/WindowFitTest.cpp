/*
 * Checks the arithmetic that keeps a framed window inside a screen's work area. fittedPlacement
 * takes a position and a client size and returns both corrected, while clientRoom gives the
 * largest client size an area can hold. Positions refer to the outer corner of the frame, but
 * sizes leave the frame out, so the frame has to be added before comparing with the area.
 */
#include "host/WindowControl.h"

#include <gtest/gtest.h>

using namespace orvant;

TEST(WindowFit, FramedWindowIsMovedAndShrunkIntoTheWorkArea) {
    // Adds 2 to the width and 25 to the height. For the window hanging off the right and bottom,
    // 1024 - 802 gives x 222 and 600 - 525 gives y 75.
    const FrameExtents frame{1, 1, 20, 5};
    struct Case {
        const char* what;
        int x, y;
        ClientSize client;
        ScreenArea area;
        Placement expected;
    };
    const Case cases[] = {
        {"inside: left alone", 10, 10, {800, 500}, {0, 0, 1024, 600}, {10, 10, {800, 500}}},
        {"the frame's bottom below the screen",
         0,
         0,
         {950, 600},
         {0, 0, 1024, 600},
         {0, 0, {950, 575}}},
        {"wider and taller than the screen",
         0,
         0,
         {1366, 768},
         {0, 0, 1366, 768},
         {0, 0, {1364, 743}}},
        {"hanging off the right and bottom",
         500,
         300,
         {800, 500},
         {0, 0, 1024, 600},
         {222, 75, {800, 500}}},
        {"above and left of the area", -50, -30, {800, 500}, {0, 0, 1024, 600}, {0, 0, {800, 500}}},
        {"a panel at the top", 0, 0, {800, 500}, {0, 32, 1024, 568}, {0, 32, {800, 500}}},
        {"the second monitor",
         1100,
         700,
         {800, 600},
         {1024, 0, 1280, 800},
         {1100, 175, {800, 600}}},
        {"an area smaller than the frame", 0, 0, {800, 600}, {0, 0, 2, 10}, {0, 0, {1, 1}}},
    };
    for (const auto& c : cases) {
        Placement placed = fittedPlacement(c.x, c.y, c.client, frame, c.area);
        EXPECT_EQ(placed, c.expected) << c.what << ": " << placed.x << "," << placed.y << " "
                                      << placed.size.width << "x" << placed.size.height;
    }
}

TEST(WindowFit, ClientRoomLeavesTheFrame) {
    EXPECT_EQ(clientRoom({0, 0, 1024, 600}, {1, 1, 20, 5}), (ClientSize{1022, 575}));
    EXPECT_EQ(clientRoom({0, 0, 1024, 600}, {}), (ClientSize{1024, 600}));
    // The size never falls below 1x1, even where subtracting the frame would give a negative
    // number.
    EXPECT_EQ(clientRoom({0, 0, 0, 0}, {1, 1, 20, 5}), (ClientSize{1, 1}));
}
