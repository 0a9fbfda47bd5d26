// Fuzz target: the translation of a printf-style statement format and its values into a prepared
// statement. Any format with any values must translate or be refused without fault, and the SQL
// must never hold a value's text unless that text is an accepted plain name or number.
//
// Input: the format up to the first new-line (bytes 0x01 removed), then the bytes the values are
// read from. Each text value starts with 0x01 or not (its first byte decides): a marked text can
// never be a plain name or number, so a 0x01 in the SQL means a value reached the SQL text.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <string>

#include "core/files/db_statement.h"

namespace {

class FuzzArgs final : public DbArgs {
public:
    FuzzArgs(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}

    int next_int() override { return static_cast<int>(take(4)); }
    long next_long() override { return static_cast<long>(take(8)); }
    long long next_longlong() override { return static_cast<long long>(take(8)); }
    intmax_t next_intmax() override { return static_cast<intmax_t>(take(8)); }
    size_t next_size() override { return static_cast<size_t>(take(8)); }
    ptrdiff_t next_ptrdiff() override { return static_cast<ptrdiff_t>(take(8)); }
    double next_double() override { return real(); }
    long double next_longdouble() override { return real(); }
    const void *next_pointer() override { return reinterpret_cast<const void *>(static_cast<uintptr_t>(take(8))); }
    const char *next_string() override
    {
        uint64_t head = take(1);
        if (head == 0xff)
            return nullptr;
        size_t n = static_cast<size_t>(take(1)) % 48;
        std::string s = (head & 1) ? "\x01" : "";
        while (n-- && p_ < end_) {
            char ch = static_cast<char>(*p_++);
            if (ch)
                s += ch;
        }
        texts_.push_back(s);
        return texts_.back().c_str();
    }

private:
    uint64_t take(size_t bytes)
    {
        uint64_t v = 0;
        for (size_t i = 0; i < bytes && p_ < end_; i++)
            v |= static_cast<uint64_t>(*p_++) << (8 * i);
        return v;
    }
    double real()
    {
        uint64_t bits = take(8);
        double d;
        memcpy(&d, &bits, sizeof d);
        return d;
    }

    const uint8_t *p_, *end_;
    std::deque<std::string> texts_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint8_t *nl = static_cast<const uint8_t *>(memchr(data, '\n', size));
    size_t flen = nl ? static_cast<size_t>(nl - data) : size;
    std::string format;
    for (size_t i = 0; i < flen; i++)
        if (data[i] != 0x01 && data[i] != 0)
            format += static_cast<char>(data[i]);
    const uint8_t *values = nl ? nl + 1 : data + size;
    FuzzArgs args(values, static_cast<size_t>(data + size - values));
    DbStatement st;
    std::string error;
    bool ok = dbstatement_fromformat(format.c_str(), args, st, error);
    if (!ok) {
        if (error.empty() || !st.binds.empty() || !st.sql.empty())
            abort(); // a refusal says why and binds nothing
        return 0;
    }
    if (st.sql.find('\x01') != std::string::npos)
        abort(); // a value's text reached the SQL
    for (const DbBind &b : st.binds)
        if (b.kind != DbBind::Text && b.kind != DbBind::Integer && b.kind != DbBind::Real)
            abort();
    return 0;
}
