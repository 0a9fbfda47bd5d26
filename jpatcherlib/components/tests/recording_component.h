// A data view component for tests: records every notification (with a copy of its cell
// descriptor), keeps a selection the test sets, and answers the header from a list the test sets.
// RecordingComponents::install() registers the factory; the made components stay in the list
// until clear(). Also a stand-in patcher view ("dvtestview") that records what it is handed.
#ifndef NOX_COMPONENTS_TESTS_RECORDING_COMPONENT_H
#define NOX_COMPONENTS_TESTS_RECORDING_COMPONENT_H

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/jdataview_component.h"

class RecordingComponent : public DataViewComponentInterface
{
  public:
    struct Note {
        std::string name;
        void *data;
        t_celldesc cell; // a copy, for the cell notifications
    };

    void handleNotification(t_jdataview *, t_symbol *name, void *data) override
    {
        Note n{name->name, data, {-2, -2, nullptr, 0}};
        static const char *const cells[] = {"rowchanged", "1cellchanged", "rowenabled", "cellenabled", "selectcell",
                                            "editcell"};
        for (const char *c : cells)
            if (n.name == c && data)
                n.cell = *static_cast<t_celldesc *>(data);
        notes.push_back(n);
    }
    void patchervis(t_object *v) override { view = v; }
    void patcherinvis() override { invis = true; }
    void deferredInitHack() override { inited++; }
    void getSelectedRows(std::vector<void *> &out) override { out = selected; }
    void clearSelection() override { selected.clear(); }
    void forceCellVisible(t_jcolumn *c, t_jdv_section *, long row) override
    {
        shown.push_back({c ? c->name->name : "", row});
    }
    void setScrollBarsShown(bool v, bool h) override { scrollbars = {v, h}; }
    t_jcolumn *getHeaderColumn(long position) override
    {
        return position >= 0 && position < static_cast<long>(header.size()) ? header[static_cast<size_t>(position)]
                                                                             : nullptr;
    }

    long count(const std::string &name) const
    {
        return static_cast<long>(std::count_if(notes.begin(), notes.end(), [&](const Note &n) { return n.name == name; }));
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const Note &n : notes)
            out.push_back(n.name);
        return out;
    }

    std::vector<Note> notes;
    std::vector<void *> selected;
    std::vector<t_jcolumn *> header;
    std::vector<std::pair<std::string, long>> shown;
    std::pair<bool, bool> scrollbars{true, true};
    t_object *view = nullptr;
    bool invis = false;
    int inited = 0;
};

struct RecordingComponents {
    static std::vector<std::unique_ptr<RecordingComponent>> &made()
    {
        static std::vector<std::unique_ptr<RecordingComponent>> list;
        return list;
    }
    static DataViewComponentInterface *make(t_jdataview *)
    {
        made().push_back(std::make_unique<RecordingComponent>());
        return made().back().get();
    }
    static void install() { jdataview_setcomponentfactory(make); }
    // Call after the data views that hold them are freed or have let them go.
    static void clear()
    {
        jdataview_setcomponentfactory(nullptr);
        made().clear();
    }
};

// A stand-in patcher view: records the box and how often a component was handed to it.
struct StandInView {
    t_object ob;
    t_object *box;
    long handed;

    static void *setcontainedcomponent(StandInView *v, t_object *box, void *)
    {
        v->box = box;
        v->handed++;
        return nullptr;
    }
    static StandInView *make()
    {
        static t_noxclass *c = [] {
            t_noxclass *k = class_new("dvtestview", nullptr, nullptr, sizeof(StandInView), nullptr, 0);
            class_addmethod(k, nox_kernel_internal::as_method(setcontainedcomponent), "setcontainedcomponent",
                            atomtype_private, 0);
            class_register(_sym_nobox, k);
            return k;
        }();
        return static_cast<StandInView *>(object_alloc(c));
    }
};

#endif
