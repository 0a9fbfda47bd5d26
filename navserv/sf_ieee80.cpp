// Conversions between double and the 80-bit IEEE 754 extended format that AIFF uses for its
// sample rate: sign bit, 15-bit biased exponent, 64-bit mantissa with an explicit leading bit,
// all big-endian.
#include <math.h>

#include "navserv/sf_internal.h"
#include "navserv/sndfile.h"

using namespace nox_sf;

uint32_t myDoubleToUlong(double value)
{
    if (!(value > 0)) return 0; // also NaN
    if (value >= 4294967296.0) return 0xFFFFFFFFu;
    if (value >= 2147483648.0) return (uint32_t)(int64_t)(value - 2147483648.0) | 0x80000000u;
    return (uint32_t)value;
}

double aiff_extended80ToDouble(const unsigned char *bytes)
{
    if (!bytes) return 0;
    int sign = bytes[0] & 0x80;
    int e = ((bytes[0] & 0x7F) << 8) | bytes[1];
    uint32_t high = be32(bytes + 2), low = be32(bytes + 6);
    double v;
    if (e == 0 && high == 0 && low == 0)
        v = 0;
    else if (e == 0x7FFF)
        v = 1.0;
    else
        v = ldexp((double)high, e - 16414) + ldexp((double)low, e - 16446);
    return sign ? -v : v;
}

double ieee_80_to_double(const unsigned char *bytes)
{
    if (!bytes) return 0;
    int sign = bytes[0] & 0x80;
    int e = ((bytes[0] & 0x7F) << 8) | bytes[1];
    uint32_t high = be32(bytes + 2), low = be32(bytes + 6);
    if (e == 0 && high == 0 && low == 0) return sign ? -0.0 : 0.0;
    double v = ldexp((double)high, e - 16383 - 31) + ldexp((double)low, e - 16383 - 63);
    return sign ? -v : v;
}

void double_to_ieee_80(unsigned char *bytes, double value)
{
    if (!bytes) return;
    int sign = 0;
    if (signbit(value)) {
        value = -value;
        sign = 0x80;
    }
    uint32_t e = 0, high = 0, low = 0;
    if (isnan(value)) {
        e = 0x7FFF;
        high = 0xC0000000u;
    } else if (isinf(value)) {
        e = 0x7FFF;
        high = 0x80000000u;
    } else if (value != 0) {
        // The exponent comes from frexp, not from a logarithm: a logarithm can land just below a
        // power of two and push the mantissa out of its 64 bits.
        int exp2 = 0;
        frexp(value, &exp2); // value = f * 2^exp2 with f in [0.5, 1)
        e = (uint32_t)(exp2 - 1 + 16383) & 0x7FFF;
        double m = ldexp(value, 16414 - (int)e);
        high = myDoubleToUlong(m);
        low = myDoubleToUlong(ldexp(m - (double)high, 32));
    }
    bytes[0] = (unsigned char)(sign | ((e >> 8) & 0x7F));
    bytes[1] = (unsigned char)e;
    put_be32(bytes + 2, high);
    put_be32(bytes + 6, low);
}
