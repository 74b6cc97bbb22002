/*
 * Checks that a Result holds either a value, read with *, or a failure, read with error().
 */
#include "core/result.hpp"

#include <gtest/gtest.h>

TEST(Result, CarriesValueOrFailure)
{
    folio::Result<int> good = 3;
    folio::Result<int> bad = folio::fail(std::string("no"));
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, 3);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "no");
}
