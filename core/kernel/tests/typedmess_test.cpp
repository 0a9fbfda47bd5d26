// Tests of calling functions with atoms and of typed message dispatch: argument shapes,
// conversion to declared types, look-up fall-backs, the light look-ups, the message evaluators,
// the format builders and the legacy entry points.

#include <gtest/gtest.h>

#include "system/sysalert.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/funcall.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

namespace {

using nox_test::M;
using nox_test::L;
using nox_test::F;
using nox_test::S;
using nox_test::Tp;

// Order matters: the kernel boots before the message tables are set up, obex is set up only the
// first time any test runs in the process, and the console is cleared so that each test sees only
// the lines it caused.
void boot()
{
    nox_test_boot();
    mess_init();
    if (!obex_initialized())
        obex_init();
    nox_test_console_clear();
}

// ---------------------------------------------------------------------------------------------
// Calling functions with atoms

// What the last recorded call received: each argument as a double and whether it came as one.
struct FcRecord {
    // calls lets a test tell a refused call (still 0) from a made one; isdouble records which
    // parameters the callee declared as double.
    int calls = 0;
    void *obj = nullptr;
    std::vector<double> values;
    std::vector<bool> isdouble;
} g_fc;

// Widens each recorded argument to double so that word and double arguments can be compared in one
// vector.
template <typename T>
double as_double(T v)
{
    if constexpr (std::is_same_v<T, double>)
        return v;
    else
        return static_cast<double>(v);
}

template <typename... A>
void *fc_obj(void *obj, A... a)
{
    // Records the call and returns 0x77, so a test can check that ob_funcall hands back the
    // callee's result and that this recorder was the one reached.
    g_fc.calls++;
    g_fc.obj = obj;
    g_fc.values = {as_double(a)...};
    g_fc.isdouble = {std::is_same_v<A, double>...};
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(0x77));
}

template <typename... A>
void *fc_plain(A... a)
{
    g_fc.calls++;
    // As fc_obj but without the object; obj is set to null and the return value is 0x78 so the two
    // recorders are told apart.
    g_fc.obj = nullptr;
    g_fc.values = {as_double(a)...};
    g_fc.isdouble = {std::is_same_v<A, double>...};
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(0x78));
}

// The recorder whose parameter types follow the bits of `mask` (bit k set: argument k is a
// double), with or without the object first.
template <int N, bool WithObj, typename... A>
method pick(unsigned mask)
{
    // Builds the parameter list one type at a time from bit k of mask. For N=3 and mask 5 (binary
    // 101), the steps give double, t_ptr_int, double, and the result is fc_obj<double, t_ptr_int,
    // double>. Both branches are instantiated, so every mask up to N gets its own recorder at
    // compile time.
    if constexpr (sizeof...(A) == N) {
        if constexpr (WithObj)
            return M(&fc_obj<A...>);
        else
            return M(&fc_plain<A...>);
    } else {
        if ((mask >> sizeof...(A)) & 1u)
            return pick<N, WithObj, A..., double>(mask);
        return pick<N, WithObj, A..., t_ptr_int>(mask);
    }
}

template <bool WithObj>
method pick_any(int n, unsigned mask)
{
    // Maps a runtime count to the compile-time N; any count other than 1 to 3 is treated as 4.
    switch (n) {
    case 1:
        return pick<1, WithObj>(mask);
    case 2:
        return pick<2, WithObj>(mask);
    case 3:
        return pick<3, WithObj>(mask);
    default:
        return pick<4, WithObj>(mask);
    }
}

// Turns each index of a sequence into t_ptr_int, so an index pack of length N expands to N word
// parameters.
template <size_t>
using Word = t_ptr_int;

template <bool WithObj, size_t... I>
method pick_words(std::index_sequence<I...>)
{
    // Mask 0 means no doubles, so the recorder takes N word arguments.
    return pick<sizeof...(I), WithObj, Word<I>...>(0);
}

class FuncallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        boot();
        // The record is global, so it is reset before each test.
        g_fc = FcRecord{};
    }
};

// Covers every mix of word and double up to four arguments: 2 + 4 + 8 + 16 = 30 shapes. Argument k
// is F(k + 0.5) when bit k is set, else L(k + 1); for n=2 and mask 2 the atoms are L(1), F(1.5).
TEST_F(FuncallTest, EveryMixedShapeUpToFourArgumentsPassesValuesInOrder)
{
    int dummy = 0;
    for (int n = 1; n <= 4; n++) {
        for (unsigned mask = 0; mask < (1u << n); mask++) {
            SCOPED_TRACE("count " + std::to_string(n) + " mask " + std::to_string(mask));
            std::vector<t_atom> av;
            std::vector<double> expect;
            for (int k = 0; k < n; k++) {
                bool isf = (mask >> k) & 1u;
                av.push_back(isf ? F(k + 0.5) : L(k + 1));
                expect.push_back(isf ? k + 0.5 : k + 1);
            }
            g_fc = FcRecord{};
            // ob_funcall passes the object before the atoms, and funcall, used below, passes the
            // atoms alone; each must return its recorder's marker.
            void *r = ob_funcall(pick_any<true>(n, mask), &dummy, gensym("t"), n, av.data());
            EXPECT_EQ(r, reinterpret_cast<void *>(static_cast<t_ptr_int>(0x77)));
            ASSERT_EQ(g_fc.calls, 1);
            EXPECT_EQ(g_fc.obj, &dummy);
            EXPECT_EQ(g_fc.values, expect);

            g_fc = FcRecord{};
            r = funcall(pick_any<false>(n, mask), gensym("t"), n, av.data());
            EXPECT_EQ(r, reinterpret_cast<void *>(static_cast<t_ptr_int>(0x78)));
            ASSERT_EQ(g_fc.calls, 1);
            EXPECT_EQ(g_fc.values, expect);
        }
    }
}

// Five to eight arguments are tested only as all words, with values 100 and up so that their order
// shows.
TEST_F(FuncallTest, FiveToEightWordsAreCalled)
{
    int dummy = 0;
    method fns[] = {pick_words<true>(std::make_index_sequence<5>{}), pick_words<true>(std::make_index_sequence<6>{}),
                    pick_words<true>(std::make_index_sequence<7>{}), pick_words<true>(std::make_index_sequence<8>{})};
    for (int n = 5; n <= 8; n++) {
        std::vector<t_atom> av;
        std::vector<double> expect;
        for (int k = 0; k < n; k++) {
            av.push_back(L(100 + k));
            expect.push_back(100 + k);
        }
        g_fc = FcRecord{};
        ob_funcall(fns[n - 5], &dummy, gensym("t"), n, av.data());
        ASSERT_EQ(g_fc.calls, 1) << n;
        EXPECT_EQ(g_fc.values, expect) << n;
    }
    method plain5 = pick_words<false>(std::make_index_sequence<5>{});
    t_atom five[5] = {L(1), L(2), L(3), L(4), L(5)};
    g_fc = FcRecord{};
    funcall(plain5, gensym("t"), 5, five);
    EXPECT_EQ(g_fc.values, (std::vector<double>{1, 2, 3, 4, 5}));
}

TEST_F(FuncallTest, SymbolAtomsAreWordArguments)
{
    t_atom av[2] = {S("abc"), F(2.5)};
    // The test expects this shape code for a symbol followed by a double; the symbol travels as a
    // word argument.
    EXPECT_EQ(funcall_shape(2, av), 0x21u);
    void *seen = nullptr;
    double f = 0;
    struct Fn {
        static void *call(void *obj, t_symbol *s, double x)
        {
            *static_cast<void **>(obj) = s;
            g_fc.values = {x};
            return nullptr;
        }
    };
    // &seen is passed as the object, so the callee can store the symbol pointer it received there.
    ob_funcall(M(&Fn::call), &seen, gensym("t"), 2, av);
    EXPECT_EQ(seen, gensym("abc"));
    f = g_fc.values.at(0);
    EXPECT_EQ(f, 2.5);
}

// Both entry points refuse a fifth argument that is a double, and a count of nine, without
// calling. Each reports the same console line, carrying the shape number the test expects, and a
// negative count reports 0.
TEST_F(FuncallTest, UnsupportedShapesAreRefusedWithTheirCode)
{
    method fn = pick_words<true>(std::make_index_sequence<5>{});
    struct Case {
        std::vector<t_atom> av;
        const char *message;
    } cases[] = {
        {{L(1), L(2), L(3), L(4), F(5)}, "error: sel: 135441: unknown argument combination"},
        {{L(1), L(2), L(3), L(4), L(5), L(6), L(7), L(8), L(9)}, "error: sel: 4581298449: unknown argument combination"},
    };
    for (const Case &c : cases) {
        g_fc = FcRecord{};
        EXPECT_EQ(ob_funcall(fn, nullptr, gensym("sel"), static_cast<long>(c.av.size()), c.av.data()), nullptr);
        EXPECT_EQ(g_fc.calls, 0);
        EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{c.message});
        EXPECT_EQ(funcall(fn, gensym("sel"), static_cast<long>(c.av.size()), c.av.data()), nullptr);
        EXPECT_EQ(g_fc.calls, 0);
        EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{c.message});
    }
    t_atom one = L(1);
    EXPECT_EQ(ob_funcall(fn, nullptr, gensym("neg"), -1, &one), nullptr);
    EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{"error: neg: 0: unknown argument combination"});
    EXPECT_EQ(g_fc.calls, 0);
}

TEST_F(FuncallTest, NoAtomsCallsWithObjectOrNull)
{
    int dummy = 0;
    struct Fn {
        static void *one(void *p)
        {
            g_fc.calls++;
            g_fc.obj = p;
            return p;
        }
    };
    EXPECT_EQ(ob_funcall(M(&Fn::one), &dummy, gensym("t"), 0, nullptr), &dummy);
    EXPECT_EQ(g_fc.obj, &dummy);
    // obj is preset to a non-null value so the check below shows that funcall called with null
    // instead of leaving it unchanged.
    g_fc.obj = &dummy;
    EXPECT_EQ(funcall(M(&Fn::one), gensym("t"), 0, nullptr), nullptr);
    EXPECT_EQ(g_fc.obj, nullptr);
    EXPECT_EQ(g_fc.calls, 2);
}

// ---------------------------------------------------------------------------------------------
// Typed message dispatch

struct Rec {
    // ob comes first so that the pointer object_alloc returns for a class of sizeof(Rec) can be
    // used both as a Rec and as its t_object.
    t_object ob;
    // calls and sel are updated by record on every recorder call.
    int calls;
    t_symbol *sel;
    std::vector<t_atom> *args; // what the method received, as atoms
};

// Every call of every recorder, in order.
struct Call {
    Rec *x;
    std::string sel;
    std::string args;
};
// One ordered log across all receivers, so the evaluation tests can check which receiver got each
// message.
std::vector<Call> g_calls;

std::string text_of(const std::vector<t_atom> &av)
{
    long size = 0;
    char *text = nullptr;
    if (av.empty())
        return "";
    atom_gettext(static_cast<long>(av.size()), av.data(), &size, &text, 0);
    std::string s = text ? text : "";
    // The text made by atom_gettext is freed here once it has been copied into the std::string.
    sysmem_freeptr(text);
    return s;
}

void record(Rec *x, const char *sel, std::vector<t_atom> args)
{
    x->calls++;
    x->sel = gensym(sel);
    g_calls.push_back({x, sel, text_of(args)});
}

// Each recorder rebuilds the arguments it received as atoms so tests compare them as text, which
// makes the conversions visible, such as "3 0." for a long 3 and a default float 0.
void *rec_lf(Rec *x, t_atom_long l, double f)
{
    record(x, "lf", {L(l), F(f)});
    return nullptr;
}
void *rec_defs(Rec *x, t_atom_long l, double f, t_symbol *s)
{
    record(x, "defs", {L(l), F(f), S(s->name)});
    return nullptr;
}
void *rec_sym(Rec *x, t_symbol *s)
{
    record(x, "sym", {S(s->name)});
    return nullptr;
}
void *rec_obj(Rec *x, t_object *o)
{
    t_atom a;
    atom_setobj(&a, o);
    record(x, "obj", {a});
    return o;
}
void *rec_int(Rec *x, t_atom_long l)
{
    record(x, "int", {L(l)});
    // Returns the long as a pointer so that ReturnsTheMethodsResult can see typedmess pass back
    // the method's own result.
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(l));
}
void *rec_float(Rec *x, double f)
{
    record(x, "float", {F(f)});
    return nullptr;
}
void *rec_gimme(Rec *x, t_symbol *s, long argc, t_atom *argv)
{
    // The logged selector is the one received, so the same function logs "list", "anything"
    // fallbacks and evaluated selectors under their own names.
    record(x, s->name, std::vector<t_atom>(argv, argv + argc));
    return nullptr;
}
void *rec_priv(Rec *x, void *a)
{
    record(x, "priv", {});
    return nullptr;
}
void *rec_wrapper(Rec *x, t_atom_long l)
{
    record(x, "wrapper", {L(l)});
    return nullptr;
}
void *rec_six(Rec *x, t_atom_long a, t_atom_long b, t_atom_long c, t_atom_long d, t_atom_long e, t_atom_long f)
{
    record(x, "six", {L(a), L(b), L(c), L(d), L(e), L(f)});
    return nullptr;
}

t_noxclass *make_rec_class(const char *name, bool with_anything)
{
    // "wrapped" is first added as a private method and then given a typed wrapper that takes a
    // long, which is what PrivateMethodsAreNeverCalledByMessage checks. "anything" is added only
    // when asked, so the two classes differ only in that fallback.
    t_noxclass *c = class_new(name, nullptr, nullptr, sizeof(Rec), nullptr, 0);
    class_addmethod(c, M(rec_lf), "lf", atomtype_long, atomtype_deffloat, 0);
    class_addmethod(c, M(rec_defs), "defs", atomtype_deflong, atomtype_deffloat, atomtype_defsym, 0);
    class_addmethod(c, M(rec_sym), "sym", atomtype_sym, 0);
    class_addmethod(c, M(rec_obj), "obj", atomtype_obj, 0);
    class_addmethod(c, M(rec_int), "int", atomtype_long, 0);
    class_addmethod(c, M(rec_float), "float", atomtype_float, 0);
    class_addmethod(c, M(rec_gimme), "list", atomtype_gimme, 0);
    class_addmethod(c, M(rec_priv), "priv", atomtype_private, 0);
    class_addmethod(c, M(rec_priv), "wrapped", atomtype_private, 0);
    class_addtypedwrapper(c, M(rec_wrapper), "wrapped", atomtype_long, 0);
    class_addmethod(c, M(rec_six), "six", atomtype_long, atomtype_long, atomtype_long, atomtype_long, atomtype_long,
                    atomtype_long, 0);
    if (with_anything)
        class_addmethod(c, M(rec_gimme), "anything", atomtype_gimme, 0);
    class_register(gensym("nobox"), c);
    return c;
}

Rec *new_rec(bool with_anything = false)
{
    // Function-local statics make each class only once per process, on the first call, however
    // many tests ask for one.
    static t_noxclass *plain = make_rec_class("htm_rec", false);
    static t_noxclass *any = make_rec_class("htm_rec_any", true);
    return static_cast<Rec *>(object_alloc(with_anything ? any : plain));
}

class TypedmessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        boot();
        g_calls.clear();
    }
    void *send(Rec *x, const char *sel, std::vector<t_atom> av)
    {
        return typedmess(&x->ob, gensym(sel), static_cast<long>(av.size()), av.data());
    }
};

TEST_F(TypedmessTest, ConvertsAtomsToDeclaredTypes)
{
    // got is the received arguments as text. For example, F(3.7) to "lf" gives "3 0.": the float
    // becomes long 3 (and -3.7 becomes -3), and the missing default float becomes 0. A pound
    // symbol such as "#1" in a long slot becomes 0. Extra arguments give a warning but the call is
    // still made, while missing or wrong-typed required arguments stop it with an error.
    struct Case {
        const char *sel;
        std::vector<t_atom> av;
        const char *got;     // arguments the method received, as text; null: not called
        const char *console; // the only console line, or null for none
    } cases[] = {
        {"lf", {F(3.7)}, "3 0.", nullptr},
        {"lf", {F(-3.7)}, "-3 0.", nullptr},
        {"lf", {S("#1"), L(2)}, "0 2.", nullptr},
        {"lf", {L(1), L(2), L(3)}, "1 2.", "warning: htm_rec: extra arguments for message \"lf\""},
        {"lf", {}, nullptr, "error: missing arguments for message \"lf\""},
        {"lf", {S("x")}, nullptr, "error: bad arguments for message \"lf\""},
        {"lf", {L(1), S("y")}, nullptr, "error: bad arguments for message \"lf\""},
        {"defs", {}, "0 0. ", nullptr},
        {"sym", {}, nullptr, "error: missing arguments for message \"sym\""},
        {"sym", {L(1)}, nullptr, "error: bad arguments for message \"sym\""},
        {"sym", {S("hey")}, "hey", nullptr},
        {"float", {L(4)}, "4.", nullptr},
        {"float", {S("#f2")}, "0.", nullptr},
        {"six", {L(1), L(2), L(3), L(4), L(5), L(6)}, "1 2 3 4 5 6", nullptr},
        {"list", {L(1), S("a"), Tp(atomtype_semicolon)}, "1 a ;", nullptr},
    };
    Rec *x = new_rec();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.sel) + " " + text_of(c.av));
        // Both logs are cleared per case, so each case's expectations see only its own call and
        // console lines.
        g_calls.clear();
        nox_test_console_clear();
        send(x, c.sel, c.av);
        if (c.got) {
            ASSERT_EQ(g_calls.size(), 1u);
            EXPECT_EQ(g_calls[0].args, c.got);
        } else {
            EXPECT_TRUE(g_calls.empty());
        }
        std::vector<std::string> lines = nox_test_console_take();
        if (c.console)
            EXPECT_EQ(lines, std::vector<std::string>{c.console});
        else
            EXPECT_TRUE(lines.empty());
    }
    object_free(x);
}

TEST_F(TypedmessTest, ObjectArgumentsComeFromSymbolThings)
{
    Rec *x = new_rec();
    Rec *target = new_rec();
    t_symbol *named = gensym("htm_target_obj");
    // A symbol's thing is how an object argument is found: the name converts to the bound object,
    // and rec_obj returns it.
    named->thing = &target->ob;
    EXPECT_EQ(send(x, "obj", {S("htm_target_obj")}), &target->ob);

    t_symbol *nothing = gensym("htm_no_thing");
    nothing->thing = nullptr;
    nox_test_console_clear();
    g_calls.clear();
    send(x, "obj", {S("htm_no_thing")});
    EXPECT_TRUE(g_calls.empty());
    std::vector<std::string> lines = nox_test_console_take();
    ASSERT_EQ(lines.size(), 2u);
    // A symbol with no thing gives two console lines and no call; only the first line's text is
    // checked.
    EXPECT_EQ(lines[0], "error: htm_no_thing: no such object");

    // A zeroed t_object bound to a name is expected to be reported as a garbage object rather than
    // passed to the method.
    static t_object fake = {};
    gensym("htm_garbage")->thing = &fake;
    send(x, "obj", {S("htm_garbage")});
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(nox_test_console_contains("bug: htm_garbage: garbage object"));
    // Symbols outlive the test, so their bindings are cleared before the objects they point to are
    // freed.
    named->thing = nullptr;
    gensym("htm_garbage")->thing = nullptr;
    object_free(target);
    object_free(x);
}

TEST_F(TypedmessTest, ReturnsTheMethodsResult)
{
    Rec *x = new_rec();
    EXPECT_EQ(send(x, "int", {L(42)}), reinterpret_cast<void *>(static_cast<t_ptr_int>(42)));
    object_free(x);
}

TEST_F(TypedmessTest, UnknownSelectorReachesAnythingOrIsReported)
{
    Rec *any = new_rec(true);
    // With an "anything" method, an unknown selector reaches it with the selector and arguments
    // unchanged.
    send(any, "zork", {L(1), S("b")});
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].sel, "zork");
    EXPECT_EQ(g_calls[0].args, "1 b");

    Rec *plain = new_rec(false);
    g_calls.clear();
    nox_test_console_clear();
    EXPECT_EQ(send(plain, "zork", {L(1)}), nullptr);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{"error: doesn't understand \"zork\""});

    // An exact look-up does not fall back to anything.
    EXPECT_EQ(typedmess_lookup(&any->ob, gensym("zork"), 1), nullptr);
    // typedmess_lookup with this class still reports the selector as not understood, even though
    // "anything" exists.
    EXPECT_TRUE(nox_test_console_contains("doesn't understand \"zork\""));
    object_free(any);
    object_free(plain);
}

TEST_F(TypedmessTest, PrivateMethodsAreNeverCalledByMessage)
{
    Rec *x = new_rec(true);
    // A private method is never called by a message, with no arguments or with one, and something
    // is always written to the console.
    for (std::vector<t_atom> av : {std::vector<t_atom>{}, std::vector<t_atom>{L(1)}}) {
        g_calls.clear();
        nox_test_console_clear();
        send(x, "priv", av);
        EXPECT_TRUE(g_calls.empty()) << av.size();
        EXPECT_FALSE(nox_test_console_take().empty()) << av.size();
    }
    // With a typed wrapper, the wrapper answers the message.
    g_calls.clear();
    send(x, "wrapped", {L(9)});
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].sel, "wrapper");
    EXPECT_EQ(g_calls[0].args, "9");
    object_free(x);
}

TEST_F(TypedmessTest, CorruptObjectsAreReportedNotCalled)
{
    Rec *x = new_rec();
    t_ptr_int magic = x->ob.o_magic;
    // Zeroing o_magic makes the object count as corrupt. The magic is restored before object_free
    // so that freeing sees a valid object.
    x->ob.o_magic = 0;
    EXPECT_EQ(send(x, "int", {L(1)}), nullptr);
    EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{"bug: typedmess: int: corrupt object"});
    // A null object is reported with the same line as a corrupt one.
    EXPECT_EQ(typedmess(nullptr, gensym("int"), 0, nullptr), nullptr);
    EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{"bug: typedmess: int: corrupt object"});
    EXPECT_TRUE(g_calls.empty());
    // egetfn and getfn both answer nullfn for a corrupt object, and each writes its own bug line.
    EXPECT_EQ(egetfn(&x->ob, gensym("int")), reinterpret_cast<method>(nullfn));
    EXPECT_EQ(getfn(&x->ob, gensym("int")), reinterpret_cast<method>(nullfn));
    EXPECT_EQ(nox_test_console_take(), (std::vector<std::string>{"bug: egetfn (int): corrupt object",
                                                                 "bug: getfn (int): corrupt object"}));
    x->ob.o_magic = magic;
    object_free(x);
}

TEST_F(TypedmessTest, CheckAndConvertReportsItsOutcome)
{
    // A long followed by a default float. {L(1)} still gives count 2 because the default fills the
    // second slot; three atoms give EXTRAARGS, still converting 2; a comma atom is BADARGS.
    t_messlist entry = {gensym("e"), nullptr, {atomtype_long, atomtype_deffloat, 0}};
    t_atom out[TYPEDMESS_MAXARGS];
    struct Case {
        std::vector<t_atom> av;
        long result, count;
    } cases[] = {
        {{L(1), F(2)}, TYPEDMESS_OK, 2},
        {{L(1)}, TYPEDMESS_OK, 2},
        {{L(1), F(2), L(3)}, TYPEDMESS_EXTRAARGS, 2},
        {{}, TYPEDMESS_MISSINGARGS, 0},
        {{Tp(atomtype_comma)}, TYPEDMESS_BADARGS, 0},
    };
    for (const Case &c : cases) {
        long count = -1;
        EXPECT_EQ(typedmess_checkandconverttypes(&entry, static_cast<long>(c.av.size()), c.av.data(), &count, out),
                  c.result);
        EXPECT_EQ(count, c.count);
    }
    t_messlist gimmeback = {gensym("g"), nullptr, {atomtype_gimmeback, 0}};
    long count = 0;
    t_atom one = L(1);
    // gimmeback is not handled by this converter: it gives BADARGS and a bug line.
    EXPECT_EQ(typedmess_checkandconverttypes(&gimmeback, 1, &one, &count, out), TYPEDMESS_BADARGS);
    EXPECT_TRUE(nox_test_console_contains("bug: unknown message argument type"));
}

TEST_F(TypedmessTest, LightLookups)
{
    Rec *x = new_rec();
    EXPECT_EQ(getfn(&x->ob, gensym("int")), M(rec_int));
    EXPECT_EQ(egetfn(&x->ob, gensym("int")), M(rec_int));
    // The three look-ups differ only on a miss: zgetfn answers null, egetfn answers nullfn without
    // a console line, and getfn answers nullfn and reports that the selector is not understood.
    EXPECT_EQ(zgetfn(&x->ob, gensym("int")), M(rec_int));
    EXPECT_EQ(zgetfn(&x->ob, gensym("nope")), nullptr);
    EXPECT_EQ(egetfn(&x->ob, gensym("nope")), reinterpret_cast<method>(nullfn));
    EXPECT_TRUE(nox_test_console_take().empty());
    EXPECT_EQ(getfn(&x->ob, gensym("nope")), reinterpret_cast<method>(nullfn));
    EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{"error: doesn't understand \"nope\""});
    t_messlist *m = getml(&x->ob, gensym("sym"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_fun, M(rec_sym));
    EXPECT_EQ(getml(&x->ob, gensym("nope")), nullptr);
    EXPECT_EQ(nullfn(nullptr, 1, 2), nullptr);

    struct Case {
        t_atom a;
        bool pound;
    } cases[] = {{S("#1"), true}, {S("#0x"), true}, {S("#a"), false}, {S("#"), false}, {L(1), false}};
    for (const Case &c : cases)
        EXPECT_EQ(ispound(&c.a) != 0, c.pound) << atom_string(&c.a);
    object_free(x);
}

// ---------------------------------------------------------------------------------------------
// Message evaluation

class EvalTest : public TypedmessTest {
protected:
    Rec *r1 = nullptr, *r2 = nullptr;
    void SetUp() override
    {
        TypedmessTest::SetUp();
        r1 = new_rec(true);
        r2 = new_rec(true);
        // Binding the names through thing is what lets evaluated text name these receivers.
        gensym("htm_r1")->thing = &r1->ob;
        gensym("htm_r2")->thing = &r2->ob;
    }
    void TearDown() override
    {
        // Names are unbound before the objects are freed, so no symbol points to a freed receiver.
        gensym("htm_r1")->thing = nullptr;
        gensym("htm_r2")->thing = nullptr;
        object_free(r1);
        object_free(r2);
    }
    // Calls as "receiver: selector args".
    std::vector<std::string> calls()
    {
        // Drains the log as it reads it, so each check sees only the calls since the previous one.
        std::vector<std::string> out;
        for (const Call &c : g_calls)
            out.push_back(std::string(c.x == r1 ? "r1" : c.x == r2 ? "r2" : "?") + ": " + c.sel +
                          (c.args.empty() ? "" : " " + c.args));
        g_calls.clear();
        return out;
    }
    // Parses message text and evaluates it with the arguments (given from $1 on).
    void *run(const char *text, std::vector<t_atom> args = {})
    {
        long ac = 0;
        t_atom *av = nullptr;
        atom_setparse(&ac, &av, text);
        // The placeholder makes $1 read argv[1]; the count given to aeval excludes it.
        std::vector<t_atom> argv = {L(0)}; // argv[0] is never read
        argv.insert(argv.end(), args.begin(), args.end());
        // No receiver is given, so the first atom of each message must name one.
        void *r = aeval(ac, av, static_cast<long>(args.size()), argv.data(), nullptr);
        if (av)
            sysmem_freeptr(av);
        return r;
    }
};

TEST_F(EvalTest, SendsMessagesToNamedReceivers)
{
    // A comma sends another message to the same receiver and a semicolon starts one for a new
    // receiver; $1 becomes 7.
    run("htm_r1 5 , 6 ; htm_r2 $1", {L(7)});
    EXPECT_EQ(calls(), (std::vector<std::string>{"r1: int 5", "r1: int 6", "r2: int 7"}));
    EXPECT_TRUE(nox_test_console_take().empty());
}

TEST_F(EvalTest, SelectorFollowsTheFirstAtom)
{
    // The selector follows the first atom: a single float gives "float"; two or more atoms led by
    // a number give "list"; a leading symbol becomes the selector. In "lf #i1 #f2" both pound
    // symbols convert to 0, and a receiver followed only by ";" sends nothing.
    struct Case {
        const char *text;
        std::vector<std::string> calls;
    } cases[] = {
        {"htm_r1 1.5", {"r1: float 1.5"}},
        {"htm_r1 1 2", {"r1: list 1 2"}},
        {"htm_r1 2.5 x", {"r1: list 2.5 x"}},
        {"htm_r1 foo 1 bar", {"r1: foo 1 bar"}},
        {"htm_r1 lf #i1 #f2", {"r1: lf 0 0."}},
        {"htm_r1 sym a ; htm_r2 sym b , sym c", {"r1: sym a", "r2: sym b", "r2: sym c"}},
        {"htm_r1 ;", {}},
    };
    for (const Case &c : cases) {
        run(c.text);
        EXPECT_EQ(calls(), c.calls) << c.text;
    }
}

TEST_F(EvalTest, ArgumentsAndTheirErrors)
{
    gensym("htm_argname")->thing = &r2->ob;
    // $1 can name the receiver itself.
    run("$1 go", {S("htm_argname")});
    EXPECT_EQ(calls(), std::vector<std::string>{"r2: go"});

    // With one argument, $2 is out of range: an error is written and the atom is passed on
    // unreplaced, so r1 gets "$2" as its selector.
    run("htm_r1 $2", {L(7)});
    EXPECT_EQ(calls(), std::vector<std::string>{"r1: $2"});
    EXPECT_TRUE(nox_test_console_contains("error: \"$\" variable out of range (2)"));

    run("htm_r1 x $1-y", {S("q")});
    EXPECT_EQ(calls(), std::vector<std::string>{"r1: x q-y"});

    // Inside a symbol, an out-of-range $3 gives a different error and leaves "3-y".
    run("htm_r1 x $3-y", {S("q")});
    EXPECT_EQ(calls(), std::vector<std::string>{"r1: x 3-y"});
    EXPECT_TRUE(nox_test_console_contains("error: \"$\" symbol variable out of range"));
    gensym("htm_argname")->thing = nullptr;
}

TEST_F(EvalTest, ReceiverErrorsSkipTheMessage)
{
    gensym("htm_nobody")->thing = nullptr;
    // Each case has a bad receiver, and only that message is skipped: the message after the comma
    // or semicolon is still delivered. A number, an out-of-range $2 and a $1 holding a number are
    // all refused as receivers.
    struct Case {
        const char *text;
        std::vector<t_atom> args;
        std::vector<std::string> calls;
        const char *error;
    } cases[] = {
        {"htm_nobody 1 2 , htm_r1 3", {}, {"r1: int 3"}, "error: htm_nobody: no such object"},
        {"htm_nobody 1 ; htm_r1 3", {}, {"r1: int 3"}, "error: htm_nobody: no such object"},
        {"5 1 ; htm_r1 3", {}, {"r1: int 3"}, "error: 5: not a symbol"},
        {"$2 1 ; htm_r2 3", {S("htm_r1")}, {"r2: int 3"}, "error: $2: argument out of range"},
        {"$1 1 ; htm_r2 3", {L(4)}, {"r2: int 3"}, "error: 4: not a symbol"},
    };
    for (const Case &c : cases) {
        nox_test_console_clear();
        run(c.text, c.args);
        EXPECT_EQ(calls(), c.calls) << c.text;
        EXPECT_TRUE(nox_test_console_contains(c.error)) << c.text;
    }
}

TEST_F(EvalTest, GivenReceiverGetsTheFirstMessage)
{
    t_atom msg[5] = {L(1), Tp(atomtype_semicolon), S("htm_r2"), L(2), Tp(atomtype_none)};
    // With a receiver given, the first message goes to r1 without naming it, and after the
    // semicolon htm_r2 is named as usual; the count of 5 includes the closing none atom.
    aeval(5, msg, 0, nullptr, &r1->ob);
    EXPECT_EQ(calls(), (std::vector<std::string>{"r1: int 1", "r2: int 2"}));
}

TEST_F(EvalTest, LongMessagesUseTheHeap)
{
    std::string text = "htm_r1";
    std::string expect = "r1: list";
    // 600 numbers after the receiver name; the whole run must still arrive as one list message.
    for (int i = 0; i < 600; i++) {
        std::string n = std::to_string(i);
        text += ' ';
        text += n;
        expect += ' ';
        expect += n;
    }
    run(text.c_str());
    EXPECT_EQ(calls(), std::vector<std::string>{expect});
}

// Builds the compact form: type bytes, then (from the value offset) one 8-byte value for each
// atom of type 1, 2, 3, 12 or 13.
struct Compact {
    // block holds one type byte per atom and a 0 end byte, then the 8-byte values; valueoffset is
    // the count of type bytes including that 0, so it is where the values start.
    std::vector<char> block;
    long valueoffset = 0;
    explicit Compact(const std::vector<t_atom> &atoms)
    {
        std::vector<char> types;
        std::vector<char> values;
        for (const t_atom &a : atoms) {
            types.push_back(static_cast<char>(a.type));
            if (a.type == 1 || a.type == 2 || a.type == 3 || a.type == 4 || a.type == 12 || a.type == 13) {
                char v[8];
                // The atom's value union is copied as 8 raw bytes, in atom order.
                std::memcpy(v, &a.value, 8);
                values.insert(values.end(), v, v + 8);
            }
        }
        types.push_back(0);
        valueoffset = static_cast<long>(types.size());
        block = types;
        block.insert(block.end(), values.begin(), values.end());
    }
};

TEST_F(EvalTest, EvalReadsTheCompactForm)
{
    Compact c({S("htm_r1"), L(5), Tp(atomtype_comma), F(6.5), Tp(atomtype_semicolon), S("htm_r2"),
               Tp(atomtype_dollar, 1), S("#i1")});
    t_atom argv[2] = {L(0), L(7)};
    // With argc 1 and argv[1] = 7, $1 becomes 7, and the pound symbol stays as a symbol in the
    // list.
    eval(c.block.data(), c.valueoffset, 1, argv, nullptr);
    EXPECT_EQ(calls(), (std::vector<std::string>{"r1: int 5", "r1: float 6.5", "r2: list 7 #i1"}));

    // $3 is out of range and passes through as "$3" after an error. An object-type atom with no
    // value is refused ("NULL: bad argument") and its message skipped, while the message after the
    // comma still reaches r1.
    Compact bad({S("htm_r1"), Tp(atomtype_dollar, 3), Tp(atomtype_semicolon), S("htm_r1"), Tp(atomtype_obj),
                 Tp(atomtype_comma), L(1)});
    nox_test_console_clear();
    eval(bad.block.data(), bad.valueoffset, 1, argv, nullptr);
    EXPECT_EQ(calls(), (std::vector<std::string>{"r1: $3", "r1: int 1"}));
    std::vector<std::string> lines = nox_test_console_take();
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "error: \"$\" variable out of range"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "error: NULL: bad argument"), lines.end());
}

TEST_F(EvalTest, EvalLimitsTheMessageLength)
{
    std::vector<t_atom> atoms = {S("htm_r1")};
    for (int i = 0; i < 10; i++)
        atoms.push_back(L(i));
    atoms.push_back(Tp(atomtype_semicolon));
    atoms.push_back(S("htm_r2"));
    atoms.push_back(L(1));
    Compact c(atoms);
    t_atom work[4];
    sysalert_script_reset();
    testing::internal::CaptureStderr(); // the unanswered alert is logged
    // The work area holds 4 atoms, so the first message (receiver plus 10 numbers) does not fit
    // and is dropped with an alert, while the two-atom message after the semicolon is delivered.
    eval_internal(c.block.data(), c.valueoffset, 0, nullptr, nullptr, work, 4);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls(), std::vector<std::string>{"r2: int 1"});
    // The overflow is shown as a warning alert.
    const char *asked[4] = {};
    ASSERT_EQ(sysalert_script_take(asked, 4), 1);
    EXPECT_STREQ(asked[0], "Message stack overflow||OK||");
}

// ---------------------------------------------------------------------------------------------
// Format builders, text of atoms, legacy entry points

std::vector<t_atom> g_vfun_atoms;

void *vfun_target(t_object *x, t_symbol *s, long argc, t_atom *argv)
{
    g_vfun_atoms.assign(argv, argv + argc);
    g_calls.push_back({reinterpret_cast<Rec *>(x), s->name, text_of(std::vector<t_atom>(argv, argv + argc))});
    // Returns argc so the test can see how many atoms vfun built.
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(argc));
}

TEST_F(TypedmessTest, VfunBuildsAtomsFromTheFormat)
{
    t_object dummy = {};
    // The format has five letters but four value arguments: the expectations show that '?' adds no
    // atom and takes no argument. The float is stored through single precision, hence the
    // comparison with 0.1f.
    void *r = vfun(nullptr, M(vfun_target), gensym("v"), "l?fso", -3, 0.1, gensym("q"), &dummy);
    EXPECT_EQ(r, reinterpret_cast<void *>(static_cast<t_ptr_int>(4)));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].sel, "v");
    ASSERT_EQ(g_vfun_atoms.size(), 4u);
    EXPECT_EQ(g_vfun_atoms[0].value.w_long, -3);
    EXPECT_EQ(g_vfun_atoms[1].value.w_float, static_cast<double>(0.1f)); // through 32-bit precision
    EXPECT_EQ(g_vfun_atoms[2].value.w_sym, gensym("q"));
    EXPECT_EQ(g_vfun_atoms[3].value.w_obj, &dummy);

    std::string many(40, 'l');
    g_calls.clear();
    // Forty 'l' letters produce only 32 atoms, the returned count.
    r = vfun(nullptr, M(vfun_target), gensym("v"), many.c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
             17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40);
    EXPECT_EQ(r, reinterpret_cast<void *>(static_cast<t_ptr_int>(32)));
}

TEST_F(TypedmessTest, AttostrText)
{
    struct Case {
        long type;
        t_atom value;
        const char *text;
    } cases[] = {
        {atomtype_long, L(-4), "-4"},
        {atomtype_sym, S("s"), "s"},
        {atomtype_semicolon, L(0), ";"},
        {atomtype_comma, L(0), ","},
        {atomtype_dollar, L(2), "$2"},
        {atomtype_dollsym, S("1-a"), "$1-a"},
        {atomtype_none, L(0), "(end)"},
        {atomtype_float, F(1.5), "?"},
    };
    // Each type has its own text, such as "$2" for a dollar and "(end)" for none; the float case
    // is expected to give "?".
    for (const Case &c : cases)
        EXPECT_STREQ(attostr(c.type, &c.value.value), c.text);
}

TEST_F(TypedmessTest, SymlistKeepsMostRecentlyUsedFirst)
{
    // The head is a stack node, and symlist_insert allocates the entries after it. Positions start
    // at 1, the most recently inserted entry comes first, a full list drops its last entry, and a
    // position past the end gives null.
    t_symlist head = {nullptr, nullptr};
    int a, b, c;
    symlist_insert(&head, &a, 2);
    symlist_insert(&head, &b, 2);
    EXPECT_EQ(symlist_get(&head, 1), &b);
    EXPECT_EQ(symlist_get(&head, 2), &a);
    symlist_insert(&head, &a, 2); // moves to the front
    EXPECT_EQ(symlist_get(&head, 1), &a);
    symlist_insert(&head, &c, 2); // full: the last (b) goes
    EXPECT_EQ(symlist_get(&head, 1), &c);
    EXPECT_EQ(symlist_get(&head, 2), &a);
    EXPECT_EQ(symlist_get(&head, 3), nullptr);
    // The inserted nodes are freed one by one with sysmem_freeptr; the head is not.
    while (head.next) {
        t_symlist *n = head.next;
        head.next = n->next;
        sysmem_freeptr(n);
    }
}

// Registration outlives a test, so the class is made only once, guarded below.
t_noxclass *g_qmade_class = nullptr;
long g_qmade_argc = -1;

void *qmade_new(t_symbol *, long argc, t_atom *)
{
    // Records the argument count so the test can see how many atoms reached the constructor.
    g_qmade_argc = argc;
    return object_alloc(g_qmade_class);
}

TEST_F(TypedmessTest, LegacyObjectMakerMakesObjectsByName)
{
    if (!g_qmade_class) {
        g_qmade_class = class_new("htm_qmade", M(qmade_new), nullptr, sizeof(t_object), nullptr, atomtype_gimme, 0);
        class_register(gensym("box"), g_qmade_class);
    }
    // c_qnew is called twice to show that it makes the maker object only once and binds it to the
    // symbol "#N".
    c_qnew();
    c_qnew(); // once only
    ASSERT_NE(g_nox_qnewobj, nullptr);
    EXPECT_EQ(gensym("#N")->thing, g_nox_qnewobj);

    t_atom av[4] = {L(1), L(2), L(3), L(4)};
    // Sending a class name to the maker builds that object with the remaining atoms, and
    // g_nox_newest points to it.
    void *made = typedmess(g_nox_qnewobj, gensym("htm_qmade"), 2, av);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(g_nox_newest, made);
    EXPECT_EQ(g_qmade_argc, 2);
    object_free(made);

    // Typed constructors convert their arguments first.
    nox_test_console_clear();
    // "vpatcher" has a typed constructor, so its arguments are converted first; two longs are too
    // few, nothing is made, and g_nox_newest is null.
    typedmess(g_nox_qnewobj, gensym("vpatcher"), 2, av);
    EXPECT_EQ(g_nox_newest, nullptr);
    EXPECT_TRUE(nox_test_console_contains("missing arguments for message \"vpatcher\""));
}

TEST_F(TypedmessTest, TableEntryPointsNeedATableDataObject)
{
    char **h = nullptr;
    long size = 0;
    gensym("htm_notable")->thing = nullptr;
    // With no table object bound to the name, table_get and table_dirty answer -1;
    // tabfromhandle(nullptr) and qnew_getclass answer null.
    EXPECT_EQ(table_get(gensym("htm_notable"), &h, &size), -1);
    EXPECT_EQ(table_dirty(gensym("htm_notable")), -1);
    EXPECT_EQ(tabfromhandle(nullptr), nullptr);
    EXPECT_EQ(qnew_getclass(), nullptr);
}

} // namespace
