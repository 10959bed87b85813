#include "foundation/token_bucket.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace tvx {
namespace {

constexpr std::int64_t kSecond = 1'000'000;

int TakeAll(TokenBucket& bucket, std::int64_t now) {
  int taken = 0;
  while (taken < 1000 && bucket.Take(now)) ++taken;
  return taken;
}

TEST(TokenBucketTest, ABurstThenTheRate) {
  TokenBucket bucket(20, 60, 0);
  EXPECT_TRUE(bucket.Full(0));
  EXPECT_EQ(TakeAll(bucket, 0), 20);
  EXPECT_FALSE(bucket.Full(0));
  // One a second: nothing just before it, one at it, five after five seconds.
  EXPECT_FALSE(bucket.Take(kSecond - 1));
  EXPECT_TRUE(bucket.Take(kSecond));
  EXPECT_EQ(TakeAll(bucket, 6 * kSecond), 5);
  // A long pause fills it to the burst, never beyond.
  EXPECT_TRUE(bucket.Full(INT64_MAX / 2));
  EXPECT_EQ(TakeAll(bucket, INT64_MAX / 2), 20);
}

TEST(TokenBucketTest, TimeGoingBackOrNoRateAddsNothing) {
  TokenBucket bucket(2, 60, 10 * kSecond);
  EXPECT_EQ(TakeAll(bucket, 10 * kSecond), 2);
  EXPECT_EQ(TakeAll(bucket, 0), 0);
  // The clock's step back is not counted twice when it comes forward again.
  EXPECT_EQ(TakeAll(bucket, 11 * kSecond), 1);

  TokenBucket never(3, 0, 0);
  EXPECT_EQ(TakeAll(never, 0), 3);
  EXPECT_EQ(TakeAll(never, 3600 * kSecond), 0);
}

}  // namespace
}  // namespace tvx
