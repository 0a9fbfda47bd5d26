// Parameter value text: values to text in every unit style, typed text back to values, MIDI note
// names, the Custom style through a test `sprintf` class, and a class's own text methods.
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/sysmem.h"
#include "parameter/param_text.h"
#include "parameter/tests/param_fixture.h"

namespace param_text_test
{

// A stand-in for the `sprintf` box class: "%d" and "%f" conversions as longs and floats, "%s" as
// symbols; eval writes the format with the atoms through snprintf, one conversion at a time.
struct Sprintf {
    // Kept first so that the block object_alloc returns for this class, sized by class_new to
    // sizeof(Sprintf), can be cast to Sprintf and still passed where a t_object is expected.
    t_object ob;
    t_symbol *format;
};
// Null until sprintf_class registers the class; CustomFormats reads it to tell whether the
// fallback text can still be checked.
t_noxclass *s_sprintf = nullptr;

void *sprintf_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<Sprintf *>(object_alloc(s_sprintf));
    // A missing or non-symbol first argument leaves the empty symbol as the format, which then has
    // no conversions.
    x->format = argc > 0 && atom_gettype(argv) == atomtype_sym ? atom_getsym(argv) : gensym("");
    return x;
}

// Builds one zero-valued template atom per recognised conversion, typed to match: "%d Hz" gives
// one long, "[%s]" one symbol. Another letter after '%' is passed over without an atom, and a '%'
// at the very end is ignored.
void *sprintf_getargs(Sprintf *x, long *count, t_atom **atoms)
{
    std::vector<t_atom> out;
    for (const char *p = x->format->name; *p; ++p) {
        if (*p != '%' || !p[1]) continue;
        ++p;
        t_atom a;
        if (*p == 'd')
            atom_setlong(&a, 0);
        else if (*p == 'f')
            atom_setfloat(&a, 0);
        else if (*p == 's')
            atom_setsym(&a, gensym(""));
        else
            continue;
        // A copy of the local atom goes into the vector, so the stack atom can be reused on the
        // next pass.
        out.push_back(a);
    }
    *count = (long)out.size();
    *atoms = nullptr;
    // With no conversions the count is 0 and the pointer stays null, so no block is allocated.
    if (!out.empty()) {
        *atoms = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom) * out.size()));
        // The atoms are copied into a block from sysmem_newptr, which outlives this call's vector.
        memcpy(*atoms, out.data(), sizeof(t_atom) * out.size());
    }
    return nullptr;
}

// Walks the same format a second time, putting the next atom's text where a conversion stands.
// Once all count atoms are used, the remaining characters, '%' included, are copied unchanged.
void *sprintf_eval(Sprintf *x, char *buffer, long count, t_atom *atoms)
{
    std::string out;
    long i = 0;
    for (const char *p = x->format->name; *p; ++p) {
        if (*p == '%' && p[1] && i < count) {
            ++p;
            // Each conversion is formatted into this small buffer and appended, so the 256 bytes
            // limit one conversion, not the whole result.
            char b[256];
            if (*p == 'd') snprintf(b, sizeof b, "%ld", (long)atom_getlong(atoms + i++));
            else if (*p == 'f') snprintf(b, sizeof b, "%f", atom_getfloat(atoms + i++));
            else snprintf(b, sizeof b, "%s", atom_getsym(atoms + i++)->name);
            out += b;
        } else {
            out += *p;
        }
    }
    // The result is built in a std::string first, so literal text and conversions can be joined in
    // any order before being copied out.
    strncpy(buffer, out.c_str(), 4095);
    return nullptr;
}

// Registers the class (once; it stays for the rest of the program).
void sprintf_class()
{
    // The guard lets every test call this, while the class is created and registered only once.
    if (!s_sprintf) {
        // atomtype_gimme hands sprintf_new its raw argument atoms, which is how the format symbol
        // arrives.
        s_sprintf = class_new("sprintf", reinterpret_cast<method>(sprintf_new), nullptr, sizeof(Sprintf), nullptr,
                              atomtype_gimme, 0);
        class_addmethod(s_sprintf, reinterpret_cast<method>(sprintf_getargs), "getargs", atomtype_private, 0);
        class_addmethod(s_sprintf, reinterpret_cast<method>(sprintf_eval), "eval", atomtype_private, 0);
        // Registered under the box name space, so the class can be found by its name "sprintf".
        class_register(gensym("box"), s_sprintf);
    }
}

// Each test gets one param_tester record, reached through its owner, and changes its style and
// type directly.
struct ParamTextTest : ParamTest {
    t_param_object *x = nullptr;

    void SetUp() override
    {
        ParamTest::SetUp();
        // The range of minus to plus one million keeps test values such as 12345 and 1500 inside
        // the range.
        t_jpatcher *p = make({param_tester_json("obj-1", param_float("knob") +
                                                             ",\"parameter_mmin\":-1000000,\"parameter_mmax\":1000000")});
        ASSERT_NE(p, nullptr);
        std::vector<t_object *> testers = objects(p, "param_tester");
        ASSERT_EQ(testers.size(), 1u);
        x = static_cast<t_param_object *>(object_parameter_lookup(testers[0], 0));
        ASSERT_NE(x, nullptr);
    }
    // A nonzero return becomes "error". The buffer starts as "untouched", so a call that succeeds
    // but writes nothing can be seen.
    std::string text(long style, long type, double v)
    {
        x->parameter_unitstyle = (int32_t)style;
        x->parameter_type = (int32_t)type;
        char b[256] = "untouched";
        long r = param_object_parameter_valuetostring(x, b, sizeof b, v);
        return r ? "error" : b;
    }
    // The start value 12345 stays when the text is not read as a value, as the empty Float case
    // shows.
    double value(long style, long type, const char *t, double start = 12345)
    {
        x->parameter_unitstyle = (int32_t)style;
        x->parameter_type = (int32_t)type;
        double v = start;
        param_object_parameter_stringtovalue(x, &v, t);
        return v;
    }
    // Set through the attribute, so the record handles the labels as it would for any user's
    // change.
    void set_enum(std::vector<const char *> labels)
    {
        std::vector<t_atom> av(labels.size());
        for (size_t i = 0; i < labels.size(); ++i)
            atom_setsym(&av[i], gensym(labels[i]));
        object_attr_setvalueof(x, gensym("parameter_enum"), (long)av.size(), av.data());
    }
};

TEST_F(ParamTextTest, ValuesToText)
{
    const struct {
        long style, type;
        double v;
        const char *text;
    } cases[] = {
        {PARAM_UNIT_TIME, PARAM_TYPE_FLOAT, 9.999, "10.00 ms"},   {PARAM_UNIT_TIME, PARAM_TYPE_FLOAT, 10, "10.0 ms"},
        {PARAM_UNIT_TIME, PARAM_TYPE_FLOAT, 999.4, "999 ms"},     {PARAM_UNIT_TIME, PARAM_TYPE_FLOAT, 1000, "1.00 s"},
        {PARAM_UNIT_TIME, PARAM_TYPE_FLOAT, 12345, "12.3 s"},     {PARAM_UNIT_HERTZ, PARAM_TYPE_FLOAT, 1500, "1.50 kHz"},
        {PARAM_UNIT_DECIBEL, PARAM_TYPE_FLOAT, -9.5, "-9.5 dB"},  {PARAM_UNIT_DECIBEL, PARAM_TYPE_FLOAT, -69.6, "-70 dB"},
        {PARAM_UNIT_DECIBEL, PARAM_TYPE_FLOAT, -70, "-inf dB"},   {PARAM_UNIT_PAN, PARAM_TYPE_FLOAT, -0.4, "C"},
        {PARAM_UNIT_PAN, PARAM_TYPE_FLOAT, -3.6, "4L"},           {PARAM_UNIT_PAN, PARAM_TYPE_FLOAT, 3.5, "4R"},
        {PARAM_UNIT_SEMITONES, PARAM_TYPE_FLOAT, -0.2, "0 st"},   {PARAM_UNIT_SEMITONES, PARAM_TYPE_FLOAT, -1.2, "-1 st"},
        {PARAM_UNIT_SEMITONES, PARAM_TYPE_FLOAT, 0, "0 st"},      {PARAM_UNIT_SEMITONES, PARAM_TYPE_FLOAT, 0.4, "+0 st"},
        {PARAM_UNIT_MIDI, PARAM_TYPE_INT, 60, "C3"},              {PARAM_UNIT_MIDI, PARAM_TYPE_INT, 0, "C-2"},
        {PARAM_UNIT_MIDI, PARAM_TYPE_INT, 127, "G8"},             {PARAM_UNIT_MIDI, PARAM_TYPE_INT, -1, "-"},
        {PARAM_UNIT_MIDI, PARAM_TYPE_INT, 128, "+"},              {PARAM_UNIT_PERCENT, PARAM_TYPE_INT, 42.9, "42 %"},
        {PARAM_UNIT_PERCENT, PARAM_TYPE_FLOAT, 42.9, "42.9 %"},   {PARAM_UNIT_NATIVE, PARAM_TYPE_INT, 2.5, "3"},
        {PARAM_UNIT_NATIVE, PARAM_TYPE_INT, -2.5, "-3"},          {PARAM_UNIT_NATIVE, PARAM_TYPE_FLOAT, 2.5, "2.50"},
        {PARAM_UNIT_INT, PARAM_TYPE_FLOAT, 2.4, "2"},             {11, PARAM_TYPE_FLOAT, 1, "error"},
    };
    // For example, 9.999 ms prints "10.00 ms" but 10 prints "10.0 ms", so the number of digits
    // depends on the value before rounding. Also, -69.6 dB prints "-70 dB" while -70 prints "-inf
    // dB", and style 11 makes the call fail.
    for (const auto &c : cases)
        EXPECT_EQ(text(c.style, c.type, c.v), c.text) << c.style << " " << c.v;
    set_enum({"Off", "ON"});
    EXPECT_EQ(text(PARAM_UNIT_TIME, PARAM_TYPE_ENUM, 1), "ON") << "enums show their label whatever the style";
    EXPECT_EQ(text(PARAM_UNIT_NATIVE, PARAM_TYPE_ENUM, 0.4), "Off");
    // Cleared first, so the check below sees only the message from the Blob call.
    nox_test_console_clear();
    // A Blob reports success but writes no text.
    EXPECT_EQ(text(PARAM_UNIT_NATIVE, PARAM_TYPE_BLOB, 1), "untouched");
    EXPECT_TRUE(nox_test_console_contains("error in native unit style resolution"));
}

TEST_F(ParamTextTest, TextToValues)
{
    const struct {
        long style, type;
        const char *text;
        double v;
    } cases[] = {
        {PARAM_UNIT_HERTZ, PARAM_TYPE_FLOAT, "1.5 khz", 1500}, {PARAM_UNIT_TIME, PARAM_TYPE_FLOAT, "250ms", 250},
        {PARAM_UNIT_TIME, PARAM_TYPE_FLOAT, "2 s", 2000},      {PARAM_UNIT_PAN, PARAM_TYPE_FLOAT, "10L", -10},
        {PARAM_UNIT_PAN, PARAM_TYPE_FLOAT, "3.5R", 3.5},       {PARAM_UNIT_PAN, PARAM_TYPE_FLOAT, "C", 0},
        {PARAM_UNIT_MIDI, PARAM_TYPE_INT, "C3", 60},           {PARAM_UNIT_MIDI, PARAM_TYPE_INT, "c3", 60},
        {PARAM_UNIT_MIDI, PARAM_TYPE_INT, "C-2", 0},           {PARAM_UNIT_MIDI, PARAM_TYPE_INT, "F#1", 42},
        {PARAM_UNIT_MIDI, PARAM_TYPE_INT, "60", 60},           {PARAM_UNIT_MIDI, PARAM_TYPE_INT, "", -1},
        {PARAM_UNIT_NATIVE, PARAM_TYPE_INT, "7.9", 7},         {PARAM_UNIT_INT, PARAM_TYPE_FLOAT, "-7.9", -7},
        {PARAM_UNIT_FLOAT, PARAM_TYPE_FLOAT, "", 12345},       {PARAM_UNIT_SEMITONES, PARAM_TYPE_FLOAT, "+3 st", 3},
    };
    // "F#1" traces to 42: with C3 at 60, C1 is 36, and F# is 6 semitones above C. Empty MIDI text
    // gives -1.
    for (const auto &c : cases)
        EXPECT_EQ(value(c.style, c.type, c.text), c.v) << c.text;
    EXPECT_TRUE(std::isinf(value(PARAM_UNIT_DECIBEL, PARAM_TYPE_FLOAT, "-inf dB")));
    EXPECT_LT(value(PARAM_UNIT_DECIBEL, PARAM_TYPE_FLOAT, "-inf dB"), 0);
    // Enum labels: without regard to case (so "Off" can be typed), -1 for other text.
    set_enum({"Off", "ON"});
    EXPECT_EQ(value(PARAM_UNIT_NATIVE, PARAM_TYPE_ENUM, "on"), 1);
    EXPECT_EQ(value(PARAM_UNIT_NATIVE, PARAM_TYPE_ENUM, "ON"), 1);
    EXPECT_EQ(value(PARAM_UNIT_NATIVE, PARAM_TYPE_ENUM, "off"), 0);
    EXPECT_EQ(value(PARAM_UNIT_NATIVE, PARAM_TYPE_ENUM, "maybe"), -1);
    // The caller's text is read, never changed (a symbol's name is shared by every user).
    t_symbol *s = gensym("1.5 khz");
    value(PARAM_UNIT_HERTZ, PARAM_TYPE_FLOAT, s->name);
    EXPECT_STREQ(s->name, "1.5 khz");
    // A style outside the known ones makes text-to-value return -1.
    x->parameter_unitstyle = 11;
    double v = 3;
    EXPECT_EQ(param_object_parameter_stringtovalue(x, &v, "1"), -1);
}

TEST_F(ParamTextTest, CustomFormats)
{
    x->parameter_units = gensym("%d Hz");
    // This runs only when no earlier test has registered the class. The fallback prints the value,
    // then the format as plain text.
    if (!s_sprintf) {
        EXPECT_EQ(text(PARAM_UNIT_CUSTOM, PARAM_TYPE_INT, 3), "3 %d Hz") << "without the class: the fallback";
    }
    sprintf_class();
    EXPECT_EQ(text(PARAM_UNIT_CUSTOM, PARAM_TYPE_INT, 3), "3 Hz");
    x->parameter_units = gensym("[%s]");
    // The "%s" conversion receives the already formatted "2.00", not the raw float.
    EXPECT_EQ(text(PARAM_UNIT_CUSTOM, PARAM_TYPE_FLOAT, 2), "[2.00]");
    x->parameter_units = gensym("plain");
    // A format without conversions falls back to the value followed by the units.
    EXPECT_EQ(text(PARAM_UNIT_CUSTOM, PARAM_TYPE_FLOAT, 2), "2.00 plain") << "a format without conversions";
}

TEST_F(ParamTextTest, NoteNamesAndTheOwnersText)
{
    char b[16];
    // With the last argument 1, 60 reads "C4", one octave above the "C3" the MIDI unit style
    // shows.
    param_object_parameter_cnote2str(60, b, sizeof b, 1);
    EXPECT_STREQ(b, "C4");
    // 13 is C# in the second octave of MIDI numbers, and 0 to 11 is octave -2, so this reads
    // "C#-1".
    param_object_parameter_num2note(13, b, sizeof b);
    EXPECT_STREQ(b, "C#-1");
    EXPECT_EQ(param_object_parameter_note2num("G8"), 127);
    // Through the owner: its record's style, and the empty text without an owner.
    x->parameter_unitstyle = PARAM_UNIT_TIME;
    x->parameter_type = PARAM_TYPE_FLOAT;
    char *t = nullptr;
    // The text comes from the owner's record style: 1000 in the Time style is "1.00 s". The caller
    // frees the block afterwards.
    EXPECT_EQ(object_parameter_string_get(x->owner, &t, 1000), 0);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "1.00 s");
    sysmem_freeptr(t);
    double v = 0;
    EXPECT_EQ(object_parameter_stringtovalue(x->owner, &v, "2 s"), 0);
    EXPECT_EQ(v, 2000);
}

// Returns 0 as success, as the record's own text function does.
long own_valuetostring(t_object *, char *buffer, long size, double linear)
{
    snprintf(buffer, (size_t)size, "own %.1f", linear);
    return 0;
}

TEST_F(ParamTextTest, AClassesOwnTextMethodIsUsed)
{
    t_noxclass *c = object_class(x->owner);
    ASSERT_NE(c, nullptr);
    // Added to the owner's class, so the record's string lookup finds this method and uses it
    // instead of its own styles.
    class_addmethod(c, nox_kernel_internal::as_method(own_valuetostring), "valuetostring", atomtype_private, 0);
    char *t = param_object_parameter_string_get(x, nullptr, 2);
    EXPECT_STREQ(t, "own 2.0");
    // Passing null asks for no new block, so the text is written into the record's buffer and
    // returned from there.
    EXPECT_EQ(t, x->text_buffer) << "without a block asked for, the record's own buffer";
}

} // namespace param_text_test
