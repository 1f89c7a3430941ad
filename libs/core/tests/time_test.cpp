/*
 * Pins down the exact arithmetic of Time, TimeRange and FrameRate and their JSON forms. Times are
 * fractions whose stored fields matter as well as their value, so most checks go through
 * expect_time, which looks at numerator and denominator separately. The cases fix when a result is
 * reduced, when it saturates, when it moves to the nanosecond grid and when a broken precondition
 * throws. Two tests then compare against the standard library and 128-bit sums on seeded random
 * input. The JSON tests read the same text both as a value tree and in file order, since the two
 * report errors differently.
 */
#include "quarn/core/value/time.hpp"

#include <cmath>
#include <limits>
#include <numeric>
#include <random>

#include <gtest/gtest.h>

#include "quarn/core/json/reader.hpp"
#include "quarn/core/json/writer.hpp"
#include "records_test_support.hpp"

namespace quarn::core {
namespace {

using testing::read_error;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Compares the stored fields, so 2/4 does not pass for 1/2. A comparison by value would miss a
// result that was left unreduced or reduced when it should not be.
void expect_time(Time t, std::int64_t num, std::uint32_t den) {
  EXPECT_EQ(t.num, num);
  EXPECT_EQ(t.den, den);
}

TEST(Time, FromSecondsSnapsToTheNanosecondGrid) {
  // 0.5 s is 500000000 ns over 10^9, which reduces to 1/2. A third of a second becomes 333333333
  // ns, which shares no factor with 10^9 and so keeps the full denominator.
  expect_time(time_from_secs(0.5), 1, 2);
  expect_time(time_from_secs(1.0 / 3.0), 333333333, 1000000000);
  expect_time(time_from_secs(-0.25), -1, 4);
  expect_time(time_from_secs(1e-10), 0, 1);
  expect_time(time_from_secs(5e-10), 1, 1000000000);  // half a nanosecond rounds away from zero
  expect_time(time_from_secs(-5e-10), -1, 1000000000);
  // NaN and both infinities become zero, unlike finite values that are too large, which saturate.
  expect_time(time_from_secs(std::nan("")), 0, 1);
  expect_time(time_from_secs(INFINITY), 0, 1);
  expect_time(time_from_secs(-INFINITY), 0, 1);
  // The saturated nanosecond count goes through the same reduction as any other.
  expect_time(time_from_secs(1e300), kMax, 1000000000);
  // -2^63 ns is representable; its gcd with 10^9 is 512.
  expect_time(time_from_secs(-1e300), kMin / 512, 1000000000 / 512);
  // Exactly 2^63 ns is one past the 64-bit range and saturates; the values go through
  // volatile so the conversion is made at run time, not folded by the compiler.
  const volatile double at_limit = 9223372036.854775808;
  const volatile double below_limit = -9223372036.854775808;
  expect_time(time_from_secs(at_limit), kMax, 1000000000);
  // 10^9 is 2^9 * 5^9 and 2^63 has no factor 5, so 2^9 = 512 is all that cancels.
  expect_time(time_from_secs(below_limit), kMin / 512, 1000000000 / 512);
}

TEST(Time, CreateAndMillisReduce) {
  expect_time(Time::create(2, 4), 1, 2);
  // gcd(0, 7) is 7, which brings every zero built this way to the one form 0/1.
  expect_time(Time::create(0, 7), 0, 1);
  expect_time(Time::create(-6, 4), -3, 2);
  // The magnitude of kMin is 2^63, which a signed 64-bit number cannot hold, so the reduction must
  // not negate the numerator in that type.
  expect_time(Time::create(kMin, 2), kMin / 2, 1);
  expect_time(Time::from_millis(250), 1, 4);
  expect_time(Time::from_millis(-1500), -3, 2);
  expect_time(Time::from_millis(0), 0, 1);
  EXPECT_THROW(Time::create(1, 0), ContractViolation);
  // Reads the message, which EXPECT_THROW does not look at. If nothing were thrown this block
  // would pass silently, so the check above is needed as well.
  try {
    Time::create(1, 0);
  } catch (const ContractViolation& e) {
    EXPECT_STREQ(e.what(), "time denominator must be non-zero");
  }
}

TEST(Time, SumsAndDifferences) {
  // Over the common denominator 6 this is 2/6 + 1/6 = 3/6, reduced to 1/2.
  expect_time(Time{1, 3} + Time{1, 6}, 1, 2);
  expect_time(Time{1, 2} - Time{1, 2}, 0, 1);
  expect_time(Time{1, 4} + Time{3, 4}, 1, 1);
  // A zero operand leaves the other exactly as it is.
  expect_time(Time{0, 1} + Time{2, 4}, 2, 4);
  expect_time(Time{2, 4} + Time{0, 1}, 2, 4);
  // Subtracting from zero negates the numerator and keeps the denominator, again without reducing.
  expect_time(Time{0, 1} - Time{2, 4}, -2, 4);
  // The zero numerator decides before the denominator is looked at, so even 0/0 counts as zero
  // here. With a non-zero numerator a zero denominator throws, on either side of the operator.
  expect_time(Time{0, 0} + Time{2, 4}, 2, 4);
  EXPECT_THROW((void)(Time{1, 0} + Time{1, 2}), ContractViolation);
  EXPECT_THROW((void)(Time{1, 2} - Time{1, 0}), ContractViolation);
  // 10^9 and 48,000: the common denominator is 3 * 10^9, still 32 bits.
  expect_time(Time{1, 1000000000} + Time{1, 48000}, 62503, 3000000000u);
}

TEST(Time, LargeSumsReduceWithTheWholeGcd) {
  // n = 3 * (2^63 - 1) - 3 over 3: n exceeds 64 bits, its low half shares no factor
  // with 3, yet the reduced result (2^63 - 2)/1 fits.
  expect_time(Time{kMax, 1} + Time{-3, 3}, kMax - 1, 1);
  // The same sum reached by subtraction: 3/3 is one, so the result is one below kMax and must not
  // saturate.
  expect_time(Time{kMax, 1} - Time{3, 3}, kMax - 1, 1);
  // Results beyond 64 bits saturate instead of wrapping.
  expect_time(Time{kMax, 3} + Time{kMax, 3}, kMax, 1);
  expect_time(Time{kMax, 1} + Time{1, 1}, kMax, 1);
  expect_time(Time{kMin, 1} + Time{-1, 1}, kMin, 1);
  // Negating -2^63 would give 2^63, one more than the type holds, so the result stops at kMax.
  expect_time(-Time{kMin, 1}, kMax, 1);
}

TEST(Time, DenominatorsBeyond32BitsMoveToTheNanosecondGrid) {
  // 10^9 and 12,345 need a denominator of 2,469,000,000,000.
  const Time t = Time{1, 1000000000} + Time{1, 12345};
  // 1 ns + 81004.455... ns = 81005.455 ns -> 81005 ns = 16201/200000000
  expect_time(t, 16201, 200000000);
  const Time u = Time{1, 4294967291u} + Time{1, 4294967279u};  // two large primes
  // The common denominator would be the product of the two primes, close to 2^64. Only the bound
  // on the denominator and a distance of one nanosecond are checked, because both terms are
  // smaller than the grid's step.
  EXPECT_LE(u.den, 1000000000u);
  EXPECT_NEAR(u.as_secs_f64(), 1.0 / 4294967291.0 + 1.0 / 4294967279.0, 1e-9);
}

TEST(Time, OrderComparesValuesWhileEqualityComparesFields) {
  const Time half{1, 2};
  const Time two_quarters{2, 4};
  // Neither operand is less than the other, yet == is false. Code that needs equal values has to
  // test <=> against zero, as below.
  EXPECT_FALSE(half == two_quarters);
  EXPECT_FALSE(half < two_quarters);
  EXPECT_FALSE(two_quarters < half);
  EXPECT_TRUE(half <= two_quarters);
  EXPECT_TRUE((half <=> two_quarters) == 0);
  // On a tie max returns its argument and min the object it is called on, which only the fields
  // can show.
  expect_time(half.max(two_quarters), 2, 4);
  expect_time(half.min(two_quarters), 1, 2);
  EXPECT_TRUE(Time(-1, 3) < Time(1, 1000000000));
  // Cross-multiplying gives 2 * kMax against kMax, and the first no longer fits in 64 signed bits;
  // a wrapped product would turn the order round.
  EXPECT_TRUE(Time(kMax, 1) > Time(kMax, 2));
  expect_time(Time{5, 1}.clamp(Time{0, 1}, Time{2, 1}), 2, 1);
  expect_time(Time{-5, 1}.clamp(Time{0, 1}, Time{2, 1}), 0, 1);
  EXPECT_THROW((void)(Time{1, 1}.clamp(Time{2, 1}, Time{0, 1})), ContractViolation);
}

TEST(Time, Conversions) {
  // 48000 / 7 is 6857.14, rounded down.
  EXPECT_EQ((Time{1, 7}).to_samples_floor(48000), 6857u);
  EXPECT_EQ((Time{-1, 3}).to_samples_floor(48000), 0u);
  // The exact value is -0.5 samples. A plain floor would give -1, which an unsigned count cannot
  // hold, so negative times give 0.
  EXPECT_EQ((Time{-1, 96000}).to_samples_floor(48000), 0u);
  // A rate of zero answers before the denominator is checked; the same time at 48000 throws.
  EXPECT_EQ((Time{1, 0}).to_samples_floor(0), 0u);
  EXPECT_EQ((Time{kMax, 1}).to_samples_floor(4294967295u), std::numeric_limits<std::uint64_t>::max());
  EXPECT_THROW((void)(Time{1, 0}).to_samples_floor(48000), ContractViolation);
  EXPECT_EQ((Time{-3, 2}).as_millis(), -1500);
  // -333.33 is cut toward zero to -333, where a floor would give -334.
  EXPECT_EQ((Time{-1, 3}).as_millis(), -333);
  EXPECT_EQ((Time{1, 3}).as_micros(), 333333);
  // Saturation instead of a wrapped result.
  EXPECT_EQ((Time{kMax, 1}).as_millis(), kMax);
  EXPECT_EQ((Time{kMin, 1}).as_micros(), kMin);
  EXPECT_THROW((void)(Time{1, 0}).as_millis(), ContractViolation);
  EXPECT_DOUBLE_EQ((Time{1, 4}).as_secs_f64(), 0.25);
}

TEST(TimeRange, SpansAndIntersections) {
  const TimeRange a = TimeRange::create(Time{0, 1}, Time{2, 1});
  const TimeRange b = TimeRange::create(Time{1, 1}, Time{2, 1});
  // a covers 0 to 2 s and b 1 to 3 s, so they share 1 to 2 s.
  const auto ab = a.intersection(b);
  ASSERT_TRUE(ab.has_value());
  expect_time(ab->start, 1, 1);
  expect_time(ab->duration, 1, 1);
  // The first range ends where the second starts. Ends are exclusive, so nothing is shared and the
  // result is empty rather than a range of zero length.
  EXPECT_FALSE(TimeRange::create(Time{0, 1}, Time{1, 1}).intersection(TimeRange::create(Time{1, 1}, Time{1, 1})));
  const TimeRange odd{Time{2, 4}, Time{2, 4}};
  const auto self = odd.intersection(odd);
  ASSERT_TRUE(self.has_value());
  expect_time(self->start, 2, 4);
  expect_time(self->duration, 1, 2);  // end re-derived by the sum: 1/1 - 2/4
  EXPECT_TRUE(a.contains(Time{0, 1}));
  EXPECT_FALSE(a.contains(Time{2, 1}));
  // The arguments are a start and an end in samples, not a start and a length: 72000 - 48000 =
  // 24000 samples is half a second.
  const TimeRange s = TimeRange::from_samples_48k(48000, 72000);
  expect_time(s.start, 1, 1);
  expect_time(s.duration, 1, 2);
  expect_time(TimeRange::from_start_end(Time{1, 2}, Time{2, 1}).duration, 3, 2);
  EXPECT_THROW(TimeRange::create(Time{0, 1}, Time{-1, 1}), ContractViolation);
  EXPECT_THROW(TimeRange::from_start_end(Time{1, 1}, Time{0, 1}), ContractViolation);
}

TEST(FrameRate, FrameTimes) {
  // Three frames last 3 * 1001 / 30000 = 3003/30000 s, and the common factor 3 leaves 1001/10000.
  expect_time((FrameRate{30000, 1001}).frame_time(3), 1001, 10000);
  expect_time((FrameRate{30, 1}).frame_time(0), 0, 1);
  // kMax frames of 4294967295 s each go far beyond 64 bits and saturate.
  expect_time((FrameRate{1, 4294967295u}).frame_time(kMax), kMax, 1);
  // The rate's numerator becomes the divisor, so zero is refused.
  EXPECT_THROW((void)(FrameRate{0, 1}).frame_time(1), ContractViolation);
}

// Exact sums agree with arbitrary-precision arithmetic done in 128 bits on random
// small values, and stay canonical.
// The reduction's gcd against the library's, on edges and random pairs of every size.
TEST(Time, GcdAgreesWithTheStandardOne) {
  // Zero, small factors, powers of two and values around 2^32 and at the top of 64 bits. Each pair
  // is tried in both orders, including 0 with 0.
  const std::uint64_t edges[] = {
      0, 1, 2, 3, 6, 1024, 1000000000, 4294967295u, 4294967296u, 18446744073709551557u, 18446744073709551615u};
  for (const std::uint64_t a : edges)
    for (const std::uint64_t b : edges) ASSERT_EQ(time_detail::gcd_u64(a, b), std::gcd(a, b)) << a << " " << b;
  std::mt19937_64 rng(11);
  for (int i = 0; i < 20000; ++i) {
    // The right shifts vary the size from 64 bits down to one, as plain draws would nearly all be
    // large. The left shift gives b up to seven extra trailing zero bits.
    const std::uint64_t a = rng() >> (rng() % 64), b = (rng() >> (rng() % 64)) << (rng() % 8);
    ASSERT_EQ(time_detail::gcd_u64(a, b), std::gcd(a, b)) << a << " " << b;
  }
}

TEST(Time, RandomSumsAreExactAndCanonical) {
  // A fixed seed, so a failure comes back on the next run.
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<std::int64_t> num(-1'000'000'000, 1'000'000'000);
  const std::uint32_t dens[] = {1, 2, 3, 25, 30, 1000, 1001, 24000, 30000, 48000, 1000000000};
  for (int i = 0; i < 20000; ++i) {
    const Time a = Time::create(num(rng), dens[rng() % std::size(dens)]);
    const Time b = Time::create(num(rng), dens[rng() % std::size(dens)]);
    const Time s = a + b;
    // Happens for 1001 with 10^9, whose common denominator is about 10^12. Such sums are rounded,
    // so they get a tolerance of half a nanosecond plus some room for the doubles.
    if (std::lcm(std::uint64_t(a.den), std::uint64_t(b.den)) > 4294967295u) {
      // Moved to the nearest nanosecond.
      ASSERT_LE(std::abs((s.as_secs_f64() - (a.as_secs_f64() + b.as_secs_f64()))), 0.6e-9);
      ASSERT_EQ(1000000000u % s.den, 0u);
      continue;
    }
    // Both sides are multiplied out instead of divided, so the comparison is exact. The products
    // can pass 64 bits, hence the 128-bit type.
    const __int128 lhs = (__int128)s.num * a.den * b.den;
    const __int128 rhs = ((__int128)a.num * b.den + (__int128)b.num * a.den) * s.den;
    ASSERT_EQ(lhs, rhs);
    // gcd(0, den) is den, so a zero sum needs its own expected value; otherwise the gcd has to be
    // 1.
    ASSERT_EQ(std::gcd(static_cast<std::uint64_t>(s.num < 0 ? -s.num : s.num), std::uint64_t(s.den)),
              s.num == 0 ? s.den : 1u);
    // Compared by value: undoing the addition must give a back exactly.
    ASSERT_TRUE((s - b) <=> a == 0);
  }
}

TEST(TimeJson, WrittenForms) {
  json::Writer w;
  Time{-3, 2}.to_json(w);
  // The default layout indents by two spaces; Compact, used below, writes no white space. Both put
  // num before den.
  EXPECT_EQ(w.text(), "{\n  \"num\": -3,\n  \"den\": 2\n}");
  json::Writer c(json::Layout::Compact);
  TimeRange{Time{1, 2}, Time{3, 1}}.to_json(c);
  EXPECT_EQ(c.text(), R"({"start":{"num":1,"den":2},"duration":{"num":3,"den":1}})");
  json::Writer f(json::Layout::Compact);
  FrameRate{30000, 1001}.to_json(f);
  EXPECT_EQ(f.text(), R"({"num":30000,"den":1001})");
}

TEST(TimeJson, ReadingAcceptsObjectsAndArrays) {
  // Keys may come in any order, and the unknown "x" is skipped together with its nested value.
  auto t = Time::from_json_value(*json::parse_value_tree(R"({"den": 25, "num": 1, "x": [1, {}]})"));
  ASSERT_TRUE(t.has_value());
  expect_time(*t, 1, 25);
  t = Time::from_json_value(*json::parse_value_tree("[6, 4]"));
  ASSERT_TRUE(t.has_value());
  expect_time(*t, 6, 4);  // stored as given
  auto r =
      TimeRange::from_json_value(*json::parse_value_tree(R"({"start": [1, 2], "duration": {"num": -1, "den": 3}})"));
  ASSERT_TRUE(r.has_value());
  expect_time(r->start, 1, 2);
  expect_time(r->duration, -1, 3);  // negative durations are stored, not checked
  auto f = FrameRate::from_json_value(*json::parse_value_tree(R"([30000, 1001])"));
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(*f, (FrameRate{30000, 1001}));
}

TEST(TimeJson, ReadingErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case time_cases[] = {
      {"5", "invalid type: integer `5`, expected struct Time"},
      {"null", "invalid type: null, expected struct Time"},
      {"\"5\"", "invalid type: string \"5\", expected struct Time"},
      {R"({"num": 1.0, "den": 25})", "invalid type: floating point `1.0`, expected i64"},
      {R"({"num": 2.0, "den": 25})", "invalid type: floating point `2.0`, expected i64"},
      {R"({"num": 9223372036854775808, "den": 1})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"den": 1})", "missing field `num`"},
      {R"({})", "missing field `num`"},
      {R"({"num": 1})", "missing field `den`"},
      {R"({"num": 1, "den": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"num": 1, "den": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      // A zero denominator from a file would stop the arithmetic: refused here.
      {R"({"num": 1, "den": 0})", "invalid value: integer `0`, expected a non-zero u32"},
      {R"([1, 0])", "invalid value: integer `0`, expected a non-zero u32"},
      {R"([1])", "invalid length 1, expected struct Time with 2 elements"},
      {R"([])", "invalid length 0, expected struct Time with 2 elements"},
      {R"([1, 2, 3])", "invalid length 3, expected fewer elements in array"},
      // On the value tree "den" sorts first, so its fault is the one reported.
      {R"({"num": "x", "den": 0})", "invalid value: integer `0`, expected a non-zero u32"},
  };
  // Reads through the value tree, where messages carry no position. The whole text is compared, so
  // rewording an error breaks these cases.
  for (const Case& c : time_cases) EXPECT_EQ(read_error(c.text, Time::from_json_value), c.error) << c.text;
  EXPECT_EQ(read_error("[]", TimeRange::from_json_value),
            "invalid length 0, expected struct TimeRange with 2 elements");
  EXPECT_EQ(read_error("true", TimeRange::from_json_value), "invalid type: boolean `true`, expected struct TimeRange");
  EXPECT_EQ(read_error(R"({"start": [0, 1]})", TimeRange::from_json_value), "missing field `duration`");
  // A rate refuses a zero numerator too, while a time of 0/1 is valid, because frame_time divides
  // by it.
  EXPECT_EQ(read_error(R"({"num": 0, "den": 1})", FrameRate::from_json_value),
            "invalid value: integer `0`, expected a non-zero u32");
  EXPECT_EQ(read_error(R"({"num": 30, "den": 0})", FrameRate::from_json_value),
            "invalid value: integer `0`, expected a non-zero u32");
  EXPECT_EQ(read_error("[30]", FrameRate::from_json_value),
            "invalid length 1, expected struct FrameRate with 2 elements");
  EXPECT_EQ(read_error("{}", FrameRate::from_json_value), "missing field `num`");
}

TEST(TimeJson, InFileOrderErrorsCarryPositionsAndRefuseRepeats) {
  // Column 16 is the closing quote of the second "num": the repeat is refused at the key, before
  // its value is read.
  EXPECT_EQ(read_error(R"({"num": 1, "num": 2, "den": 3})", Time::from_json_value, false),
            "duplicate field `num` at line 1 column 16");
  // With true the text goes through the value tree, and there the repeated key is no error.
  EXPECT_EQ(read_error(R"({"num": 1, "num": 2, "den": 3})", Time::from_json_value, true), "ok");
  EXPECT_EQ(read_error(R"({"num": 1.5, "den": 2})", Time::from_json_value, false),
            "invalid type: floating point `1.5`, expected i64 at line 1 column 11");
  // A missing field is known only at the closing brace, so that is the place reported.
  EXPECT_EQ(read_error("{\"num\": 1\n}", Time::from_json_value, false), "missing field `den` at line 2 column 1");
  // The third element is met while reading on, before the length of the array is known, so the
  // message differs from the tree's "invalid length 3".
  EXPECT_EQ(read_error("[1, 2, 3]", Time::from_json_value, false), "trailing characters at line 1 column 8");
  // In file order the first faulty value of the text is the one reported.
  EXPECT_EQ(read_error(R"({"num": "x", "den": 0})", Time::from_json_value, false),
            "invalid type: string \"x\", expected i64 at line 1 column 11");
  // Unknown keys may repeat.
  EXPECT_EQ(read_error(R"({"x": 1, "x": 2, "num": 1, "den": 3})", Time::from_json_value, false), "ok");
}

}  // namespace
}  // namespace quarn::core
