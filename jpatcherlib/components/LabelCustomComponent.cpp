// The text label editor: layout, state, painting, committing typed texts, the unit and value
// menus, the file, folder and text-window button.
#include "jpatcherlib/components/LabelCustomComponent.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "core/files/filedialog.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/audiohost/outside_text.h"
#include "jpatcherlib/components/ModalEditorWindow.h"
#include "jpatcherlib/components/jcolumn.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/ui/ZoomController.h"

namespace {

// Cell texts and the description are fetched into buffers of this size.
constexpr int kTextSize = 2048;
// The longest cell text fetched at the length the client gives.
constexpr int kMaxTextLength = 1 << 20;
// A value menu's items are fetched into an array of this many atoms.
constexpr long kMenuAtoms = 128;
// The type of a folder among a cell's file types.
constexpr uint32_t kFolderType = 0x666f6c64; // 'fold'

// Converts atoms to text through a fixed buffer of kTextSize bytes: empty on a count of zero or
// less, or when atom_gettext fails. The last byte is forced to zero so the text ends inside the
// buffer even when the conversion filled it.
juce::String atoms_text(long count, const t_atom *atoms, long flags)
{
    if (count <= 0)
        return {};
    std::vector<char> buffer(kTextSize, 0);
    char *text = buffer.data();
    long size = kTextSize;
    if (atom_gettext(count, atoms, &size, &text, flags) != 0)
        return {};
    buffer[kTextSize - 1] = 0;
    return outside_text(buffer.data());
}

} // namespace

// The label opens on double-click unless kCellOptionNoDoubleClick is set. kCellOptionEight adds a
// button to its left: "choose" at 60 pixels, otherwise "view" or "edit" at 35. The drag options
// make the label drag integers or floats.
LabelCustomComponent::LabelCustomComponent(DataViewComponent &o, long opts) : DataTableComponent(o, opts)
{
    label = std::make_unique<BoxyLabel>(juce::String(), juce::String(), this, this);
    label->setEditable(false, !(options & kCellOptionNoDoubleClick), false);
    if (const juce::Font *font = owner.getCellFont())
        label->setFont(*font);
    addAndMakeVisible(label.get());
    if (options & kCellOptionEight) {
        const bool choose = (options & kCellOptionChoose) != 0;
        button = std::make_unique<BoxyTextButton>(
            choose ? String_tr("choose") : String_tr((options & kCellOptionView) ? "view" : "edit"));
        buttonWidth = choose ? 60 : 35;
        button->addListener(this);
        addAndMakeVisible(button.get());
    }
    if (options & kCellOptionDragInt)
        label->setDraggable(true, false);
    else if (options & kCellOptionDragFloat)
        label->setDraggable(true, true);
}

LabelCustomComponent::~LabelCustomComponent()
{
    // The label goes first, while this editor can still write the text it was editing.
    label.reset();
    // The listener is removed before the button is released, so the button holds no pointer to
    // this editor during its own teardown.
    if (button)
        button->removeListener(this);
    button.reset();
}

// For example, a width of 80 gives 48, and a width of 200 gives 120, capped at 60.
int LabelCustomComponent::unitTextLeft() const { return std::min(static_cast<int>(0.6 * getWidth()), 60); }

// Every layout starts from the bounds inset by 2 on each side. A plain cell moves the label 20
// pixels right, clear of the icon that paint draws at the left. A button takes buttonWidth from
// the left and the label keeps the rest. Unit and value-menu cells narrow the label to
// unitTextLeft, and a value menu shifts it 10 more.
void LabelCustomComponent::resized()
{
    juce::Rectangle<int> r = getLocalBounds().reduced(2);
    if (options & kCellOptionPlain) {
        r.setX(r.getX() + 20);
    } else if (button) {
        button->setBounds(r.getX(), r.getY(), buttonWidth, r.getHeight());
        r.setLeft(r.getX() + buttonWidth);
    } else if (options & (kCellOptionUnit | kCellOptionValueMenu)) {
        r.setWidth(unitTextLeft());
        if (options & kCellOptionValueMenu)
            r.translate(10, 0);
    }
    label->setBounds(r);
}

void LabelCustomComponent::lookAndFeelChanged()
{
    if (const juce::Font *font = owner.getCellFont())
        label->setFont(*font);
}

// A unit cell shows every value atom but the last, which is the unit that paint draws separately.
// Other cells show their text.
void LabelCustomComponent::setState()
{
    juce::String text;
    if (options & kCellOptionUnit) {
        t_atom values[kUnitValueAtoms];
        long count = kUnitValueAtoms;
        // The count is clamped to kUnitValueAtoms in case the client reports more. A count of 1
        // passes 0 to atoms_text, which gives empty text.
        if (owner.getSectionCellValues(section, row, column, &count, values) == 0)
            text = atoms_text(std::min(count, kUnitValueAtoms) - 1, values, 0);
    } else {
        // A length the client answers is believed up to kMaxTextLength (a wild answer must not
        // ask for gigabytes).
        int length = -1;
        const bool answered = owner.getSectionCellTextLength(section, row, column, &length) == 0 && length >= 0 &&
                              length <= kMaxTextLength;
        // A reported length of zero skips the fetch and leaves the text empty. An unreported or
        // out-of-range length fetches into kTextSize bytes.
        if (!answered || length > 0) {
            // For example, a length of 10 asks for 11 bytes, the last for the terminator.
            const int size = answered ? length + 1 : kTextSize;
            std::vector<char> buffer(static_cast<size_t>(size), 0);
            if (owner.getSectionCellText(section, row, column, buffer.data(), size) == 0) {
                buffer.back() = 0;
                text = outside_text(buffer.data());
            }
        }
    }
    // Set without notification, so labelTextChanged does not write the fetched text back to the
    // client.
    label->setText(text, false);
    repaint();
}

// True when the cell's column has a custom paint function. paint then hands the whole cell to it.
bool LabelCustomComponent::shouldNotPaint()
{
    t_jcolumn *c = jdataview_id2column(owner.getDataView(), column);
    return c && jcolumn_getcustompaint(c);
}

void LabelCustomComponent::paint(juce::Graphics &g)
{
    // Only the custom painter draws: the label colour, the icon and the unit are left untouched.
    if (shouldNotPaint()) {
        HierarchicalTableListBox *box = owner.getListBox();
        const bool selected = box && box->isRowSelectedInSection(section, row);
        owner.customPaint(jcolumn_getcustompaint(jdataview_id2column(owner.getDataView(), column)), g, section, row,
                          column, getWidth(), getHeight(), selected);
        return;
    }
    // Black unless the client gives a colour. A disabled cell draws it at half alpha.
    juce::Colour colour = juce::Colours::black;
    owner.getSectionCellTextColour(section, row, column, colour);
    label->setColour(juce::Label::textColourId, colour.withMultipliedAlpha(isEnabled() ? 1.f : 0.5f));
    long style = 0;
    owner.getSectionCellTextStyle(section, row, column, style);
    // The font is replaced only when the client's style differs from the label's current flags.
    if (label->getFont().getStyleFlags() != static_cast<int>(style)) {
        juce::Font f = label->getFont();
        f.setStyleFlags(static_cast<int>(style));
        label->setFont(f);
    }
    if (options & kCellOptionPlain) {
        t_jsurface *icon = nullptr;
        if (owner.getSectionCellIcon(section, row, column, &icon) == 0 && icon) {
            ZoomController *zc = owner.getZoomController();
            // The drawing context carries the zoom transform, or identity when there is no zoom
            // controller, and is destroyed right after the icon is drawn.
            if (t_jgraphics *jg = jgraphics_create_internal(g, zc ? zc->getTransform() : juce::AffineTransform(),
                                                             getWidth(), getHeight())) {
                const double w = static_cast<double>(jgraphics_image_surface_get_width(icon));
                const double h = static_cast<double>(jgraphics_image_surface_get_height(icon));
                jgraphics_image_surface_draw(jg, icon, t_rect{0., 0., w, h}, t_rect{1., 1., w, h});
                jgraphics_destroy(jg);
            }
        }
    }
    if (options & kCellOptionUnit) {
        const int f = unitTextLeft();
        t_atom values[kUnitValueAtoms];
        long count = kUnitValueAtoms;
        // The unit is the last value atom, drawn from 10 pixels right of the number. For example,
        // width 200 gives f = 60, so the unit is drawn from x = 70 over 130 pixels.
        if (owner.getSectionCellValues(section, row, column, &count, values) == 0 && count > 0) {
            count = std::min(count, kUnitValueAtoms);
            const juce::String unit = atoms_text(1, values + count - 1, 0);
            owner.drawTextInCell(g, colour.withMultipliedAlpha(isEnabled() ? 1.f : 0.5f), unit.toRawUTF8(), f + 10,
                                 getWidth() - f - 10, getHeight(), 0);
        }
        drawArrows(g, f);
    }
    if (options & kCellOptionValueMenu)
        drawArrows(g, 6);
    DataTableComponent::paint(g);
}

void LabelCustomComponent::mouseDown(const juce::MouseEvent &)
{
    // No menu while labelJustWentAway reports true or the owner already shows a menu.
    if (labelJustWentAway() || owner.isMenuShowing())
        return;
    showValueMenu();
}

void LabelCustomComponent::notifyDrag()
{
    // Only a value menu opens on drag. A unit menu opens on click alone.
    if (options & kCellOptionValueMenu)
        showValueMenu();
}

void LabelCustomComponent::showValueMenu()
{
    const bool unit = (options & kCellOptionUnit) != 0, values = (options & kCellOptionValueMenu) != 0;
    if (!unit && !values)
        return;
    // alive is checked after notifyClicked and again after the menu, because this component may be
    // gone by then.
    juce::Component::SafePointer<juce::Component> alive(this);
    notifyClicked();
    if (!alive)
        return;
    std::vector<t_atom> items;
    int current = -1, shift = 0;
    if (unit) {
        long count = 0;
        t_atom *units = nullptr;
        // The client's unit array is copied into items and then freed here, whatever the call
        // returned.
        if (owner.getSectionCellUnitSyms(section, row, column, &count, &units) == 0 && units && count > 0)
            items.assign(units, units + count);
        if (units)
            sysmem_freeptr(units);
        t_atom cellValues[kUnitValueAtoms];
        long n = kUnitValueAtoms;
        if (owner.getSectionCellValues(section, row, column, &n, cellValues) == 0 && n > 0) {
            n = std::min(n, kUnitValueAtoms);
            // The current unit is the one equal to the cell's last value atom. When none matches,
            // nothing is ticked.
            for (size_t i = 0; i < items.size(); i++)
                if (atom_equal(&items[i], &cellValues[n - 1])) {
                    current = static_cast<int>(i);
                    break;
                }
        }
        // The menu is placed by the unit's position, right of the number.
        shift = unitTextLeft();
    } else {
        items.resize(kMenuAtoms);
        long count = kMenuAtoms;
        char *enabled = nullptr;
        if (owner.getSectionCellMenu(section, row, column, &count, items.data(), &enabled, &current) != 0)
            count = 0;
        if (enabled)
            sysmem_freeptr(enabled);
        // The client's count is clamped to 0–128, and an out-of-range current index becomes -1.
        items.resize(static_cast<size_t>(std::clamp(count, 0L, kMenuAtoms)));
        if (current < 0 || current >= static_cast<int>(items.size()))
            current = -1;
    }
    if (items.empty())
        return;
    juce::PopupMenu menu;
    // Item ids start at 1 because 0 means the menu was dismissed. For example, three items take
    // ids 1–3, and "Other..." takes 4.
    for (size_t i = 0; i < items.size(); i++)
        menu.addItem(static_cast<int>(i) + 1, atoms_text(1, &items[i], ATOM_GETTEXT_NOQUOTE), true,
                     static_cast<int>(i) == current);
    const int other = static_cast<int>(items.size()) + 1;
    if (values) {
        menu.addItem(other, String_tr("Other..."), true, current == -1);
        // With no current value, "Other..." is ticked and the menu is placed at its row.
        if (current == -1)
            current = other - 1;
    }
    juce::Rectangle<int> area = getScreenBounds();
    calculateScreenRect(area, current, shift);
    const int result = DataTableComponent::showMenu(menu, area);
    if (!alive || result == 0)
        return;
    if (values && result == other) {
        // "Other..." opens the label's text editor instead of writing a value.
        returnKeyPressed();
        return;
    }
    if (result < 1 || result > static_cast<int>(items.size()))
        return;
    t_atom cellValues[kUnitValueAtoms];
    long n = kUnitValueAtoms;
    if (owner.getSectionCellValues(section, row, column, &n, cellValues) != 0 || n < 1)
        return;
    n = std::min(n, kUnitValueAtoms);
    // Only the last value atom is replaced by the chosen item: the unit for a unit cell, the last
    // value for a value menu.
    cellValues[n - 1] = items[static_cast<size_t>(result - 1)];
    writeChosen([&] { owner.setSectionCellValues(section, row, column, n, cellValues); });
}

void LabelCustomComponent::labelTextChanged(juce::Label *l)
{
    const juce::String text = l ? l->getText() : juce::String();
    // The write is bracketed by notifyBeginChange and notifyEndChange, even when empty typed text
    // writes nothing.
    owner.notifyBeginChange(section, row, column);
    if (options & kCellOptionUnit) {
        t_atom old[kUnitValueAtoms];
        long oldCount = kUnitValueAtoms;
        if (owner.getSectionCellValues(section, row, column, &oldCount, old) != 0)
            oldCount = 0;
        oldCount = std::clamp(oldCount, 0L, kUnitValueAtoms);
        long ac = 0;
        t_atom *av = nullptr;
        atom_setparse(&ac, &av, text.toRawUTF8());
        if (ac > 0 && av) {
            // The value keeps at most one fewer typed atoms than it holds, and the unit last.
            t_atom value[kUnitValueAtoms];
            // For example, with a unit present and 20 typed atoms, 15 are kept and the old unit is
            // appended, 16 in all. With no old value, up to 16 typed atoms are kept and no unit is
            // added.
            long n = std::min(ac, oldCount > 0 ? kUnitValueAtoms - 1 : kUnitValueAtoms);
            std::copy(av, av + n, value);
            if (oldCount > 0)
                value[n++] = old[oldCount - 1];
            owner.setSectionCellValues(section, row, column, n, value);
        }
        if (av)
            sysmem_freeptr(av);
    } else {
        // The last two flags come from kCellOptionOne and kCellOptionString.
        owner.setSectionCellTextValue(section, row, column, text.toRawUTF8(), (options & kCellOptionOne) ? 1 : 0,
                                      (options & kCellOptionString) ? 1 : 0);
    }
    owner.notifyEndChange(section, row, column);
}

bool LabelCustomComponent::returnKeyPressed()
{
    // Does nothing and returns false while the label is already being edited. Otherwise it opens
    // the editor and returns true.
    if (label->isBeingEdited())
        return false;
    label->showEditor();
    return true;
}

void LabelCustomComponent::edit() { label->showEditor(); }

bool LabelCustomComponent::isEditing() { return label->isBeingEdited(); }

juce::String LabelCustomComponent::chooseFile()
{
    long count = 0;
    uint32_t *types = nullptr;
    char allocated = 0;
    // A failed query counts as no file types, and the array is freed only when the client says it
    // allocated it.
    if (owner.getSectionCellFileTypes(section, row, column, &count, &types, &allocated) != 0) {
        count = 0;
        types = nullptr;
        allocated = 0;
    }
    std::vector<uint32_t> typeList;
    if (types && count > 0)
        typeList.assign(types, types + std::min(count, 32767L));
    if (types && allocated)
        sysmem_freeptr(types);
    char pathname[MAX_PATH_CHARS];
    pathname[0] = 0;
    // A single folder type asks for a folder instead of a file and returns its full path name.
    if (typeList.size() == 1 && typeList[0] == kFolderType) {
        short folder = 0;
        if (getfolder(&folder) != 0 || path_topathname(folder, "", pathname) != 0)
            return {};
        return outside_text(pathname);
    }
    char name[MAX_FILENAME_CHARS];
    name[0] = 0;
    short path = 0;
    uint32_t type = 0;
    if (open_dialog(name, &path, &type, typeList.empty() ? nullptr : typeList.data(),
                    static_cast<short>(typeList.size())) != 0)
        return {};
    // The bare name is kept only when it finds this very file on the search path: a file of the
    // same name in another folder there would otherwise be read in its place.
    char found[MAX_FILENAME_CHARS];
    // locatefile_extended takes its name by pointer, so it is given a copy and name stays as
    // chosen.
    strncpy(found, name, sizeof found - 1);
    found[sizeof found - 1] = 0;
    short foundPath = 0;
    uint32_t foundType = 0;
    if (path_topathname(path, name, pathname) != 0)
        return outside_text(name);
    char foundName[MAX_PATH_CHARS];
    // The bare name is kept only when the search finds a file whose full path name equals the
    // chosen one.
    if (locatefile_extended(found, &foundPath, &foundType, &type, 1) == 0 &&
        path_topathname(foundPath, found, foundName) == 0 && strcmp(foundName, pathname) == 0)
        return outside_text(name);
    return outside_text(pathname);
}

void LabelCustomComponent::openModalEditor()
{
    char description[kTextSize];
    description[0] = 0;
    // The client writes the description into kTextSize bytes, and the last byte is forced to zero.
    owner.getSectionCellDescription(section, row, column, description);
    description[kTextSize - 1] = 0;
    juce::Component::SafePointer<juce::Component> alive(this);
    t_jdataview *dv = owner.getDataView();
    auto window = std::make_unique<ModalEditorWindow>(&owner, label->getText(), outside_text(description),
                                                      false);
    // The data view is held in its modal state for exactly the duration of the window's modal
    // loop.
    jdataview_entermodalstate(dv, 1);
    const int result = window->runModalLoop();
    jdataview_entermodalstate(dv, 0);
    juce::String text;
    // The text is read before the window is destroyed.
    window->getEditorText(text);
    window.reset();
    // Set with notification, so labelTextChanged commits it to the client, and only when the
    // window returned non-zero and this cell still exists.
    if (alive && result != 0)
        label->setText(text, true);
}

void LabelCustomComponent::buttonClicked(juce::Button *)
{
    if (options & kCellOptionChoose) {
        juce::Component::SafePointer<juce::Component> alive(this);
        const juce::String chosen = chooseFile();
        // A non-empty choice is written through the label with notification and reaches the client
        // through labelTextChanged.
        if (alive && chosen.isNotEmpty())
            label->setText(chosen, true);
    } else if (!(options & kCellOptionView) && (options & kCellOptionEditor)) {
        openModalEditor();
    }
}
