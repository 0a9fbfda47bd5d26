// The patcher view's commands, images, image export, services and overlays without a display:
// the enablers with nothing focused, the transaction guard, the pictures of the view and of a box,
// PNG export at several resolutions, through a name and through the save dialog, the prototype
// preview, the services for files, drags, tinges and menus, the overlays and the edit holder.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/files/filedialog.h"
#include "core/files/path.h"
#include "core/kernel/linklist.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/shell/jcommand.h"
#include "core/shell/jmenu.h"
#include "core/shell/nox.h"
#include "core/shell/nox_files.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_save.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/ui/PaletteTargetComponent.h"
#include "jpatcherlib/ui/PatcherContentComponent.h"
#include "jpatcherlib/ui/PatcherComponentDisableScreen.h"
#include "jpatcherlib/ui/PatcherContentComponent.h"
#include "jpatcherlib/ui/PatcherLayerComponent.h"
#include "jpatcherlib/ui/PatcherViewport.h"
#include "jpatcherlib/ui/TingeComponent.h"
#include "jpatcherlib/ui/jbox_layer_images.h"
#include "jpatcherlib/ui/jbox_painters.h"
#include "jpatcherlib/ui/patcherview_commands.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/model/inout_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

using namespace pvtest;

namespace {

// ---- a box that answers the clipboard messages, "tingeaction" and "reference" ----
std::vector<std::string> g_heard;

// Records "bcopy" in g_heard and returns null through the comma operator, so a test can tell that
// the clipboard message reached a box of this class.
void *cmdbox_bcopy(PaintBox *, t_object *) { return g_heard.push_back("bcopy"), nullptr; }
// Writes a non-zero value into *result and returns null; the tinge test expects a box of this
// class to add no child to the overlay layer.
void *cmdbox_tingeaction(PaintBox *, t_atom *, void **result)
{
    *result = reinterpret_cast<void *>(1); // the box shows its own highlight
    return nullptr;
}
// Logs "reference " followed by the whole part of the box's patching x, so a box at x 10 logs
// "reference 10". The triggerreference test uses this to tell which boxes were reached.
void *cmdbox_reference(PaintBox *x, t_symbol *, long, t_atom *)
{
    g_heard.push_back("reference " + std::to_string(static_cast<long>(x->box.b_patching_rect.x)));
    return nullptr;
}

// SetUp calls this before every test, and the static flag makes the class be created and
// registered only on the first call.
void cmdbox_initclass()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The class is built on paintbox_class_new, so it paints like pvpaintbox. It is registered in
    // the box namespace, which lets newobject_sprintf make it through "@noxclass pvcmdbox".
    t_noxclass *c = paintbox_class_new("pvcmdbox");
    class_addmethod(c, M(paintbox_paint), "paint", atomtype_private, 0);
    class_addmethod(c, M(cmdbox_bcopy), "bcopy", atomtype_private, 0);
    class_addmethod(c, M(cmdbox_tingeaction), "tingeaction", atomtype_private, 0);
    class_addmethod(c, M(cmdbox_reference), "reference", atomtype_gimme, 0);
    class_register(_sym_box, c);
}

// ---- an owner that only takes dropped files ----
struct DropOwner {
    t_object ob;
};
// Always answers 1, whatever the point or the files.
long dropowner_dropfiles(DropOwner *, t_object *, double, double, long, t_atom *) { return 1; }
// Builds the class on the first call and keeps it in a static for later tests. It is registered in
// the nobox namespace, and the drag test makes its instance with object_alloc rather than as a
// box.
t_noxclass *dropowner_class()
{
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("pvdropowner", nullptr, nullptr, sizeof(DropOwner), nullptr, 0);
        class_addmethod(c, M(dropowner_dropfiles), "dropfiles", atomtype_private, 0);
        class_register(_sym_nobox, c);
    }
    return c;
}

// The PNG's size and resolution (dots per inch from its pHYs chunk; 0 without one).
struct PngFacts {
    // All fields stay 0 when the file is missing, shorter than 24 bytes or not a PNG, so a failed
    // export shows up as zero sizes.
    long width = 0, height = 0, dpi = 0;
};
// Reads four bytes as a big-endian unsigned value; for example, the bytes 00 00 00 C8 give 200.
uint32_t be32(const unsigned char *p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
// Reads the whole file into memory. It checks the "PNG" that the signature holds in bytes 1 to 3,
// then reads the IHDR width at offset 16 and the height at offset 20, which lie just past the
// 8-byte signature and the chunk's length and type.
PngFacts png_facts(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PngFacts f;
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0)
        return f;
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    f.width = be32(b + 16);
    f.height = be32(b + 20);
    // Takes the first "pHYs" found anywhere in the bytes. The four bytes after the chunk type are
    // the X pixels per metre, and dividing by 39.3700787 (inches per metre) gives dots per inch:
    // 5669 / 39.37 = 143.99, which rounds to 144. The unit byte is not checked.
    const size_t at = bytes.find("pHYs");
    if (at != std::string::npos && at + 8 <= bytes.size())
        f.dpi = std::lround(be32(b + at + 4) / 39.3700787);
    return f;
}

// True when the file can be opened for reading.
bool file_exists(const std::string &file) { return std::ifstream(file).good(); }

// The save dialog of the tests: records what it was offered and answers with the folder chosen
// (or cancels when none is).
struct Dialog {
    // The file name the export offered in the dialog.
    std::string proposed;
    // The file type codes offered, as received.
    std::vector<uint32_t> types;
    // Path id handed back as the chosen folder; 0 makes the dialog cancel.
    short answer = 0;
    // How many times the dialog was opened.
    int asked = 0;
};
Dialog g_dialog;
// Save hook installed through filedialog_sethooks. It records its inputs and returns 1 (cancel)
// when no answer is set; otherwise it writes the folder into *path and returns 0. It leaves name
// unchanged, so the export writes under the name it proposed.
short dialog_savefile(char *name, short *path, uint32_t *, const uint32_t *typelist, short ntypes, short,
                      const char *, const char *, const char *, char)
{
    g_dialog.asked++;
    g_dialog.proposed = name;
    g_dialog.types.assign(typelist, typelist + ntypes);
    if (!g_dialog.answer)
        return 1;
    *path = g_dialog.answer;
    return 0;
}

// Lines posted while post_setlogtap points at log_tap; only the transaction test installs the tap.
std::vector<std::string> g_log;
void log_tap(const char *text) { g_log.emplace_back(text); }

constexpr uint32_t kPNG = 0x504E4720; // "PNG "

class CommandsTest : public ScratchFolderTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(make_root("/tmp/nox-pvcmd-XXXXXX"));
        nox_test_boot_patcher();
        nox_test_inout_classes_init();
        patcherview_initclass();
        paintbox_initclass();
        cmdbox_initclass();
        holder_initclass();
        jbox_layer_images_init();
        jbox_painters_init();
        jmenu_initclasses();
        // All the classes are registered above this line, before the patcher exists, because every
        // test creates boxes of them.
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
        // g_heard is global, so it is cleared to keep messages from an earlier test out of this
        // one.
        g_heard.clear();
        char name[MAX_PATH_CHARS];
        // Resolves a name inside root only to get root's path id into folder. The id is then used
        // as the dialog's answer and as the folder for the prototype file.
        ASSERT_EQ(path_frompotentialpathname((root + "/x").c_str(), &folder, name), 0);
    }
    void TearDown() override
    {
        // Views are freed before their patcher. The count check afterwards fails any test that
        // leaves a view alive.
        for (t_object *v : views)
            object_free(v);
        object_free(p);
        EXPECT_EQ(patcherview_instancecount(), 0);
        ScratchFolderTest::TearDown();
    }
    t_object *view(t_jpatcher *of = nullptr)
    {
        // Makes a view of p unless another patcher is given. It records the view for TearDown and
        // gives its canvas a fixed 400 x 300 size, so the picture and export sizes do not depend
        // on a display.
        t_object *v = make_view(of ? of : p, "");
        if (v)
            views.push_back(v);
        canvas(v)->setBounds(0, 0, 400, 300);
        return v;
    }
    t_object *box(const char *cls, const char *rect)
    {
        // Flag 65536: the view draws the box's background in its fill colour.
        return newobject_sprintf(&p->p_ob, "@noxclass %s @testflags 65536 @patching_rect %s", cls, rect);
    }
    // The three boxes of the pictures.
    std::vector<t_object *> three_boxes()
    {
        // Rectangles are x y width height. The second box is therefore 60 x 60, the size the
        // selection export expects. The third box is the only pvcmdbox, and it answers
        // "tingeaction" itself.
        std::vector<t_object *> out;
        out.push_back(box("pvpaintbox", "20 20 80 30"));
        out.push_back(box("pvpaintbox", "140 60 60 60"));
        out.push_back(box("pvcmdbox", "40 140 120 24"));
        return out;
    }
    t_jpatcher *p = nullptr;
    short folder = 0;
    std::vector<t_object *> views;
};

// Queries the enabler for one command with a null third argument and returns its answer, where 0
// means disabled.
long enabled(t_object *v, const char *cmd) { return patcherview_updatecommand(v, gensym(cmd), nullptr); }

// ---- commands ----

TEST_F(CommandsTest, WithNothingFocusedOrEditedNoCommandIsEnabledAndDupChangesNothing)
{
    // The boxes exist, but none is selected or being edited, so every clipboard command has
    // nothing to act on.
    three_boxes();
    t_object *v = view();
    for (const char *cmd : {"cut", "copy", "copycompressed", "paste", "clr", "dup"})
        EXPECT_EQ(enabled(v, cmd), 0) << cmd;
    // While a box's text is edited "dup" is enabled, and running it changes nothing.
    BoxComponent *bc = canvas(v)->getBoxComponents().front();
    canvas(v)->setCurrentEditBox(bc);
    EXPECT_EQ(enabled(v, "dup"), 1);
    // The patcher's box count is read before "dup" runs. An equal count afterwards, with the same
    // box still edited, shows that running it added no box.
    const long boxes = object_attr_getlong(p, S("count"));
    t_atom rv;
    atom_setlong(&rv, 0);
    object_method_typed(v, S("dup"), 0, nullptr, &rv);
    EXPECT_EQ(object_attr_getlong(p, S("count")), boxes);
    EXPECT_EQ(canvas(v)->getEditedBox(), bc);
    // A command the class does not know answers 0.
    EXPECT_EQ(patcherview_command(v, S("nosuchcommand"), 0, nullptr, nullptr), 0);
    // Editing ends here so the view is freed in TearDown without an active edit.
    canvas(v)->setCurrentEditBox(nullptr);
}

TEST_F(CommandsTest, DuringATransactionEveryEnablerAnswersZeroAndLogsOncePerTick)
{
    three_boxes();
    t_object *v = view();
    auto *controller = reinterpret_cast<t_jpatchercontroller *>(jpatcher_get_controller(p));
    ASSERT_NE(controller, nullptr);
    // "dup" is shown enabled before the transaction, so the zeros that follow come from the
    // transaction guard and not from an empty state.
    canvas(v)->setCurrentEditBox(canvas(v)->getBoxComponents().front());
    ASSERT_EQ(enabled(v, "dup"), 1);
    g_log.clear();
    post_setlogtap(log_tap);
    ASSERT_EQ(jpatchercontroller_begintransaction(controller, "move"), NOX_ERR_NONE);
    // Three rounds of six queries give 18 calls in one tick, yet only one line may be posted.
    for (int i = 0; i < 3; ++i)
        for (const char *cmd : {"cut", "copy", "copycompressed", "paste", "clr", "dup"})
            EXPECT_EQ(enabled(v, cmd), 0) << cmd;
    EXPECT_EQ(g_log, std::vector<std::string>{"patcherview_updatecommand: called while inside a transaction"});
    // Advancing the serial number counts as a new tick, so the next query posts again, giving two
    // lines.
    g_nox_serialno++; // the next tick
    enabled(v, "copy");
    EXPECT_EQ(g_log.size(), 2u);
    // After the cancel, the enablers answer normally again.
    jpatchercontroller_canceltransaction(controller);
    post_setlogtap(nullptr);
    EXPECT_EQ(enabled(v, "dup"), 1);
    canvas(v)->setCurrentEditBox(nullptr);
}

// ---- pictures ----

TEST_F(CommandsTest, ViewImageMatchesItsReferencePicture)
{
    three_boxes();
    t_object *v = view();
    // 220 x 180 from the origin covers all three boxes; the farthest reach 200 across (140 + 60)
    // and 164 down (140 + 24).
    const t_rect r = {0., 0., 220., 180.};
    auto *surface = static_cast<t_jsurface *>(object_method(v, S("getimage"), &r));
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(surface), 220);
    EXPECT_EQ(jgraphics_image_surface_get_height(surface), 180);
    // Each pixel of the surface is copied into a JUCE image so that expect_picture can compare it
    // with the stored reference.
    juce::Image picture(juce::Image::ARGB, 220, 180, true);
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 220; ++x) {
            t_jrgba c;
            jgraphics_image_surface_get_pixel(surface, x, y, &c);
            picture.setPixelAt(x, y,
                               juce::Colour::fromFloatRGBA(static_cast<float>(c.red), static_cast<float>(c.green),
                                                           static_cast<float>(c.blue), static_cast<float>(c.alpha)));
        }
    jgraphics_surface_destroy(surface);
    expect_picture(picture, "patcherview_getimage.png");
    // Taking the picture must leave the view's zoom at 1.
    EXPECT_EQ(canvas(v)->getZoomFactor(), 1.);
}

TEST_F(CommandsTest, BoxImageIsTakenAtZoomFourAndLeavesTheViewAsItWas)
{
    std::vector<t_object *> boxes = three_boxes();
    t_object *v = view();
    PatcherComponent *c = canvas(v);
    // A zoom of 1.5 and a scroll of 7 by 5 put the view in a state the box image must restore
    // afterwards.
    c->ZoomTo(1.5);
    c->getViewport()->setViewPosition(c->getViewport()->getViewPositionX() + 7,
                                      c->getViewport()->getViewPositionY() + 5);
    const int sx = c->getViewport()->getViewPositionX(), sy = c->getViewport()->getViewPositionY();
    t_atom sel;
    atom_setobj(&sel, boxes[1]);
    // A one-box selection is set so the test can check that the box image keeps it.
    object_attr_setvalueof(v, S("selectedboxes"), 1, &sel);
    ASSERT_EQ(c->boxselectcount(), 1);

    // A box of another patcher has no view here.
    t_jpatcher *other = nox_test_patcher_new();
    // A box in a second patcher has no component in v, so asking for its image returns null and
    // leaves the zoom alone.
    t_object *stranger = newobject_sprintf(&other->p_ob, "@noxclass pvpaintbox @patching_rect 0 0 10 10");
    const t_rect small = {0., 0., 10., 10.};
    EXPECT_EQ(patcherview_getboximage(v, stranger, &small), nullptr);
    EXPECT_EQ(c->getZoomFactor(), 1.5);
    object_free(other);

    const t_rect r = {0., 0., 60., 60.};
    // The 60 x 60 area comes back as 240 x 240 pixels, four pixels per unit whatever the view's
    // zoom of 1.5.
    t_jsurface *s = patcherview_getboximage(v, boxes[1], &r);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(s), 240);
    EXPECT_EQ(jgraphics_image_surface_get_height(s), 240);
    // The box's fill (0.2, 0.6, 0.2) fills the middle.
    t_jrgba mid;
    // Pixel 120, 120 is the centre of the 240-pixel image.
    jgraphics_image_surface_get_pixel(s, 120, 120, &mid);
    EXPECT_NEAR(mid.green, 0.6, 0.05);
    jgraphics_surface_destroy(s);
    EXPECT_EQ(c->getZoomFactor(), 1.5);
    EXPECT_EQ(c->getViewport()->getViewPositionX(), sx);
    EXPECT_EQ(c->getViewport()->getViewPositionY(), sy);
    EXPECT_EQ(c->boxselectcount(), 1);
}

// ---- export ----

TEST_F(CommandsTest, ExportRendersAtWholeMultiplesOfSeventyTwoAndRecordsTheResolutionAsked)
{
    three_boxes();
    t_object *v = view();
    // Expected widths follow the whole number of 72s in the dpi, never less than one: 100 and 50
    // give 1x (100 wide), while 144 and 150 give 2x (200 wide). pHYs still records the dpi asked,
    // such as 150.
    struct Case {
        long dpi;
        long width; // of a 100 x 50 area
    } cases[] = {{100, 100}, {144, 200}, {150, 200}, {50, 100}, {72, 100}};
    for (const Case &k : cases) {
        const std::string file = root + "/at" + std::to_string(k.dpi) + ".png";
        patcherview_doexportimage(v, gensym(file.c_str()), k.dpi, 0., 0., 100., 50.);
        const PngFacts f = png_facts(file);
        EXPECT_EQ(f.width, k.width) << k.dpi;
        // The area is 100 x 50, so the height is always half the width.
        EXPECT_EQ(f.height, k.width / 2) << k.dpi;
        EXPECT_EQ(f.dpi, k.dpi) << k.dpi;
    }
    EXPECT_EQ(canvas(v)->getZoomFactor(), 1.);
}

TEST_F(CommandsTest, ExportWithoutAreaTakesTheSelectionElseTheWholeContent)
{
    std::vector<t_object *> boxes = three_boxes();
    t_object *v = view();
    PatcherComponent *c = canvas(v);
    const std::string whole = root + "/whole.png", sel = root + "/sel.png";
    // A zero width and height mean no area. With nothing selected the PNG matches the content
    // component's bounds.
    patcherview_doexportimage(v, gensym(whole.c_str()), 72, 0., 0., 0., 0.);
    const juce::Rectangle<int> content = c->getContentComponent()->getLocalBounds();
    EXPECT_EQ(png_facts(whole).width, content.getWidth());
    EXPECT_EQ(png_facts(whole).height, content.getHeight());
    t_atom a;
    atom_setobj(&a, boxes[1]);
    object_attr_setvalueof(v, S("selectedboxes"), 1, &a);
    // With boxes[1] selected and no area, the export covers just that 60 x 60 box at 1x.
    patcherview_doexportimage(v, gensym(sel.c_str()), 72, 0., 0., 0., 0.);
    EXPECT_EQ(png_facts(sel).width, 60);
    EXPECT_EQ(png_facts(sel).height, 60);
}

TEST_F(CommandsTest, ExportOfAnEmptyPatcherPostsAndWritesNothing)
{
    t_object *v = view();
    // The console is cleared so the message found below comes from this export.
    nox_test_console_clear();
    const std::string file = root + "/empty.png";
    patcherview_doexportimage(v, gensym(file.c_str()), 72, 0., 0., 0., 0.);
    EXPECT_TRUE(nox_test_console_contains("export image: nothing to do since patcher is empty"));
    EXPECT_FALSE(file_exists(file));
}

TEST_F(CommandsTest, ExportWithoutNameAsksWithTheSaveDialogAndACancelWritesNothing)
{
    three_boxes();
    t_object *v = view();
    // Only the save hook is set. The hooks are reset at the end of the test so later tests do not
    // reach this dialog.
    static const t_filedialog_hooks hooks = {nullptr, dialog_savefile, nullptr};
    filedialog_sethooks(&hooks);
    g_dialog = Dialog{};
    // No file name opens the dialog. With answer 0 it cancels, so no file appears under the
    // proposed name, which is the patcher's name plus ".png".
    patcherview_doexportimage(v, nullptr, 72, 0., 0., 50., 50.);
    EXPECT_EQ(g_dialog.asked, 1);
    EXPECT_EQ(g_dialog.proposed, std::string(jpatcher_get_name(p)->name) + ".png");
    EXPECT_EQ(g_dialog.types, std::vector<uint32_t>{kPNG});
    EXPECT_FALSE(file_exists(root + "/" + g_dialog.proposed));

    // Once the dialog answers with root's path id, the file is written there under the proposed
    // name, 50 pixels wide for the 50-unit area at 72 dpi.
    g_dialog.answer = folder;
    patcherview_doexportimage(v, nullptr, 72, 0., 0., 50., 50.);
    EXPECT_EQ(png_facts(root + "/" + g_dialog.proposed).width, 50);
    // The dialog was the image export's: its folder is remembered under "expi".
    short remembered = 0;
    // The image export's dialog folder is read back with fileutils_getdialogpath.
    EXPECT_EQ(fileutils_getdialogpath(0x65787069, &remembered), NOX_ERR_NONE);
    EXPECT_EQ(remembered, folder);
    filedialog_sethooks(nullptr);
}

TEST_F(CommandsTest, NoxExportimageWithANameWritesThatFile)
{
    three_boxes();
    t_object *v = view();
    // The test needs v to be the patcher's first view before it exports through nox.
    ASSERT_EQ(object_attr_getobj(p, S("firstview")), v);
    nox_setexportimagehook(patcherview_doexportimage);
    t_symbol *name = gensym("pvcmd_exported");
    name->thing = &p->p_ob;
    const std::string file = root + "/nox.png";
    t_atom a[3];
    atom_setsym(a, name);
    atom_setsym(a + 1, gensym(file.c_str()));
    // The arguments are the patcher's name, the target file and 144 dpi, which pHYs must record.
    atom_setlong(a + 2, 144);
    typedmess(nox_get(), S("exportimage"), 3, a);
    name->thing = nullptr;
    nox_setexportimagehook(nullptr);
    EXPECT_EQ(png_facts(file).dpi, 144);
}

TEST_F(CommandsTest, PrototypeFilesCarryAPreviewImage)
{
    t_object *b = box("pvpaintbox", "0 0 40 40");
    t_object *v = view();
    const t_rect r = {0., 0., 40., 40.};
    t_jsurface *s = patcherview_getboximage(v, b, &r);
    ASSERT_NE(s, nullptr);
    // Setting the PNG encoder as the image writer lets jpatcher_writeprototype turn the surface
    // into bytes for the file.
    jpatcher_setimagewriter(jgraphics_image_surface_pngbytes);
    // Writes shape.noxproto into root. The test then only checks that a "preview_image" key
    // appears in its text.
    ASSERT_EQ(jpatcher_writeprototype(p, reinterpret_cast<t_jbox *>(b), reinterpret_cast<t_object *>(s), "shape", folder),
              NOX_ERR_NONE);
    jgraphics_surface_destroy(s);
    std::ifstream in(root + "/shape.noxproto");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"preview_image\""), std::string::npos);
    // A writer given no surface writes nothing.
    char *data = nullptr;
    t_atom_long size = 0;
    // With a null surface the encoder reports an error.
    EXPECT_NE(jgraphics_image_surface_pngbytes(nullptr, &data, &size), NOX_ERR_NONE);
}

// ---- services ----

TEST_F(CommandsTest, ScreenAndCanvasConversionsFillOnlyThePointersGiven)
{
    t_object *v = view();
    // The -7 values mark outputs that were never written.
    double cx = -7., cy = -7.;
    // Integer coordinates travel as pointer-sized arguments, and one output pointer is null each
    // time.
    object_method(v, S("screentocanvas"), reinterpret_cast<void *>(10), reinterpret_cast<void *>(20), &cx, nullptr);
    EXPECT_NE(cx, -7.);
    object_method(v, S("screentocanvas"), reinterpret_cast<void *>(10), reinterpret_cast<void *>(20), nullptr, &cy);
    EXPECT_NE(cy, -7.);
    long sx = -7, sy = -7;
    using ToScreen = void *(*)(t_object *, double, double, long *, long *);
    // canvastoscreen takes doubles, which object_method's pointer-sized arguments cannot carry, so
    // the function is fetched with zgetfn and called through its own signature.
    auto toscreen = reinterpret_cast<ToScreen>(reinterpret_cast<void (*)(void)>(zgetfn(v, S("canvastoscreen"))));
    toscreen(v, 3., 4., nullptr, &sy);
    EXPECT_EQ(sx, -7);
    EXPECT_NE(sy, -7);
    toscreen(v, 3., 4., &sx, nullptr);
    EXPECT_NE(sx, -7);
}

TEST_F(CommandsTest, FileServicesAnswerWithThePatchersTypeWithoutOwner)
{
    t_object *v = view();
    long count = 0;
    uint32_t *types = nullptr;
    // On success null is returned, with a count of 1 and a list the caller frees with
    // sysmem_freeptr. A null count pointer makes the call return non-null.
    EXPECT_EQ(object_method(v, S("gettypelist"), &count, &types), nullptr);
    ASSERT_EQ(count, 1);
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types[0], jpatcher_filetype(p));
    sysmem_freeptr(types);
    EXPECT_NE(object_method(v, S("gettypelist"), nullptr, &types), nullptr);

    struct Case {
        bool legacy;
        const char *source;
        const char *ext;
    } cases[] = {{false, "", ".noxpat"}, {true, "old.help", ".noxhelp"}, {true, "old.txt", ".noxpat"}};
    for (const Case &k : cases) {
        p->p_fromlegacyargs = k.legacy;
        p->p_sourcefilename = gensym(k.source);
        char ext[256] = "?";
        object_method(v, S("getdefext"), ext);
        EXPECT_STREQ(ext, k.ext) << k.source;
    }
    // The legacy flag is cleared again so the remaining calls and TearDown see a normal patcher.
    p->p_fromlegacyargs = 0;
    long handled = 0;
    // A view without an owner answers -1 to "rawsave" and leaves handled at 0.
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(v, S("rawsave"), &handled)), -1);
    EXPECT_EQ(handled, 0);
    t_rect r = {1., 2., 3., 4.};
    // For "zoom" all four fields of the rectangle are expected to come back as zero.
    object_method(v, S("gettoolbaritemcanvasbounds"), S("zoom"), &r);
    EXPECT_EQ(r.x + r.y + r.width + r.height, 0.);
}

TEST_F(CommandsTest, FileDragsAreOfferedToTheOwner)
{
    t_object *v = view();
    using Fn = long (*)(t_object *, double, double, long, t_atom *);
    // The method takes doubles, so like canvastoscreen it is called through zgetfn.
    auto ask = [v] {
        return reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(zgetfn(v, S("isinterestedinfiledrag"))))(
            v, 1., 2., 0, nullptr);
    };
    EXPECT_EQ(ask(), 0); // no owner
    t_object *owner = static_cast<t_object *>(object_alloc(dropowner_class()));
    // Once the owner has "dropfiles", the view reports interest in the drag.
    object_attr_setobj(v, S("owner"), owner);
    EXPECT_EQ(ask(), 1); // only "dropfiles": interested
    // The owner is detached before it is freed, so the view does not keep a freed object.
    object_attr_setobj(v, S("owner"), nullptr);
    object_free(owner);
}

TEST_F(CommandsTest, TingeOfBoxesThatHighlightThemselvesMakesNone)
{
    std::vector<t_object *> boxes = three_boxes();
    t_object *v = view();
    PatcherLayerComponent *overlay = canvas(v)->getLayer(PatcherComponent::Overlay);
    const int before = overlay->getNumChildComponents();
    t_atom a[2];
    // The same pvcmdbox is given twice. Both copies highlight themselves, so tinge returns null
    // and the overlay gains no child.
    atom_setobj(a, boxes[2]);
    atom_setobj(a + 1, boxes[2]);
    using Fn = void *(*)(t_object *, long, t_atom *, t_atom *, long, long, long);
    auto tinge = reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(zgetfn(v, S("tinge"))));
    EXPECT_EQ(tinge(v, 2, a, nullptr, 0, 0, 1), nullptr);
    EXPECT_EQ(overlay->getNumChildComponents(), before);
    // A box that does not: a kept tinge, which "fadetinge" fades.
    atom_setobj(a, boxes[0]);
    auto *t = static_cast<TingeComponent *>(tinge(v, 1, a, nullptr, 0, 0, 1));
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->isFading());
    object_method(v, S("fadetinge"), t);
    EXPECT_TRUE(t->isFading());
}

TEST_F(CommandsTest, ListparentsNamesTheAncestorsTopFirstAndNothingForATopLevelPatcher)
{
    t_jpatcher *sub = nullptr;
    ASSERT_NE(nox_test_subpatcherbox_new(p, 10, 10, &sub), nullptr);
    t_jmenu *menu = jmenu_new(S("parents"), S("parents"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                              0, nullptr);
    ASSERT_NE(menu, nullptr);
    t_jcommand *cmd = jcommand_new(S("openparents"), S("Parents"), nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(cmd, nullptr);
    t_object *top = view();
    // A top-level patcher adds nothing to the menu.
    object_method(top, S("listparents"), menu, cmd);
    EXPECT_EQ(linklist_getsize(menu->m_items), 0);
    t_object *inner = view(sub);
    object_method(inner, S("listparents"), menu, cmd);
    // The subpatcher's view adds one item for its parent and then a separator.
    ASSERT_EQ(linklist_getsize(menu->m_items), 2); // the parent and the separator
    auto *item = static_cast<t_jmenuitem *>(linklist_getindex(menu->m_items, 0));
    EXPECT_EQ(item->i_extra, 0);
    auto *sep = static_cast<t_jmenuitem *>(linklist_getindex(menu->m_items, 1));
    EXPECT_EQ(sep->i_kind, JMENUITEM_SEPARATOR);
    object_free(menu);
}

// ---- overlays ----

TEST_F(CommandsTest, PaletteTargetAlphaSwingsBetweenAboutTwoAndEightTenths)
{
    t_object *v = view();
    PatcherComponent *c = canvas(v);
    PatcherLayerComponent *overlay = c->getLayer(PatcherComponent::Overlay);
    const int before = overlay->getNumChildComponents();
    // A null flag shows no target, so the palette target stays null and the overlay keeps its
    // child count.
    object_method(v, S("showtarget"), nullptr, nullptr, nullptr); // flag 0 without a target
    EXPECT_EQ(c->getPaletteTarget(), nullptr);
    EXPECT_EQ(overlay->getNumChildComponents(), before);

    // Flag 1 at 40, 40 gives a 20 x 20 target in the overlay, at the bounds checked below, with a
    // 200 ms JUCE timer.
    object_method(v, S("showtarget"), reinterpret_cast<void *>(1), reinterpret_cast<void *>(40),
                  reinterpret_cast<void *>(40));
    PaletteTargetComponent *t = c->getPaletteTarget();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getTimerInterval(), 200);
    EXPECT_EQ(t->getParentComponent(), overlay);
    EXPECT_EQ(t->getBounds(), juce::Rectangle<int>(32768 + 40, 32768 + 40, 20, 20));
    double lo = t->getAlpha(), hi = t->getAlpha();
    // Over 40 steps the alpha must reach both ends of its swing, 0.2 and 0.8.
    for (int i = 0; i < 40; ++i) {
        t->step();
        lo = std::min(lo, t->getAlpha());
        hi = std::max(hi, t->getAlpha());
    }
    EXPECT_NEAR(lo, 0.2, 1e-6);
    EXPECT_NEAR(hi, 0.8, 1e-6);
    // Hiding the target again removes it from the overlay.
    object_method(v, S("showtarget"), nullptr, nullptr, nullptr);
    EXPECT_EQ(c->getPaletteTarget(), nullptr);
    EXPECT_EQ(overlay->getNumChildComponents(), before);
}

TEST_F(CommandsTest, DisableScreenCoversTheCanvasInFrontAndFollowsItsSize)
{
    t_object *v = view();
    PatcherComponent *c = canvas(v);
    // The screen becomes the canvas's last child, which JUCE draws in front of the others, and it
    // has the canvas's bounds.
    object_method(v, S("disableui"), reinterpret_cast<void *>(1));
    PatcherComponentDisableScreen *d = c->getDisableScreen();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(c->getChildComponent(c->getNumChildComponents() - 1), d);
    EXPECT_EQ(d->getBounds(), c->getLocalBounds());
    // Resizing the canvas resizes the screen with it.
    c->setSize(500, 320);
    EXPECT_EQ(d->getBounds(), juce::Rectangle<int>(0, 0, 500, 320));
    // The screen is painted into a 10 x 10 image, and the centre pixel shows its colour: alpha
    // near 0.7, red and blue near 245.
    juce::Image img(juce::Image::ARGB, 10, 10, true);
    {
        juce::Graphics g(img);
        d->paint(g);
    }
    const juce::Colour px = img.getPixelAt(5, 5);
    EXPECT_NEAR(px.getFloatAlpha(), 0.7, 0.01);
    EXPECT_NEAR(px.getRed(), 245, 3);
    EXPECT_NEAR(px.getBlue(), 245, 3);
    // A null argument removes the screen.
    object_method(v, S("disableui"), nullptr);
    EXPECT_EQ(c->getDisableScreen(), nullptr);
}

TEST_F(CommandsTest, DragactiveRepaintsOnlyWhenItChanges)
{
    t_object *v = view();
    PatcherComponent *c = canvas(v);
    const long before = c->getCanvasRepaints();
    // Sending the same value twice repaints once, and changing it back repaints once more.
    object_method(v, S("dragactive"), reinterpret_cast<void *>(1));
    object_method(v, S("dragactive"), reinterpret_cast<void *>(1));
    EXPECT_TRUE(c->isDragAndDropActive());
    EXPECT_EQ(c->getCanvasRepaints(), before + 1);
    object_method(v, S("dragactive"), nullptr);
    EXPECT_EQ(c->getCanvasRepaints(), before + 2);
}

TEST_F(CommandsTest, AnEmbeddedCanvasThatStartsEditingTakesTheOuterCanvasEditHolder)
{
    t_jpatcher *sub = nullptr;
    // The subpatcher box sits at 200, 200 and holds one pvpaintbox, so the inner canvas has a box
    // to edit.
    ASSERT_NE(nox_test_subpatcherbox_new(p, 200, 200, &sub), nullptr);
    ASSERT_NE(newobject_sprintf(&sub->p_ob, "@noxclass pvpaintbox @patching_rect 5 5 30 20"), nullptr);
    box("pvpaintbox", "20 20 80 30");
    t_object *outer = view();
    t_object *inner = view(sub);
    PatcherComponent *oc = canvas(outer), *ic = canvas(inner);
    // The inner canvas is placed inside the outer one so that both share an edit holder.
    oc->addAndMakeVisible(ic);
    BoxComponent *ob = nullptr;
    // The outer canvas also holds the subpatcher's box, so the pvpaintbox is picked out by class
    // name.
    for (BoxComponent *b : oc->getBoxComponents())
        if (object_classname(b->getObject()) == S("pvpaintbox"))
            ob = b;
    ASSERT_NE(ob, nullptr);
    oc->setCurrentEditBox(ob);
    EXPECT_EQ(oc->getEditHolder(), oc);
    // When the inner canvas starts editing, the outer canvas's edit ends and the holder moves to
    // the inner canvas.
    ic->setCurrentEditBox(ic->getBoxComponents().front());
    EXPECT_EQ(oc->getEditedBox(), nullptr);
    EXPECT_EQ(ic->getEditedBox(), ic->getBoxComponents().front());
    EXPECT_EQ(oc->getEditHolder(), ic);
    // The edit is cleared and the inner canvas detached before TearDown frees both views.
    ic->setCurrentEditBox(nullptr);
    oc->removeChildComponent(ic);
}

TEST_F(CommandsTest, TriggerreferenceSendsReferenceToEachSelectedBox)
{
    box("pvcmdbox", "10 10 20 20");
    box("pvcmdbox", "50 10 20 20");
    box("pvcmdbox", "90 10 20 20");
    t_object *v = view();
    // With nothing selected, no box is sent "reference".
    object_method(v, S("triggerreference"));
    EXPECT_TRUE(g_heard.empty());
    long n = 0;
    t_atom *all = nullptr;
    canvas(v)->getSelectedBoxes(&n, &all, 0, 0);
    std::vector<t_atom> two;
    // Selects the boxes at x 10 and 90, leaving out the one at 50.
    for (BoxComponent *b : canvas(v)->getBoxComponents())
        if (b->getObject() && reinterpret_cast<t_jbox *>(b->getObject())->b_patching_rect.x != 50.) {
            t_atom a;
            atom_setobj(&a, b->getObject());
            two.push_back(a);
        }
    if (all)
        sysmem_freeptr(all);
    object_attr_setvalueof(v, S("selectedboxes"), static_cast<long>(two.size()), two.data());
    object_method(v, S("triggerreference"));
    // The boxes' order is not part of the test, so the log is sorted before comparing.
    std::sort(g_heard.begin(), g_heard.end());
    EXPECT_EQ(g_heard, (std::vector<std::string>{"reference 10", "reference 90"}));
}

TEST_F(CommandsTest, NegativeTimePreferencesAreStoredAsZero)
{
    view();
    // For each preference, -40 is stored as 0 while 150 is kept unchanged, and each is then left
    // at 200.
    for (const char *pref : {"patcher_boxfadetime", "patcher_scrollanimatetime"}) {
        preferences_setlong(pref, -40);
        EXPECT_EQ(preferences_getlong(pref), 0) << pref;
        preferences_setlong(pref, 150);
        EXPECT_EQ(preferences_getlong(pref), 150) << pref;
        preferences_setlong(pref, 200);
    }
}

} // namespace
