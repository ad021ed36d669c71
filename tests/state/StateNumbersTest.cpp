/*
 * Compares the state's number reader with JUCE's own, then covers the inputs where the two must
 * part. A fixed table and a run of random texts demand the same double bit for bit. Exponents too
 * long for an int are checked against written-out results instead, since JUCE's reader overflows
 * on them. The last test covers juce::var properties and whole numbers.
 */
#include "state/StateNumbers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
/** The same double, bit for bit: tells -0 from 0 and any NaN from a number. */
bool sameBits (double a, double b)
{
    // The byte comparison separates -0 from 0, which == would not. The second half accepts two
    // NaNs whose bits differ.
    return std::memcmp (&a, &b, sizeof (double)) == 0 || (std::isnan (a) && std::isnan (b));
}
} // namespace

TEST (StateNumbers, ReadsEveryTextAsJuceStringDoes)
{
    // Where JUCE's reader is defined, the state's reader must agree with it exactly.
    const char* texts[] {
        "", " ", "0", "-0", "+0", "-0.0", "0.", ".", "-.", "-", "+", "5", "-5", "+5", "  \t\r\n 12", "1.5", ".5", "-.5",
        "0.000", "00012.5", "1.2.3", "1,5", "12abc", "abc", "e5", "1e5", "1E5", "1e+5", "1e-5", "1e", "1e+", "-1e-",
        "1.5e3x", "nan", "NaN", "-nan", "nanx", "na", "n", "inf", "-inf", "INF", "infinity", "-Infinity", "in", "i", "+inf",
        "0x10", "1e308", "1.7976931348623157e308", "1.8e308", "2e308", "99e308", "-99e308", "1e309", "1e310", "1e-307",
        "1e-308", "1e-309", "0e400", "-0e-400", "0e309", "1e-320", "1e-323", "1e-324", "-1e-330", "0.0000001e-300", "123456789012345678901234567890",
        "1234567890123456789012345.678", "0.123456789012345678901234567890", "0.0000000000000000001234",
        "9999999999999999999999e-10", "123456789012345678e290", "1e0000000000000000000000000000000000000005",
        "0.5e-0000000000000000000000000000000000000001", "3.4028235e38", "-3.4028236e38", "0.30000001192092896",
        "263.90158", "-24", "\xc2\xa0" "7",
    };
    for (const char* text : texts)
    {
        // Read as UTF-8 because the table holds a no-break space in front of a 7.
        const juce::String s = juce::String::fromUTF8 (text);
        EXPECT_TRUE (sameBits (StateNumbers::readDecimal (s), s.getDoubleValue())) << "\"" << text << "\": "
            << StateNumbers::readDecimal (s) << " against " << s.getDoubleValue();
    }

    // Short random texts of the characters a number is made of, exponents short enough for JUCE.
    juce::Random random (16);
    // sizeof counts the terminating zero, so 1 is taken off below: 17 characters, picked by index
    // 0 to 16. The generator's fixed seed gives the same texts on each run.
    const char alphabet[] = "0123456789.-+eE n";
    for (int i = 0; i < 20000; ++i)
    {
        juce::String s;
        // Lengths run from 0 to 11, so empty texts occur too.
        const int length = random.nextInt (12);
        for (int k = 0; k < length; ++k)
            s += juce::String::charToString ((juce::juce_wchar) alphabet[random.nextInt ((int) sizeof (alphabet) - 1)]);
        const auto e = s.indexOfIgnoreCase ("e");
        // Counts the digits after the first e and skips texts with more than 8. "1e99999999" still
        // fits an int, while ten digits might not, and JUCE's result could then not serve as the
        // reference.
        if (e >= 0 && s.substring (e).retainCharacters ("0123456789").length() > 8)
            continue;
        ASSERT_TRUE (sameBits (StateNumbers::readDecimal (s), s.getDoubleValue())) << "\"" << s << "\"";
    }
}

TEST (StateNumbers, ExponentsOfAnyLengthSaturate)
{
    constexpr auto inf = std::numeric_limits<double>::infinity();
    // 2147483648 is one more than the largest int. The negative underflow must keep its sign and
    // give -0, which is why the loop uses sameBits rather than EXPECT_EQ.
    const std::pair<const char*, double> cases[] {
        { "-23.1e999061035156", -inf },  // found by fuzzing: an int overflow in JUCE's reader
        { "1e2147483648", inf },
        { "1e99999999999999999999999999999999999999", inf },
        { "5e-99999999999999999999999999999", 0.0 },
        { "-5e-99999999999999999999999999999", -0.0 },
        { "0e99999999999999999999", inf },  // as JUCE reads "0e400": the exponent is judged first
        { "1e-2147483649", 0.0 },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_TRUE (sameBits (StateNumbers::readDecimal (juce::String (text)), expected)) << text;

    // Many dropped digits against a long negative exponent: they balance out.
    const auto balanced = "1" + juce::String::repeatedString ("0", 5000) + "e-5000";
    // A 1 with 5000 zeros times ten to the -5000 is exactly 1. Limiting either part before
    // combining them would give infinity or 0.
    EXPECT_EQ (StateNumbers::readDecimal (balanced), 1.0);
}

TEST (StateNumbers, ReadsPropertiesAndIntegers)
{
    EXPECT_EQ (StateNumbers::readDecimal (juce::var ("2.5")), 2.5);
    EXPECT_EQ (StateNumbers::readDecimal (juce::var (7)), 7.0);
    // An empty var reads as 0 rather than failing.
    EXPECT_EQ (StateNumbers::readDecimal (juce::var()), 0.0);

    // Reading stops at the first character that is no digit, so "2.9" gives 2. Values out of range
    // are held at the int limits, and a sign must be followed directly by a digit, so "- 5" gives
    // 0.
    const std::pair<const char*, int> integers[] {
        { "30", 30 }, { " -7", -7 }, { "+12abc", 12 }, { "2.9", 2 }, { "x", 0 }, { "", 0 },
        { "99999999999999999999", INT_MAX }, { "-99999999999999999999", INT_MIN }, { "- 5", 0 },
    };
    for (const auto& [text, expected] : integers)
        EXPECT_EQ (StateNumbers::readInteger (juce::String (text)), expected) << text;
}
