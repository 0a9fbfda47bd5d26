// Turning a printf-style statement format and its values into a prepared statement: the SQL text
// with parameters in place of the values, the values to bind, and the statement as printf would
// have written it (for the length rule and the statement log). No value ever becomes SQL text,
// except a "%s" outside quotes whose text is a plain identifier or number.
//
// C++ only: the database object and the database interface share it; external objects reach it
// through db_query and db_query_silent.
#ifndef NOX_FILES_DB_STATEMENT_H
#define NOX_FILES_DB_STATEMENT_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One value to bind to the parameter "?<index>" (index from 1, in order).
struct DbBind {
    enum Kind { Text, Integer, Real, Null } kind = Null;
    std::string text;
    int64_t integer = 0;
    double real = 0.0;
};

// A statement ready to prepare: `sql` holds "?1", "?2", … where the values go.
struct DbStatement {
    std::string sql;
    std::vector<DbBind> binds;
    std::string text; // the statement with its values in place, as printf writes it
};

// Where the values of the conversions come from: the variable arguments of db_query, or a
// fuzzer's bytes. Each call takes the next value of the named C type.
class DbArgs {
public:
    virtual ~DbArgs() = default;
    virtual int next_int() = 0;
    virtual long next_long() = 0;
    virtual long long next_longlong() = 0;
    virtual intmax_t next_intmax() = 0;
    virtual size_t next_size() = 0;
    virtual ptrdiff_t next_ptrdiff() = 0;
    virtual double next_double() = 0;
    virtual long double next_longdouble() = 0;
    virtual const char *next_string() = 0; // may answer null
    virtual const void *next_pointer() = 0;
};

// The values of a va_list. The list is copied, so the caller's list stays untouched.
class DbVaArgs final : public DbArgs {
public:
    explicit DbVaArgs(va_list ap) { va_copy(ap_, ap); }
    ~DbVaArgs() override { va_end(ap_); }
    DbVaArgs(const DbVaArgs &) = delete;
    DbVaArgs &operator=(const DbVaArgs &) = delete;
    int next_int() override { return va_arg(ap_, int); }
    long next_long() override { return va_arg(ap_, long); }
    long long next_longlong() override { return va_arg(ap_, long long); }
    intmax_t next_intmax() override { return va_arg(ap_, intmax_t); }
    size_t next_size() override { return va_arg(ap_, size_t); }
    ptrdiff_t next_ptrdiff() override { return va_arg(ap_, ptrdiff_t); }
    double next_double() override { return va_arg(ap_, double); }
    long double next_longdouble() override { return va_arg(ap_, long double); }
    const char *next_string() override { return va_arg(ap_, const char *); }
    const void *next_pointer() override { return va_arg(ap_, const void *); }

private:
    va_list ap_;
};

// Builds the statement from the format and the values. Answers true, or false with the reason in
// `error` when the statement is refused: a "%s" outside quotes whose text is not a plain
// identifier or number, an unknown or unsupported conversion ("%n", wide texts), a quote that is
// never closed around a conversion. Nothing is bound for a refused statement.
bool dbstatement_fromformat(const char *format, DbArgs &args, DbStatement &out, std::string &error);

// A plain identifier (a letter or "_", then letters, digits and "_") or a plain number (an
// optional sign, digits with an optional fraction and exponent).
bool dbstatement_isplainword(const std::string &text);

// The name in double quotes, each double quote inside doubled: an SQL identifier that no name
// can break out of.
std::string dbstatement_quoteidentifier(const char *name);

#endif
