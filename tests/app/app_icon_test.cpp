#include <gtest/gtest.h>

#include "app/app_icon.h"

using namespace vk;

TEST(AppIcon, EverySizeIsASquareRgbaImageWithTransparentCorners) {
    for (int size : APP_ICON_SIZES) {
        auto rgba = app_icon_rgba(size);
        ASSERT_EQ(rgba.size(), static_cast<std::size_t>(size) * size * 4) << size;
        auto px = [&](int x, int y) { return &rgba[(static_cast<std::size_t>(y) * size + x) * 4]; };
        EXPECT_EQ(px(0, 0)[3], 0) << size;
        EXPECT_EQ(px(size - 1, size - 1)[3], 0) << size;
        // The middle of the left edge is the opaque accent colour; the bottom of the "V" is dark ink.
        auto* edge = px(size / 16 + 1, size / 2);
        EXPECT_EQ(edge[3], 255) << size;
        EXPECT_GT(edge[0], 200) << size;
        auto* ink = px(size / 2, size * 7 / 10);
        EXPECT_EQ(ink[3], 255) << size;
        EXPECT_LT(ink[0], 80) << size;
    }
    EXPECT_TRUE(app_icon_rgba(0).empty());
}
