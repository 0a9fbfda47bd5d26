// Random numbers, rounding and byte order.
#include "core/kernel/sysmath.h"

#include "system/systime.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Minimal standard generator with a Bays-Durham shuffle (Park and Miller; Schrage's method).
constexpr int32_t kIA = 16807;
constexpr int32_t kIM = 2147483647;
constexpr int32_t kIQ = 127773;
constexpr int32_t kIR = 2836;
constexpr int32_t kNDiv = 1 + (kIM - 1) / NOX_RAND_TABLESIZE; // 67,108,864

struct Generator {
    int32_t seed = 1; // doubles as the running state
    int32_t table[NOX_RAND_TABLESIZE] = {};
    int32_t last = 0; // last output; 0 until first use
};

// The two kernel generators; the generators themselves are not locked (a concurrent caller of
// rerand is steered to the second one by s_rand_in).
Generator s_gen_main;   // state word: s_rand_seed
Generator s_gen_second; // state word: s_rand_seed2
std::atomic<bool> s_rand_in{false};

inline void step(int32_t *state)
{
    const int32_t k = *state / kIQ;
    *state = kIA * (*state - k * kIQ) - kIR * k;
    if (*state < 0)
        *state += kIM;
}

} // namespace

int32_t ran1s(int32_t *seed, int32_t *table, int32_t *last)
{
    if (!seed || !table || !last)
        return 0;
    // A last output outside 1 .. 2^31 - 2 (never produced, so a caller's uninitialised word)
    // restarts the table too, so the table index below always stays within 0 .. 31.
    if (*seed <= 0 || *last <= 0 || *last >= kIM) {
        if (*seed == 0 || *seed == INT_MIN)
            *seed = 1;
        else if (*seed < 0)
            *seed = -*seed;
        if (*seed >= kIM) // a state of 2^31 - 1 would step to 0 and stay there
            *seed = 1;
        for (int j = NOX_RAND_TABLESIZE + 7; j >= 0; --j) {
            step(seed);
            if (j < NOX_RAND_TABLESIZE)
                table[j] = *seed;
        }
        *last = table[0];
    }
    step(seed);
    const int32_t j = *last / kNDiv;
    const int32_t out = table[j];
    table[j] = *seed;
    *last = out;
    return out;
}

int32_t ran1(int32_t *seed) { return ran1s(seed, s_gen_main.table, &s_gen_main.last); }

int32_t ran2(int32_t *seed) { return ran1s(seed, s_gen_second.table, &s_gen_second.last); }

void rand_setseed(int32_t seed)
{
    if (seed == 0)
        seed = static_cast<int32_t>(systime_ticks() & 0x7fffffff);
    s_gen_main.seed = seed;
    s_gen_second.seed = seed;
    // Forget the shuffle tables so the next draw starts the sequence of this seed afresh.
    s_gen_main.last = 0;
    s_gen_second.last = 0;
}

t_atom_long rerand(void)
{
    if (s_rand_in.exchange(true))
        return ran2(&s_gen_second.seed);
    const int32_t v = ran1(&s_gen_main.seed);
    s_rand_in.store(false);
    return v;
}

double nox_trunc(double x) { return std::trunc(x); }

double nox_round(double x) { return std::round(x); }

namespace {

template <size_t N> void reverse_bytes(const void *src, void *dst)
{
    unsigned char tmp[N];
    std::memcpy(tmp, src, N);
    auto *d = static_cast<unsigned char *>(dst);
    for (size_t i = 0; i < N; ++i)
        d[i] = tmp[N - 1 - i];
}

} // namespace

float swapf32(float f)
{
    float r;
    reverse_bytes<4>(&f, &r);
    return r;
}

double swapf64(double d)
{
    double r;
    reverse_bytes<8>(&d, &r);
    return r;
}

void byteorder_swap_pointer_16(void *p)
{
    if (p)
        reverse_bytes<2>(p, p);
}
void byteorder_swap_pointer_32(void *p)
{
    if (p)
        reverse_bytes<4>(p, p);
}
void byteorder_swap_pointer_64(void *p)
{
    if (p)
        reverse_bytes<8>(p, p);
}
void byteorder_swap_pointer_16_copy(const void *src, void *dst)
{
    if (src && dst)
        reverse_bytes<2>(src, dst);
}
void byteorder_swap_pointer_32_copy(const void *src, void *dst)
{
    if (src && dst)
        reverse_bytes<4>(src, dst);
}
void byteorder_swap_pointer_64_copy(const void *src, void *dst)
{
    if (src && dst)
        reverse_bytes<8>(src, dst);
}

float byteorder_swap_pointer_32_to_float32(const void *p)
{
    if (!p)
        return 0.0f;
    const auto *b = static_cast<const unsigned char *>(p);
    const uint32_t bits = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | (uint32_t)b[3];
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

double byteorder_swap_pointer_64_to_float64(const void *p)
{
    if (!p)
        return 0.0;
    const auto *b = static_cast<const unsigned char *>(p);
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = bits << 8 | b[i];
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}
