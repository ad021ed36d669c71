#include "state/StateNumbers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <limits>

namespace
{
// The reading of juce::String::getDoubleValue: at most this many significant digits are kept,
// and a decimal exponent beyond these ends gives zero or infinity without further reading.
constexpr int kSignificantDigits = 18;
constexpr long long kLowestExponent = std::numeric_limits<double>::min_exponent10 - 1;
constexpr long long kHighestExponent = std::numeric_limits<double>::max_exponent10 + 1;
// Far beyond both ends and beyond any count of dropped digits a text can hold, so an exponent
// that stops growing here reads as the unbounded one would.
constexpr long long kExponentCap = 1LL << 50;

bool startsWithIgnoringCase (const char* text, const char* word)
{
    for (; *word != 0; ++text, ++word)
        if (std::tolower ((unsigned char) *text) != *word)
            return false;
    return true;
}

bool isDigit (char c) { return c >= '0' && c <= '9'; }

/** The digits of a number as a short decimal text that std::from_chars reads: the significant
    digits with the decimal point where it was, then the exponent. */
struct DecimalText
{
    char chars[kSignificantDigits + 16] {};
    int length = 0;

    void add (char c) { chars[length++] = c; }

    void addExponent (long long exponent)
    {
        add ('e');
        if (exponent < 0)
            add ('-');
        const auto digits = std::to_string (exponent < 0 ? -exponent : exponent);
        for (auto d : digits)
            add (d);
    }

    /** A text the reader cannot take at all ("-", ".", "e5") is 0, as strtod gives for it. */
    double value (bool negative, bool negativeExponent) const
    {
        double v = 0.0;
        const auto result = std::from_chars (chars, chars + length, v);
        if (result.ec == std::errc::invalid_argument)
            return 0.0;
        if (result.ec == std::errc::result_out_of_range)
            return negativeExponent ? (negative ? -0.0 : 0.0)
                                    : (negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
        return v;
    }
};
} // namespace

namespace StateNumbers
{
double readDecimal (const juce::String& text)
{
    constexpr auto infinity = std::numeric_limits<double>::infinity();
    const char* s = text.getCharPointer().findEndOfWhitespace().getAddress();

    DecimalText number;
    const bool negative = *s == '-';
    if (negative)
        number.add ('-');
    if (*s == '-' || *s == '+')
        ++s;

    if (*s == 'n' || *s == 'N')
        return startsWithIgnoringCase (s, "nan") ? std::numeric_limits<double>::quiet_NaN() : 0.0;
    if (*s == 'i' || *s == 'I')
        return startsWithIgnoringCase (s, "inf") ? (negative ? -infinity : infinity) : 0.0;

    int significant = 0;
    long long droppedIntegerDigits = 0;
    bool pointFound = false, leadingZeros = false;
    for (;; ++s)
    {
        if (isDigit (*s))
        {
            if (significant >= kSignificantDigits)
            {
                if (! pointFound)
                    ++droppedIntegerDigits;
                continue;
            }
            // Zeros before the first significant digit are dropped only before the point.
            if (! pointFound && significant == 0 && *s == '0')
            {
                leadingZeros = true;
                continue;
            }
            number.add (*s);
            ++significant;
        }
        else if (*s == '.' && ! pointFound)
        {
            number.add ('.');
            pointFound = true;
        }
        else
        {
            break;
        }
    }

    if (! leadingZeros && significant == 0)
        return 0.0;

    long long exponent = droppedIntegerDigits;
    if (*s == 'e' || *s == 'E')
    {
        ++s;
        const bool negativeExponent = *s == '-';
        if (*s == '-' || *s == '+')
            ++s;

        long long written = 0;
        for (; isDigit (*s); ++s)
            written = std::min (written * 10 + (*s - '0'), kExponentCap);
        exponent += negativeExponent ? -written : written;
    }

    if (exponent < kLowestExponent)
        return negative ? -0.0 : 0.0;
    if (exponent > kHighestExponent)
        return negative ? -infinity : infinity;
    if (exponent != 0)
        number.addExponent (exponent);
    return number.value (negative, exponent < 0);
}

double readDecimal (const juce::var& property)
{
    return property.isString() ? readDecimal (property.toString()) : (double) property;
}

int readInteger (const juce::String& text)
{
    const char* s = text.toRawUTF8();
    while (std::isspace ((unsigned char) *s))
        ++s;

    const bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        ++s;

    long long magnitude = 0;
    for (; std::isdigit ((unsigned char) *s); ++s)
        magnitude = std::min (magnitude * 10 + (*s - '0'), (long long) INT_MAX + 1);

    const long long value = negative ? -magnitude : magnitude;
    return (int) juce::jlimit ((long long) INT_MIN, (long long) INT_MAX, value);
}
} // namespace StateNumbers
